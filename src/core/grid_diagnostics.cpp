/*
 * Summarizes a radial grid against the layer list: the bin count, the smallest and largest non-NaN
 * bin widths, how many bins have their midpoint in a layer without a material, and the summed
 * layer thickness. Each bin's midpoint is placed by walking the layer boundaries outward from
 * radius 0.
 */
#include "grid_diagnostics.hpp"

#include <cmath>
#include <limits>

namespace vornel {
namespace {

// Index of the layer whose span [C_k, C_k + t_k) holds r; -1 when none does.
std::ptrdiff_t layer_at(std::span<const Layer> layers, double r) {
    // Boundaries are running sums from 0, so with thicknesses 2 and 3 a midpoint of 4 falls in
    // layer 1 ([2, 5)). A point that is negative, at the outer radius or beyond gives -1.
    double inner = 0.0;
    for (std::size_t k = 0; k < layers.size(); ++k) {
        const double outer = inner + layers[k].thickness;
        if (inner <= r && r < outer) return static_cast<std::ptrdiff_t>(k);
        inner = outer;
    }
    return -1;
}

}  // namespace

GridDiagnostics grid_diagnostics(std::span<const double> r_grid, std::span<const Layer> layers) {
    GridDiagnostics d;
    const std::size_t n = r_grid.size();
    d.n_bins = n == 0 ? 0 : n - 1;
    double min_width = std::numeric_limits<double>::infinity();
    double max_width = 0.0;
    for (std::size_t i = 0; i + 1 < n; ++i) {
        const double w = r_grid[i + 1] - r_grid[i];
        // A NaN width is left out of the extremes, but its bin is still placed by its midpoint.
        if (!std::isnan(w)) {
            if (w < min_width) min_width = w;
            if (w > max_width) max_width = w;
        }
        const auto k = layer_at(layers, (r_grid[i] + r_grid[i + 1]) * 0.5);
        // A bin whose midpoint lies outside every layer is not counted as a void.
        if (k >= 0 && !layers[static_cast<std::size_t>(k)].material) ++d.bins_in_voids;
    }
    // With no bins, or only NaN widths, the minimum stays infinite and is reported as 0.
    d.min_bin_width_cm = std::isfinite(min_width) ? min_width : 0.0;
    d.max_bin_width_cm = max_width;
    for (const Layer& layer : layers) d.total_thickness_cm += layer.thickness;
    return d;
}

}  // namespace vornel
