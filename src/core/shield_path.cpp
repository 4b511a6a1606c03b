/*
 * Accumulates Sigma times thickness and total thickness over the layers innermost first, returning
 * the first failing layer's error. PreparedShield repeats that walk with per-layer prepared terms
 * where they serve the particle, and with the plain lookup elsewhere.
 */
#include "shield_path.hpp"

namespace vornel {

Result<ShieldPath> shield_path(std::span<const Layer> layers, double energy_ev, Particle particle) {
    return shield_path(layers, LookupEnergy(energy_ev), particle);
}

Result<ShieldPath> shield_path(std::span<const Layer> layers, const LookupEnergy& e, Particle particle) {
    ShieldPath path;
    for (const Layer& layer : layers) {
        const auto sigma = layer_sigma(layer, e, particle);
        if (!sigma) return fail(sigma.error());
        path.radius += layer.thickness;
        path.optical_thickness += *sigma * layer.thickness;
    }
    return path;
}

Result<double> spectrum_weight_sum(std::span<const Line> lines) {
    if (lines.empty()) return fail(InvalidEnergy{0.0});
    double total = -0.0;
    for (const Line& line : lines) total += line.weight;
    // Example: weights 0.5 and -0.5 sum to 0 and fail, as does any list of zeros.
    if (total <= 0.0) return fail(InvalidEnergy{0.0});
    return total;
}

PreparedShield::PreparedShield(std::span<const Layer> layers, Particle particle) : particle_(particle) {
    layers_.reserve(layers.size());
    for (const Layer& layer : layers) {
        PreparedLayer prepared{&layer, nullptr, nullptr};
        if (layer.material) {
            prepared.resolved = resolution(*layer.material);
            prepared.terms = prepared_terms(*prepared.resolved);
            // Terms that cannot serve this particle are dropped, leaving the layer to layer_sigma.
            if (!prepared.terms->serves(particle)) prepared.terms = nullptr;
        }
        layers_.push_back(std::move(prepared));
    }
}

Result<ShieldPath> PreparedShield::at(const LookupEnergy& e) const {
    ShieldPath path;
    for (const PreparedLayer& prepared : layers_) {
        const Layer& layer = *prepared.layer;
        // A void layer has no terms and so goes through layer_sigma, like a layer whose terms were
        // dropped.
        Result<double> sigma = 0.0;
        if (prepared.terms) {
            sigma = macroscopic_sum(*prepared.terms, e, particle_);
            // Density scaling is applied only to a successful sum, so an error passes through
            // unchanged.
            if (sigma) sigma = layer.material->density * *sigma;
        } else {
            sigma = layer_sigma(layer, e, particle_);
        }
        if (!sigma) return fail(sigma.error());
        path.radius += layer.thickness;
        path.optical_thickness += *sigma * layer.thickness;
    }
    return path;
}

}  // namespace vornel
