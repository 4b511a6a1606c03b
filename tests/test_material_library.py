"""The named material library of the vornel package."""

import math

import pytest

import vornel_core as vc
from vornel import materials

NAMES = materials.names()


def element_total(resolved, symbol):
    return sum(v for k, v in resolved.items() if k.rstrip("0123456789") == symbol)


@pytest.mark.parametrize("name", NAMES)
def test_every_material_resolves(name):
    entry = materials.entry(name)
    mat = materials.get(name)
    assert isinstance(mat, vc.Material)
    assert (mat.density, mat.fraction, mat.composition) == (entry.density, entry.fraction, dict(entry.composition))
    resolved = mat.nuclide_mass_fractions()
    assert math.fsum(resolved.values()) == pytest.approx(1.0, abs=1e-12)
    assert min(resolved.values()) > 0.0
    assert entry.source and entry.title


@pytest.mark.parametrize("name", [n for n in NAMES if materials.entry(n).source.startswith("PNNL-15870")])
def test_tabulated_mass_fractions_add_up(name):
    # Catches a mistyped digit: the compendium's weight fractions sum to 1 within its six decimals.
    entry = materials.entry(name)
    if entry.fraction == "mass":
        assert math.fsum(entry.composition.values()) == pytest.approx(1.0, abs=2e-6)


@pytest.mark.parametrize("name", [n for n in NAMES if materials.entry(n).fraction == "mass"
                                  and all(key.isalpha() for key in materials.entry(n).composition)])
def test_element_shares_survive_resolution(name):
    entry = materials.entry(name)
    resolved = materials.get(name).nuclide_mass_fractions()
    total = math.fsum(entry.composition.values())
    for symbol, share in entry.composition.items():
        assert element_total(resolved, symbol) == pytest.approx(share / total, rel=1e-9, abs=1e-15), symbol


@pytest.mark.parametrize("spelling, key", [
    ("concrete-ordinary", "concrete-ordinary"),
    ("Ordinary Concrete", "concrete-ordinary"),
    ("CONCRETE_ORDINARY", "concrete-ordinary"),
    ("concrete", "concrete-ordinary"),
    ("barite concrete", "concrete-barite"),
    ("carbon steel", "steel-carbon"),
    ("SS-304", "steel-stainless-304"),
    ("Stainless Steel 316", "steel-stainless-316"),
    ("aluminum", "aluminium"),
    ("Lead", "lead"),
    ("Heavy Water", "heavy-water"),
    ("B4C", "boron-carbide"),
    ("borated polyethylene", "polyethylene-borated-5"),
])
def test_lookup_ignores_case_and_separators(spelling, key):
    assert materials.entry(spelling).key == key
    assert repr(materials.get(spelling)) == repr(materials.entry(key).material())


@pytest.mark.parametrize("name, suggested", [
    ("concret", "concrete-ordinary"),
    ("stainles steel 31", "steel-stainless-316"),
    ("tungstn", "tungsten"),
    ("polyethylen", "polyethylene-borated"),
])
def test_unknown_name_suggests_close_names(name, suggested):
    with pytest.raises(KeyError) as info:
        materials.get(name)
    assert name in str(info.value) and suggested in str(info.value)


def test_unknown_name_without_close_match_lists_the_library():
    with pytest.raises(KeyError, match="known names: air, aluminium"):
        materials.get("qqqqqqqq")


@pytest.mark.parametrize("text, expected, excluded", [
    ("concrete", {"concrete-ordinary", "concrete-barite", "concrete-magnetite", "concrete-portland"}, {"steel-carbon"}),
    ("BORATED", {"polyethylene-borated", "polyethylene-borated-5", "steel-stainless-borated"}, {"lead", "water"}),
    ("stainless", {"steel-stainless-304", "steel-stainless-316"}, {"steel-carbon"}),
])
def test_search(text, expected, excluded):
    found = materials.search(text)
    assert expected <= set(found) and not excluded & set(found)
    assert found == sorted(found)


def test_library_gives_fresh_materials_for_every_name():
    lib = materials.library()
    assert sorted(lib) == NAMES
    assert lib["lead"] is not materials.library()["lead"]
    assert vc.Layer(5.0, lib["lead"]).material.density == 11.35


def test_entries_are_read_only():
    entry = materials.entry("lead")
    with pytest.raises(TypeError):
        entry.composition["Pb"] = 2.0
    with pytest.raises(AttributeError):
        entry.density = 1.0


class TestPhysicalAnchors:
    def test_heavy_water_is_deuterium_oxide(self):
        resolved = materials.get("heavy-water").nuclide_mass_fractions()
        assert "H1" not in resolved
        assert resolved["H2"] == pytest.approx(0.201133, abs=2e-6)  # compendium weight fraction of D in D2O

    @pytest.mark.parametrize("name", ["water", "water-20c", "water-liquid"])
    def test_water_hydrogen_share(self, name):
        # NIST gives 0.111894, the compendium 0.111902 (slightly different hydrogen weights)
        resolved = materials.get(name).nuclide_mass_fractions()
        assert element_total(resolved, "H") == pytest.approx(0.111898, abs=5e-6)

    def test_borated_polyethylene_derivation_reproduces_the_tabulated_ten_percent_entry(self):
        derived = materials._borated_polyethylene(0.10)
        tabulated = materials.entry("polyethylene-borated").composition
        for symbol in ("H", "B", "C"):
            assert derived[symbol] == pytest.approx(tabulated[symbol], abs=1e-5)

    def test_five_percent_borated_polyethylene(self):
        resolved = materials.get("polyethylene-borated-5").nuclide_mass_fractions()
        assert element_total(resolved, "B") == pytest.approx(0.05, rel=1e-12)

    def test_enriched_lithium_fluoride(self):
        entry = materials.entry("lithium-fluoride-li6-95")
        resolved = entry.material().nuclide_mass_fractions()
        assert resolved["Li6"] / resolved["Li7"] == pytest.approx(19 * 6.015123 / 7.016003, rel=1e-6)
        # same LiF number density as natural LiF (2.635 g/cm³, molar mass 25.939 g/mol)
        molar_mass = 0.95 * 6.015123 + 0.05 * 7.016003 + 18.998403
        assert entry.density / molar_mass == pytest.approx(2.635 / 25.939, rel=2e-4)
