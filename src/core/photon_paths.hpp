// Photon attenuation from a layer's mid-radius to the outer surface, and photon dose coefficients,
// memoised per distinct photon energy for the length of one secondary-gamma calculation.
//
// Capture lines and continuum bins repeat the same photon energies across the nuclides of a layer, across
// layers holding the same nuclide, and across every emitting shell inside a given layer. Each layer's
// macroscopic cross section is therefore taken once per energy and reused, and the path sums are formed
// in the same order as a fresh evaluation would form them, so every value is bit for bit the one a direct
// evaluation gives. Values are filled lazily in the order the caller asks for them, so the first failing
// lookup is the same one a direct evaluation would meet first.
#pragma once
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "error.hpp"
#include "types.hpp"

namespace vornel {

class PhotonPaths {
public:
    PhotonPaths(std::span<const Layer> layers, std::string_view geometry);

    // Index of the memo entry for photon energy e (created on first use).
    std::size_t slot_of(double e);

    // exp(-tau) from the mid-radius of layer k: half of layer k, then every layer outside it.
    // The first photon cross section that cannot be given is the error.
    Result<double> line_attenuation(std::size_t slot, std::size_t k);

    // As line_attenuation, but a layer whose photon cross section cannot be given adds no attenuation.
    double bin_attenuation(std::size_t slot, std::size_t k);

    // Photon fluence-to-dose coefficient at the slot's energy; nothing when the table cannot give one.
    std::optional<double> photon_dose_coefficient(std::size_t slot);

private:
    enum class State : std::uint8_t { Unknown, Known, Failed };
    // A path is Complete when every layer gave its cross section; Partial when some layer was counted as 0
    // (only continuum bins accept that, a line must then report the failure).
    enum class PathState : std::uint8_t { Unknown, Complete, Partial };

    Result<double> sigma(std::size_t slot, std::size_t layer);
    std::optional<double> sigma_if_known(std::size_t slot, std::size_t layer);
    Result<double> line_optical_path(std::size_t slot, std::size_t k);
    double bin_optical_path(std::size_t slot, std::size_t k, bool& complete);

    std::span<const Layer> layers_;
    std::string_view geometry_;
    std::size_t n_layers_;
    std::unordered_map<std::uint64_t, std::uint32_t> slot_by_energy_;  // keyed by the energy's bits
    std::vector<double> energy_;                                       // per slot
    std::vector<double> sigma_;                                        // slot * n_layers + layer
    std::vector<State> sigma_state_;
    std::vector<double> attenuation_;  // slot * n_layers + emitting layer
    std::vector<PathState> path_state_;
    std::vector<double> dose_;  // per slot
    std::vector<State> dose_state_;
};

}  // namespace vornel
