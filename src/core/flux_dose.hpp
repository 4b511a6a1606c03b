// Uncollided flux with build-up and dose at the outer surface of the shield.
#pragma once
#include <optional>
#include <span>
#include <string_view>

#include "buildup.hpp"
#include "error.hpp"
#include "types.hpp"

namespace vornel {

// The fields of a CalcResult.
struct FluxRecord {
    std::optional<double> dose;  // Sv per source particle
    double flux = 0.0;
    double optical_thickness = 0.0;
    double transmission_fraction = 0.0;
    double buildup_factor = 0.0;
    double total_distance_cm = 0.0;
    double source_strength = 1.0;
};

Result<FluxRecord> flux_at_energy(std::span<const Layer> layers, double energy_ev, Particle particle,
                                  const BuildupModel& model);
Result<FluxRecord> dose_at_energy(std::span<const Layer> layers, double energy_ev, Particle particle,
                                  const BuildupModel& model, std::string_view geometry);
Result<FluxRecord> flux_of_spectrum(std::span<const Layer> layers, std::span<const Line> lines, Particle particle,
                                    const BuildupModel& model);
Result<FluxRecord> dose_of_spectrum(std::span<const Layer> layers, std::span<const Line> lines, Particle particle,
                                    const BuildupModel& model, std::string_view geometry);

// Mono energies go to the *_at_energy forms, spectra to the *_of_spectrum forms.
Result<FluxRecord> flux(std::span<const Layer> layers, const EnergySpec& energy, Particle particle,
                        const BuildupModel& model);
Result<FluxRecord> dose(std::span<const Layer> layers, const EnergySpec& energy, Particle particle,
                        const BuildupModel& model, std::string_view geometry);

// New record for an absolute source strength (> 0); replaces, never compounds.
Result<FluxRecord> scale(const FluxRecord& record, double strength);

}  // namespace vornel
