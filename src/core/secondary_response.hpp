// The secondary-photon dose of compute_secondary_gamma on many truncations of one shield, for one neutron
// energy and geometry.
//
// Only thicknesses change from one truncation to the next. Everything that depends on the layers'
// materials alone (neutron and photon macroscopic cross sections, capture-photon lines and continua,
// number densities, dose coefficients) is taken once and kept; every evaluation then repeats the
// arithmetic of compute_secondary_gamma in the same order, so each value is bit for bit the one a direct
// calculation on the truncated shield gives, and so is the first error it would meet.
#pragma once
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

#include "error.hpp"
#include "importance.hpp"
#include "types.hpp"

namespace vornel {

class SecondaryPhotonResponse {
public:
    SecondaryPhotonResponse(std::span<const Layer> layers, double neutron_energy_ev, std::string geometry);

    // compute_secondary_gamma(cut shield, E_n, geometry, no build-up).secondary_photon_dose.
    Result<double> operator()(const Truncation& cut);

private:
    struct LineTerm {
        double cross_section;  // barn
        std::uint32_t slot;
    };
    struct BinTerm {
        double weight;  // bin width * 0.5 * (density_a + density_b)
        std::uint32_t slot;
    };
    struct ContinuumTerm {
        double cross_section;  // barn
        std::uint32_t bin_begin, bin_end;
    };
    struct NuclideTerm {
        double number_density;
        std::uint32_t line_begin, line_end, continuum_begin, continuum_end;
    };
    // A material layer: its nuclides, then the error a direct calculation meets after them (a failed
    // resolution before any nuclide, or a nuclide without atomic mass).
    struct Shell {
        std::size_t layer;
        std::uint32_t nuclide_begin, nuclide_end;
        std::optional<CoreError> failure;
    };
    // An emitting layer as one truncation sees it.
    struct ShellGeometry {
        double thickness;
        double mid_radius;
        double flux_mid;   // neutron flux at the mid-radius
        double geometric;  // 1/(4 pi d^2), d from the mid-radius to the outer surface
    };
    enum class State : std::uint8_t { Unknown, Known, Failed };

    void prepare();
    void prepare_continua(const std::string& nuclide);
    std::uint32_t slot_of(double photon_energy);
    bool photon_sigma_known(std::uint32_t slot, std::size_t layer);
    Result<double> line_attenuation(std::uint32_t slot, std::size_t k, const Truncation& cut);
    double bin_attenuation(std::uint32_t slot, std::size_t k, const Truncation& cut);
    Result<double> shell_dose(const Shell& shell, const ShellGeometry& g, const Truncation& cut, double dose);

    std::span<const Layer> layers_;
    double energy_;
    std::string geometry_;
    std::size_t n_layers_;

    std::vector<Result<double>> neutron_sigma_;  // per layer
    std::optional<Result<double>> neutron_dose_coefficient_;
    std::vector<Shell> shells_;
    std::vector<NuclideTerm> nuclides_;
    std::vector<LineTerm> lines_;
    std::vector<ContinuumTerm> continua_;
    std::vector<BinTerm> bins_;

    // Per photon energy (slot): the energy, its dose coefficient, and its cross section in every layer.
    std::unordered_map<std::uint64_t, std::uint32_t> slot_by_energy_;
    std::vector<double> photon_energy_;
    std::vector<std::optional<double>> photon_dose_coefficient_;
    std::vector<double> photon_sigma_;  // slot * n_layers + layer
    std::vector<State> photon_sigma_state_;

    // Scratch of one evaluation: attenuation per slot from the emitting layer of `token_`.
    std::vector<double> tau_n_, radius_;
    std::vector<double> attenuation_;
    std::vector<std::uint32_t> attenuation_token_;
    std::vector<std::uint8_t> attenuation_complete_;
    std::uint32_t token_ = 0;
};

}  // namespace vornel
