// Build-up factor fits over a set of Monte Carlo points, and their evaluation.
#pragma once
#include <array>
#include <cstddef>
#include <expected>
#include <functional>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace vornel {

enum class ModelChoice { Auto, ShinIshii, ThinPlateSpline };

// B(x) = A e^(-alpha1 x) + (1 - A) e^(-alpha2 x); B(0) = 1.
struct ShinIshiiForm {
    double a = 0.0, alpha1 = 0.0, alpha2 = 0.0;
};

// B(x) = b x^p (1 - e^(-c x)); 0 at x = 0, as capture photons need neutron path to appear.
struct CoupledPhotonPowerForm {
    double b = 0.0, p = 0.0, c = 0.0;
};

// Radial basis interpolant with thin-plate kernel and a linear polynomial term, in scaled axes.
struct ThinPlateSplineForm {
    std::vector<double> centres;       // n x d, row per point, already divided by the axis scales
    std::vector<double> weights;       // n
    std::vector<double> coefficients;  // d + 1: constant, then one per axis
    std::vector<double> scales;        // d
    std::size_t n = 0, d = 0;
    bool log_space = true;  // the spline models ln B, so evaluation exponentiates
};

using FitForm = std::variant<ShinIshiiForm, CoupledPhotonPowerForm, ThinPlateSplineForm>;

// Per point (in point order): the build-up value and its uncertainty.
struct QuantitySamples {
    std::vector<double> values;
    std::vector<double> sigmas;
};

struct AxisRange {
    double min, max;
};

struct BuildupFitState {
    std::vector<std::string> axis_names;
    std::vector<AxisRange> axis_ranges;
    std::map<std::string, FitForm> fits;
    std::map<std::string, std::vector<std::string>> composites;  // total -> {neutron, coupled-photon}
    std::size_t n_dims = 0;
    ModelChoice choice = ModelChoice::Auto;
};

// `points` is n x d row-major with axes in name order. Fails only with a message text.
std::expected<BuildupFitState, std::string> fit_buildup(std::vector<std::string> axis_names,
                                                        std::span<const double> points, std::size_t n,
                                                        std::size_t d,
                                                        const std::map<std::string, QuantitySamples>& samples,
                                                        ModelChoice choice);

// Absent when the quantity has neither a fit nor a composite entry (or a component is unfitted).
std::optional<double> evaluate_fit(const BuildupFitState& fit, std::string_view quantity,
                                   std::span<const double> point);

double evaluate_form(const FitForm& form, std::span<const double> point);

// ---- building blocks, exposed for testing ---------------------------------------------------

using Params = std::array<double, 3>;
using Objective = std::function<double(const Params&)>;

// Nelder-Mead (reflection 1, expansion 2, contraction 0.5, shrink 0.5, at most 1000 iterations).
Params nelder_mead(const Objective& f, const Params& start, const Params& offsets);

// Runs nelder_mead from each start; the earliest start wins ties, the first start if none is finite.
Params multi_start_minimise(const Objective& f, std::span<const Params> starts, const Params& offsets);

ShinIshiiForm fit_shin_ishii(std::span<const double> x, const QuantitySamples& samples);
CoupledPhotonPowerForm fit_coupled_photon_power(std::span<const double> x, const QuantitySamples& samples);
ThinPlateSplineForm fit_thin_plate_spline(std::span<const double> points, std::size_t n, std::size_t d,
                                          const QuantitySamples& samples);

// Gaussian elimination with partial pivoting on a dense m x m row-major system, in place.
// False when some column has no pivot of magnitude >= 1e-15; `solution` is then unspecified.
bool solve_partial_pivot(std::vector<double>& matrix, std::vector<double>& rhs, std::size_t m,
                         std::vector<double>& solution);

}  // namespace vornel
