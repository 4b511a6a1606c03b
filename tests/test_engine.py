"""Point-kernel engine: attenuation, transmission, flux and dose for one energy and for line spectra."""

import math

import pytest

import vornel_core as vc

FOUR_PI = 12.566370614359172
AVOGADRO = 6.02214076e23
RANGE_ERROR = "energy {e} eV is outside data range [{lo}, {hi}] for nuclide {name}"
INVALID_ENERGY = "invalid energy: {} eV (must be > 0)"

WATER = vc.Material({"H2O": 1.0}, 1.0)
IRON = vc.Material({"Fe": 1.0}, 7.874)
LEAD = vc.Material({"Pb": 1.0}, 11.35)
# Ordinary concrete as in the NIST attenuation tables (PNNL-15870 "Concrete, Ordinary"), mass fractions.
CONCRETE = vc.Material({"H": 0.0221, "C": 0.002484, "O": 0.574930, "Na": 0.015208, "Mg": 0.001266, "Al": 0.019953,
                        "Si": 0.304627, "K": 0.010045, "Ca": 0.042951, "Fe": 0.006435}, 2.3)
# Resolution of these fails only when a calculation reaches them.
UNKNOWN_ELEMENT = vc.Material({"Xx": 1.0}, 1.0)
NO_NATURAL_COMPOSITION = vc.Material({"Tc": 1.0}, 11.0)

SHIELD = [vc.Layer(10.0, CONCRETE), vc.Layer(2.0, IRON), vc.Layer(1.0, LEAD)]


def exp3(x):
    """The three-decimal exponent form of result reprs: 1.500e-7, 1.000e0."""
    if math.isinf(x) or math.isnan(x):
        return {math.inf: "inf", -math.inf: "-inf"}.get(x, "NaN")
    mantissa, exponent = f"{x:.3e}".split("e")
    return f"{mantissa}e{int(exponent)}"


def fields(r):
    return (r.dose, r.flux, r.optical_thickness, r.transmission_fraction, r.buildup_factor, r.total_distance_cm,
            r.source_strength)


def photon_dose(layers, energy, geometry="AP", buildup=None):
    return vc.calculate_dose(layers, vc.Source("photon", energy), geometry, buildup)


# ---- independent physics references -------------------------------------------------------------

# Photon mass attenuation coefficients mu/rho in cm2/g, coherent scattering included.
# 1.25 MeV, water, iron, lead: NIST X-ray mass attenuation tables (Hubbell & Seltzer, NISTIR 5632), a
#   tabulated energy there.
# 0.662 MeV: the XCOM-based cross sections of Elam, Ravel & Sieber (Radiat. Phys. Chem. 63 (2002) 121),
#   which reproduce the NIST table at its 0.6 and 0.8 MeV points; concrete by the mixture rule over the
#   ten elements above (0.07881).
# Concrete, 1.25 MeV: Klein-Nishina gives 0.18882 b per electron; times the electrons per gram of this
#   concrete (Z/A = 0.50932, times N_A) that is 0.05791 cm2/g. Coherent and photoelectric terms add
#   0.25 % (0.28 % at 0.8 MeV in the same compilation, falling with energy): 0.05806.
MASS_ATTENUATION = [
    ("water", WATER, 0.662e6, 0.08572),
    ("water", WATER, 1.25e6, 0.06323),
    ("iron", IRON, 0.662e6, 0.07344),
    ("iron", IRON, 1.25e6, 0.05350),
    ("lead", LEAD, 0.662e6, 0.1101),
    ("lead", LEAD, 1.25e6, 0.05876),
    ("concrete", CONCRETE, 0.662e6, 0.07881),
    ("concrete", CONCRETE, 1.25e6, 0.05806),
]


@pytest.mark.parametrize("name, material, energy, mu_rho", MASS_ATTENUATION,
                         ids=[f"{c[0]}-{c[2] / 1e6:g}MeV" for c in MASS_ATTENUATION])
def test_photon_slab_transmission_matches_xcom(name, material, energy, mu_rho):
    # A slab one reference mean free path thick: exp(-mu/rho * rho * t) = exp(-1).
    thickness = 1.0 / (mu_rho * material.density)
    t = vc.calculate_photon_transmission_fraction([vc.Layer(thickness, material)], energy)
    assert t == pytest.approx(math.exp(-1.0), rel=0.01)


def test_void_shell_flux_is_the_inverse_square_law_exactly():
    r = vc.calculate_flux([vc.Layer(60.0), vc.Layer(40.0)], vc.Source("photon", 1e6))
    assert r.flux == 1.0 / (FOUR_PI * 100.0 * 100.0)
    assert (r.optical_thickness, r.transmission_fraction, r.buildup_factor, r.total_distance_cm) == (0, 1, 1, 100)


def test_unshielded_1mev_photon_dose_at_one_metre():
    # ICRP 116, AP, 1 MeV: 4.49 pSv cm2 per photon fluence.
    r = photon_dose([vc.Layer(100.0)], 1e6)
    assert r.dose == pytest.approx(4.49e-12 / (FOUR_PI * 100.0**2), rel=1e-12)


def test_distance_behind_the_shield_only_spreads_the_beam():
    near = vc.calculate_photon_uncollided_flux([vc.Layer(2.0, LEAD), vc.Layer(98.0)], 1e6)
    far = vc.calculate_photon_uncollided_flux([vc.Layer(2.0, LEAD), vc.Layer(198.0)], 1e6)
    assert far.optical_thickness == near.optical_thickness
    assert near.flux / far.flux == pytest.approx(4.0, rel=1e-14)


def test_hydrogen_total_cross_section_at_1mev():
    # ENDF/B-VIII H-1 total cross section at 1 MeV: 4.26 b. A layer of pure H1 at 1 g/cm3 gives
    # Sigma = sigma * 1e-24 * N_A / A(H1).
    hydrogen = vc.Material({"H1": 1.0}, 1.0)
    t = vc.calculate_neutron_transmission_fraction([vc.Layer(1.0, hydrogen)], 1e6)
    sigma_barn = -math.log(t) * 1.007825 / (1e-24 * AVOGADRO)
    assert sigma_barn == pytest.approx(4.26, rel=0.01)


# ---- one energy ----------------------------------------------------------------------------------


def test_single_energy_record_follows_the_point_kernel_formula():
    r = photon_dose(SHIELD, 1.25e6)
    assert r.total_distance_cm == 13.0
    assert r.transmission_fraction == math.exp(-r.optical_thickness)
    assert r.buildup_factor == 1.0
    assert r.flux == r.transmission_fraction * (1.0 / ((FOUR_PI * 13.0) * 13.0))
    unshielded = photon_dose([vc.Layer(13.0)], 1.25e6)
    assert r.dose / r.flux == pytest.approx(unshielded.dose / unshielded.flux, rel=1e-14)
    assert r.source_strength == 1.0


def test_optical_thickness_is_sigma_times_thickness():
    one_cm = vc.calculate_flux([vc.Layer(1.0, CONCRETE)], vc.Source("photon", 1e6)).optical_thickness
    ten_cm = vc.calculate_flux([vc.Layer(10.0, CONCRETE)], vc.Source("photon", 1e6)).optical_thickness
    dense = vc.Material(CONCRETE.composition, 2 * CONCRETE.density)
    double_density = vc.calculate_flux([vc.Layer(1.0, dense)], vc.Source("photon", 1e6)).optical_thickness
    split = vc.calculate_flux([vc.Layer(3.0, CONCRETE), vc.Layer(7.0, CONCRETE)], vc.Source("photon", 1e6))
    assert ten_cm == 10.0 * one_cm
    assert double_density == 2.0 * one_cm
    assert split.optical_thickness == pytest.approx(ten_cm, rel=1e-14)


def test_layers_add_their_optical_thicknesses_in_any_order():
    def tau(layers):
        return vc.calculate_flux(layers, vc.Source("photon", 0.662e6)).optical_thickness

    parts = [tau([layer]) for layer in SHIELD]
    assert tau(SHIELD) == pytest.approx(sum(parts), rel=1e-14)
    assert tau(SHIELD[::-1]) == pytest.approx(sum(parts), rel=1e-14)


def test_empty_layer_list_gives_infinite_flux_without_error():
    r = photon_dose([], 1e6)
    assert (r.flux, r.dose, r.transmission_fraction, r.total_distance_cm) == (math.inf, math.inf, 1.0, 0.0)
    assert repr(r) == "CalcResult(flux=inf, dose=inf, transmission=1.000e0, source_strength=1.000e0)"
    assert vc.calculate_transmission([], vc.Source("neutron", 14.1e6)) == 1.0


@pytest.mark.parametrize("particle, table_start", [("photon", "10000"), ("neutron", "0.001")])
def test_void_layers_never_consult_the_data_tables(particle, table_start):
    # 1e12 eV lies beyond every cross-section table, yet a void shield attenuates nothing.
    source = vc.Source(particle, 1e12)
    assert vc.calculate_transmission([vc.Layer(1.0), vc.Layer(2.0)], source) == 1.0
    assert vc.calculate_flux([vc.Layer(1.0), vc.Layer(2.0)], source).flux == 1.0 / (FOUR_PI * 3.0 * 3.0)
    with pytest.raises(ValueError) as raised:
        vc.calculate_dose([vc.Layer(1.0)], source, "AP")
    assert raised.value.args == (
        RANGE_ERROR.format(e=1000000000000, lo=table_start, hi=10000000000, name=f"{particle} dose AP"),)


# ---- failures and their order ------------------------------------------------------------------

PB_RANGE = RANGE_ERROR.format(e=200000000000, lo=1, hi=100000000000, name="Pb")
DOSE_RANGE = RANGE_ERROR.format(e=5000, lo=10000, hi=10000000000, name="photon dose AP")

FAILURES = [
    # (case, layers, energy, message of calculate_dose with geometry AP)
    ("zero energy before any layer", [vc.Layer(1.0, UNKNOWN_ELEMENT)], 0.0, INVALID_ENERGY.format(0)),
    ("negative energy", [vc.Layer(1.0, LEAD)], -5.0, INVALID_ENERGY.format(-5)),
    ("material range before dose range", [vc.Layer(1.0, LEAD)], 2e11, PB_RANGE),
    ("dose table", [vc.Layer(1.0, LEAD)], 5e3, DOSE_RANGE),
    ("first failing layer", [vc.Layer(1.0), vc.Layer(1.0, UNKNOWN_ELEMENT), vc.Layer(1.0, NO_NATURAL_COMPOSITION)],
     1e6, "unknown element: Xx"),
    ("layer order", [vc.Layer(1.0, NO_NATURAL_COMPOSITION), vc.Layer(1.0, UNKNOWN_ELEMENT)], 1e6,
     "unknown element: Tc"),
    ("empty spectrum", [], [], INVALID_ENERGY.format(0)),
    ("weights cancel", [], [(1e6, 1.0), (2e6, -1.0)], INVALID_ENERGY.format(0)),
    ("weight sum -0.0", [], [(1e6, -0.0)], INVALID_ENERGY.format(0)),
    ("weights before energies", [], [(-5.0, 1.0), (1e6, -1.0)], INVALID_ENERGY.format(0)),
    ("bad line at its turn", [vc.Layer(1.0, LEAD)], [(1e6, 1.0), (-3.0, 1.0)], INVALID_ENERGY.format(-3)),
    ("earlier line fails first", [vc.Layer(1.0, LEAD)], [(2e11, 1.0), (0.0, 1.0)], PB_RANGE),
    ("layers at the first line", [vc.Layer(1.0, UNKNOWN_ELEMENT)], [(1e6, 1.0), (0.0, 1.0)], "unknown element: Xx"),
    ("dose table at its line", [vc.Layer(1.0, LEAD)], [(1e6, 1.0), (5e3, 1.0), (0.0, 1.0)], DOSE_RANGE),
]


@pytest.mark.parametrize("case, layers, energy, message", FAILURES, ids=[c[0] for c in FAILURES])
def test_failures_and_their_order(case, layers, energy, message):
    with pytest.raises(ValueError) as raised:
        photon_dose(layers, energy)
    assert raised.value.args == (message,)
    with pytest.raises(ValueError) as raised_direct:
        vc.calculate_photon_dose_rate(layers, energy, "AP")
    assert raised_direct.value.args == (message,)
    if message != DOSE_RANGE:  # transmission and flux meet the same failure, dose tables aside
        source = vc.Source("photon", energy)
        for call in (lambda: vc.calculate_transmission(layers, source), lambda: vc.calculate_flux(layers, source)):
            with pytest.raises(ValueError) as raised_other:
                call()
            assert raised_other.value.args == (message,)


def test_dose_table_range_does_not_stop_flux():
    layers = [vc.Layer(0.1, WATER)]
    assert vc.calculate_flux(layers, vc.Source("photon", 5e3)).flux > 0
    assert vc.calculate_flux(layers, vc.Source("photon", [(1e6, 1.0), (5e3, 1.0)])).flux > 0


# ---- spectra -------------------------------------------------------------------------------------


def test_spectrum_weights_are_normalised():
    results = [fields(photon_dose(SHIELD, [(0.662e6, w), (1.25e6, w)])) for w in (2.0, 1.0, 0.5)]
    assert results[0] == results[1] == results[2]


@pytest.mark.parametrize("weights, normalised", [((1.0, 3.0), (0.25, 0.75)), ((2.0, -1.0), (2.0, -1.0))])
def test_spectrum_is_the_weighted_mean_of_its_lines(weights, normalised):
    energies = (0.662e6, 1.25e6)
    lines = [photon_dose(SHIELD, e) for e in energies]
    mean = photon_dose(SHIELD, list(zip(energies, weights)))
    for name in ("dose", "flux", "optical_thickness", "transmission_fraction", "buildup_factor"):
        expected = 0.0
        for w, line in zip(normalised, lines):
            expected += w * getattr(line, name)
        assert getattr(mean, name) == expected, name
    assert mean.total_distance_cm == 13.0
    transmission = vc.calculate_transmission(SHIELD, vc.Source("photon", list(zip(energies, weights))))
    assert transmission == mean.transmission_fraction


def test_spectrum_transmission_is_a_mean_of_exponentials():
    mean = photon_dose(SHIELD, [(0.1e6, 1.0), (2e6, 1.0)])
    assert mean.transmission_fraction > math.exp(-mean.optical_thickness) * 1.5


def test_one_line_spectrum_equals_the_single_energy():
    assert fields(photon_dose(SHIELD, [(1.25e6, 7.0)])) == fields(photon_dose(SHIELD, 1.25e6))


# ---- build-up --------------------------------------------------------------------------------------

BUILDUP = [
    ("none", vc.BuildupModel.none(), lambda t: 1.0),
    ("linear", vc.BuildupModel.linear(0.5), lambda t: 0.5 * t + 1.0),
    ("empty polynomial", vc.BuildupModel.polynomial([]), lambda t: 1.0),
    ("polynomial", vc.BuildupModel.polynomial([0.3, 0.02, -0.001]),
     lambda t: 1.0 + t * 0.3 + (t * t) * 0.02 + ((t * t) * t) * -0.001),
    ("flat taylor", vc.BuildupModel.taylor(1.0, 0.0, 0.0), lambda t: 1.0),
    ("taylor", vc.BuildupModel.taylor(12.0, 0.11, -0.02),
     lambda t: math.exp(-0.11 * t) * 12.0 + (1.0 - 12.0) * math.exp(0.02 * t)),
    ("constant", vc.BuildupModel.constant(3.0), lambda t: 3.0),
]


@pytest.mark.parametrize("name, model, b_of", BUILDUP, ids=[c[0] for c in BUILDUP])
def test_buildup_multiplies_the_flux_at_the_shield_optical_thickness(name, model, b_of):
    bare = vc.calculate_photon_dose_rate(SHIELD, 1.25e6, "AP")
    for r in (vc.calculate_photon_dose_rate(SHIELD, 1.25e6, "AP", model),
              vc.calculate_dose(SHIELD, vc.Source("photon", 1.25e6), "AP", buildup=model)):
        assert r.buildup_factor == b_of(bare.optical_thickness)
        assert r.flux == bare.flux * r.buildup_factor
        assert r.optical_thickness == bare.optical_thickness
        assert r.transmission_fraction == bare.transmission_fraction


def test_buildup_of_a_spectrum_is_the_mean_of_the_line_factors():
    model = vc.BuildupModel.linear(1.0)
    lines = [vc.calculate_photon_uncollided_flux(SHIELD, e, model) for e in (0.662e6, 1.25e6)]
    mean = vc.calculate_photon_uncollided_flux(SHIELD, [(0.662e6, 1.0), (1.25e6, 1.0)], model)
    assert mean.buildup_factor == 0.0 + 0.5 * lines[0].buildup_factor + 0.5 * lines[1].buildup_factor


# ---- module functions ------------------------------------------------------------------------------


@pytest.mark.parametrize("energy", [1.25e6, [(0.662e6, 1.0), (1.25e6, 2.0)]], ids=["mono", "spectrum"])
def test_particle_functions_agree_with_source_functions(energy):
    source = vc.Source("photon", energy)
    model = vc.BuildupModel.linear(0.2)
    assert vc.calculate_photon_transmission_fraction(SHIELD, energy) == vc.calculate_transmission(SHIELD, source)
    assert fields(vc.calculate_photon_uncollided_flux(SHIELD, energy, model)) == fields(
        vc.calculate_flux(SHIELD, source, model))
    assert fields(vc.calculate_photon_dose_rate(SHIELD, energy, "ISO", model)) == fields(
        vc.calculate_dose(SHIELD, source, "ISO", model))


def test_neutron_functions_use_neutron_data():
    layers = [vc.Layer(5.0, vc.Material({"H1": 1.0}, 0.1))]
    neutron = vc.calculate_neutron_transmission_fraction(layers, 1e6)
    assert neutron != vc.calculate_photon_transmission_fraction(layers, 1e6)
    assert neutron == vc.calculate_transmission(layers, vc.Source("neutron", 1e6))
    flux = vc.calculate_neutron_uncollided_flux(layers, 1e6)
    assert fields(flux) == fields(vc.calculate_flux(layers, vc.Source("neutron", 1e6)))
    dose = vc.calculate_neutron_dose_rate(layers, 1e6, "AP")
    assert fields(dose) == fields(vc.calculate_dose(layers, vc.Source("neutron", 1e6), "AP"))
    assert dose.dose != photon_dose(layers, 1e6).dose


def test_flux_functions_leave_dose_empty():
    assert vc.calculate_flux(SHIELD, vc.Source("photon", 1e6)).dose is None
    assert vc.calculate_photon_uncollided_flux(SHIELD, [(1e6, 1.0)]).dose is None
    assert isinstance(vc.calculate_transmission(SHIELD, vc.Source("photon", 1e6)), float)


# ---- CalcResult ------------------------------------------------------------------------------------


def test_calc_result_repr():
    dose = photon_dose(SHIELD, 1.25e6)
    flux = vc.calculate_flux(SHIELD, vc.Source("photon", 1.25e6))
    assert repr(dose) == (f"CalcResult(flux={exp3(dose.flux)}, dose={exp3(dose.dose)}, "
                          f"transmission={exp3(dose.transmission_fraction)}, source_strength=1.000e0)")
    assert repr(flux) == (f"CalcResult(flux={exp3(flux.flux)}, transmission={exp3(flux.transmission_fraction)}, "
                          f"source_strength=1.000e0)")


def test_scale_replaces_the_strength():
    r = photon_dose(SHIELD, 1.25e6)
    once = r.scale(1e10)
    twice = once.scale(2e10)
    assert (once.flux, once.dose, once.source_strength) == (r.flux * 1e10, r.dose * 1e10, 1e10)
    assert (twice.flux, twice.dose, twice.source_strength) == (once.flux * 2.0, once.dose * 2.0, 2e10)
    assert twice.flux == pytest.approx(r.flux * 2e10, rel=1e-15)
    for scaled in (once, twice):
        assert (scaled.optical_thickness, scaled.transmission_fraction, scaled.buildup_factor,
                scaled.total_distance_cm) == (r.optical_thickness, r.transmission_fraction, r.buildup_factor, 13.0)
    assert r.source_strength == 1.0  # unchanged
    flux_only = vc.calculate_flux(SHIELD, vc.Source("photon", 1.25e6)).scale(3.0)
    assert flux_only.dose is None and "dose=" not in repr(flux_only)


@pytest.mark.parametrize("strength, text", [(0.0, "0"), (-1.0, "-1"), (math.nan, "NaN")])
def test_scale_refuses_non_positive_strengths(strength, text):
    with pytest.raises(ValueError) as raised:
        photon_dose(SHIELD, 1e6).scale(strength)
    assert raised.value.args == (f"invalid source strength: {text} (must be > 0)",)
