// The per-nuclide data of a material's macroscopic cross section, looked up once: mass fractions,
// atomic masses, the neutron row of each nuclide and the photon row of each element. Evaluating it
// at an energy then costs one interpolation per element (photons) or per nuclide (neutrons).
//
// Every value it yields is bit for bit what the straightforward evaluation through the public
// lookups yields, and every failure is the same failure: the interpolation repeats the arithmetic of
// interpolate_table step by step (only the logarithm of the energy is taken once per energy instead
// of once per lookup), and a material whose preparation meets a missing mass is marked incomplete so
// that callers fall back to the lookups themselves.
#pragma once
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "error.hpp"
#include "kernel_factors.hpp"
#include "tables.hpp"
#include "types.hpp"

namespace vornel {

// One nuclide's contribution to the macroscopic sum, in 1/cm per g/cm3: sigma (barn) times 1e-24, times
// the mass fraction, times Avogadro's number, over the atomic mass, in exactly that order. Every
// evaluation path goes through here so that all of them give the same bits.
inline double nuclide_term(double sigma_barn, double fraction, double mass) {
    return sigma_barn * kernel::barn_cm2 * fraction * kernel::avogadro / mass;
}

// An energy and its logarithm, taken once and shared by all lookups at that energy.
struct LookupEnergy {
    double ev;
    double log_ev;
    explicit LookupEnergy(double e);
};

// lookup_series(row, label, e), with the energy's logarithm supplied.
Result<double> lookup_series_at(const DataSeries& row, std::string_view label, const LookupEnergy& e);

// Self-contained (names are copied, and fit the short-string buffer), so it may be kept anywhere.
struct MaterialTerms {
    struct Nuclide {
        std::string name;
        double fraction;
        double mass;
        std::optional<DataSeries> neutron;
    };
    // A run of consecutive nuclides of one element: they share one photon cross section.
    struct ElementRun {
        std::string symbol;
        std::optional<DataSeries> photon;
        std::uint32_t first;
        std::uint32_t count;
    };
    std::vector<Nuclide> nuclides;
    std::vector<ElementRun> runs;
    bool complete = false;      // every nuclide has an atomic mass
    bool neutron_rows = false;  // the neutron rows were looked up
    bool photon_rows = false;   // the element runs and their photon rows were looked up

    bool serves(Particle particle) const {
        return complete && (particle == Particle::Neutron ? neutron_rows : photon_rows);
    }
};

// Data rows for one particle, or for both when none is named.
MaterialTerms prepare_material_terms(std::span<const NuclideFraction> nuclides,
                                     std::optional<Particle> particle = std::nullopt);

// The terms prepared together with a material's resolution (never null; ask serves() before use).
const MaterialTerms* prepared_terms(const ResolvedMaterial& resolved);

// The sum over nuclides of nuclide_term(sigma_i, w_i, A_i) in list order; requires terms.serves(particle).
Result<double> macroscopic_sum(const MaterialTerms& terms, const LookupEnergy& e, Particle particle);

}  // namespace vornel
