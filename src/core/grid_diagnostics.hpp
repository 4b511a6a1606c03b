// Summary of a radial grid against the layer list.
#pragma once
#include <cstddef>
#include <span>

#include "types.hpp"

namespace vornel {

struct GridDiagnostics {
    std::size_t n_bins = 0;
    double min_bin_width_cm = 0.0;
    double max_bin_width_cm = 0.0;
    std::size_t bins_in_voids = 0;
    double total_thickness_cm = 0.0;
};

GridDiagnostics grid_diagnostics(std::span<const double> r_grid, std::span<const Layer> layers);

}  // namespace vornel
