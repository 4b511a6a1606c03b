/*
 * Gives the capture-gamma dose at the outer surface for many truncations of one shield.
 * Construction flattens each material layer's nuclides, capture lines and continuum bins into
 * index ranges over shared vectors. It also turns photon energies into slots, whose per-layer
 * cross sections are fetched lazily and remembered, failures included. Each call builds neutron
 * optical depths and radii for the kept layers, then walks the shells innermost first through
 * shell_dose. Per-slot attenuations are cached under a token that is renewed for each emitting
 * shell.
 */
#include "secondary_response.hpp"

#include <algorithm>
#include <bit>
#include <cmath>

#include "attenuation.hpp"
#include "buildup.hpp"
#include "capture_gamma.hpp"
#include "composition.hpp"
#include "kernel_factors.hpp"
#include "nuclides.hpp"
#include "tables.hpp"

namespace vornel {
namespace {

std::uint32_t index32(std::size_t n) { return static_cast<std::uint32_t>(n); }

}  // namespace

SecondaryPhotonResponse::SecondaryPhotonResponse(std::span<const Layer> layers, double neutron_energy_ev,
                                                 std::string geometry)
    : layers_(layers), energy_(neutron_energy_ev), geometry_(std::move(geometry)), n_layers_(layers.size()) {
    // Entry 0 of both vectors is the inner surface and stays 0; each call rewrites entries 1 to m.
    tau_n_.assign(n_layers_ + 1, 0.0);
    radius_.assign(n_layers_ + 1, 0.0);
    // An invalid energy is refused by every evaluation before any lookup.
    if (!(energy_ <= 0.0)) prepare();
}

void SecondaryPhotonResponse::prepare() {
    neutron_sigma_.reserve(n_layers_);
    // Looked up for every layer, void ones included; a failure is kept as a Result and reported
    // only when a truncation keeps that layer.
    for (const Layer& layer : layers_) neutron_sigma_.push_back(macroscopic_cross_section(layer, energy_, Particle::Neutron));
    neutron_dose_coefficient_ = dose_coefficient(Particle::Neutron, geometry_, energy_);

    for (std::size_t k = 0; k < n_layers_; ++k) {
        const Layer& layer = layers_[k];
        if (!layer.material) continue;
        Shell shell{k, index32(nuclides_.size()), 0, std::nullopt};
        const auto fractions = resolve_nuclide_fractions(*layer.material);
        if (!fractions) {
            shell.failure = fractions.error();
        } else {
            for (const NuclideFraction& nf : *fractions) {
                const auto mass = atomic_mass(nf.nuclide);
                // The nuclides before this one keep their terms, and the shell's error is reported
                // after they contribute.
                if (!mass) {
                    shell.failure = mass.error();
                    break;
                }
                NuclideTerm term{};
                term.number_density = kernel::number_density(layer.material->density, nf.fraction, *mass);
                term.line_begin = index32(lines_.size());
                for (const auto& [photon_energy, cross_section] : capture_gamma_lines(nf.nuclide, energy_))
                    lines_.push_back(LineTerm{cross_section, slot_of(photon_energy)});
                term.line_end = index32(lines_.size());
                term.continuum_begin = index32(continua_.size());
                prepare_continua(nf.nuclide);
                term.continuum_end = index32(continua_.size());
                nuclides_.push_back(term);
            }
        }
        shell.nuclide_end = index32(nuclides_.size());
        shells_.push_back(std::move(shell));
    }
}

// Bins that a direct calculation skips (no width, midpoint <= 0, no dose coefficient) add nothing to the
// sum, so they are left out here; the order of the others is kept.
void SecondaryPhotonResponse::prepare_continua(const std::string& nuclide) {
    for (const auto& continuum : capture_gamma_continua(nuclide, energy_)) {
        const auto& grid = continuum.energies;
        const auto& density = continuum.densities;
        if (grid.size() < 2) continue;
        // Bins use only points present in both arrays: with 5 energies and 4 densities, i runs
        // from 0 to 2, giving three bins.
        const std::size_t points = std::min(grid.size(), density.size());
        ContinuumTerm term{continuum.cross_section, index32(bins_.size()), 0};
        for (std::size_t i = 0; i + 1 < points; ++i) {
            const double width = grid[i + 1] - grid[i];
            if (width <= 0.0) continue;
            const double midpoint = 0.5 * (grid[i] + grid[i + 1]);
            if (midpoint <= 0.0) continue;
            const std::uint32_t slot = slot_of(midpoint);
            // slot_of has already pushed this slot's coefficient, even for a new energy, and
            // keeping only bins that have one is what lets shell_dose dereference it unchecked.
            if (!photon_dose_coefficient_[slot]) continue;
            bins_.push_back(BinTerm{kernel::bin_weight(width, density[i], density[i + 1]), slot});
        }
        term.bin_end = index32(bins_.size());
        // A continuum with no bins left is dropped, so nuclide ranges hold only continua that add
        // dose.
        if (term.bin_end != term.bin_begin) continua_.push_back(term);
    }
}

std::uint32_t SecondaryPhotonResponse::slot_of(double photon_energy) {
    const auto next = index32(photon_energy_.size());
    // Keyed on the bit pattern, so only energies identical as doubles share a slot; 0.0 and -0.0
    // get two.
    const auto [entry, inserted] = slot_by_energy_.try_emplace(std::bit_cast<std::uint64_t>(photon_energy), next);
    if (inserted) {
        photon_energy_.push_back(photon_energy);
        const auto h = dose_coefficient(Particle::Photon, geometry_, photon_energy);
        photon_dose_coefficient_.push_back(h ? std::optional<double>(*h) : std::nullopt);
        // Each new slot appends one row of n_layers_ entries, all Unknown, so slot * n_layers_ +
        // layer indexes them.
        photon_sigma_.resize(photon_sigma_.size() + n_layers_, 0.0);
        photon_sigma_state_.resize(photon_sigma_state_.size() + n_layers_, State::Unknown);
        attenuation_.push_back(0.0);
        attenuation_token_.push_back(0);
        attenuation_complete_.push_back(0);
    }
    return entry->second;
}

bool SecondaryPhotonResponse::photon_sigma_known(std::uint32_t slot, std::size_t layer) {
    const std::size_t i = slot * n_layers_ + layer;
    if (photon_sigma_state_[i] == State::Unknown) {
        const auto s = macroscopic_cross_section(layers_[layer], photon_energy_[slot], Particle::Photon);
        photon_sigma_state_[i] = s ? State::Known : State::Failed;
        if (s) photon_sigma_[i] = *s;
    }
    return photon_sigma_state_[i] == State::Known;
}

Result<double> SecondaryPhotonResponse::line_attenuation(std::uint32_t slot, std::size_t k, const Truncation& cut) {
    // Only a complete value under the current token is reused; one left by bin_attenuation with a
    // layer skipped must not stand in for a line, which has to fail on that layer.
    if (attenuation_token_[slot] == token_ && attenuation_complete_[slot]) return attenuation_[slot];
    // A failure is looked up again to get its error: a line that meets one ends the evaluation.
    const auto failure = [&](std::size_t layer) -> Result<double> {
        return macroscopic_cross_section(layers_[layer], photon_energy_[slot], Particle::Photon);
    };
    if (!photon_sigma_known(slot, k)) return failure(k);
    // Emission sits at the mid-plane of layer k, so half of it attenuates, plus each outer layer
    // the truncation keeps. Example: Sigma 0.2 over 4 cm gives 0.4, an outer 0.1 over 10 cm adds
    // 1.0, factor exp(-1.4) ≈ 0.247.
    double tau = photon_sigma_[slot * n_layers_ + k] * 0.5 * cut.thickness(layers_, k);
    for (std::size_t j = k + 1; j < cut.size(); ++j) {
        if (!photon_sigma_known(slot, j)) return failure(j);
        tau += photon_sigma_[slot * n_layers_ + j] * cut.thickness(layers_, j);
    }
    attenuation_[slot] = std::exp(-tau);
    attenuation_token_[slot] = token_;
    attenuation_complete_[slot] = 1;
    return attenuation_[slot];
}

// A layer whose photon cross section cannot be given adds no attenuation to a continuum bin.
double SecondaryPhotonResponse::bin_attenuation(std::uint32_t slot, std::size_t k, const Truncation& cut) {
    // Any value under this token is reused, complete or not: a complete one came from the same sum
    // with every layer known, so it equals what this loop would give.
    if (attenuation_token_[slot] == token_) return attenuation_[slot];
    bool complete = photon_sigma_known(slot, k);
    const double own = complete ? photon_sigma_[slot * n_layers_ + k] : 0.0;
    double tau = own * 0.5 * cut.thickness(layers_, k);
    for (std::size_t j = k + 1; j < cut.size(); ++j) {
        const bool known = photon_sigma_known(slot, j);
        complete = complete && known;
        tau += (known ? photon_sigma_[slot * n_layers_ + j] : 0.0) * cut.thickness(layers_, j);
    }
    attenuation_[slot] = std::exp(-tau);
    attenuation_token_[slot] = token_;
    attenuation_complete_[slot] = complete ? 1 : 0;
    return attenuation_[slot];
}

Result<double> SecondaryPhotonResponse::shell_dose(const Shell& shell, const ShellGeometry& g, const Truncation& cut,
                                                   double dose) {
    // A fresh token forgets the attenuations of the previous emitting layer or evaluation.
    if (++token_ == 0) {
        std::fill(attenuation_token_.begin(), attenuation_token_.end(), 0u);
        token_ = 1;
    }
    const std::size_t k = shell.layer;
    // Nuclides in construction order, each with its lines before its continua, so terms are added
    // in one fixed order.
    for (const NuclideTerm& n : std::span(nuclides_).subspan(shell.nuclide_begin, shell.nuclide_end - shell.nuclide_begin)) {
        for (const LineTerm& line : std::span(lines_).subspan(n.line_begin, n.line_end - n.line_begin)) {
            const double emitted = kernel::shell_emission(line.cross_section, n.number_density, g.flux_mid,
                                                          g.mid_radius, g.thickness);
            const auto attenuation = line_attenuation(line.slot, k, cut);
            // An attenuation error ends the evaluation even for a line without a dose coefficient,
            // since it is met before the coefficient is checked.
            if (!attenuation) return attenuation;
            const auto& h = photon_dose_coefficient_[line.slot];
            if (!h) continue;
            dose += kernel::line_dose(emitted, g.geometric, *attenuation, *h);
        }
        for (const ContinuumTerm& c :
             std::span(continua_).subspan(n.continuum_begin, n.continuum_end - n.continuum_begin)) {
            const double emitted = kernel::shell_emission(c.cross_section, n.number_density, g.flux_mid,
                                                          g.mid_radius, g.thickness);
            for (const BinTerm& bin : std::span(bins_).subspan(c.bin_begin, c.bin_end - c.bin_begin)) {
                const double attenuation = bin_attenuation(bin.slot, k, cut);
                dose += kernel::bin_dose(bin.weight, emitted, g.geometric, attenuation,
                                         *photon_dose_coefficient_[bin.slot]);
            }
        }
    }
    // The stored failure comes after all terms of the nuclides before it, so an attenuation error
    // met there is reported first; on failure the partial sum is dropped.
    if (shell.failure) return fail(*shell.failure);
    return dose;
}

Result<double> SecondaryPhotonResponse::operator()(const Truncation& cut) {
    // Checked first, since prepare() was skipped and neutron_sigma_ is empty for such an energy.
    if (energy_ <= 0.0) return fail(InvalidEnergy{energy_});
    const std::size_t m = cut.size();
    double total_distance = 0.0;
    for (std::size_t k = 0; k < m; ++k) total_distance += cut.thickness(layers_, k);

    // The neutron flux at the surface (its first failing layer), then the neutron dose coefficient.
    for (std::size_t k = 0; k < m; ++k)
        if (!neutron_sigma_[k]) return fail(neutron_sigma_[k].error());
    if (!*neutron_dose_coefficient_) return fail(neutron_dose_coefficient_->error());

    for (std::size_t k = 0; k < m; ++k) {
        const double t = cut.thickness(layers_, k);
        // Example: thicknesses 2 and 3 cm with Sigma 0.5 and 0.1 give tau_n_ = 0, 1.0, 1.3 and
        // radius_ = 0, 2, 5.
        tau_n_[k + 1] = tau_n_[k] + *neutron_sigma_[k] * t;
        radius_[k + 1] = radius_[k] + t;
    }

    const BuildupModel no_buildup = BuildupModel::none();
    double photon_dose = 0.0;
    for (const Shell& shell : shells_) {
        const std::size_t k = shell.layer;
        if (k >= m) break;
        ShellGeometry g{};
        g.thickness = cut.thickness(layers_, k);
        // Continuing the example, layer 1 has mid-radius 3.5 cm, neutron depth 1.0 + 0.1 * 1.5 =
        // 1.15 there, and 5 - 3.5 = 1.5 cm to the outer surface.
        g.mid_radius = radius_[k] + 0.5 * g.thickness;
        const double tau_mid = tau_n_[k] + *neutron_sigma_[k] * 0.5 * g.thickness;
        const double buildup = buildup_value(no_buildup, tau_mid);
        g.flux_mid = kernel::mid_radius_flux(tau_mid, g.mid_radius, buildup);
        g.geometric = kernel::shell_spreading(total_distance - g.mid_radius);
        // The running total goes in and comes back out, so additions across shells keep one order
        // and rounding.
        auto dose = shell_dose(shell, g, cut, photon_dose);
        if (!dose) return dose;
        photon_dose = *dose;
    }
    return photon_dose;
}

}  // namespace vornel
