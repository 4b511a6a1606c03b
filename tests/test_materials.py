"""Materials: composition keys and formulas, resolution to nuclide mass fractions, mixing, repr."""

import math

import pytest

import vornel_core as vc

INVALID_COMPOSITION = "invalid composition: fractions must be > 0"


def fractions(composition, fraction="mass", density=1.0):
    return vc.Material(composition, density, fraction).nuclide_mass_fractions()


def assert_same_fractions(got, expected, rel=1e-12):
    assert set(got) == set(expected)
    for name, value in expected.items():
        assert got[name] == pytest.approx(value, rel=rel, abs=1e-15), name


def element_total(resolved, symbol):
    return sum(v for k, v in resolved.items() if k.rstrip("0123456789") == symbol)


# Natural iron from its isotopes: abundance x mass / atomic weight, with the tabulated values.
FE_ISOTOPES = {"Fe54": (0.05845, 53.939610), "Fe56": (0.91754, 55.934936), "Fe57": (0.02119, 56.935393),
               "Fe58": (0.00282, 57.933274)}
FE_WEIGHT = sum(a * m for a, m in FE_ISOTOPES.values())
FE56_MASS_SHARE = FE_ISOTOPES["Fe56"][0] * FE_ISOTOPES["Fe56"][1] / FE_WEIGHT


class TestKeyResolution:
    def test_water_by_mass(self):
        got = fractions({"H2O": 1.0})
        expected = {"H1": 0.1118727, "H2": 0.0000257, "O16": 0.8856949, "O17": 0.0003586, "O18": 0.0020482}
        assert set(got) == set(expected)
        for name, value in expected.items():
            assert got[name] == pytest.approx(value, abs=1e-7), name
        assert math.fsum(got.values()) == pytest.approx(1.0, abs=1e-12)

    @pytest.mark.parametrize("key, expected", [
        ("H2", {"H2": 1.0}),      # a nuclide of the mass table wins over the formula "two H atoms"
        ("C12", {"C12": 1.0}),
        ("Co60", {"Co59": 1.0}),  # no mass for Co60: read as a formula of natural (mono-isotopic) cobalt
        ("Fe56", {"Fe56": 1.0}),
    ])
    def test_nuclide_before_formula(self, key, expected):
        assert fractions({key: 1.0}) == expected

    @pytest.mark.parametrize("formula, element", [("O2", "O"), ("N2", "N"), ("C2", "C"), ("H", "H"), ("Hg", "Hg")])
    def test_single_element_formula_is_the_natural_element(self, formula, element):
        got = fractions({formula: 1.0})
        assert_same_fractions(got, fractions({element: 1.0}))
        assert len(got) > 1

    @pytest.mark.parametrize("formula, atoms", [
        ("Co60Fe", {"Co": 60.0, "Fe": 1.0}),   # the count of a nuclide-looking key is an atom count
        ("CO", {"C": 1.0, "O": 1.0}),          # capital O starts a new symbol: carbon monoxide, not cobalt
        ("Co", {"Co": 1.0}),
        ("Fe2O3", {"Fe": 2.0, "O": 3.0}),
        ("CH3COOH", {"C": 2.0, "H": 4.0, "O": 2.0}),  # repeated elements add up
        ("H.5O", {"H": 0.5, "O": 1.0}),
        ("C1.O", {"C": 1.0, "O": 1.0}),
        ("CaSO4", {"Ca": 1.0, "S": 1.0, "O": 4.0}),
        ("UO2", {"U": 1.0, "O": 2.0}),
    ])
    def test_formula_by_mass_equals_its_atoms(self, formula, atoms):
        assert_same_fractions(fractions({formula: 1.0}), fractions(atoms, "atom"))

    def test_atom_fractions_are_mass_weighted(self):
        # One H2O unit: 2 x 1.00794 g of hydrogen per 18.0153 g.
        got = fractions({"H": 2.0, "O": 1.0}, "atom")
        assert_same_fractions(got, fractions({"H2O": 1.0}))
        assert element_total(got, "H") == pytest.approx(2 * 1.007941 / 18.01528, rel=1e-5)

    def test_key_fractions_are_normalised(self):
        got = fractions({"Fe": 0.5, "Cr": 0.25}, density=7.9)
        assert element_total(got, "Fe") == pytest.approx(2 / 3, rel=1e-12)
        assert element_total(got, "Cr") == pytest.approx(1 / 3, rel=1e-12)
        assert math.fsum(got.values()) == pytest.approx(1.0, abs=1e-12)

    def test_keys_naming_the_same_nuclide_merge(self):
        got = fractions({"Fe": 0.5, "Fe56": 0.5})
        assert set(got) == set(FE_ISOTOPES)
        assert got["Fe56"] == pytest.approx(0.5 + 0.5 * FE56_MASS_SHARE, rel=1e-6)
        assert math.fsum(got.values()) == pytest.approx(1.0, abs=1e-12)

    def test_natural_iron_matches_the_isotope_table(self):
        got = fractions({"Fe": 1.0})
        for name, (abundance, mass) in FE_ISOTOPES.items():
            assert got[name] == pytest.approx(abundance * mass / FE_WEIGHT, rel=1e-6)

    def test_enriched_atom_composition(self):
        got = fractions({"Li6": 0.95, "Li7": 0.05, "F": 1.0}, "atom")
        assert got["Li6"] / got["Li7"] == pytest.approx(19 * 6.015123 / 7.016003, rel=1e-6)

    def test_single_zero_count_contributes_nothing(self):
        got = fractions({"H2O0": 1.0})
        assert {k: got[k] for k in ("O16", "O17", "O18")} == {"O16": 0.0, "O17": 0.0, "O18": 0.0}
        assert_same_fractions({k: v for k, v in got.items() if k.startswith("H")}, fractions({"H": 1.0}))

    @pytest.mark.parametrize("composition", [{"H0": 1.0}, {"H0O0": 1.0}, {"H0.0": 1.0}, {"H0O0": 1.0, "Fe": 1.0}])
    @pytest.mark.parametrize("fraction", ["mass", "atom"])
    def test_formula_without_atoms_is_refused_at_resolution(self, composition, fraction):
        mat = vc.Material(composition, 1.0, fraction)  # construction does not look at keys
        with pytest.raises(ValueError, match=rf"^{INVALID_COMPOSITION}$"):
            mat.nuclide_mass_fractions()

    def test_long_formula(self):
        assert_same_fractions(fractions({"FeO" * 300_000: 1.0}), fractions({"FeO": 1.0}), rel=1e-9)


class TestResolutionErrors:
    @pytest.mark.parametrize("key, message", [
        ("h2o", "failed to parse chemical formula: unexpected character 'h' at position 0 in 'h2o'"),
        ("2H2O", "failed to parse chemical formula: unexpected character '2' at position 0 in '2H2O'"),
        ("NaCl(s)", "failed to parse chemical formula: unexpected character '(' at position 4 in 'NaCl(s)'"),
        ("H2 O", "failed to parse chemical formula: unexpected character ' ' at position 2 in 'H2 O'"),
        ("Fe-56", "failed to parse chemical formula: unexpected character '-' at position 2 in 'Fe-56'"),
        # a multi-byte character is quoted whole and counted as one position
        ("H₂O", "failed to parse chemical formula: unexpected character '₂' at position 1 in 'H₂O'"),
        ("CaSO4·2H2O", "failed to parse chemical formula: unexpected character '·' at position 5 in 'CaSO4·2H2O'"),
        ("H2O💧", "failed to parse chemical formula: unexpected character '💧' at position 3 in 'H2O💧'"),
        ("H1.5.2O", "failed to parse chemical formula: invalid number '1.5.2' in 'H1.5.2O'"),
        ("H.", "failed to parse chemical formula: invalid number '.' in 'H.'"),
        ("O..2", "failed to parse chemical formula: invalid number '..2' in 'O..2'"),
        ("", "failed to parse chemical formula: empty formula: ''"),
        ("Xx2", "unknown element: Xx"),
        ("Xyz", "unknown element: Xyz"),
        ("H2Qq", "unknown element: Qq"),
        ("Tc", "unknown element: Tc"),            # a known element without natural isotopes
        ("Pu", "unknown element: Pu"),
        ("TcO2", "unknown element: Tc"),          # expansion happens after a successful parse
        ("H2Tch", "unknown element: Tch"),        # symbols are read greedily
        ("TcO2x", "failed to parse chemical formula: unexpected character 'x' at position 4 in 'TcO2x'"),
    ])
    def test_bad_key(self, key, message):
        mat = vc.Material({key: 1.0}, 1.0)
        with pytest.raises(ValueError) as info:
            mat.nuclide_mass_fractions()
        assert info.value.args == (message,)

    def test_first_bad_key_in_composition_order_is_reported(self):
        with pytest.raises(ValueError, match="^unknown element: Xx$"):
            fractions({"H2O": 1.0, "Xx": 1.0, "h": 1.0})

    def test_long_formula_error_position(self):
        key = "H" * 1_000_000 + "("
        with pytest.raises(ValueError, match=r"^failed to parse chemical formula: unexpected character '\(' "
                                             r"at position 1000000 in 'H+\('$"):
            fractions({key: 1.0})

    @pytest.mark.parametrize("fraction", ["volume", "Mass", "ATOM", "", "mass "])
    def test_unknown_fraction_text_fails_on_resolution_only(self, fraction):
        mat = vc.Material({"Xx": 1.0}, 7.9, fraction)
        assert mat.fraction == fraction
        with pytest.raises(ValueError, match=rf"^{INVALID_COMPOSITION}$"):
            mat.nuclide_mass_fractions()

    @pytest.mark.parametrize("composition", [{"Fe": math.inf}, {"Fe": 1e308, "Cr": 1e308}])
    def test_fractions_that_cannot_be_normalised(self, composition):
        mat = vc.Material(composition, 7.9)
        with pytest.raises(ValueError, match=rf"^{INVALID_COMPOSITION}$"):
            mat.nuclide_mass_fractions()

    def test_huge_but_finite_fractions_normalise(self):
        got = fractions({"Fe": 1e300, "Cr": 1e300})
        assert element_total(got, "Fe") == pytest.approx(0.5, rel=1e-12)

    def test_huge_count_is_refused(self):
        with pytest.raises(ValueError, match=rf"^{INVALID_COMPOSITION}$"):
            fractions({"H" + "9" * 400: 1.0})


class TestConstructor:
    @pytest.mark.parametrize("composition, density, message", [
        ({}, 1.0, INVALID_COMPOSITION),
        ({"Fe": 0.0}, 7.9, INVALID_COMPOSITION),
        ({"Fe": -1.0}, 7.9, INVALID_COMPOSITION),
        ({"Fe": 1.0, "Cr": -0.0}, 7.9, INVALID_COMPOSITION),
        ({"Fe": math.nan}, 7.9, INVALID_COMPOSITION),
        ({"Fe": 1.0}, 0.0, "invalid density: 0 g/cm³ (must be > 0)"),
        ({"Fe": 1.0}, -1.0, "invalid density: -1 g/cm³ (must be > 0)"),
        ({"Fe": 1.0}, -0.25, "invalid density: -0.25 g/cm³ (must be > 0)"),
        ({"Fe": 1.0}, math.nan, "invalid density: NaN g/cm³ (must be > 0)"),
        ({}, 0.0, "invalid density: 0 g/cm³ (must be > 0)"),              # density is checked first
        ({"Fe": -1.0}, -2.0, "invalid density: -2 g/cm³ (must be > 0)"),
    ])
    def test_refused(self, composition, density, message):
        with pytest.raises(ValueError) as info:
            vc.Material(composition, density)
        assert info.value.args == (message,)

    @pytest.mark.parametrize("args, kwargs", [
        (([("Fe", 1.0)], 7.9), {}),
        (({1: 1.0}, 7.9), {}),
        (({"Fe": "1"}, 7.9), {}),
        (({"Fe": 1.0}, "7.9"), {}),
        (({"Fe": 1.0}, 7.9), {"fraction": 1}),
        ((), {"density": 7.9}),
    ])
    def test_argument_types(self, args, kwargs):
        with pytest.raises(TypeError):
            vc.Material(*args, **kwargs)

    def test_properties_return_what_was_given(self):
        mat = vc.Material({"Fe": 0.7, "Cr": 0.2, "Ni": 0.1}, 7.9, fraction="atom")
        assert mat.composition == {"Fe": 0.7, "Cr": 0.2, "Ni": 0.1}
        assert (mat.density, mat.fraction) == (7.9, "atom")
        assert mat.composition is not mat.composition
        assert vc.Material({"Fe": 1}, 7).fraction == "mass"
        odd_keys = {"Fe\x00x": 1.0, "H₂O": 2.0}
        assert vc.Material(odd_keys, 1.0).composition == odd_keys

    def test_immutable(self):
        mat = vc.Material({"Fe": 1.0}, 7.9)
        with pytest.raises(AttributeError):
            mat.density = 1.0

    def test_resolution_is_repeatable(self):
        mat = vc.Material({"H2O": 0.3, "Fe": 0.5, "B4C": 0.2}, 2.0)
        first = mat.nuclide_mass_fractions()
        assert mat.nuclide_mass_fractions() == first
        assert vc.Material({"H2O": 0.3, "Fe": 0.5, "B4C": 0.2}, 2.0).nuclide_mass_fractions() == first
        layer_copy = vc.Layer(1.0, mat).material
        assert layer_copy.nuclide_mass_fractions() == first


class TestMixing:
    water = vc.Material({"H2O": 1.0}, 1.0)
    heavy = vc.Material({"Fe": 1.0}, 3.0)

    @pytest.mark.parametrize("mix, frac_a, frac_b, density, weight_a", [
        (vc.Material.mass_mix, 1.0, 1.0, 1.5, 0.5),
        (vc.Material.mass_mix, 2.0, 2.0, 1.5, 0.5),       # fractions are normalised
        (vc.Material.mass_mix, 0.25, 0.75, 1 / (0.25 + 0.25), 0.25),
        (vc.Material.volume_mix, 1.0, 1.0, 2.0, 0.25),
        (vc.Material.volume_mix, 3.0, 1.0, 1.5, 0.5),
        (vc.Material.volume_mix, 0.5, 0.5, 2.0, 0.25),
    ])
    def test_density_and_weights(self, mix, frac_a, frac_b, density, weight_a):
        mixed = mix(self.water, frac_a, self.heavy, frac_b)
        assert mixed.density == pytest.approx(density, rel=1e-14)
        assert mixed.fraction == "mass"
        water, iron = self.water.nuclide_mass_fractions(), self.heavy.nuclide_mass_fractions()
        expected = {**{k: weight_a * v for k, v in water.items()}, **{k: (1 - weight_a) * v for k, v in iron.items()}}
        assert_same_fractions(mixed.composition, expected)
        assert_same_fractions(mixed.nuclide_mass_fractions(), expected)

    def test_shared_nuclides_add(self):
        mixed = vc.Material.mass_mix(self.heavy, 1.0, vc.Material({"Fe56": 1.0}, 7.0), 1.0)
        assert mixed.composition["Fe56"] == pytest.approx(0.5 * FE56_MASS_SHARE + 0.5, rel=1e-6)
        assert set(mixed.composition) == set(FE_ISOTOPES)

    def test_keyword_arguments(self):
        mixed = vc.Material.volume_mix(mat_a=self.water, frac_a=1.0, mat_b=self.heavy, frac_b=1.0)
        assert mixed.density == 2.0

    @pytest.mark.parametrize("mix, density", [(vc.Material.mass_mix, 3.0), (vc.Material.volume_mix, 3.0)])
    def test_zero_fraction_leaves_zero_entries_that_fail_on_resolution(self, mix, density):
        mixed = mix(self.water, 0.0, self.heavy, 1.0)
        assert mixed.density == density
        assert {mixed.composition[k] for k in ("H1", "H2", "O16")} == {0.0}
        with pytest.raises(ValueError, match=rf"^{INVALID_COMPOSITION}$"):
            mixed.nuclide_mass_fractions()
        with pytest.raises(ValueError, match=rf"^{INVALID_COMPOSITION}$"):
            vc.Material.mass_mix(mixed, 1.0, self.water, 1.0)

    @pytest.mark.parametrize("mix", [vc.Material.mass_mix, vc.Material.volume_mix])
    @pytest.mark.parametrize("frac_a, frac_b", [(-0.1, 1.1), (0.0, 0.0), (1.0, -1.0), (math.nan, 1.0),
                                                 (1.0, math.inf), (-0.0, -0.0)])
    def test_refused_fractions(self, mix, frac_a, frac_b):
        with pytest.raises(ValueError, match=rf"^{INVALID_COMPOSITION}$"):
            mix(self.water, frac_a, self.heavy, frac_b)

    @pytest.mark.parametrize("mix", [vc.Material.mass_mix, vc.Material.volume_mix])
    def test_component_errors_in_argument_order(self, mix):
        bad_a = vc.Material({"Xx": 1.0}, 1.0)
        bad_b = vc.Material({"Fe": 1.0}, 1.0, "volume")
        with pytest.raises(ValueError, match="^unknown element: Xx$"):
            mix(bad_a, 1.0, bad_b, 1.0)
        with pytest.raises(ValueError, match=rf"^{INVALID_COMPOSITION}$"):
            mix(self.water, 1.0, bad_b, 1.0)

    @pytest.mark.parametrize("mix", [vc.Material.mass_mix, vc.Material.volume_mix])
    def test_argument_types(self, mix):
        with pytest.raises(TypeError, match="^argument 'mat_a': "):
            mix("water", 1.0, self.heavy, 1.0)
        with pytest.raises(TypeError, match="^argument 'frac_b': "):
            mix(self.water, 1.0, self.heavy, "1")


class TestRepr:
    @pytest.mark.parametrize("composition, density, fraction, text", [
        ({"Fe": 1.0}, 7.0, "mass", """Material(composition=[("Fe", 1.0)], density=7, fraction='mass')"""),
        ({"Fe": 0.7, "Cr": 0.3}, 7.8, "atom",
         """Material(composition=[("Fe", 0.7), ("Cr", 0.3)], density=7.8, fraction='atom')"""),
        ({"Cr": 0.3, "Fe": 0.7}, 7.8, "mass",
         """Material(composition=[("Cr", 0.3), ("Fe", 0.7)], density=7.8, fraction='mass')"""),
        ({"N": 1e-05, "O": 1e16}, 0.001205, "mass",
         """Material(composition=[("N", 1e-5), ("O", 1e16)], density=0.001205, fraction='mass')"""),
        ({"H2O": 2}, 1e-05, "volume", """Material(composition=[("H2O", 2.0)], density=0.00001, fraction='volume')"""),
        ({'a"b\\': 1.5}, 2e7, "mass", """Material(composition=[("a\\"b\\\\", 1.5)], density=20000000, fraction='mass')"""),
    ])
    def test_repr(self, composition, density, fraction, text):
        assert repr(vc.Material(composition, density, fraction)) == text
