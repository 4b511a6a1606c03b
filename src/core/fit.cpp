/*
 * Fits sampled build-up quantities to closed forms and evaluates those forms. In one dimension,
 * coupled-photon quantities get a three-parameter power form and the others get the shin_ishii
 * double exponential; each is found by multi-start Nelder-Mead. In more dimensions, a smoothing
 * thin-plate spline is fitted to log values through a bordered linear system, falling back to a
 * ridge and then to a constant. fit_buildup builds a BuildupFitState keyed by quantity, and
 * evaluate_fit reads it back, summing composite totals from their parts.
 */
#include "fit.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

namespace vornel {
namespace {

// Because this value is finite, simplex comparisons still order rejected vertices. Objectives
// return it in place of overflow, NaN or out-of-bounds parameters.
constexpr double kRejected = 1e30;  // objective value of unusable parameters
constexpr double kPivotFloor = 1e-15;
constexpr double kInf = std::numeric_limits<double>::infinity();

// Largest value ignoring NaN; -inf when there is none.
double max_ignoring_nan(std::span<const double> values) {
    // NaN fails every comparison, so it is skipped; an empty span gives -inf.
    double best = -kInf;
    for (double v : values)
        if (v > best) best = v;
    return best;
}

// ---- one-dimensional forms ------------------------------------------------------------------

double shin_ishii_at(const Params& q, double x) {
    // q = {A, alpha1, alpha2}: A e^(-alpha1 x) + (1 - A) e^(-alpha2 x), which is exactly 1 at x =
    // 0 for any parameters.
    return q[0] * std::exp(-q[1] * x) + (1.0 - q[0]) * std::exp(-q[2] * x);
}

double power_at(const Params& q, double x) {
    // q = {b, p, c}: b x^p (1 - e^(-c x)). The 1e-12 floor keeps pow off zero and negative bases,
    // and the last factor makes the value 0 at x = 0.
    return q[0] * std::pow(std::fmax(x, 1e-12), q[1]) * (1.0 - std::exp(-q[2] * x));
}

// Chi-square of a one-dimensional model over the samples; rejected once the sum overflows.
template <class Model>
double chi_square(Model model, const Params& q, std::span<const double> x, const QuantitySamples& s) {
    double sum = 0.0;
    for (std::size_t j = 0; j < x.size(); ++j) {
        // values and sigmas must hold at least x.size() entries. A zero sigma gives an infinite
        // residual and so the rejected value; checking after each term also catches a NaN sum.
        const double r = (model(q, x[j]) - s.values[j]) / s.sigmas[j];
        sum += r * r;
        if (!std::isfinite(sum)) return kRejected;
    }
    return sum;
}

// The double exponential is fitted with a penalty on negative values out to three times the
// thickest point, so that extrapolation stays physical.
std::vector<double> penalty_grid(std::span<const double> x) {
    const double x_max = max_ignoring_nan(x);
    std::vector<double> grid(100);
    // Gives 100 points from 0 to 3 x_max inclusive; x_max = 10 gives a step of 30 / 99, about
    // 0.303.
    for (std::size_t k = 0; k < grid.size(); ++k) grid[k] = (static_cast<double>(k) / 99.0) * 3.0 * x_max;
    return grid;
}

double shin_ishii_objective(const Params& q, std::span<const double> x, const QuantitySamples& s,
                            std::span<const double> grid) {
    const double chi2 = chi_square(shin_ishii_at, q, x, s);
    if (chi2 == kRejected) return kRejected;
    double penalty = 0.0;
    for (double g : grid) {
        const double b = shin_ishii_at(q, g);
        // Only negative values are penalised, by their square. With the weight of 1000, one point
        // at -0.1 adds 10 to the objective.
        if (b < 0.0) penalty += b * b;
    }
    const double f = chi2 + 1000.0 * penalty;
    return std::isfinite(f) ? f : kRejected;
}

double power_objective(const Params& q, std::span<const double> x, const QuantitySamples& s) {
    const bool finite = std::isfinite(q[0]) && std::isfinite(q[1]) && std::isfinite(q[2]);
    // Parameters outside b > 0, p >= 0, c > 0 are rejected rather than clamped.
    if (!finite || q[0] <= 0.0 || q[1] < 0.0 || q[2] <= 0.0) return kRejected;
    return chi_square(power_at, q, x, s);
}

// ---- simplex --------------------------------------------------------------------------------

struct Simplex {
    std::array<Params, 4> vertex;
    std::array<double, 4> value;

    // Stable insertion sort on a strict `<`: equal values keep their order and NaN never moves.
    void order() {
        for (std::size_t i = 1; i < 4; ++i) {
            for (std::size_t j = i; j > 0 && value[j] < value[j - 1]; --j) {
                std::swap(value[j], value[j - 1]);
                std::swap(vertex[j], vertex[j - 1]);
            }
        }
    }

    // Assumes order() has run since the last change, so that index 3 holds the worst vertex.
    void replace_worst(const Params& p, double f) {
        vertex[3] = p;
        value[3] = f;
    }

    // Scans instead of trusting the order, because the last step of nelder_mead may leave the
    // vertices unsorted.
    std::size_t best_index() const {
        std::size_t best = 0;
        for (std::size_t i = 1; i < 4; ++i)
            if (value[i] < value[best]) best = i;
        return best;
    }
};

// a + t * (b - a), per parameter.
Params towards(const Params& a, const Params& b, double t) {
    // t = -1 reflects b through a, t = 2 goes twice as far from a as b is, and t = 0.5 takes the
    // midpoint.
    return {a[0] + t * (b[0] - a[0]), a[1] + t * (b[1] - a[1]), a[2] + t * (b[2] - a[2])};
}

// ---- thin-plate spline ----------------------------------------------------------------------

double thin_plate_kernel(double r) { return r >= 1e-12 ? r * r * std::log(r) : 0.0; }

double scaled_distance(const double* a, const double* b, std::size_t d) {
    double sum = 0.0;
    for (std::size_t k = 0; k < d; ++k) {
        const double diff = a[k] - b[k];
        sum += diff * diff;
    }
    return std::sqrt(sum);
}

bool all_finite(const std::vector<double>& values) {
    return std::all_of(values.begin(), values.end(), [](double v) { return std::isfinite(v); });
}

// A singular system (e.g. every point sharing one axis value makes that axis column a multiple
// of the constant column) is solved with a small ridge on the diagonal instead. On the polynomial
// rows the ridge pins the undetermined combination of coefficients to zero, so the interpolant is
// unchanged along the axes the points do span. The ridge grows until elimination succeeds.
bool solve_with_ridge(const std::vector<double>& matrix, const std::vector<double>& rhs, std::size_t m,
                      std::vector<double>& solution) {
    // The ridge starts at 1e-12 times the largest finite entry (at least 1) and grows a
    // hundredfold per attempt. Each attempt works on fresh copies, because the solver overwrites
    // its inputs.
    double magnitude = 1.0;
    for (double v : matrix)
        if (std::isfinite(v)) magnitude = std::fmax(magnitude, std::fabs(v));
    double ridge = 1e-12 * magnitude;
    for (int attempt = 0; attempt < 8; ++attempt, ridge *= 100.0) {
        std::vector<double> a = matrix;
        std::vector<double> b = rhs;
        for (std::size_t i = 0; i < m; ++i) a[i * m + i] += ridge;
        if (solve_partial_pivot(a, b, m, solution) && all_finite(solution)) return true;
    }
    return false;
}

// Last resort for systems no ridge can rescue (non-finite input): a constant at the mean log value.
void constant_spline(ThinPlateSplineForm& form, const std::vector<double>& z) {
    double sum = 0.0;
    std::size_t count = 0;
    for (double v : z) {
        if (std::isfinite(v)) {
            sum += v;
            ++count;
        }
    }
    // weights and coefficients must already be sized; fit_thin_plate_spline sizes them before
    // calling this.
    std::fill(form.weights.begin(), form.weights.end(), 0.0);
    std::fill(form.coefficients.begin(), form.coefficients.end(), 0.0);
    // With no finite log value, the constant is 0.
    form.coefficients[0] = count ? sum / static_cast<double>(count) : 0.0;
}

bool is_composite_key(const std::string& key, std::string& geometry) {
    constexpr std::string_view head = "dose-", tail = "-total";
    // The length check keeps head and tail from overlapping. "dose-total" has 10 characters and
    // matches both, which would make the substr length below wrap; "dose--total" gives an empty
    // geometry.
    if (key.size() <= 10 || !key.starts_with(head) || !key.ends_with(tail)) return false;
    geometry = key.substr(head.size(), key.size() - head.size() - tail.size());
    return true;
}

}  // namespace

Params nelder_mead(const Objective& f, const Params& start, const Params& offsets) {
    Simplex s;
    // Vertex 0 is the start, and vertex i moves parameter i-1 by offsets[i-1].
    for (std::size_t i = 0; i < 4; ++i) {
        s.vertex[i] = start;
        if (i > 0) s.vertex[i][i - 1] += offsets[i - 1];
        s.value[i] = f(s.vertex[i]);
    }
    for (int iteration = 0; iteration < 1000; ++iteration) {
        s.order();
        // Stops when best and worst differ by less than 1e-10 times (|best| + 1), or after 1000
        // iterations.
        if (std::fabs(s.value[3] - s.value[0]) < (std::fabs(s.value[0]) + 1.0) * 1e-10) break;
        Params centroid;
        for (std::size_t k = 0; k < 3; ++k)
            centroid[k] = (s.vertex[0][k] + s.vertex[1][k] + s.vertex[2][k]) / 3.0;
        const Params reflected = towards(centroid, s.vertex[3], -1.0);
        const double fr = f(reflected);
        // When the reflection beats the best vertex, the step is doubled, and the expansion is
        // kept only if it beats the reflection.
        if (fr < s.value[0]) {
            const Params expanded = towards(centroid, reflected, 2.0);
            const double fe = f(expanded);
            if (fe < fr) {
                s.replace_worst(expanded, fe);
            } else {
                s.replace_worst(reflected, fr);
            }
        } else if (fr < s.value[2]) {
            s.replace_worst(reflected, fr);
        } else {
            // Contracts halfway from the centroid toward the worst vertex. If that does not beat
            // the worst, every other vertex shrinks halfway toward the best and is re-evaluated.
            const Params contracted = towards(centroid, s.vertex[3], 0.5);
            const double fc = f(contracted);
            if (fc < s.value[3]) {
                s.replace_worst(contracted, fc);
            } else {
                for (std::size_t i = 1; i < 4; ++i) {
                    s.vertex[i] = towards(s.vertex[0], s.vertex[i], 0.5);
                    s.value[i] = f(s.vertex[i]);
                }
            }
        }
    }
    return s.vertex[s.best_index()];
}

Params multi_start_minimise(const Objective& f, std::span<const Params> starts, const Params& offsets) {
    // starts must not be empty. If no run ends at a finite value, the first start itself is
    // returned unfitted; ties keep the earlier run.
    Params best = starts.front();
    double best_value = kInf;
    for (const Params& start : starts) {
        const Params candidate = nelder_mead(f, start, offsets);
        const double value = f(candidate);
        if (std::isfinite(value) && value < best_value) {
            best = candidate;
            best_value = value;
        }
    }
    return best;
}

ShinIshiiForm fit_shin_ishii(std::span<const double> x, const QuantitySamples& samples) {
    static constexpr Params starts[] = {{0.5, 0.1, 0.1},  {0.5, -0.1, 0.1},  {0.5, -0.3, 0.3},
                                        {0.7, -0.1, -0.05}, {0.7, 0.3, 0.5}, {0.8, -0.2, 0.4},
                                        {0.5, -0.05, 0.0}, {0.3, 0.0, 0.2}};
    const std::vector<double> grid = penalty_grid(x);
    // grid is captured by reference and must outlive every call of f; it does, because
    // minimisation ends inside this function.
    const Objective f = [&](const Params& q) { return shin_ishii_objective(q, x, samples, grid); };
    const Params q = multi_start_minimise(f, starts, {0.2, 0.3, 0.3});
    return {q[0], q[1], q[2]};
}

CoupledPhotonPowerForm fit_coupled_photon_power(std::span<const double> x, const QuantitySamples& samples) {
    // b0 is the peak value over the largest thickness: a peak of 4 with x up to 2 gives b0 = 2.
    // Both maxima are floored at 1e-12.
    const double b0 = std::fmax(max_ignoring_nan(samples.values), 1e-12) / std::fmax(max_ignoring_nan(x), 1e-12);
    const Params starts[] = {{b0, 1.0, 1.0},       {b0, 1.5, 0.5},       {b0, 0.5, 2.0},
                             {2.0 * b0, 1.2, 1.0}, {0.5 * b0, 0.8, 3.0}, {b0, 2.0, 0.3}};
    const Objective f = [&](const Params& q) { return power_objective(q, x, samples); };
    const Params q = multi_start_minimise(f, starts, {0.5 * b0, 0.3, 0.5});
    return {q[0], q[1], q[2]};
}

bool solve_partial_pivot(std::vector<double>& a, std::vector<double>& b, std::size_t m,
                         std::vector<double>& solution) {
    // a is row-major m by m, b has m entries, and both are overwritten by the elimination.
    for (std::size_t k = 0; k < m; ++k) {
        std::size_t pivot = k;
        double largest = std::fabs(a[k * m + k]);
        for (std::size_t row = k + 1; row < m; ++row) {
            const double magnitude = std::fabs(a[row * m + k]);
            if (magnitude > largest) {
                largest = magnitude;
                pivot = row;
            }
        }
        // On failure, solution is left untouched and a and b are left partly eliminated.
        if (largest < kPivotFloor) return false;
        if (pivot != k) {
            std::swap_ranges(a.begin() + static_cast<std::ptrdiff_t>(k * m),
                             a.begin() + static_cast<std::ptrdiff_t>((k + 1) * m),
                             a.begin() + static_cast<std::ptrdiff_t>(pivot * m));
            std::swap(b[k], b[pivot]);
        }
        const double* pivot_row = &a[k * m];
        for (std::size_t row = k + 1; row < m; ++row) {
            double* target = &a[row * m];
            const double factor = target[k] / pivot_row[k];
            if (factor == 0.0) continue;
            for (std::size_t j = k; j < m; ++j) target[j] -= factor * pivot_row[j];
            b[row] -= factor * b[k];
        }
    }
    solution.assign(m, 0.0);
    for (std::size_t i = m; i-- > 0;) {
        double sum = b[i];
        for (std::size_t j = i + 1; j < m; ++j) sum -= a[i * m + j] * solution[j];
        solution[i] = sum / a[i * m + i];
    }
    return true;
}

ThinPlateSplineForm fit_thin_plate_spline(std::span<const double> points, std::size_t n, std::size_t d,
                                          const QuantitySamples& samples) {
    ThinPlateSplineForm form;
    form.n = n;
    form.d = d;
    // Each axis is divided by the larger of 1 and its largest magnitude: values up to 50 scale
    // into [-1, 1], and axes already inside that range stay as they are.
    form.scales.assign(d, 1.0);
    for (std::size_t k = 0; k < d; ++k)
        for (std::size_t j = 0; j < n; ++j) form.scales[k] = std::fmax(form.scales[k], std::fabs(points[j * d + k]));
    form.centres.resize(n * d);
    for (std::size_t j = 0; j < n; ++j)
        for (std::size_t k = 0; k < d; ++k) form.centres[j * d + k] = points[j * d + k] / form.scales[k];

    // The system is bordered: n kernel rows, then one constant and d linear rows. Their zero
    // right-hand sides force the weights to sum to zero and to be orthogonal to each axis.
    const std::size_t m = n + d + 1;
    std::vector<double> matrix(m * m, 0.0);
    std::vector<double> rhs(m, 0.0);
    std::vector<double> z(n);
    for (std::size_t i = 0; i < n; ++i) {
        const double b = samples.values[i];
        // Values at or below 1e-30 are pinned to log 1e-30.
        z[i] = std::log(std::fmax(b, 1e-30));
        // The squared relative sigma on the diagonal makes the spline smooth rather than
        // interpolate: a 5% sigma adds 0.0025. Values with no usable relative sigma use 0.05.
        const double s = b > 1e-30 ? samples.sigmas[i] / b : 0.05;
        const double* xi = &form.centres[i * d];
        for (std::size_t j = 0; j < n; ++j) matrix[i * m + j] = thin_plate_kernel(scaled_distance(xi, &form.centres[j * d], d));
        matrix[i * m + i] += s * s;
        matrix[i * m + n] = matrix[n * m + i] = 1.0;
        for (std::size_t k = 0; k < d; ++k) matrix[i * m + n + 1 + k] = matrix[(n + 1 + k) * m + i] = xi[k];
        rhs[i] = z[i];
    }

    std::vector<double> solution;
    std::vector<double> a = matrix;
    std::vector<double> b = rhs;
    // A plain solve on copies is tried first, then the ridge, then the constant fallback.
    const bool solved = (solve_partial_pivot(a, b, m, solution) && all_finite(solution)) ||
                        solve_with_ridge(matrix, rhs, m, solution);
    form.weights.assign(n, 0.0);
    form.coefficients.assign(d + 1, 0.0);
    if (!solved) {
        constant_spline(form, z);
        return form;
    }
    std::copy_n(solution.begin(), n, form.weights.begin());
    std::copy_n(solution.begin() + static_cast<std::ptrdiff_t>(n), d + 1, form.coefficients.begin());
    return form;
}

std::expected<BuildupFitState, std::string> fit_buildup(std::vector<std::string> axis_names,
                                                        std::span<const double> points, std::size_t n,
                                                        std::size_t d,
                                                        const std::map<std::string, QuantitySamples>& samples,
                                                        ModelChoice choice) {
    // Checked before any work, so this misuse fails with a message string rather than a CoreError.
    if (choice == ModelChoice::ShinIshii && d != 1)
        return std::unexpected("model='shin_ishii' is only valid for 1D fits; got n_dims=" + std::to_string(d));

    BuildupFitState state;
    state.axis_names = std::move(axis_names);
    state.n_dims = d;
    state.choice = choice;
    // Ranges start inverted so that the first point sets both ends. With n = 0 they stay inverted,
    // and NaN coordinates never update them.
    state.axis_ranges.assign(d, AxisRange{kInf, -kInf});
    for (std::size_t j = 0; j < n; ++j) {
        for (std::size_t k = 0; k < d; ++k) {
            const double v = points[j * d + k];
            if (v < state.axis_ranges[k].min) state.axis_ranges[k].min = v;
            if (v > state.axis_ranges[k].max) state.axis_ranges[k].max = v;
        }
    }

    // A total whose two parts are both present is their sum rather than a fit of its own, so it
    // is never fitted.
    for (const auto& [key, unused] : samples) {
        std::string geometry;
        if (!is_composite_key(key, geometry)) continue;
        std::string neutron = "dose-" + geometry + "-neutron";
        std::string photon = "dose-" + geometry + "-coupled-photon";
        // A total with only one of its parts present is fitted like any other quantity.
        if (samples.contains(neutron) && samples.contains(photon))
            state.composites.emplace(key, std::vector<std::string>{std::move(neutron), std::move(photon)});
    }

    // In one dimension, points holds exactly n values and serves as x. Otherwise x is empty and
    // only the spline reads points.
    const std::span<const double> x = points.first(d == 1 ? n : 0);
    for (const auto& [key, quantity] : samples) {
        if (state.composites.contains(key)) continue;
        // In 1D, coupled-photon quantities always get the power form, whatever the choice.
        // Reaching ShinIshii here implies d == 1, because of the check above.
        if (d == 1 && key.ends_with("-coupled-photon")) {
            state.fits.emplace(key, fit_coupled_photon_power(x, quantity));
        } else if ((choice == ModelChoice::Auto && d == 1) || choice == ModelChoice::ShinIshii) {
            state.fits.emplace(key, fit_shin_ishii(x, quantity));
        } else {
            state.fits.emplace(key, fit_thin_plate_spline(points, n, d, quantity));
        }
    }
    return state;
}

double evaluate_form(const FitForm& form, std::span<const double> point) {
    // An empty point gives NaN to the one-dimensional forms instead of reading past the span. The
    // spline needs at least d coordinates.
    const double x = point.empty() ? std::numeric_limits<double>::quiet_NaN() : point[0];
    if (const auto* si = std::get_if<ShinIshiiForm>(&form)) return shin_ishii_at({si->a, si->alpha1, si->alpha2}, x);
    if (const auto* cp = std::get_if<CoupledPhotonPowerForm>(&form)) return power_at({cp->b, cp->p, cp->c}, x);
    const auto& tps = std::get<ThinPlateSplineForm>(form);
    std::vector<double> scaled(tps.d);
    for (std::size_t k = 0; k < tps.d; ++k) scaled[k] = point[k] / tps.scales[k];
    double f = tps.coefficients[0];
    for (std::size_t k = 0; k < tps.d; ++k) f += tps.coefficients[k + 1] * scaled[k];
    for (std::size_t j = 0; j < tps.n; ++j)
        f += tps.weights[j] * thin_plate_kernel(scaled_distance(scaled.data(), &tps.centres[j * tps.d], tps.d));
    // The sum is in the space the spline was solved in, and it is exponentiated only when
    // log_space is set.
    return tps.log_space ? std::exp(f) : f;
}

std::optional<double> evaluate_fit(const BuildupFitState& fit, std::string_view quantity,
                                   std::span<const double> point) {
    const std::string key(quantity);
    // Composites are looked up first and are the sum of their parts; a missing part gives nullopt,
    // as does an unknown quantity.
    if (const auto composite = fit.composites.find(key); composite != fit.composites.end()) {
        double sum = 0.0;
        for (const std::string& component : composite->second) {
            const auto part = fit.fits.find(component);
            if (part == fit.fits.end()) return std::nullopt;
            sum += evaluate_form(part->second, point);
        }
        return sum;
    }
    if (const auto found = fit.fits.find(key); found != fit.fits.end()) return evaluate_form(found->second, point);
    return std::nullopt;
}

}  // namespace vornel
