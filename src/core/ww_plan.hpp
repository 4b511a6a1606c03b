// Weight-window plans for a spherical shield: radial bin edges, energy bin edges, lower weight bounds
// (energy bins x radial bins) and the shield's effective optical depth.
#pragma once
#include <array>
#include <optional>
#include <span>
#include <vector>

#include "quantity.hpp"
#include "radial_grid.hpp"
#include "types.hpp"

namespace vornel {

struct WeightWindowPlan {
    std::vector<double> r_grid;                     // cm, nr + 1 edges
    std::vector<double> energy_bounds;              // eV, nE + 1 edges
    std::vector<std::vector<double>> lower_bounds;  // nE rows of nr values
    double tau_total = 0.0;
};

// Below this effective optical depth weight windows do not pay for themselves.
inline constexpr double skip_gate_tau = 3.0;
inline constexpr std::size_t skip_gate_min_edges = 4;

// One energy bin covering the source for the target particle.
std::array<double, 2> auto_energy_bounds(const Source& source, Particle target);

// Importance at each radial bin midpoint for each energy bin's source, normalised to a largest value of 1
// and floored at 1e-6. Never fails: an evaluation that does counts as 1e-300 before normalisation.
std::vector<std::vector<double>> compute_lower_bounds(std::span<const Layer> layers, const Source& source,
                                                      const Quantity& quantity, std::span<const double> r_grid,
                                                      std::span<const double> energy_bounds);

// The plan, or nothing when the shield is too thin (tau_total < 3) or the grid has fewer than 3 bins.
PlanResult<std::optional<WeightWindowPlan>> build_weight_windows_maybe(std::span<const Layer> layers,
                                                                       const Source& source, const Quantity& quantity,
                                                                       Particle target, double log_ratio_per_bin,
                                                                       double min_bin_width_cm);

}  // namespace vornel
