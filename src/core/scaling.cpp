// scale(strength): results expressed for an absolute source strength. The factor is taken against
// the stored strength, so scaling twice replaces the strength instead of compounding it.
#include "flux_dose.hpp"
#include "secondary_gamma.hpp"

namespace vornel {

Result<FluxRecord> scale(const FluxRecord& record, double strength) {
    if (!(strength > 0.0)) return fail(InvalidSourceStrength{strength});
    const double k = strength / record.source_strength;
    FluxRecord out = record;
    out.flux = record.flux * k;
    if (record.dose) out.dose = *record.dose * k;
    out.source_strength = strength;
    return out;
}

Result<SecondaryGammaRecord> scale(const SecondaryGammaRecord& record, double strength) {
    if (!(strength > 0.0)) return fail(InvalidSourceStrength{strength});
    const double k = strength / record.source_strength;
    SecondaryGammaRecord out = record;
    out.neutron_dose = record.neutron_dose * k;
    out.secondary_photon_dose = record.secondary_photon_dose * k;
    out.total_dose = record.total_dose * k;
    out.source_strength = strength;
    return out;
}

}  // namespace vornel
