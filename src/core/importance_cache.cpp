/*
 * Evaluates the importance at many radii of one shield while keeping per-shield ingredients.
 * operator() cuts the shield with truncation_at, response builds flux or dose from per-line fluxes
 * (flux_of_line), and importance_of_response applies the final scaling shared with importance_at.
 * Cross sections per (line, layer) and dose coefficients per line are memoized on first request,
 * failures included, in slots sized at construction. The secondary-photon quantity instead hands
 * each cut to a SecondaryPhotonResponse built once.
 */
#include "importance_cache.hpp"

#include <cmath>

#include "attenuation.hpp"
#include "buildup.hpp"
#include "kernel_factors.hpp"
#include "shield_path.hpp"
#include "tables.hpp"

namespace vornel {

ImportanceEvaluator::ImportanceEvaluator(std::span<const Layer> layers, const Source& source,
                                         const Quantity& quantity)
    : layers_(layers),
      source_(source),
      quantity_(quantity),
      n_lines_(source.energy.mono ? 1 : source.energy.lines.size()) {
    // The secondary quantity never uses the sigma or dose tables, which stay empty.
    if (quantity_.kind == Quantity::Kind::SecondaryPhotonDose) {
        secondary_ = std::make_unique<SecondaryPhotonResponse>(layers_, largest_energy(source_.energy),
                                                               quantity_.geometry);
        return;
    }
    // One slot per source line and layer of the uncut shield. A cut uses only its first cut.size()
    // layers, so line * layers + layer stays in range for any r.
    sigma_.resize(n_lines_ * layers_.size());
    dose_coefficient_.resize(n_lines_);
}

Result<double> ImportanceEvaluator::operator()(double r) {
    if (r <= 0.0) return 1.0;
    const Truncation cut = truncation_at(layers_, r);
    if (cut.empty()) return 1.0;
    auto value = response(cut);
    if (!value) return value;
    return importance_of_response(*value, r);
}

const Result<double>& ImportanceEvaluator::sigma(std::size_t line, std::size_t layer, double energy_ev) {
    auto& memo = sigma_[line * layers_.size() + layer];
    // A failed lookup is memoized as well, so every later radius gets the same error back.
    if (!memo) memo = macroscopic_cross_section(layers_[layer], energy_ev, source_.particle);
    return *memo;
}

const Result<double>& ImportanceEvaluator::dose_coefficient_of_line(std::size_t line, double energy_ev) {
    auto& memo = dose_coefficient_[line];
    if (!memo) memo = dose_coefficient(source_.particle, quantity_.geometry, energy_ev);
    return *memo;
}

// flux_at_energy on the cut shield, no build-up.
Result<double> ImportanceEvaluator::flux_of_line(std::size_t line, double energy_ev, const Truncation& cut) {
    // The energy is checked before any cross section, so this error comes first.
    if (energy_ev <= 0.0) return fail(InvalidEnergy{energy_ev});
    ShieldPath path;
    for (std::size_t k = 0; k < cut.size(); ++k) {
        const auto& s = sigma(line, k, energy_ev);
        if (!s) return s;
        const double t = cut.thickness(layers_, k);
        path.radius += t;
        // path.radius ends at the cut's outer radius. That is r, except when r is beyond the
        // shield or within tolerance below a boundary.
        path.optical_thickness += *s * t;
    }
    const double transmission = std::exp(-path.optical_thickness);
    const double geometric = kernel::point_spreading(path.radius);
    const double buildup = buildup_value(BuildupModel::none(), path.optical_thickness);
    return (transmission * geometric) * buildup;
}

Result<double> ImportanceEvaluator::response(const Truncation& cut) {
    if (secondary_) return (*secondary_)(cut);
    const bool with_dose = quantity_.kind == Quantity::Kind::Dose;
    const EnergySpec& energy = source_.energy;
    if (energy.mono) {
        auto flux = flux_of_line(0, energy.energy, cut);
        // A flux quantity returns here. A flux error also returns here for the dose quantity.
        if (!flux || !with_dose) return flux;
        const auto& h = dose_coefficient_of_line(0, energy.energy);
        if (!h) return h;
        return kernel::point_dose(*h, *flux);
    }
    // The emission-weighted mean of the single-line values.
    auto total = spectrum_weight_sum(energy.lines);
    // A failure of the weight sum comes before any line energy is checked.
    if (!total) return fail(std::move(total.error()));
    double flux_sum = 0.0;
    double dose_sum = 0.0;
    for (std::size_t j = 0; j < energy.lines.size(); ++j) {
        const Line& line = energy.lines[j];
        // The first bad line ends the evaluation, so later lines' memo slots stay empty until a
        // call reaches them.
        if (line.energy <= 0.0) return fail(InvalidEnergy{line.energy});
        auto flux = flux_of_line(j, line.energy, cut);
        if (!flux) return flux;
        // Weights are normalized by their total. For weights 3 and 1 with fluxes 2 and 6, flux_sum
        // = 0.75*2 + 0.25*6 = 3.
        const double w = line.weight / *total;
        if (with_dose) {
            const auto& h = dose_coefficient_of_line(j, line.energy);
            if (!h) return h;
            dose_sum += w * kernel::point_dose(*h, *flux);
        }
        flux_sum += w * *flux;
    }
    return with_dose ? dose_sum : flux_sum;
}

}  // namespace vornel
