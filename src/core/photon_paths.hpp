// Photon attenuation from a layer's mid-radius to the outer surface, and photon dose coefficients,
// memoised per distinct photon energy for the length of one secondary-gamma calculation.
//
// Capture lines and continuum bins repeat the same photon energies across the nuclides of a layer, across
// layers holding the same nuclide, and across every emitting shell inside a given layer. Each layer's
// photon data rows and masses are found once per calculation and its macroscopic cross section is taken
// once per energy (through the engine's prepared material terms, which give the bits of a plain lookup)
// and reused; the path sums are formed in the same order as a fresh evaluation forms them, so every value
// is bit for bit the one a direct evaluation gives. Values are filled lazily in the order the caller asks
// for them, so the first failing lookup is the same one a direct evaluation would meet first.
#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "composition.hpp"
#include "error.hpp"
#include "material_terms.hpp"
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

    Result<double> layer_photon_sigma(std::size_t slot, std::size_t layer) const;
    Result<double> sigma(std::size_t slot, std::size_t layer);
    std::optional<double> sigma_if_known(std::size_t slot, std::size_t layer);
    Result<double> line_optical_path(std::size_t slot, std::size_t k);
    double bin_optical_path(std::size_t slot, std::size_t k, bool& complete);

    // A layer's photon data rows and atomic masses, found once for the whole calculation.
    struct PreparedLayer {
        std::shared_ptr<const ResolvedMaterial> resolved;  // keeps a resolution made here alive
        const MaterialTerms* terms;                        // nullptr: void, or evaluated the plain way
    };

    std::span<const Layer> layers_;
    std::string_view geometry_;
    std::size_t n_layers_;
    std::vector<PreparedLayer> prepared_;
    std::unordered_map<std::uint64_t, std::uint32_t> slot_by_energy_;  // keyed by the energy's bits
    std::vector<LookupEnergy> energy_;                                 // per slot
    std::vector<double> sigma_;                                        // slot * n_layers + layer
    std::vector<State> sigma_state_;
    std::vector<double> attenuation_;  // slot * n_layers + emitting layer
    std::vector<PathState> path_state_;
    std::vector<double> dose_;  // per slot
    std::vector<State> dose_state_;
};

}  // namespace vornel
