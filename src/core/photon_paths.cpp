/*
 * Caches, per distinct photon energy and per layer, the photon cross section and the attenuation
 * from the layer's mid-thickness to the outer surface, plus a dose coefficient per energy. slot_of
 * gives each new energy a slot and grows every table by one row, and the accessors fill entries on
 * first request. Line paths fail on any missing cross section. Bin paths count missing ones as
 * zero and are marked Partial. Layers whose prepared terms serve photons use macroscopic_sum, and
 * the others use layer_sigma.
 */
#include "photon_paths.hpp"

#include <bit>
#include <cmath>

#include "shield_path.hpp"
#include "tables.hpp"

namespace vornel {

PhotonPaths::PhotonPaths(std::span<const Layer> layers, std::string_view geometry)
    : layers_(layers), geometry_(geometry), n_layers_(layers.size()) {
    // prepared_ is indexed by layer. A layer without a material keeps both pointers null and goes
    // through layer_sigma.
    prepared_.reserve(n_layers_);
    for (const Layer& layer : layers) {
        PreparedLayer prepared{nullptr, nullptr};
        if (layer.material) {
            prepared.resolved = resolution(*layer.material);
            prepared.terms = prepared_terms(*prepared.resolved);
            // Terms that do not serve photons are dropped, so layer_sigma gives both the value and
            // any error.
            if (!prepared.terms->serves(Particle::Photon)) prepared.terms = nullptr;
        }
        prepared_.push_back(std::move(prepared));
    }
}

// What macroscopic_cross_section gives, without finding the data rows and masses again.
Result<double> PhotonPaths::layer_photon_sigma(std::size_t slot, std::size_t layer) const {
    const PreparedLayer& prepared = prepared_[layer];
    if (!prepared.terms) return layer_sigma(layers_[layer], energy_[slot], Particle::Photon);
    auto sum = macroscopic_sum(*prepared.terms, energy_[slot], Particle::Photon);
    if (!sum) return sum;
    return layers_[layer].material->density * *sum;
}

std::size_t PhotonPaths::slot_of(double e) {
    const auto next = static_cast<std::uint32_t>(energy_.size());
    // Energies are keyed by their bits, so equal bit patterns share a slot while 0.0 and -0.0 get
    // different ones. next becomes the slot only when inserted.
    const auto [entry, inserted] = slot_by_energy_.try_emplace(std::bit_cast<std::uint64_t>(e), next);
    if (inserted) {
        energy_.emplace_back(e);
        // Each table grows by n_layers_ entries, so slot * n_layers_ + layer stays valid for the
        // new slot.
        sigma_.resize(sigma_.size() + n_layers_, 0.0);
        sigma_state_.resize(sigma_state_.size() + n_layers_, State::Unknown);
        attenuation_.resize(attenuation_.size() + n_layers_, 0.0);
        path_state_.resize(path_state_.size() + n_layers_, PathState::Unknown);
        dose_.push_back(0.0);
        dose_state_.push_back(State::Unknown);
    }
    return entry->second;
}

// A failure is not stored: a line meeting it ends the calculation, so it is looked up (and its error built)
// again only that once.
Result<double> PhotonPaths::sigma(std::size_t slot, std::size_t layer) {
    const std::size_t i = slot * n_layers_ + layer;
    // Only Known short-circuits, so a Failed entry is looked up again here.
    if (sigma_state_[i] == State::Known) return sigma_[i];
    auto s = layer_photon_sigma(slot, layer);
    if (s) {
        sigma_[i] = *s;
        sigma_state_[i] = State::Known;
    } else {
        sigma_state_[i] = State::Failed;
    }
    return s;
}

std::optional<double> PhotonPaths::sigma_if_known(std::size_t slot, std::size_t layer) {
    const std::size_t i = slot * n_layers_ + layer;
    // A failure already met yields nullopt without a new lookup.
    if (sigma_state_[i] == State::Failed) return std::nullopt;
    auto s = sigma(slot, layer);
    if (!s) return std::nullopt;
    return *s;
}

Result<double> PhotonPaths::line_optical_path(std::size_t slot, std::size_t k) {
    auto own = sigma(slot, k);
    if (!own) return own;
    // Only half of the own layer counts, since the path starts at its mid-thickness. With sigma
    // 0.2 and 0.1 per cm and thicknesses 4 and 10, tau from layer 0 is 0.2*2 + 0.1*10 = 1.4.
    double tau = *own * 0.5 * layers_[k].thickness;
    for (std::size_t j = k + 1; j < n_layers_; ++j) {
        auto s = sigma(slot, j);
        if (!s) return s;
        tau += *s * layers_[j].thickness;
    }
    return tau;
}

double PhotonPaths::bin_optical_path(std::size_t slot, std::size_t k, bool& complete) {
    const auto own = sigma_if_known(slot, k);
    complete = own.has_value();
    // A missing cross section adds nothing to tau and marks the path incomplete.
    double tau = own.value_or(0.0) * 0.5 * layers_[k].thickness;
    for (std::size_t j = k + 1; j < n_layers_; ++j) {
        const auto s = sigma_if_known(slot, j);
        complete = complete && s.has_value();
        tau += s.value_or(0.0) * layers_[j].thickness;
    }
    return tau;
}

Result<double> PhotonPaths::line_attenuation(std::size_t slot, std::size_t k) {
    const std::size_t i = slot * n_layers_ + k;
    // Only a Complete path is reused. A Partial one left by a bin is recomputed, and it is
    // overwritten as Complete once every cross section is found. A failure leaves the entry as it
    // was.
    if (path_state_[i] == PathState::Complete) return attenuation_[i];
    auto tau = line_optical_path(slot, k);
    if (!tau) return tau;
    attenuation_[i] = std::exp(-*tau);
    path_state_[i] = PathState::Complete;
    return attenuation_[i];
}

// A complete path is the same whether a line or a bin asks for it.
double PhotonPaths::bin_attenuation(std::size_t slot, std::size_t k) {
    const std::size_t i = slot * n_layers_ + k;
    // Bins reuse any stored path, Partial or Complete.
    if (path_state_[i] != PathState::Unknown) return attenuation_[i];
    bool complete = true;
    const double tau = bin_optical_path(slot, k, complete);
    attenuation_[i] = std::exp(-tau);
    path_state_[i] = complete ? PathState::Complete : PathState::Partial;
    return attenuation_[i];
}

std::optional<double> PhotonPaths::photon_dose_coefficient(std::size_t slot) {
    if (dose_state_[slot] == State::Unknown) {
        const auto h = dose_coefficient(Particle::Photon, geometry_, energy_[slot].ev);
        // The coefficient is looked up once per slot. Unlike a cross-section failure, a failure
        // here is stored and gives nullopt every time.
        dose_state_[slot] = h ? State::Known : State::Failed;
        if (h) dose_[slot] = *h;
    }
    if (dose_state_[slot] == State::Failed) return std::nullopt;
    return dose_[slot];
}

}  // namespace vornel
