"""Weight-window planning: the importance function, the radial grid (with its size limit), energy bounds,
plans with their skip gate and lower bounds, and the Quantity / GridDiagnostics values."""

import math
import re

import pytest

import vornel_core as vc

FOUR_PI = 4 * 3.141592653589793

WATER = vc.Material({"H2O": 1.0}, 1.0)
CARBON_STEEL = vc.Material({"Fe": 0.995, "C": 0.005}, 7.82)
# Portland concrete (PNNL-15870 "Concrete, Portland"), mass fractions.
CONCRETE = vc.Material({"H": 0.010, "C": 0.001, "O": 0.529107, "Na": 0.016, "Mg": 0.002, "Al": 0.033872,
                        "Si": 0.337021, "K": 0.013, "Ca": 0.044, "Fe": 0.014}, 2.3)
LEAD = vc.Material({"Pb": 1.0}, 11.35)

FLUX = vc.Quantity.flux()
DOSE = vc.Quantity.dose("AP")
SECONDARY = vc.Quantity.secondary_photon_dose("AP")

PHOTON_1MEV = vc.Source("photon", 1e6)
NEUTRON_14MEV = vc.Source("neutron", 14.1e6)
THERMAL = vc.Source("neutron", 0.0253)
FOUR_LAYERS = [vc.Layer(20.0, WATER), vc.Layer(10.0, CARBON_STEEL), vc.Layer(50.0, CONCRETE), vc.Layer(5.0, LEAD)]
LEAD_10 = [vc.Layer(10.0, LEAD)]

GRID_LIMIT_MESSAGE = r"^radial grid would need (\d+) edges \(limit 100000\); increase log_ratio_per_bin$"


def outer_radius(layers):
    radius = 0.0
    for layer in layers:
        radius += layer.thickness
    return radius


def cut(layers, r):
    """The layers inside radius r, the outermost thinned to end at r (the core's truncation, 1e-12 cm
    tolerance at boundaries)."""
    out, inner = [], 0.0
    for layer in layers:
        if r + 1e-12 >= inner + layer.thickness:
            out.append(layer)
            inner += layer.thickness
            continue
        if r - 1e-12 > inner:
            out.append(vc.Layer(r - inner, layer.material))
        break
    return out


def effective_depth(i_ref, i):
    return max(0.0, math.log(max(i_ref, 1e-300) / max(i, 1e-300)))


def plain(x):
    """Shortest round-trip decimal without a trailing .0 (the core's message form, for values in the
    non-exponent range of repr)."""
    text = repr(x)
    return text[:-2] if text.endswith(".0") else text


def normalised(values):
    floored = [max(v, 1e-300) for v in values]
    largest = max([1e-300] + floored)
    return [max(v, 1e-6 * largest) / largest for v in floored]


def requested_edges(info):
    return int(re.match(GRID_LIMIT_MESSAGE, str(info.value)).group(1))


def midpoints(grid):
    return [(a + b) * 0.5 for a, b in zip(grid, grid[1:])]


class TestImportance:
    @pytest.mark.parametrize("r", [0.0, -1.0, -math.inf])
    @pytest.mark.parametrize("quantity", [FLUX, vc.Quantity.dose("XY"), vc.Quantity.secondary_photon_dose("XY")])
    def test_unit_at_and_below_zero_without_any_calculation(self, r, quantity):
        # Even a geometry that names nothing is not looked at.
        assert vc.importance_at(FOUR_LAYERS, vc.Source("photon", -5.0), quantity, r) == 1.0

    def test_empty_cut_is_unit(self):
        assert vc.importance_at([], PHOTON_1MEV, DOSE, 3.0) == 1.0
        # Within the boundary tolerance of 0: nothing of the first layer is kept.
        assert vc.importance_at(LEAD_10, PHOTON_1MEV, vc.Quantity.dose("XY"), 5e-13) == 1.0

    @pytest.mark.parametrize("r", [0.5, 3.0, 4.0])
    def test_inside_a_void_first_layer_flux_is_unattenuated(self, r):
        layers = [vc.Layer(4.0), vc.Layer(5.0, LEAD)]
        assert vc.importance_at(layers, PHOTON_1MEV, FLUX, r) == pytest.approx(1.0, rel=1e-15)
        # The dose is the inverse square dose times 4 pi r^2: the bare fluence-to-dose coefficient.
        h = vc.calculate_dose([vc.Layer(1.0)], PHOTON_1MEV, "AP").dose * FOUR_PI
        assert vc.importance_at(layers, PHOTON_1MEV, DOSE, r) == pytest.approx(h, rel=1e-14)

    @pytest.mark.parametrize("source", [PHOTON_1MEV, NEUTRON_14MEV, THERMAL])
    def test_mono_flux_importance_is_the_transmission(self, source):
        radius = outer_radius(FOUR_LAYERS)
        for r in (7.5, 20.0, 33.3, radius):
            expected = vc.calculate_transmission(cut(FOUR_LAYERS, r), source)
            assert vc.importance_at(FOUR_LAYERS, source, FLUX, r) == pytest.approx(expected, rel=1e-13)

    def test_beyond_the_shield_the_whole_shield_is_seen_from_r(self):
        radius = outer_radius(LEAD_10)
        t = vc.calculate_transmission(LEAD_10, PHOTON_1MEV)
        assert vc.importance_at(LEAD_10, PHOTON_1MEV, FLUX, 3 * radius) == pytest.approx(9 * t, rel=1e-13)

    @pytest.mark.parametrize("quantity, response", [
        (DOSE, lambda layers, source: vc.calculate_dose(layers, source, "AP").dose),
        (vc.Quantity.dose("rot"), lambda layers, source: vc.calculate_dose(layers, source, "ROT").dose),
        (SECONDARY, lambda layers, source: vc.calculate_secondary_photon_dose(layers, source, "AP")
         .secondary_photon_dose),
    ])
    @pytest.mark.parametrize("r", [12.5, 30.0, 61.0])
    def test_response_is_the_point_kernel_calculation_on_the_cut_shield(self, quantity, response, r):
        expected = response(cut(FOUR_LAYERS, r), NEUTRON_14MEV) * 4.0 * math.pi * r * r
        assert vc.importance_at(FOUR_LAYERS, NEUTRON_14MEV, quantity, r) == expected

    def test_secondary_quantity_uses_the_largest_line_of_a_spectrum_whatever_the_particle(self):
        layers = FOUR_LAYERS[:2]
        spectrum = vc.Source("photon", [(2e6, 5.0), (14.1e6, 1.0), (float("nan"), 1.0), (1e6, 1.0)])
        assert (vc.importance_at(layers, spectrum, SECONDARY, 25.0)
                == vc.importance_at(layers, NEUTRON_14MEV, SECONDARY, 25.0))

    @pytest.mark.parametrize("source, quantity, message", [
        (PHOTON_1MEV, vc.Quantity.dose("XY"),
         "unknown dose geometry: XY (expected AP, PA, RLAT, LLAT, ROT, or ISO)"),
        (vc.Source("photon", 5e3), DOSE,
         "energy 5000 eV is outside data range [10000, 10000000000] for nuclide photon dose AP"),
        (THERMAL, vc.Quantity.secondary_photon_dose("XY"),
         "unknown dose geometry: XY (expected AP, PA, RLAT, LLAT, ROT, or ISO)"),
        # The largest line of an empty spectrum is 0.
        (vc.Source("neutron", []), SECONDARY, "invalid energy: 0 eV (must be > 0)"),
        (vc.Source("photon", [(1e6, 1.0), (2e6, -1.0)]), FLUX, "invalid energy: 0 eV (must be > 0)"),
    ])
    def test_calculation_errors_are_value_errors(self, source, quantity, message):
        with pytest.raises(ValueError) as info:
            vc.importance_at(FOUR_LAYERS, source, quantity, 15.0)
        assert info.value.args == (message,)
        with pytest.raises(ValueError) as info:
            vc.build_radial_grid(FOUR_LAYERS, source, quantity)
        assert info.value.args == (message,)

    def test_argument_conversion(self):
        with pytest.raises(TypeError, match=r"^argument 'quantity': 'str' object cannot be converted to 'Quantity'$"):
            vc.importance_at(LEAD_10, PHOTON_1MEV, "flux", 1.0)
        with pytest.raises(TypeError, match=r"^argument 'r_cm': "):
            vc.importance_at(LEAD_10, PHOTON_1MEV, FLUX, "1")
        assert vc.importance_at(layers=LEAD_10, source=PHOTON_1MEV, quantity=FLUX, r_cm=2) == \
            vc.importance_at(LEAD_10, PHOTON_1MEV, FLUX, 2.0)


class TestRadialGrid:
    def test_no_layers(self):
        assert vc.build_radial_grid([], PHOTON_1MEV, FLUX) == [0.0]

    def test_void_shield_has_a_flat_profile_and_keeps_its_boundaries(self):
        layers = [vc.Layer(1.0), vc.Layer(2.0), vc.Layer(0.2), vc.Layer(3.0)]
        assert vc.build_radial_grid(layers, PHOTON_1MEV, FLUX, 1e-3, 0.0) == [0.0, 1.0, 3.0, 3.0 + 0.2,
                                                                                3.0 + 0.2 + 3.0]
        # 3.2 is closer than 0.5 to 3 and dropped.
        assert vc.build_radial_grid(layers, PHOTON_1MEV, FLUX) == [0.0, 1.0, 3.0, 3.0 + 0.2 + 3.0]

    @pytest.mark.parametrize("step", [0.0, -1.0, math.inf, -math.inf, math.nan])
    def test_no_subdivision_keeps_the_layer_boundaries(self, step):
        assert vc.build_radial_grid(FOUR_LAYERS, PHOTON_1MEV, FLUX, step, 0.0) == [0.0, 20.0, 30.0, 80.0, 85.0]

    @pytest.mark.parametrize("thicknesses, min_width, expected", [
        ([0.3], 0.5, [0.0, 0.3]),                   # thinner than the minimum width: still [0, R]
        ([5.0, 0.2], 0.5, [0.0, 5.2]),              # R takes the place of a too-close last kept edge
        ([0.2, 0.2], 0.5, [0.0, 0.4]),              # ... but never the place of 0
        ([1.0, 1.0, 1.0], 1.0, [0.0, 1.0, 2.0, 3.0]),  # a gap equal to the minimum width is kept
        ([1.0, 1.0, 1.0], math.nan, [0.0, 1.0, 2.0, 3.0]),
    ])
    def test_minimum_width_merge(self, thicknesses, min_width, expected):
        layers = [vc.Layer(t) for t in thicknesses]
        assert vc.build_radial_grid(layers, PHOTON_1MEV, FLUX, 1.0, min_width) == expected

    def test_homogeneous_layer_edges_sit_at_whole_steps_of_optical_depth(self):
        """Mono flux in one lead layer: I(r) = exp(-mu r), so the profile is linear beyond its first sample and
        the edges lie at r_ref + k / mu, where the depth reaches k steps."""
        mu = -math.log(vc.calculate_transmission(LEAD_10, PHOTON_1MEV)) / 10.0
        r_ref = max(10.0, 1e-6) * 0.001 + 1e-6
        for step in (1.0, 0.7):
            grid = vc.build_radial_grid(LEAD_10, PHOTON_1MEV, FLUX, step, 0.0)
            depth = mu * (10.0 - r_ref)
            expected = [r_ref + k * step / mu for k in range(1, math.floor(depth / step) + 1)]
            assert grid[0] == 0.0 and grid[-1] == 10.0
            assert grid[1:-1] == pytest.approx(expected, abs=1e-9)

    @pytest.mark.parametrize("source, quantity", [(NEUTRON_14MEV, FLUX), (NEUTRON_14MEV, DOSE),
                                                  (PHOTON_1MEV, DOSE), (THERMAL, SECONDARY)])
    def test_grid_spans_the_shield_and_keeps_every_boundary(self, source, quantity):
        grid = vc.build_radial_grid(FOUR_LAYERS, source, quantity)
        assert grid[0] == 0.0 and grid[-1] == 85.0
        assert all(b - a >= 0.5 for a, b in zip(grid, grid[1:]))
        # Merging may drop a boundary that lies within min_bin_width_cm of the edge kept before it.
        for boundary in (20.0, 30.0, 80.0):
            assert boundary in grid or any(0 < boundary - e < 0.5 for e in grid)
        assert {20.0, 30.0, 80.0} <= set(vc.build_radial_grid(FOUR_LAYERS, source, quantity, 1.0, 0.0))
        finer = vc.build_radial_grid(FOUR_LAYERS, source, quantity, 0.25, 0.0)
        assert len(finer) > len(grid) and finer[-1] == 85.0

    def test_each_bin_spans_one_step_of_optical_depth(self):
        # Only the last bin of each layer is shorter; the profile's linear interpolation across a layer
        # boundary may shift an edge by a few percent of a step.
        step = 0.5
        grid = vc.build_radial_grid(FOUR_LAYERS, PHOTON_1MEV, FLUX, step, 0.0)
        values = [vc.importance_at(FOUR_LAYERS, PHOTON_1MEV, FLUX, r) for r in grid[1:]]
        drops = [math.log(a / b) for a, b in zip(values, values[1:])]
        assert max(drops) <= step * 1.05
        assert sum(1 for d in drops if abs(d - step) < 1e-9) >= len(drops) - 8


class TestGridSizeLimit:
    """A tiny positive step would ask for billions of edges: more than 100000 before merging is refused."""

    @staticmethod
    def depth(layers, source):
        radius = outer_radius(layers)
        r_ref = max(layers[0].thickness, 1e-6) * 0.001 + 1e-6
        return effective_depth(vc.importance_at(layers, source, FLUX, r_ref),
                               vc.importance_at(layers, source, FLUX, radius))

    def test_tiny_step_is_refused_promptly(self):
        with pytest.raises(ValueError, match=GRID_LIMIT_MESSAGE) as info:
            vc.build_radial_grid(LEAD_10, PHOTON_1MEV, FLUX, 1e-300)
        assert requested_edges(info) > 10**18
        with pytest.raises(ValueError, match=GRID_LIMIT_MESSAGE):
            vc.build_weight_windows_maybe(LEAD_10, PHOTON_1MEV, FLUX, "photon", 5e-324)

    def test_limit_is_exact(self):
        depth = self.depth(LEAD_10, PHOTON_1MEV)
        # floor(depth / step) targets plus the two boundaries.
        below = vc.build_radial_grid(LEAD_10, PHOTON_1MEV, FLUX, depth / 99997.5, 0.0)
        assert len(below) == 99999 and below[-1] == 10.0
        assert all(a < b for a, b in zip(below, below[1:]))
        with pytest.raises(ValueError, match=GRID_LIMIT_MESSAGE) as info:
            vc.build_radial_grid(LEAD_10, PHOTON_1MEV, FLUX, depth / 99999.5, 0.5)
        assert requested_edges(info) == 100001


class TestEnergyBounds:
    @pytest.mark.parametrize("source, target, expected", [
        (vc.Source("neutron", 2e6), "neutron", [1e-5, 1e7]),
        (vc.Source("neutron", 14e6), "neutron", [1e-5, 1.1 * 1.4e7]),
        (vc.Source("photon", 1e6), "neutron", [1e-5, 1e7]),
        (vc.Source("photon", 1e6), "photon", [1000.0, 1.1 * 1e6]),
        (vc.Source("neutron", 1e6), "photon", [1000.0, 1e7]),
        (vc.Source("neutron", 14.1e6), "photon", [1000.0, 1.1 * 14.1e6]),
        (vc.Source("photon", [(6e5, 1.0), (2.6e6, 0.1), (float("nan"), 1.0)]), "photon", [1000.0, 1.1 * 2.6e6]),
        (vc.Source("neutron", [(2e7, 1.0), (1e6, 1.0)]), "neutron", [1e-5, 1.1 * 2e7]),
        (vc.Source("neutron", []), "neutron", [1e-5, 1e7]),
        (vc.Source("photon", []), "photon", [1000.0, 0.0]),
    ])
    def test_table(self, source, target, expected):
        assert vc.auto_energy_bounds(source, target) == expected
        assert vc.auto_energy_bounds(target_particle=target, source=source) == expected

    @pytest.mark.parametrize("call", [
        lambda t: vc.auto_energy_bounds("not a source", t),
        lambda t: vc.build_weight_windows_maybe("not layers", "not a source", "not a quantity", t),
    ])
    @pytest.mark.parametrize("target", ["Neutron", "gamma", "", "photon "])
    def test_target_particle_is_checked_first(self, call, target):
        with pytest.raises(ValueError) as info:
            call(target)
        assert info.value.args == (f"target_particle must be 'neutron' or 'photon', got '{target}'",)

    def test_target_particle_must_be_a_str(self):
        with pytest.raises(TypeError, match=r"^argument 'target_particle': "):
            vc.auto_energy_bounds(PHOTON_1MEV, 1)


class TestPlans:
    @pytest.mark.parametrize("layers, source, step", [
        ([], PHOTON_1MEV, 1.0),
        ([vc.Layer(5.0, WATER)], PHOTON_1MEV, 0.01),     # depth ~0.35: many bins, still too thin
        ([vc.Layer(30.0), vc.Layer(1.0, LEAD)], PHOTON_1MEV, 0.01),
        (LEAD_10, PHOTON_1MEV, 0.0),                     # depth ~8 but only [0, R]
        ([vc.Layer(5.0, LEAD), vc.Layer(5.0, LEAD)], PHOTON_1MEV, 0.0),  # three edges
        ([vc.Layer(10.0), vc.Layer(20.0)], PHOTON_1MEV, 1.0),  # void only: depth 0
    ])
    def test_skip_gate(self, layers, source, step):
        assert vc.build_weight_windows_maybe(layers, source, FLUX, "photon", step, 0.0) is None

    def test_importance_rising_outward_has_no_depth(self):
        """Fast neutrons: the capture-photon importance at the surface exceeds that near the source (which
        grows with r), so the depth is clamped to 0 and the shield gets no plan."""
        radius = outer_radius(FOUR_LAYERS)
        assert (vc.importance_at(FOUR_LAYERS, NEUTRON_14MEV, SECONDARY, radius)
                > vc.importance_at(FOUR_LAYERS, NEUTRON_14MEV, SECONDARY, 1e-6 * radius))
        assert vc.build_radial_grid(FOUR_LAYERS, NEUTRON_14MEV, SECONDARY, 0.1, 0.0) == [0.0, 20.0, 30.0, 80.0, 85.0]
        assert vc.build_weight_windows_maybe(FOUR_LAYERS, NEUTRON_14MEV, SECONDARY, "photon") is None

    def test_thin_shield_is_skipped_however_many_bins(self):
        layers = [vc.Layer(5.0, WATER)]
        assert len(vc.build_radial_grid(layers, PHOTON_1MEV, FLUX, 0.01, 0.0)) > 10
        assert vc.build_weight_windows_maybe(layers, PHOTON_1MEV, FLUX, "photon", 0.01, 0.0) is None

    @pytest.mark.parametrize("layers, source, quantity, target", [
        (LEAD_10, PHOTON_1MEV, FLUX, "photon"),
        ([vc.Layer(3.0), vc.Layer(8.0, LEAD), vc.Layer(2.0), vc.Layer(20.0, CONCRETE)], vc.Source(
            "photon", [(6.62e5, 0.85), (1.17e6, 1.0), (1.33e6, 1.0)]), vc.Quantity.dose("ISO"), "photon"),
        (FOUR_LAYERS, NEUTRON_14MEV, DOSE, "neutron"),
        (FOUR_LAYERS, NEUTRON_14MEV, FLUX, "neutron"),
        (FOUR_LAYERS, THERMAL, SECONDARY, "neutron"),
        (FOUR_LAYERS, vc.Source("photon", [(0.01, 3.0), (0.0253, 1.0)]), vc.Quantity.secondary_photon_dose("ISO"),
         "neutron"),
    ])
    def test_plan_is_built_from_the_importance_function(self, layers, source, quantity, target):
        """Every number of a plan is the importance function of importance_at, bit for bit."""
        plan = vc.build_weight_windows_maybe(layers, source, quantity, target)
        radius = outer_radius(layers)
        tau = effective_depth(vc.importance_at(layers, source, quantity, 1e-6 * radius),
                              vc.importance_at(layers, source, quantity, radius))
        assert tau >= 3.0
        assert plan.tau_total == tau
        assert plan.r_grid == vc.build_radial_grid(layers, source, quantity)
        assert plan.energy_bounds == vc.auto_energy_bounds(source, target)
        values = [vc.importance_at(layers, source, quantity, m) for m in midpoints(plan.r_grid)]
        assert plan.lower_bounds == [normalised(values)]
        assert max(plan.lower_bounds[0]) == 1.0 and min(plan.lower_bounds[0]) >= 1e-6

    def test_bin_without_a_source_energy_uses_the_geometric_mean_energy(self):
        layers = [vc.Layer(10.0, WATER), vc.Layer(10.0, CONCRETE)]
        plan = vc.build_weight_windows_maybe(layers, THERMAL, FLUX, "photon")
        assert plan.energy_bounds == [1000.0, 1e7]
        mean = vc.Source("neutron", math.sqrt(1000.0 * 1e7))
        values = [vc.importance_at(layers, mean, FLUX, m) for m in midpoints(plan.r_grid)]
        assert plan.lower_bounds == [normalised(values)]
        # The grid and the gate still follow the source itself.
        assert plan.r_grid == vc.build_radial_grid(layers, THERMAL, FLUX)

    def test_lower_bounds_are_floored_at_a_millionth(self):
        plan = vc.build_weight_windows_maybe([vc.Layer(40.0, LEAD)], PHOTON_1MEV, FLUX, "photon")
        bounds = plan.lower_bounds[0]
        assert len(plan.lower_bounds) == 1 and len(bounds) == len(plan.r_grid) - 1
        assert bounds[0] == 1.0 and bounds[-1] == 1e-6 and bounds == sorted(bounds, reverse=True)

    def test_errors_propagate(self):
        with pytest.raises(ValueError, match=r"^unknown dose geometry: XY "):
            vc.build_weight_windows_maybe(LEAD_10, PHOTON_1MEV, vc.Quantity.dose("XY"), "photon")
        with pytest.raises(TypeError, match=r"^argument 'log_ratio_per_bin': "):
            vc.build_weight_windows_maybe(LEAD_10, PHOTON_1MEV, FLUX, "photon", "fine")

    def test_plan_value(self):
        plan = vc.build_weight_windows_maybe(LEAD_10, PHOTON_1MEV, FLUX, "photon", min_bin_width_cm=0.25)
        n_r = len(plan.r_grid) - 1
        assert repr(plan) == f"WeightWindowPlan(n_r_bins={n_r}, n_e_bins=1, tau_total={plain(plan.tau_total)})"
        assert plan.r_grid[0] == 0.0 and all(a < b for a, b in zip(plan.r_grid, plan.r_grid[1:]))
        # Getters hand out fresh lists: editing them leaves the plan unchanged.
        rows = plan.lower_bounds
        rows[0][0] = -1.0
        plan.r_grid.append(99.0)
        assert plan.lower_bounds[0][0] == 1.0 and plan.r_grid[-1] == 10.0
        assert plan.r_grid is not plan.r_grid
        with pytest.raises(AttributeError):
            plan.tau_total = 1.0
        with pytest.raises(TypeError, match="^No constructor defined for WeightWindowPlan$"):
            vc.WeightWindowPlan()

    def test_docstrings(self):
        assert vc.WeightWindowPlan.__doc__ == \
            "Concrete, ready-to-attach WW plan returned by `build_weight_windows_maybe`."
        assert vc.WeightWindowPlan.lower_bounds.__doc__ == \
            "Lower WW bounds, shape `(nE, nr)`. Python transposes to\n`(nr, 1, 1, nE)` for OpenMC."
        assert vc.WeightWindowPlan.tau_total.__doc__ == "Effective \u03c4 across the shield (for diagnostics)."
        assert vc.auto_energy_bounds.__doc__ == "Auto energy bounds \u2014 see `vornel/ww-plan.md \u00a73`."
        assert vc.build_weight_windows_maybe.__doc__ == (
            "Top-level plan builder \u2014 returns None if the geometry is too thin to\n"
            "benefit from WW (skip-gate, \u00a75).")


class TestQuantityAndGridDiagnostics:
    def test_quantity_docstring_and_geometry_checked_only_on_use(self):
        assert vc.Quantity.__doc__ == (
            'The tally quantity driving the WW map.\n\nConstruct via classmethods:\n'
            '`Quantity.flux()`, `Quantity.dose("AP")`,\n`Quantity.secondary_photon_dose("AP")`.')
        lower = vc.Quantity.dose("ap")
        assert repr(lower) == 'Quantity.dose("ap")'
        assert (vc.importance_at(LEAD_10, PHOTON_1MEV, lower, 4.0)
                == vc.importance_at(LEAD_10, PHOTON_1MEV, DOSE, 4.0))
        assert repr(vc.Quantity.secondary_photon_dose("I\\S\nO")) == 'Quantity.secondary_photon_dose("I\\\\S\\nO")'

    @pytest.mark.parametrize("grid, layers, expected", [
        # (n_bins, min width, max width, bins in voids)
        ([0.0, 1.0, 2.0], [vc.Layer(1.0, WATER), vc.Layer(1.0)], (2, 1.0, 1.0, 1)),
        # Midpoint 1.0 on the boundary belongs to the outer (void) layer.
        ([0.5, 1.5], [vc.Layer(1.0, WATER), vc.Layer(1.0)], (1, 1.0, 1.0, 1)),
        ([0.5, 1.5], [vc.Layer(1.0), vc.Layer(1.0, WATER)], (1, 1.0, 1.0, 0)),
        # Bins beyond the shield, and at negative radii, are not void.
        ([0.0, 1.0, 3.0, 7.0], [vc.Layer(1.0)], (3, 1.0, 4.0, 1)),
        ([-2.0, -1.0, 0.5], [vc.Layer(1.0)], (2, 1.0, 1.5, 0)),
        # Unsorted grids: only negative widths give a largest width of 0.
        ([3.0, 2.0, 0.5], [vc.Layer(3.0)], (2, -1.5, 0.0, 2)),
        ([0.0, math.nan, 1.0, 3.0], [vc.Layer(3.0)], (3, 2.0, 2.0, 1)),
        ([0.0, 1.0], [], (1, 1.0, 1.0, 0)),
    ])
    def test_diagnostics(self, grid, layers, expected):
        d = vc.grid_diagnostics(grid, layers)
        assert (d.n_bins, d.min_bin_width_cm, d.max_bin_width_cm, d.bins_in_voids) == expected
        assert d.total_thickness_cm == outer_radius(layers)

    def test_diagnostics_of_a_plan_grid(self):
        layers = [vc.Layer(2.0), vc.Layer(10.0, LEAD), vc.Layer(3.0)]
        grid = vc.build_radial_grid(layers, PHOTON_1MEV, FLUX)
        d = vc.grid_diagnostics(grid, layers)
        assert d.n_bins == len(grid) - 1 and d.min_bin_width_cm >= 0.5 and d.total_thickness_cm == 15.0
        assert d.bins_in_voids == 2  # one bin for each void layer: nothing to subdivide there
