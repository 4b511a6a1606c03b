// Macroscopic cross sections, optical thickness and transmission through layered shells.
#pragma once
#include <span>

#include "error.hpp"
#include "types.hpp"

namespace vornel {

// Sigma in 1/cm of one layer for a particle at energy_ev; 0 for a void layer (no lookup made).
Result<double> macroscopic_cross_section(const Layer& layer, double energy_ev, Particle particle);

// exp(-tau) for one energy (after the energy check), or the weight-normalised mean for a spectrum.
Result<double> transmission(std::span<const Layer> layers, Particle particle, double energy_ev);
Result<double> transmission(std::span<const Layer> layers, Particle particle, const EnergySpec& energy);

}  // namespace vornel
