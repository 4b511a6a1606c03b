"""Radionuclide photon sources and dose rates.

Reference intensities are ENSDF/DDEP recommended values (per decay of the named nuclide,
daughters in equilibrium where the source customarily includes them).
"""

import importlib.util
import math
import sys
from pathlib import Path
from types import SimpleNamespace

import pytest

try:
    from vornel import sources
except ImportError:  # the package __init__ needs the extension; the line tables do not
    _path = Path(__file__).resolve().parents[1] / "python" / "vornel" / "sources.py"
    _spec = importlib.util.spec_from_file_location("vornel_sources_standalone", _path)
    sources = importlib.util.module_from_spec(_spec)
    sys.modules[_spec.name] = sources
    _spec.loader.exec_module(sources)


def line_at(lines, energy_ev, tol_ev=10.0):
    """Photons per decay of the line within tol_ev of energy_ev (exactly one must match)."""
    hits = [w for e, w in lines if abs(e - energy_ev) <= tol_ev]
    assert len(hits) == 1, f"{len(hits)} lines near {energy_ev} eV"
    return hits[0]


@pytest.mark.parametrize(
    "name, energy_ev, per_decay, rel",
    [
        ("Co60", 1.173228e6, 0.9985, 1e-3),
        ("Co60", 1.332492e6, 0.99983, 1e-3),
        ("Cs137", 661.657e3, 0.851, 2e-3),  # emitted by Ba137m in equilibrium
        ("Na22", 1274.537e3, 0.9994, 1e-3),
        ("Na22", 510.999e3, 1.798, 2e-3),  # annihilation photons, two per positron
        ("Am241", 59.5409e3, 0.3592, 5e-3),
        ("Tc99m", 140.511e3, 0.8906, 1e-2),
        ("I131", 364.49e3, 0.815, 5e-3),
        ("Ir192", 316.506e3, 0.8286, 5e-3),
        ("Ra226", 609.32e3, 0.4549, 5e-3),  # Bi214 in equilibrium
        ("Ra226", 351.93e3, 0.356, 5e-3),  # Pb214
        ("Th228", 2614.511e3, 0.359, 1e-2),  # Tl208 via the 35.94 % alpha branch of Bi212
    ],
)
def test_published_line_intensities(name, energy_ev, per_decay, rel):
    assert line_at(sources.photon_lines(name), energy_ev) == pytest.approx(per_decay, rel=rel)


def test_co60_spectrum_is_its_two_gamma_lines():
    lines = sources.photon_lines("Co60")
    strong = [(e, w) for e, w in lines if w > 1e-3]
    assert [e for e, _ in strong] == pytest.approx([1.173228e6, 1.332492e6])
    assert math.fsum(w for _, w in lines) == pytest.approx(0.9985 + 0.99983, rel=1e-4)
    assert lines == sorted(lines)


@pytest.mark.parametrize(
    "parent, daughter, activity_ratio, rel",
    [
        ("Cs137", "Ba137m", 0.9470, 1e-3),  # beta branch to the isomer, secular
        ("Mo99", "Tc99m", 0.964, 5e-3),  # transient: 0.876 x T(Mo99) / (T(Mo99) - T(Tc99m))
        ("Sr90", "Y90", 1.0003, 1e-4),
        ("Th228", "Tl208", 0.3615, 2e-3),
    ],
)
def test_equilibrium_activity_per_parent_decay(parent, daughter, activity_ratio, rel):
    assert sources.equilibrium_activities(parent)[daughter] == pytest.approx(activity_ratio, rel=rel)


def test_equilibrium_is_optional():
    bare = sources.photon_lines("Cs137", equilibrium=False)
    assert max(w for _, w in bare) < 1e-4  # Cs137 itself feeds Ba137m, it hardly emits
    assert sources.equilibrium_activities("Co60") == {"Co60": 1.0}


@pytest.mark.parametrize("parent, chain", sorted(sources.EQUILIBRIUM_DAUGHTERS.items()))
def test_equilibrium_chains_are_consistent_with_the_data(parent, chain):
    parent_half_life = sources.half_life(parent)
    activities = sources.equilibrium_activities(parent)
    assert list(activities) == [parent, *chain]
    for daughter in chain:
        # each member is fed by an earlier one and lives much shorter than the parent
        assert activities[daughter] > 0.0
        assert sources.half_life(daughter) < 0.2 * parent_half_life
    # the parent's own evaluation must not already carry a daughter's strong gamma line
    table = sources._table()
    own = table[parent].get("gamma", [])
    for daughter in chain:
        for energy, per_decay in table[daughter].get("gamma", []):
            contribution = per_decay * activities[daughter]
            if contribution > 0.01:
                assert not [w for e, w in own if abs(e - energy) < 100.0 and w > 0.2 * contribution]


@pytest.mark.parametrize(
    "spelling, canonical",
    [
        ("Co-60", "Co60"),
        ("co60", "Co60"),
        (" CO60 ", "Co60"),
        ("Tc-99m", "Tc99m"),
        ("Tc99m1", "Tc99m"),
        ("Tc99_m1", "Tc99m"),
        ("am242M", "Am242m"),
        ("Ag95m2", "Ag95m2"),
    ],
)
def test_name_spellings(spelling, canonical):
    assert sources.photon_lines(spelling) == sources.photon_lines(canonical)


def test_isomers_are_distinct_nuclides():
    assert sources.half_life("Tc99m") == pytest.approx(6.0067 * 3600, rel=1e-3)
    assert sources.half_life("Tc99") > 1e12
    assert sources.photon_lines("Am242m") != sources.photon_lines("Am242", equilibrium=False)


def test_names_cover_the_library():
    names = sources.names()
    assert len(names) > 1500
    assert {"Co60", "Ba137m", "Tc99m", "Am242m", "Ir192", "Na22"} <= set(names)
    assert "Sr90" not in names and "Co59" not in names  # no photon lines of their own


@pytest.mark.parametrize(
    "name, kwargs, message",
    [
        ("Xx99", {}, "unknown radionuclide 'Xx99': not in the ENDF/B-VIII.1 decay data (names look like"),
        ("Cs-173", {}, "unknown radionuclide 'Cs-173': not in the ENDF/B-VIII.1 decay data; did you mean 'Cs"),
        ("cobalt", {}, "unknown radionuclide 'cobalt'"),
        ("Co59", {}, "Co59 is stable: it has no decay photons"),
        ("H3", {}, "H3 emits no photon lines (bremsstrahlung is not modelled)"),
        ("Sr90", {"equilibrium": False}, "Sr90 emits no photon lines"),
        ("Fe55", {"min_energy_ev": 200e3}, "Fe55 has no photon lines at or above 200 keV"),
        ("Co60", {"min_energy_ev": -1.0}, "min_energy_ev must be a finite number >= 0"),
        ("Co60", {"min_energy_ev": math.nan}, "min_energy_ev must be a finite number >= 0"),
    ],
)
def test_refusals(name, kwargs, message):
    with pytest.raises(ValueError) as info:
        sources.photon_lines(name, **kwargs)
    assert len(info.value.args) == 1 and info.value.args[0].startswith(message)


def test_low_energy_cutoff_and_xrays():
    default = sources.photon_lines("Cs137")
    assert min(e for e, _ in default) >= 10e3
    assert line_at(default, 32.194e3) > 0.03  # Ba K X-rays come with the 661.7 keV line
    no_xrays = sources.photon_lines("Cs137", include_xrays=False)
    assert all(abs(e - 32e3) > 2e3 for e, _ in no_xrays)
    everything = sources.photon_lines("Cs137", min_energy_ev=0.0)
    assert min(e for e, _ in everything) < 10e3 and len(everything) > len(default)
    # Na22 annihilation photons are X-ray type in the decay data
    assert [e for e, _ in sources.photon_lines("Na22", include_xrays=False)] == [1274.537e3]


@pytest.mark.parametrize(
    "result, activity_bq, photons_per_decay, sv_per_h",
    [
        (SimpleNamespace(dose=2e-17, source_strength=1.0), 1e9, 2.0, 2e-17 * 2.0 * 1e9 * 3600),
        # a result already scaled to an absolute strength is brought back to per photon
        (SimpleNamespace(dose=2e-17 * 5e8, source_strength=5e8), 1e9, 2.0, 2e-17 * 2.0 * 1e9 * 3600),
        (SimpleNamespace(dose=3e-16), 3.7e10, 1.0, 3e-16 * 3.7e10 * 3600),
        (SimpleNamespace(dose=3e-16, source_strength=1.0), 0.0, 1.0, 0.0),
    ],
)
def test_dose_rate_arithmetic(result, activity_bq, photons_per_decay, sv_per_h):
    rate = sources.dose_rate(result, activity_bq, photons_per_decay)
    assert rate.sv_per_h == pytest.approx(sv_per_h, rel=1e-14)
    assert rate.usv_per_h == pytest.approx(sv_per_h * 1e6, rel=1e-14)
    with pytest.raises(AttributeError):
        rate.sv_per_h = 0.0


@pytest.mark.parametrize(
    "result, activity_bq, photons_per_decay, message",
    [
        (SimpleNamespace(dose=None, source_strength=1.0), 1e9, 1.0, "result has no dose"),
        (SimpleNamespace(dose=1e-17), -1.0, 1.0, "activity_bq must be a finite number >= 0"),
        (SimpleNamespace(dose=1e-17), math.inf, 1.0, "activity_bq must be a finite number >= 0"),
        (SimpleNamespace(dose=1e-17), 1e9, 0.0, "photons_per_decay must be a finite number > 0"),
    ],
)
def test_dose_rate_refusals(result, activity_bq, photons_per_decay, message):
    with pytest.raises(ValueError, match=message):
        sources.dose_rate(result, activity_bq, photons_per_decay)


# --- with the compiled engine -------------------------------------------------------------


@pytest.fixture(scope="module")
def core():
    return pytest.importorskip("vornel_core")


def test_radionuclide_source(core):
    source, per_decay = sources.radionuclide("Co60")
    assert isinstance(source, core.Source) and source.particle == "photon"
    assert source.energy == sources.photon_lines("Co60")
    assert per_decay == pytest.approx(1.9985, rel=1e-4)
    _, cs_per_decay = sources.radionuclide("Cs137", min_energy_ev=100e3)
    assert cs_per_decay == pytest.approx(0.851, rel=2e-3)
    with pytest.raises(ValueError, match="unknown radionuclide 'Zz1'"):
        sources.radionuclide("Zz1")


@pytest.mark.parametrize(
    "name, usv_per_h_per_gbq",
    [
        # Air-kerma rate constants at 1 m (0.306 and 0.0779 µGy m² MBq⁻¹ h⁻¹ for Co60 and
        # Cs137+Ba137m) with E/K_air ≈ 1.0 for AP irradiation between 0.6 and 1.3 MeV.
        ("Co60", 306.0),
        ("Cs137", 77.9),
    ],
)
def test_unshielded_dose_rate_at_one_metre(core, name, usv_per_h_per_gbq):
    source, per_decay = sources.radionuclide(name)
    result = core.calculate_dose([core.Layer(100.0)], source, "AP")
    rate = sources.dose_rate(result, 1e9, per_decay)
    assert rate.usv_per_h == pytest.approx(usv_per_h_per_gbq, rel=0.06)
    scaled = sources.dose_rate(result.scale(1e9 * per_decay), 1e9, per_decay)
    assert scaled.sv_per_h == pytest.approx(rate.sv_per_h, rel=1e-12)
