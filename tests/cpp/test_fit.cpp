// The simplex search, the multi-start rule, the pivoting solver and the form selection of the
// build-up fits.
#include <cmath>
#include <limits>
#include <string>
#include <variant>
#include <vector>

#include "check.hpp"
#include "fit.hpp"

using namespace vornel;

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

bool near(double a, double b, double tol) { return std::fabs(a - b) <= tol; }

// The bowl has its single minimum at (1, -2, 0.5), where it is 0; the axis weights 1, 2 and 3 give
// each coordinate a different curvature, and the search must land within 1e-3 of every coordinate.
void simplex_finds_the_minimum_of_a_quadratic_bowl() {
    const Objective bowl = [](const Params& q) {
        return (q[0] - 1.0) * (q[0] - 1.0) + 2.0 * (q[1] + 2.0) * (q[1] + 2.0) + 3.0 * (q[2] - 0.5) * (q[2] - 0.5);
    };
    // The search starts at the origin, so each coordinate has to travel several times the size of
    // its entry in the third argument before it reaches the minimum.
    const Params q = nelder_mead(bowl, {0.0, 0.0, 0.0}, {0.2, 0.3, 0.3});
    check::truth(near(q[0], 1.0, 1e-3) && near(q[1], -2.0, 1e-3) && near(q[2], 0.5, 1e-3), "bowl minimum");
}

void flat_objective_keeps_the_start() {
    // All four vertices tie: the stable order leaves the start first and the stop rule fires at once.
    const Objective flat = [](const Params&) { return 7.0; };
    const Params q = nelder_mead(flat, {0.5, -0.1, 0.1}, {0.2, 0.3, 0.3});
    // Exact equality, not near(): the start has to come back unchanged, bit for bit.
    check::truth(q == Params{0.5, -0.1, 0.1}, "flat objective returns the start");
}

void multi_start_rules() {
    const Params starts[] = {{1.0, 1.0, 1.0}, {2.0, 2.0, 2.0}, {3.0, 3.0, 3.0}};
    const Objective flat = [](const Params&) { return 0.0; };
    // The flat objective makes every run tie; as the previous test shows, a flat run returns its
    // own start, so exact equality with starts[0] shows the tie goes to the earliest start.
    check::truth(multi_start_minimise(flat, starts, {0.1, 0.1, 0.1}) == starts[0], "earliest start wins ties");

    // Every run ends at +infinity, so no result is finite and the rule must fall back to the first
    // start, not to the last one tried.
    const Objective never_finite = [](const Params&) { return std::numeric_limits<double>::infinity(); };
    check::truth(multi_start_minimise(never_finite, starts, {0.1, 0.1, 0.1}) == starts[0],
                 "first start when no run is finite");

    // Only the neighbourhood of the third start is finite; its run must win.
    const Objective far = [](const Params& q) { return q[0] > 2.5 ? (q[0] - 3.2) * (q[0] - 3.2) : kNaN; };
    // With offsets of 0.1, the runs from 1.0 and 2.0 stay at q[0] ≤ 2.1 and see only NaN. The
    // check asks only for q[0] > 2.5, not for convergence to 3.2.
    const Params best = multi_start_minimise(far, starts, {0.1, 0.1, 0.1});
    check::truth(best[0] > 2.5, "a finite run beats non-finite ones");
}

void solver_pivots_and_detects_singularity() {
    // The matrix is symmetric, so row-major and column-major order give the same system: x1 = 2
    // and x0 = 3. The exact result (3, 2) involves no rounding, so == is safe.
    std::vector<double> a = {0.0, 1.0, 1.0, 0.0};  // a zero leading entry needs a row swap
    std::vector<double> b = {2.0, 3.0};
    std::vector<double> x;
    check::truth(solve_partial_pivot(a, b, 2, x) && x[0] == 3.0 && x[1] == 2.0, "swapped rows");

    // The second row is twice the first, so the matrix has rank 1 (it is symmetric, so the storage
    // order does not matter).
    std::vector<double> singular = {1.0, 2.0, 2.0, 4.0};
    std::vector<double> rhs = {1.0, 2.0};
    // x still holds the previous solution; only the false return is checked, not what is written
    // to x.
    check::truth(!solve_partial_pivot(singular, rhs, 2, x), "dependent rows are reported");
}

void spline_on_points_sharing_an_axis_value_is_finite() {
    // Every point has u = 2: the u column of the system duplicates the constant column.
    const std::vector<double> points = {1.0, 2.0, 2.0, 2.0, 4.0, 2.0, 7.0, 2.0, 11.0, 2.0};
    QuantitySamples s;
    for (std::size_t j = 0; j < 5; ++j) {
        // The values are linear in t (1.3, 1.6, 2.2, 3.1, 4.3), and the tiny sigmas ask the spline
        // to pass through them.
        s.values.push_back(1.0 + 0.3 * points[2 * j]);
        s.sigmas.push_back(1e-6);
    }
    // The arguments are the flat coordinate array, 5 points, 2 dimensions and the samples.
    const ThinPlateSplineForm form = fit_thin_plate_spline(points, 5, 2, s);
    bool finite = true;
    for (double w : form.weights) finite = finite && std::isfinite(w);
    for (double c : form.coefficients) finite = finite && std::isfinite(c);
    check::truth(finite, "shared axis value: finite weights and coefficients");
    for (std::size_t j = 0; j < 5; ++j) {
        const double at = evaluate_form(form, std::span<const double>(&points[2 * j], 2));
        // The tolerance is relative: 1e-6 of each training value.
        check::truth(near(at, s.values[j], 1e-6 * s.values[j]), "shared axis value: training values reproduced");
    }
}

void fit_buildup_chooses_forms_and_composites() {
    const std::vector<double> x = {1.0, 2.0, 4.0, 8.0};
    QuantitySamples s{{1.2, 1.5, 2.1, 3.0}, {0.01, 0.01, 0.01, 0.01}};
    // The same samples go under four names: AP has a neutron part, a coupled-photon part and a
    // total, while PA has only a total.
    const std::map<std::string, QuantitySamples> samples = {
        {"dose-AP-neutron", s}, {"dose-AP-coupled-photon", s}, {"dose-AP-total", s}, {"dose-PA-total", s}};
    // One axis named "t", 4 points, 1 dimension, with the form chosen automatically.
    const auto fit = fit_buildup({"t"}, x, 4, 1, samples, ModelChoice::Auto);
    check::truth(fit.has_value(), "1-D fit succeeds");
    check::truth(std::holds_alternative<ShinIshiiForm>(fit->fits.at("dose-AP-neutron")), "neutron: double exponential");
    check::truth(std::holds_alternative<CoupledPhotonPowerForm>(fit->fits.at("dose-AP-coupled-photon")),
                 "coupled photon: power form");
    check::truth(!fit->fits.contains("dose-AP-total") && fit->composites.contains("dose-AP-total"),
                 "total with both parts is a composite");
    check::truth(fit->fits.contains("dose-PA-total") && !fit->composites.contains("dose-PA-total"),
                 "total without parts is fitted itself");
    // 3.0 lies between the samples at 2 and 4, so the forms are evaluated off the training points.
    const double at = 3.0;
    const double sum = *evaluate_fit(*fit, "dose-AP-neutron", std::span(&at, 1)) +
                       *evaluate_fit(*fit, "dose-AP-coupled-photon", std::span(&at, 1));
    // Compared with == rather than near(): the composite must give exactly the same double as
    // adding its two parts.
    check::truth(*evaluate_fit(*fit, "dose-AP-total", std::span(&at, 1)) == sum, "composite is the sum");
    // The result of evaluate_fit converts to false for a name that was never fitted.
    check::truth(!evaluate_fit(*fit, "flux-photon", std::span(&at, 1)), "unknown quantity is absent");

    const double zero = 0.0;
    // Comparing the optional-like result with a plain value is false when it is empty, so this
    // check also requires a result.
    check::truth(evaluate_fit(*fit, "dose-AP-neutron", std::span(&zero, 1)) == 1.0, "Shin-Ishii is 1 at 0");
    check::truth(evaluate_fit(*fit, "dose-AP-coupled-photon", std::span(&zero, 1)) == 0.0, "power form is 0 at 0");

    // Two points of two coordinates each: (1, 1) and (2, 3).
    const std::vector<double> xy = {1.0, 1.0, 2.0, 3.0};
    const auto refused = fit_buildup({"t", "u"}, xy, 2, 2, samples, ModelChoice::ShinIshii);
    // If the call wrongly succeeded, an empty string is compared, so the check still fails with
    // the expected text shown.
    check::equal(refused ? std::string() : refused.error(), "model='shin_ishii' is only valid for 1D fits; got n_dims=2",
                 "shin_ishii in 2-D");
    const auto forced = fit_buildup({"t"}, x, 4, 1, samples, ModelChoice::ThinPlateSpline);
    check::truth(std::holds_alternative<ThinPlateSplineForm>(forced->fits.at("dose-AP-neutron")) &&
                     std::holds_alternative<CoupledPhotonPowerForm>(forced->fits.at("dose-AP-coupled-photon")),
                 "forced spline keeps the coupled-photon power form in 1-D");
}

void axis_ranges_ignore_nan() {
    // The NaN sits between the two finite values, so the range has to skip it rather than stop at
    // it.
    const std::vector<double> x = {3.0, kNaN, -1.0};
    const std::map<std::string, QuantitySamples> samples = {{"flux-photon", {{1.0, 1.0, 1.0}, {0.01, 0.01, 0.01}}}};
    const auto fit = fit_buildup({"t"}, x, 3, 1, samples, ModelChoice::Auto);
    // The range is exact: the smallest and largest finite coordinates, -1 and 3.
    check::truth(fit->axis_ranges[0].min == -1.0 && fit->axis_ranges[0].max == 3.0, "NaN ignored in ranges");
}

}  // namespace

// The exit status comes from check::result after every test has run.
int main() {
    simplex_finds_the_minimum_of_a_quadratic_bowl();
    flat_objective_keeps_the_start();
    multi_start_rules();
    solver_pivots_and_detects_singularity();
    spline_on_points_sharing_an_axis_value_is_finite();
    fit_buildup_chooses_forms_and_composites();
    axis_ranges_ignore_nan();
    return check::result();
}
