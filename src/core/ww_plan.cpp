/*
 * Plans weight windows for a layered shield: a radial grid from importance, energy bounds from the
 * source and target particle, and lower bounds per energy bin and radial bin, scaled so the
 * largest is 1. build_weight_windows_maybe returns no plan for an empty or zero-thickness stack,
 * an effective depth below the skip gate, or a grid with too few edges. It reuses one
 * ImportanceEvaluator across all stages.
 */
#include "ww_plan.hpp"

#include <algorithm>
#include <cmath>

#include "importance_cache.hpp"

namespace vornel {
namespace {

constexpr double relative_bound_floor = 1e-6;

// At least 1e7 eV, or 10 % above the largest source energy: 2e7 gives 2.2e7, 1e6 gives 1e7.
double upper_neutron_edge(double largest) { return 1.1 * largest > 1e7 ? 1.1 * largest : 1e7; }

// Both edges are inclusive, so an energy on a shared edge counts for both bins.
bool source_reaches(const EnergySpec& energy, double lo, double hi) {
    const auto inside = [&](double e) { return lo <= e && e <= hi; };
    if (energy.mono) return inside(energy.energy);
    return std::any_of(energy.lines.begin(), energy.lines.end(), [&](const Line& l) { return inside(l.energy); });
}

// One row per energy bin; `whole_source` evaluates the caller's source, which every bin holding one of its
// energies uses, so that its cross sections are shared with the earlier stages of a plan.
std::vector<std::vector<double>> lower_bounds_with(std::span<const Layer> layers, ImportanceEvaluator& whole_source,
                                                   const Quantity& quantity, std::span<const double> r_grid,
                                                   std::span<const double> energy_bounds) {
    std::vector<std::vector<double>> bounds;
    // Fewer than two edges on either axis means no bins, and an empty result.
    if (r_grid.size() < 2 || energy_bounds.size() < 2) return bounds;
    const Source& source = whole_source.source();
    const std::size_t n_r = r_grid.size() - 1;
    double largest = importance_floor;
    for (std::size_t g = 0; g + 1 < energy_bounds.size(); ++g) {
        const double lo = energy_bounds[g];
        const double hi = energy_bounds[g + 1];
        std::optional<ImportanceEvaluator> bin_source;
        if (!source_reaches(source.energy, lo, hi))
            bin_source.emplace(layers, Source{source.particle, EnergySpec{true, std::sqrt(lo * hi), {}}}, quantity);
        ImportanceEvaluator& importance = bin_source ? *bin_source : whole_source;
        std::vector<double> row(n_r);
        for (std::size_t i = 0; i < n_r; ++i) {
            const auto value = importance((r_grid[i] + r_grid[i + 1]) * 0.5);
            // A failed evaluation counts as the floor instead of ending the plan.
            row[i] = value ? std::max(*value, importance_floor) : importance_floor;
            if (row[i] > largest) largest = row[i];
        }
        bounds.push_back(std::move(row));
    }
    for (auto& row : bounds)
        for (double& v : row) v = std::max(v, relative_bound_floor * largest) / largest;
    return bounds;
}

}  // namespace

std::array<double, 2> auto_energy_bounds(const Source& source, Particle target) {
    const double largest = largest_energy(source.energy);
    if (target == Particle::Neutron) return {1e-5, upper_neutron_edge(largest)};
    // Photons of a neutron source are secondaries: their energies reach far beyond the source energy.
    const double upper = source.particle == Particle::Photon ? 1.1 * largest : upper_neutron_edge(largest);
    // The photon range starts at 1000 eV for either source particle.
    return {1000.0, upper};
}

std::vector<std::vector<double>> compute_lower_bounds(std::span<const Layer> layers, const Source& source,
                                                      const Quantity& quantity, std::span<const double> r_grid,
                                                      std::span<const double> energy_bounds) {
    ImportanceEvaluator importance(layers, source, quantity);
    return lower_bounds_with(layers, importance, quantity, r_grid, energy_bounds);
}

PlanResult<std::optional<WeightWindowPlan>> build_weight_windows_maybe(std::span<const Layer> layers,
                                                                       const Source& source, const Quantity& quantity,
                                                                       Particle target, double log_ratio_per_bin,
                                                                       double min_bin_width_cm) {
    double outer = 0.0;
    for (const Layer& layer : layers) outer += layer.thickness;
    // An empty or zero-thickness stack yields no plan rather than an error.
    if (layers.empty() || outer <= 0.0) return std::nullopt;

    ImportanceEvaluator importance(layers, source, quantity);
    // Importance just inside, at a millionth of the outer radius, and at the outer surface give
    // the effective depth.
    const auto inner_value = importance(1e-6 * outer);
    if (!inner_value) return std::unexpected(PlanError(inner_value.error()));
    const auto outer_value = importance(outer);
    if (!outer_value) return std::unexpected(PlanError(outer_value.error()));

    WeightWindowPlan plan;
    plan.tau_total = effective_depth(*inner_value, *outer_value);
    // std::ref passes this evaluator itself, not a copy, so the grid builder and lower_bounds_with
    // share its state.
    auto grid = build_radial_grid(layers, std::ref(importance), log_ratio_per_bin, min_bin_width_cm);
    if (!grid) return std::unexpected(std::move(grid.error()));
    // A grid error is returned before this gate, even for a shield the gate would skip.
    if (plan.tau_total < skip_gate_tau || grid->size() < skip_gate_min_edges) return std::nullopt;

    plan.r_grid = std::move(*grid);
    const auto bounds = auto_energy_bounds(source, target);
    plan.energy_bounds.assign(bounds.begin(), bounds.end());
    plan.lower_bounds = lower_bounds_with(layers, importance, quantity, plan.r_grid, plan.energy_bounds);
    return plan;
}

}  // namespace vornel
