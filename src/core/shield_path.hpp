// The walk through the layer stack shared by transmission, flux and dose: optical thickness and the
// outer radius at one energy, and the spectrum weight check.
#pragma once
#include <memory>
#include <span>
#include <vector>

#include "composition.hpp"
#include "error.hpp"
#include "material_terms.hpp"
#include "types.hpp"

namespace vornel {

struct ShieldPath {
    double optical_thickness = 0.0;  // sum of Sigma_k * t_k, innermost layer first
    double radius = 0.0;             // sum of all thicknesses, void layers included
};

// macroscopic_cross_section with the energy's logarithm already taken.
Result<double> layer_sigma(const Layer& layer, const LookupEnergy& e, Particle particle);

// Layers innermost first; the first failing layer ends the walk. The energy is not checked here:
// callers refuse E <= 0 before any layer is looked at.
Result<ShieldPath> shield_path(std::span<const Layer> layers, double energy_ev, Particle particle);
Result<ShieldPath> shield_path(std::span<const Layer> layers, const LookupEnergy& e, Particle particle);

// Sum of the line weights in list order, starting from -0.0; InvalidEnergy(0) for an empty list or a
// sum that is not > 0 under the comparison W <= 0 (single weights are not checked).
Result<double> spectrum_weight_sum(std::span<const Line> lines);

// The same walk for many energies over one shield (the lines of a spectrum). Masses and data rows
// of every layer's nuclides are found once up front, so each energy costs only the interpolations.
// Results and failures are exactly those of shield_path energy by energy: a layer whose material
// cannot be prepared (a failed resolution, a nuclide without mass) is evaluated the plain way and
// reports its failure at its turn.
class PreparedShield {
public:
    PreparedShield(std::span<const Layer> layers, Particle particle);

    Result<ShieldPath> at(const LookupEnergy& e) const;

private:
    struct PreparedLayer {
        const Layer* layer;
        std::shared_ptr<const ResolvedMaterial> resolved;  // keeps a resolution made here alive
        const MaterialTerms* terms;                        // nullptr: evaluated the plain way
    };

    Particle particle_;
    std::vector<PreparedLayer> layers_;
};

}  // namespace vornel
