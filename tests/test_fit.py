"""BuildupFit and InterpolationResult: validation, the fitted forms against known functions and SciPy,
interpolation checks and warnings, and an interpolation result used as a constant build-up factor."""

import math
import warnings

import numpy as np
import pytest

import vornel_core as vc

N, P, T = "dose-AP-neutron", "dose-AP-coupled-photon", "dose-AP-total"


def make_result(buildup, pk=None, std=None):
    r = vc.BuildupResult()
    r.buildup = dict(buildup)
    r.pk = dict(pk or {})
    r.mc_std_dev = dict(std or {})
    return r


def unconvertible_result():
    r = make_result({N: 1.0})
    r.buildup[N] = "x"  # in-place changes are not checked by the record
    return r


def shin_ishii(a, alpha1, alpha2, x):
    return a * np.exp(-alpha1 * x) + (1.0 - a) * np.exp(-alpha2 * x)


def power_form(b, p, c, x):
    return b * np.maximum(x, 1e-12) ** p * (1.0 - np.exp(-c * x))


def noisy_records(x, truth, quantity, rel_noise, seed):
    """Records whose build-up follows `truth` with Gaussian noise; std / pk = rel_noise * B."""
    rng = np.random.default_rng(seed)
    values = truth * (1.0 + rel_noise * rng.standard_normal(len(x)))
    pk = 1e-6
    records = [make_result({quantity: b}, pk={quantity: pk}, std={quantity: rel_noise * b * pk}) for b in values]
    return values, records


def quiet(fit, quantity, **axes):
    return fit.interpolate(quantity, warn=False, **axes).value


# ---- InterpolationResult ------------------------------------------------------------------------------

class TestInterpolationResult:
    def test_defaults_repr_and_signature(self):
        r = vc.InterpolationResult(1.5, 0.1)
        assert (r.value, r.sigma, r.is_extrapolated, r.extrapolated_axes) == (1.5, 0.1, False, {})
        assert repr(r) == "InterpolationResult(value=1.5, sigma=0.1, is_extrapolated=false)"
        assert vc.InterpolationResult.__text_signature__ == "(value, sigma, is_extrapolated=False, extrapolated_axes=None)"
        assert repr(vc.InterpolationResult(2, float("nan"), True)) == (
            "InterpolationResult(value=2, sigma=NaN, is_extrapolated=true)")

    def test_axes_dict_is_shared(self):
        axes = {"t": (1.0, 2.0, 3.0)}
        r = vc.InterpolationResult(value=1, sigma=0, extrapolated_axes=axes)
        assert r.extrapolated_axes is axes
        other = {}
        r.extrapolated_axes = other
        assert r.extrapolated_axes is other

    @pytest.mark.parametrize("args, kwargs, text", [
        (("x", 0.1), {}, "argument 'value': must be real number, not str"),
        ((1.0, None), {}, "argument 'sigma': must be real number, not NoneType"),
        ((1.0, 0.1, 1), {}, "argument 'is_extrapolated': 'int' object cannot be converted to 'PyBool'"),
        ((1.0, 0.1), {"extrapolated_axes": []}, "argument 'extrapolated_axes': 'list' object cannot be converted "
                                                "to 'PyDict'"),
    ])
    def test_constructor_conversions(self, args, kwargs, text):
        with pytest.raises(TypeError) as info:
            vc.InterpolationResult(*args, **kwargs)
        assert str(info.value) == text

    @pytest.mark.parametrize("field, good, bad", [
        ("value", 3, "x"), ("sigma", True, []), ("is_extrapolated", True, 0), ("extrapolated_axes", {"a": 1}, [])])
    def test_attributes_are_writable_with_the_same_conversions(self, field, good, bad):
        r = vc.InterpolationResult(1.0, 0.0)
        setattr(r, field, good)
        assert getattr(r, field) == good
        with pytest.raises(TypeError, match="^argument 'value': "):
            setattr(r, field, bad)
        with pytest.raises(AttributeError, match="^can't delete attribute$"):
            delattr(r, field)

    def test_constant_build_up_in_calculations(self):
        layers = [vc.Layer(10.0, vc.Material({"Fe": 1.0}, 7.874))]
        source = vc.Source("photon", 1e6)
        plain = vc.calculate_flux(layers, source)
        scaled = vc.calculate_flux(layers, source, vc.InterpolationResult(2.5, 0.0))
        assert scaled.flux == pytest.approx(2.5 * plain.flux, rel=1e-14) and scaled.buildup_factor == 2.5
        assert vc.calculate_dose(layers, source, "PA", vc.InterpolationResult(0.5, 0.0)).buildup_factor == 0.5


# ---- construction -------------------------------------------------------------------------------------

class TestConstruction:
    def test_signature_and_attributes(self):
        fit = vc.BuildupFit([{"t": 2, "u": 1}, {"u": 3, "t": 1}], [make_result({N: 1.2}), make_result({N: 1.5})])
        assert vc.BuildupFit.__text_signature__ == "(points, results)"
        assert vc.BuildupFit.__doc__.splitlines()[0] == "Analytical-form fit of build-up factor across a set of MC points."
        assert fit.axis_names == ["t", "u"] and fit.axis_names is not fit.axis_names
        assert fit.available_quantities == [N]
        assert fit.axis_ranges == {"t": (1.0, 2.0), "u": (1.0, 3.0)}
        assert repr(fit) == 'BuildupFit(axes=["t", "u"], n_points=2, quantities=["dose-AP-neutron"])'

    @pytest.mark.parametrize("points, results, error, text", [
        ([{"t": 1}], [make_result({N: 1})] * 2, ValueError, "points (1) and results (2) must have same length"),
        ([{"t": 1}], [make_result({N: 1})], ValueError, "Need at least 2 data points for interpolation"),
        ([{"t": 1}, {"t": 2, "u": 3}], [make_result({N: 1})] * 2, ValueError,
         'All points must have the same axes. Expected ["t"], got ["t", "u"]'),
        ([{"t": 1}, {"T": 2}], [make_result({N: 1})] * 2, ValueError,
         'All points must have the same axes. Expected ["t"], got ["T"]'),
        ("tt", [], TypeError, "argument 'points': Can't extract `str` to `Vec`"),
        ([{"t": 1}, 5], [make_result({N: 1})] * 2, TypeError,
         "argument 'points': 'int' object cannot be converted to 'PyDict'"),
        ([{"t": 1}] * 2, [make_result({N: 1}), {}], TypeError,
         "argument 'results': 'dict' object cannot be converted to 'BuildupResult'"),
        ([{1: 1}] * 2, [make_result({N: 1})] * 2, TypeError, "'int' object cannot be converted to 'PyString'"),
        ([{"t": 1}, {"t": "x"}], [make_result({N: 1})] * 2, TypeError, "must be real number, not str"),
        ([{"t": 1}] * 2, [make_result({N: 1}), unconvertible_result()], TypeError, "must be real number, not str"),
    ])
    def test_validation_order_and_messages(self, points, results, error, text):
        with pytest.raises(error) as info:
            vc.BuildupFit(points, results)
        assert str(info.value) == text

    def test_quantity_selection(self):
        points = [{"t": 1.0}, {"t": 2.0}, {"t": 4.0}]
        results = [make_result({N: 1.2, "flux-neutron": 1.1, "zero": 1.0, "partial": 1.0}),
                   make_result({N: 1.4, "flux-neutron": 1.3, "zero": 0.0}),
                   make_result({N: 1.9, "flux-neutron": float("nan"), "zero": 2.0, "partial": 1.0})]
        fit = vc.BuildupFit(points, results)
        assert fit.available_quantities == ["dose-AP-neutron", "flux-neutron"]
        with pytest.raises(ValueError, match=r"^Fit has multiple quantities \[\"dose-AP-neutron\", \"flux-neutron\"\]; "
                                             r"pass quantity= to disambiguate\.$"):
            fit.interpolate(wrong_axis=1.0)

    def test_no_quantity_survives(self):
        with pytest.raises(ValueError) as info:
            vc.BuildupFit([{"t": 1}, {"t": 2}], [make_result({N: 1.0}), make_result({N: 0.0})])
        assert str(info.value) == (
            "BuildupFit has no quantity with all-points non-zero build-up values. Either MC tallies returned 0 "
            "(re-run with more particles or use variance reduction), or the points dropped per quantity differ "
            "(this implementation requires the same kept-set across quantities).")
        assert len(str(info.value)) == 263

    def test_equal_thickness_and_independence_from_inputs(self):
        results = [make_result({N: 1.5}), make_result({N: 1.7})]
        fit = vc.BuildupFit([{"t": 3.0}, {"t": 3.0}], results)
        assert fit.axis_ranges == {"t": (3.0, 3.0)}
        before = fit.interpolate(t=3.0).value
        results[0].buildup[N] = 100.0
        assert fit.interpolate(t=3.0).value == before and math.isfinite(before)


# ---- fitted forms -------------------------------------------------------------------------------------

def shin_ishii_objective(q, x, y, sigma):
    """The least-squares objective with the negative-value penalty, as the fit defines it."""
    grid = (np.arange(100) / 99.0) * 3.0 * np.max(x)
    s = np.sum(((shin_ishii(*q, x) - y) / sigma) ** 2)
    b = shin_ishii(*q, grid)
    f = s + 1000.0 * np.sum(np.where(b < 0, b * b, 0.0))
    return f if np.isfinite(f) else 1e30


SHIN_ISHII_STARTS = [(0.5, 0.1, 0.1), (0.5, -0.1, 0.1), (0.5, -0.3, 0.3), (0.7, -0.1, -0.05), (0.7, 0.3, 0.5),
                     (0.8, -0.2, 0.4), (0.5, -0.05, 0.0), (0.3, 0.0, 0.2)]


class TestOneDimensionalForms:
    X = np.array([0.5, 1.0, 2.0, 3.0, 4.5, 6.0, 7.5, 9.0, 10.5, 12.0])
    TRUE_SI = (1.3, -0.12, 0.4)  # a build-up growing with depth; B(0) = 1

    def shin_ishii_fit(self):
        truth = shin_ishii(*self.TRUE_SI, self.X)
        values, records = noisy_records(self.X, truth, N, 0.01, seed=7)
        return values, vc.BuildupFit([{"t": x} for x in self.X], records)

    def test_shin_ishii_recovers_the_generating_function(self):
        _, fit = self.shin_ishii_fit()
        grid = np.linspace(0.5, 12.0, 24)
        fitted = np.array([quiet(fit, N, t=x) for x in grid])
        np.testing.assert_allclose(fitted, shin_ishii(*self.TRUE_SI, grid), rtol=0.01)
        assert fit.interpolate(t=0.0, warn=False).value == 1.0

    def test_shin_ishii_reaches_the_scipy_nelder_mead_optimum(self):
        optimize = pytest.importorskip("scipy.optimize")
        y, fit = self.shin_ishii_fit()
        sigma = 0.01 * y
        offsets = np.diag([0.2, 0.3, 0.3])
        runs = [optimize.minimize(shin_ishii_objective, s, args=(self.X, y, sigma), method="Nelder-Mead",
                                  options={"initial_simplex": np.vstack([s, s + offsets]), "xatol": 1e-12,
                                           "fatol": 1e-12, "maxiter": 20000, "maxfev": 40000})
                for s in map(np.array, SHIN_ISHII_STARTS)]
        best = min(runs, key=lambda run: run.fun)
        ours_at_x = np.array([quiet(fit, N, t=x) for x in self.X])
        np.testing.assert_allclose(ours_at_x, shin_ishii(*best.x, self.X), rtol=1e-4)
        grid = (np.arange(100) / 99.0) * 3.0 * self.X.max()
        ours_grid = np.array([quiet(fit, N, t=g) for g in grid])
        ours = np.sum(((ours_at_x - y) / sigma) ** 2) + 1000.0 * np.sum(np.where(ours_grid < 0, ours_grid ** 2, 0))
        assert ours == pytest.approx(best.fun, rel=1e-6)

    def test_coupled_photon_power_form(self):
        x = np.array([1.0, 2.0, 4.0, 6.0, 8.0, 11.0, 14.0, 17.0, 20.0])
        truth = power_form(0.02, 1.3, 0.8, x)
        _, records = noisy_records(x, truth, P, 0.01, seed=3)
        fit = vc.BuildupFit([{"t": v} for v in x], records)
        grid = np.linspace(1.0, 20.0, 20)
        np.testing.assert_allclose([quiet(fit, P, t=g) for g in grid], power_form(0.02, 1.3, 0.8, grid), rtol=0.02)
        assert fit.interpolate(t=0.0, warn=False).value == 0.0

    def test_composite_total_is_the_sum_of_its_parts(self):
        x = np.array([1.0, 3.0, 5.0, 8.0, 12.0])
        neutron = shin_ishii(1.2, -0.1, 0.3, x)
        photon = power_form(0.05, 1.1, 0.6, x)
        records = [make_result({N: n, P: p, T: 5.0}) for n, p in zip(neutron, photon)]
        fit = vc.BuildupFit([{"t": v} for v in x], records)
        assert fit.available_quantities == [P, N, T]
        for t in [0.0, 2.0, 7.5, 15.0]:
            assert quiet(fit, T, t=t) == quiet(fit, N, t=t) + quiet(fit, P, t=t)
        # The stored totals (a constant 5) are not fitted: the composite follows the parts.
        np.testing.assert_allclose([quiet(fit, T, t=v) for v in x], neutron + photon, rtol=1e-3)


# ---- thin-plate spline --------------------------------------------------------------------------------

def smooth_buildup(t, u):
    return np.exp(0.08 * t + 0.03 * u + 0.004 * t * u)


def grid_fit(rel_sigma, quantity=N):
    ts, us = [0.0, 5.0, 10.0, 15.0, 20.0], [0.0, 2.0, 4.0, 6.0]
    points = [{"t": t, "u": u} for t in ts for u in us]
    values = [smooth_buildup(p["t"], p["u"]) for p in points]
    records = [make_result({quantity: b}, pk={quantity: 1.0}, std={quantity: rel_sigma * b}) for b in values]
    return points, np.array(values), vc.BuildupFit(points, records)


class TestThinPlateSpline:
    def test_interpolates_a_smooth_function_between_points(self):
        _, _, fit = grid_fit(1e-4)
        for t, u in [(2.5, 1.0), (7.5, 3.0), (12.5, 5.0), (17.5, 1.0), (13.0, 4.2)]:
            assert quiet(fit, N, t=t, u=u) == pytest.approx(smooth_buildup(t, u), rel=0.01)

    def test_matches_scipy_rbf_interpolator(self):
        interpolate = pytest.importorskip("scipy.interpolate")
        points, values, fit = grid_fit(0.02)
        xy = np.array([[p["t"], p["u"]] for p in points])
        scale = np.maximum(1.0, np.abs(xy).max(axis=0))
        reference = interpolate.RBFInterpolator(xy / scale, np.log(values), kernel="thin_plate_spline", degree=1,
                                                smoothing=np.full(len(values), 0.02 ** 2))
        queries = np.array([[2.5, 1.0], [7.5, 3.0], [19.0, 5.5], [0.0, 0.0], [25.0, 8.0]])
        ours = [quiet(fit, N, t=t, u=u) for t, u in queries]
        np.testing.assert_allclose(ours, np.exp(reference(queries / scale)), rtol=1e-9)

    def test_training_values_are_smoothed_by_their_uncertainty(self):
        deviations = []
        for rel_sigma in [1e-6, 1e-2, 1e-1]:
            points, values, fit = grid_fit(rel_sigma)
            fitted = np.array([quiet(fit, N, **p) for p in points])
            deviations.append(np.max(np.abs(np.log(fitted / values))))
        assert deviations[0] < 1e-9 and deviations[0] < deviations[1] < deviations[2]

    @pytest.mark.parametrize("shared", [2.0, 0.3, 7.0])
    def test_points_sharing_one_axis_value(self, shared):
        t = [1.0, 2.0, 4.0, 7.0, 11.0]
        values = [1.0 + 0.3 * v for v in t]
        fit = vc.BuildupFit([{"t": v, "u": shared} for v in t],
                            [make_result({N: b}, pk={N: 1.0}, std={N: 1e-6 * b}) for b in values])
        assert fit.axis_ranges["u"] == (shared, shared)
        fitted = [quiet(fit, N, t=v, u=shared) for v in t]
        np.testing.assert_allclose(fitted, values, rtol=1e-6)
        assert all(math.isfinite(quiet(fit, N, t=v, u=shared + d)) for v in [0.0, 5.5, 20.0] for d in [-1, 0, 3])


# ---- interpolate --------------------------------------------------------------------------------------

@pytest.fixture
def fit_tu():
    points = [{"t": 1.0, "u": 0.0}, {"t": 3.0, "u": 2.0}, {"t": 5.0, "u": 0.5}, {"t": 2.0, "u": 1.0}]
    return vc.BuildupFit(points, [make_result({N: 1.0 + p["t"] * 0.1 + p["u"] * 0.05}) for p in points])


class TestInterpolate:
    def test_signature(self):
        assert vc.BuildupFit.interpolate.__text_signature__ == "($self, quantity=None, warn=True, **kwargs)"

    @pytest.mark.parametrize("kwargs, text", [
        ({"quantity": "flux-photon", "t": 1.0, "u": 1.0},
         "Quantity 'flux-photon' not available. Available: [\"dose-AP-neutron\"]"),
        ({"quantity": "flux-photon"}, "Quantity 'flux-photon' not available. Available: [\"dose-AP-neutron\"]"),
        ({}, 'Expected axes ["t", "u"], got none'),
        ({"t": 1.0}, 'Expected axes ["t", "u"], got ["t"]'),
        ({"T": 1.0, "u": 1.0}, 'Expected axes ["t", "u"], got ["T", "u"]'),
        ({"u": 1.0, "t": 1.0, "v": 1.0}, 'Expected axes ["t", "u"], got ["t", "u", "v"]'),
    ])
    def test_check_order_and_messages(self, fit_tu, kwargs, text):
        with pytest.raises(ValueError) as info:
            fit_tu.interpolate(**kwargs)
        assert str(info.value) == text

    @pytest.mark.parametrize("args, kwargs, error, text", [
        ((3,), {"t": 1.0, "u": 1.0}, TypeError, "argument 'quantity': 'int' object cannot be converted to 'PyString'"),
        ((), {"warn": 1, "t": 1.0, "u": 1.0}, TypeError, "argument 'warn': 'int' object cannot be converted to 'PyBool'"),
        ((), {"t": "1", "u": 1.0}, TypeError, "must be real number, not str"),
        ((N, True, 1), {}, TypeError, None),
        ((N,), {"quantity": N}, TypeError, None),
    ])
    def test_argument_conversion(self, fit_tu, args, kwargs, error, text):
        with pytest.raises(error) as info:
            fit_tu.interpolate(*args, **kwargs)
        if text is not None:
            assert str(info.value) == text

    def test_bounds_are_inside(self, fit_tu):
        with warnings.catch_warnings():
            warnings.simplefilter("error")
            for t, u in [(1.0, 0.0), (5.0, 2.0), (3.3, 1.1)]:
                r = fit_tu.interpolate(N, True, t=t, u=u)
                assert (r.is_extrapolated, r.extrapolated_axes) == (False, {})
                assert math.isnan(r.sigma) and "sigma=NaN" in repr(r)

    def test_extrapolation_record_and_single_warning(self, fit_tu):
        with pytest.warns(UserWarning) as caught:
            r = fit_tu.interpolate(u=2.5, t=0.5)
        assert len(caught) == 1
        assert str(caught[0].message) == ("Extrapolating: t=0.5 is outside simulated range [1, 5]; "
                                          "u=2.5 is outside simulated range [0, 2]. Build-up factor may be inaccurate.")
        assert r.is_extrapolated and r.extrapolated_axes == {"t": (0.5, 1.0, 5.0), "u": (2.5, 0.0, 2.0)}
        assert list(r.extrapolated_axes) == ["t", "u"]
        with warnings.catch_warnings():
            warnings.simplefilter("error")
            quiet_result = fit_tu.interpolate(warn=False, t=0.5, u=2.5)
        assert repr(quiet_result) == repr(r) and quiet_result.extrapolated_axes == r.extrapolated_axes

    def test_warning_turned_into_an_error_ends_the_call(self, fit_tu):
        with warnings.catch_warnings():
            warnings.simplefilter("error", UserWarning)
            with pytest.raises(UserWarning, match=r"^Extrapolating: t=5.000001 is outside"):
                fit_tu.interpolate(t=5.000001, u=1.0)

    def test_nan_query_is_never_outside(self, fit_tu):
        r = fit_tu.interpolate(t=float("nan"), u=1.0)
        assert not r.is_extrapolated
