"""Secondary (capture) gamma dose of a monoenergetic neutron source: argument checks, the one-ray kernel
against hand calculations, and its scaling laws."""

import math

import pytest

import vornel_core as vc

FOUR_PI = 12.566370614359172
AVOGADRO = 6.02214076e23
H1_MASS = 1.00782503223  # g/mol, AME2020

WATER = vc.Material({"H2O": 1.0}, 1.0)
POLYETHYLENE = vc.Material({"CH2": 1.0}, 0.94)
CARBON_STEEL = vc.Material({"Fe": 0.995, "C": 0.005}, 7.82)
# Portland concrete (PNNL-15870 "Concrete, Portland"), mass fractions.
CONCRETE = vc.Material({"H": 0.010, "C": 0.001, "O": 0.529107, "Na": 0.016, "Mg": 0.002, "Al": 0.033872,
                        "Si": 0.337021, "K": 0.013, "Ca": 0.044, "Fe": 0.014}, 2.3)

GEOMETRY_MESSAGE = ('invalid geometry {}: must be one of ["AP", "PA", "RLAT", "LLAT", "ROT", "ISO"]')
NEUTRON_SOURCE_MESSAGE = "calculate_secondary_photon_dose requires a neutron source"
MONO_SOURCE_MESSAGE = "calculate_secondary_photon_dose requires a monoenergetic source"


def secondary(layers, energy_ev, geometry="AP", neutron_buildup=None):
    return vc.calculate_secondary_photon_dose(layers, vc.Source("neutron", energy_ev), geometry, neutron_buildup)


def with_density(material, factor):
    return vc.Material(material.composition, material.density * factor, material.fraction)


class TestArgumentsAndErrors:
    @pytest.mark.parametrize("source, geometry, buildup, message", [
        # The geometry name is looked at before the source, the energy and the build-up argument.
        (vc.Source("photon", 1e6), "XY", None, GEOMETRY_MESSAGE.format('"XY"')),
        (vc.Source("neutron", 0.0), "ap", None, GEOMETRY_MESSAGE.format('"ap"')),
        (vc.Source("neutron", 2e6), "XY", "not a build-up", GEOMETRY_MESSAGE.format('"XY"')),
        # Particle before spectrum, both before the build-up argument is resolved.
        (vc.Source("photon", 1e6), "AP", None, NEUTRON_SOURCE_MESSAGE),
        (vc.Source("photon", [(1e6, 1.0), (2e6, 1.0)]), "AP", None, NEUTRON_SOURCE_MESSAGE),
        (vc.Source("neutron", [(2e6, 1.0)]), "AP", None, MONO_SOURCE_MESSAGE),
        (vc.Source("neutron", [(2e6, 1.0)]), "AP", "not a build-up", MONO_SOURCE_MESSAGE),
    ])
    def test_surface_checks_in_order(self, source, geometry, buildup, message):
        with pytest.raises(ValueError) as info:
            vc.calculate_secondary_photon_dose([], source, geometry, buildup)
        assert info.value.args == (message,)

    @pytest.mark.parametrize("layers, energy, pattern", [
        # The energy is refused before any layer is looked at, even one whose data would fail.
        ([vc.Layer(5.0, WATER)], 0.0, r"invalid energy: 0 eV \(must be > 0\)"),
        ([vc.Layer(5.0, WATER)], -2.5, r"invalid energy: -2\.5 eV \(must be > 0\)"),
        # The neutron flux fails (outside H1's neutron data) before the neutron dose coefficient would.
        ([vc.Layer(5.0, WATER)], 3e10, r"energy 30000000000 eV is outside data range \[.*\] for nuclide H1"),
        # With void layers the flux is fine and the neutron dose coefficient is what fails.
        ([vc.Layer(5.0)], 1e-4,
         r"energy 0\.0001 eV is outside data range \[0.001, 10000000000\] for nuclide neutron dose AP"),
    ])
    def test_core_errors(self, layers, energy, pattern):
        with pytest.raises(ValueError, match=f"^{pattern}$"):
            secondary(layers, energy)


class TestNeutronDoseAndBookkeeping:
    @pytest.mark.parametrize("layers", [
        [vc.Layer(5.0)],
        [vc.Layer(1.0), vc.Layer(2.5), vc.Layer(10.0)],
    ])
    @pytest.mark.parametrize("energy", [0.0253, 2e6, 14.1e6])
    def test_void_only_shield_emits_no_photons(self, layers, energy):
        r = secondary(layers, energy, "ISO")
        radius = sum(layer.thickness for layer in layers)
        assert r.secondary_photon_dose == 0.0
        assert r.total_dose == r.neutron_dose
        assert r.total_distance_cm == radius
        assert r.source_strength == 1.0
        # Pure inverse square with the tabulated coefficient.
        h = vc.calculate_neutron_dose_rate([vc.Layer(1.0)], energy, "ISO").dose * FOUR_PI
        assert r.neutron_dose == pytest.approx(h / (FOUR_PI * radius**2), rel=1e-14)

    @pytest.mark.parametrize("energy, geometry, buildup", [
        (14.1e6, "AP", None),
        (2e6, "PA", vc.BuildupModel.linear(0.4)),
        (0.0253, "ROT", vc.BuildupModel.taylor(2.0, -0.05, 0.1)),
    ])
    def test_neutron_dose_is_the_neutron_dose_rate(self, energy, geometry, buildup):
        layers = [vc.Layer(10.0, WATER), vc.Layer(3.0), vc.Layer(5.0, CARBON_STEEL)]
        r = secondary(layers, energy, geometry, buildup)
        direct = vc.calculate_neutron_dose_rate(layers, energy, geometry, buildup)
        assert r.neutron_dose == direct.dose
        assert r.total_dose == r.neutron_dose + r.secondary_photon_dose
        assert r.total_distance_cm == 18.0
        assert r.secondary_photon_dose > 0.0

    def test_scale_is_linear_and_replaces(self):
        layers = [vc.Layer(20.0, WATER), vc.Layer(10.0, CARBON_STEEL)]
        r = secondary(layers, 14.1e6)
        for strength in (1e-3, 3.7e10):
            scaled = r.scale(strength)
            assert scaled.source_strength == strength
            for field in ("neutron_dose", "secondary_photon_dose", "total_dose"):
                assert getattr(scaled, field) == pytest.approx(getattr(r, field) * strength, rel=1e-15)
            assert scaled.total_distance_cm == r.total_distance_cm
        twice = r.scale(3.7e10).scale(2.0)
        assert twice.secondary_photon_dose == pytest.approx(2.0 * r.secondary_photon_dose, rel=1e-15)
        assert r.source_strength == 1.0
        with pytest.raises(ValueError, match=r"^invalid source strength"):
            r.scale(0.0)

    @pytest.mark.parametrize("energy", [0.0253, 14.1e6])
    def test_constant_neutron_buildup_multiplies_both_doses(self, energy):
        # The build-up enters at the surface (neutron dose) and at every mid-point (capture rate).
        layers = [vc.Layer(5.0, WATER), vc.Layer(4.0, CONCRETE)]
        plain = secondary(layers, energy)
        built = secondary(layers, energy, neutron_buildup=vc.BuildupModel.constant(2.5))
        assert built.neutron_dose == pytest.approx(2.5 * plain.neutron_dose, rel=1e-14)
        assert built.secondary_photon_dose == pytest.approx(2.5 * plain.secondary_photon_dose, rel=1e-14)


class TestKernelGeometry:
    @pytest.mark.parametrize("material", [WATER, CONCRETE, CARBON_STEEL])
    @pytest.mark.parametrize("energy", [0.0253, 2e6, 14.1e6])
    def test_double_density_half_thickness(self, material, energy):
        """A layer of density 2 rho and thickness t/2 followed by t/2 of void has the optical depth of the
        original layer, so the neutron dose is unchanged. It emits as many photons (rho t is the same and
        the capture rate times shell volume, exp(-tau_m) B t / (4 pi r_m^2) x 4 pi r_m^2, does not depend on
        r_m), sees the same photon path, but starts from r_m = t/4 instead of t/2: the secondary dose
        changes only by the inverse-square factor ((t - t/2) / (t - t/4))^2 = 4/9."""
        t = 12.0
        original = [vc.Layer(t, material)]
        squeezed = [vc.Layer(t / 2, with_density(material, 2.0)), vc.Layer(t / 2)]
        tau = -math.log(vc.calculate_neutron_transmission_fraction(original, energy))
        tau_squeezed = -math.log(vc.calculate_neutron_transmission_fraction(squeezed, energy))
        assert tau_squeezed == pytest.approx(tau, rel=1e-12)
        a, b = secondary(original, energy), secondary(squeezed, energy)
        assert b.neutron_dose == pytest.approx(a.neutron_dose, rel=1e-12)
        assert b.secondary_photon_dose == pytest.approx(a.secondary_photon_dose * 4.0 / 9.0, rel=1e-12)

    @pytest.mark.parametrize("energy", [0.0253, 2e6])
    def test_double_density_doubles_the_neutron_optical_depth(self, energy):
        layers = [vc.Layer(3.0, WATER), vc.Layer(4.0, CONCRETE)]
        dense = [vc.Layer(3.0, with_density(WATER, 2.0)), vc.Layer(4.0, CONCRETE)]
        tau_water = -math.log(vc.calculate_neutron_transmission_fraction(layers[:1], energy))
        a, b = secondary(layers, energy), secondary(dense, energy)
        assert b.neutron_dose / a.neutron_dose == pytest.approx(math.exp(-tau_water), rel=1e-9)


    @pytest.mark.parametrize("material", [WATER, CARBON_STEEL, CONCRETE])
    @pytest.mark.parametrize("energy", [0.0253, 2e6, 14.1e6])
    def test_void_outside_only_spreads_the_photons(self, material, energy):
        # Photons leave from the mid-radius: a void beyond the layer changes neither the neutron flux there
        # nor the photon attenuation, only the distance d = t/2 + void in 1/(4 pi d^2).
        t = 6.0
        bare = secondary([vc.Layer(t, material)], energy).secondary_photon_dose
        assert bare > 0.0
        for void in (1.0, 10.0, 100.0):
            spread = secondary([vc.Layer(t, material), vc.Layer(void)], energy).secondary_photon_dose
            assert spread == pytest.approx(bare * (t / 2) ** 2 / (t / 2 + void) ** 2, rel=1e-12)

    @pytest.mark.parametrize("material", [WATER, CONCRETE])
    @pytest.mark.parametrize("energy", [0.0253, 14.1e6])
    def test_void_inside_changes_nothing_for_the_photons(self, material, energy):
        # A shell further out has a weaker neutron flux, 1/(4 pi r_m^2), but a volume 4 pi r_m^2 t larger by
        # the same factor: the capture photons it sends to a surface at the same distance do not change.
        t = 6.0
        bare = secondary([vc.Layer(t, material)], energy)
        for void in (0.5, 20.0, 300.0):
            hollow = secondary([vc.Layer(void), vc.Layer(t, material)], energy)
            assert hollow.secondary_photon_dose == pytest.approx(bare.secondary_photon_dose, rel=1e-12)
            assert hollow.neutron_dose == pytest.approx(bare.neutron_dose * t**2 / (void + t) ** 2, rel=1e-12)


class TestCapturePhysics:
    @pytest.mark.parametrize("material", [WATER, POLYETHYLENE])
    @pytest.mark.parametrize("energy", [0.0253, 1.0, 100.0])
    @pytest.mark.parametrize("thickness", [0.5, 4.0])
    def test_hydrogen_capture_line_dominates(self, material, energy, thickness):
        """Slow neutrons in a hydrogenous layer: the dose is that of the 2.2246 MeV H(n,g) line, built here by
        hand from the thermal capture cross section 0.3326 b (Mughabghab, Atlas of Neutron Resonances) and its
        1/v law. Everything else is small and only adds: O16 capture (0.19 mb) is 0.1 % of it, C12 capture
        (3.5 mb, photons up to 4.95 MeV with about twice the dose coefficient) about 1.5 % in polyethylene."""
        e_gamma = 2.2246e6
        sigma_capture = 0.3326e-24 * math.sqrt(0.0253 / energy)
        w_h1 = material.nuclide_mass_fractions()["H1"]
        n_h1 = material.density * w_h1 * AVOGADRO / H1_MASS
        half = [vc.Layer(thickness / 2, material)]
        r_mid, distance = thickness / 2, thickness / 2
        neutron_flux = vc.calculate_neutron_transmission_fraction(half, energy) / (FOUR_PI * r_mid**2)
        photons = sigma_capture * n_h1 * neutron_flux * FOUR_PI * r_mid**2 * thickness
        attenuation = vc.calculate_photon_transmission_fraction(half, e_gamma)
        # Coefficient of the photon dose tables (pSv cm^2) at the line energy.
        h = vc.calculate_photon_dose_rate([vc.Layer(1.0)], e_gamma, "AP").dose * FOUR_PI * 1e12
        expected = photons / (FOUR_PI * distance**2) * attenuation * h * 1e-12
        got = secondary([vc.Layer(thickness, material)], energy).secondary_photon_dose
        assert 0.99 * expected <= got <= 1.03 * expected
