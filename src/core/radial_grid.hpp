// The radial mesh of a weight-window plan: bin edges from 0 to the outer radius, one bin per fixed step of
// effective optical depth ln(I(0+)/I(r)), every layer boundary kept, narrow bins merged away.
#pragma once
#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "error.hpp"
#include "importance.hpp"
#include "quantity.hpp"
#include "types.hpp"

namespace vornel {

// A subdivision step so small that the grid would outgrow any sensible mesh (and memory) is refused.
inline constexpr std::uint64_t max_grid_edges = 100000;

struct GridTooLarge {
    std::uint64_t edges;  // edges the request would need before narrow bins are merged (saturating)
};

// Failures of grid and plan building: a point-kernel error, or a refused grid size.
using PlanError = std::variant<CoreError, GridTooLarge>;

template <class T>
using PlanResult = std::expected<T, PlanError>;

std::string plan_error_message(const PlanError& error);

inline constexpr std::size_t profile_intervals = 1024;

// Effective optical depth at radii i * R / 1024, i = 0 ... 1024, non-decreasing.
struct OpticalDepthProfile {
    std::vector<double> radius;
    std::vector<double> tau;
};

using ImportanceFunction = std::function<Result<double>(double r)>;

// ln(I_ref / I), importances floored at 1e-300 and the result at 0.
double effective_depth(double i_ref, double i);

// I(r_ref) first, then I at every sample radius; the first failing evaluation ends the build.
Result<OpticalDepthProfile> optical_depth_profile(std::span<const Layer> layers, const ImportanceFunction& importance);

// Linear interpolation in the profile, clamped to its end values.
double tau_at(const OpticalDepthProfile& profile, double r);

// The grid for a profile of these layers. A finite log_ratio_per_bin > 0 subdivides each layer into
// steps of that much optical depth; min_bin_width_cm > 0 merges away narrower bins.
PlanResult<std::vector<double>> radial_grid_of_profile(std::span<const Layer> layers,
                                                       const OpticalDepthProfile& profile, double log_ratio_per_bin,
                                                       double min_bin_width_cm);

PlanResult<std::vector<double>> build_radial_grid(std::span<const Layer> layers, const ImportanceFunction& importance,
                                                  double log_ratio_per_bin, double min_bin_width_cm);

// The same with the importance of the quantity for the source (evaluated through ImportanceEvaluator).
PlanResult<std::vector<double>> build_radial_grid(std::span<const Layer> layers, const Source& source,
                                                  const Quantity& quantity, double log_ratio_per_bin,
                                                  double min_bin_width_cm);

}  // namespace vornel
