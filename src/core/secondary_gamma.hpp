// Dose of the capture (secondary) photons that a monoenergetic neutron source releases in the shield.
#pragma once
#include <span>
#include <string_view>

#include "buildup.hpp"
#include "error.hpp"
#include "types.hpp"

namespace vornel {

// The fields of a SecondaryGammaResult.
struct SecondaryGammaRecord {
    double neutron_dose = 0.0;
    double secondary_photon_dose = 0.0;
    double total_dose = 0.0;
    double total_distance_cm = 0.0;
    double source_strength = 1.0;
};

Result<SecondaryGammaRecord> compute_secondary_gamma(std::span<const Layer> layers, double neutron_energy_ev,
                                                     std::string_view geometry, const BuildupModel& neutron_buildup);

Result<SecondaryGammaRecord> scale(const SecondaryGammaRecord& record, double strength);

}  // namespace vornel
