/*
 * Computes the importance function directly. truncation_at finds where radius r cuts the shield,
 * and truncate_layers turns that cut into layer copies. response then runs a full point-kernel
 * calculation without build-up for the chosen tally quantity and passes its errors back unchanged.
 * importance_of_response gives the final scaling by 4 pi r^2.
 */
#include "importance.hpp"

#include <cmath>

#include "buildup.hpp"
#include "flux_dose.hpp"
#include "secondary_gamma.hpp"

namespace vornel {

Truncation truncation_at(std::span<const Layer> layers, double r) {
    Truncation cut;
    double inner = 0.0;
    for (const Layer& layer : layers) {
        // With the 1e-12 tolerance and layers of 2 and 3 cm, r = 3 takes the first layer whole (3
        // >= 2). The second is not whole (3 < 5), so a 1 cm partial of it follows.
        if (r + truncation_tolerance_cm >= inner + layer.thickness) {
            ++cut.whole;
            inner += layer.thickness;
            continue;
        }
        // A radius within tolerance past a boundary adds no sliver. Either way the walk stops at
        // the first layer not taken whole.
        if (r - truncation_tolerance_cm > inner) {
            cut.partial = true;
            cut.partial_thickness = r - inner;
        }
        break;
    }
    return cut;
}

std::vector<Layer> truncate_layers(std::span<const Layer> layers, double r) {
    const Truncation cut = truncation_at(layers, r);
    // Layers beyond r are dropped. The partial copy keeps its material, and only its thickness
    // changes.
    std::vector<Layer> out(layers.begin(), layers.begin() + static_cast<std::ptrdiff_t>(cut.whole));
    if (cut.partial) {
        out.push_back(layers[cut.whole]);
        out.back().thickness = cut.partial_thickness;
    }
    return out;
}

double largest_energy(const EnergySpec& energy) {
    if (energy.mono) return energy.energy;
    bool any = false;
    double largest = 0.0;
    for (const Line& line : energy.lines) {
        if (std::isnan(line.energy)) continue;
        // The first non-NaN line sets the value whatever its sign, and later lines replace it only
        // when larger.
        if (!any || line.energy > largest) largest = line.energy;
        any = true;
    }
    return largest;
}

namespace {

Result<double> response(std::span<const Layer> cut, const Source& source, const Quantity& quantity) {
    // Every branch runs without build-up, so the importance keeps only attenuation.
    const BuildupModel none = BuildupModel::none();
    switch (quantity.kind) {
        case Quantity::Kind::Flux: {
            auto record = flux(cut, source.energy, source.particle, none);
            if (!record) return fail(std::move(record.error()));
            return record->flux;
        }
        case Quantity::Kind::Dose: {
            auto record = dose(cut, source.energy, source.particle, none, quantity.geometry);
            if (!record) return fail(std::move(record.error()));
            if (!record->dose) return fail(DataLoading{"dose missing"});
            return *record->dose;
        }
        case Quantity::Kind::SecondaryPhotonDose: {
            // Secondary photons are computed for the single largest source energy, not line by
            // line.
            auto record = compute_secondary_gamma(cut, largest_energy(source.energy), quantity.geometry, none);
            if (!record) return fail(std::move(record.error()));
            return record->secondary_photon_dose;
        }
    }
    // Reached only for a kind outside the three handled enumerators.
    return fail(DataLoading{"unknown quantity"});
}

}  // namespace

Result<double> importance_at(std::span<const Layer> layers, const Source& source, const Quantity& quantity,
                             double r) {
    // At or inside the origin there is no shield to cross, so the importance is 1.
    if (r <= 0.0) return 1.0;
    const std::vector<Layer> cut = truncate_layers(layers, r);
    if (cut.empty()) return 1.0;
    auto value = response(cut, source, quantity);
    if (!value) return value;
    return importance_of_response(*value, r);
}

}  // namespace vornel
