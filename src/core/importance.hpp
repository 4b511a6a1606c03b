// The importance function of weight-window planning: the point-kernel response of a tally quantity at
// radius r (no build-up), times 4 pi r^2 so that only attenuation is left.
#pragma once
#include <cstddef>
#include <span>
#include <vector>

#include "error.hpp"
#include "kernel_factors.hpp"
#include "quantity.hpp"
#include "types.hpp"

namespace vornel {

// A radius within this distance of a layer boundary takes that layer whole and no sliver of the next.
inline constexpr double truncation_tolerance_cm = 1e-12;

// Importances below this count as this: logarithms and bounds stay finite behind opaque shields.
inline constexpr double importance_floor = 1e-300;

// The shield cut at radius r: the first `whole` layers unchanged, then, when `partial`, the next layer
// thinned to `partial_thickness`.
struct Truncation {
    std::size_t whole = 0;
    bool partial = false;
    double partial_thickness = 0.0;

    std::size_t size() const { return whole + (partial ? 1 : 0); }
    bool empty() const { return size() == 0; }
    // Thickness of layer k (k < size()) of the cut shield.
    double thickness(std::span<const Layer> layers, std::size_t k) const {
        return k < whole ? layers[k].thickness : partial_thickness;
    }
};

Truncation truncation_at(std::span<const Layer> layers, double r);

// Copies of the layers inside radius r, the outermost one thinned to end at r.
std::vector<Layer> truncate_layers(std::span<const Layer> layers, double r);

// The source's energy, or its largest line energy (NaN lines ignored); 0 for an empty spectrum.
double largest_energy(const EnergySpec& energy);

// I(r) by a complete point-kernel calculation on the cut shield: 1.0 at r <= 0 or for an empty cut;
// otherwise response * 4 pi * r * r. Errors of the calculation come back unchanged.
Result<double> importance_at(std::span<const Layer> layers, const Source& source, const Quantity& quantity,
                             double r);

// The final step shared by every evaluation path, so that all of them give the same bits.
inline double importance_of_response(double response, double r) {
    return response * 4.0 * kernel::pi * r * r;
}

}  // namespace vornel
