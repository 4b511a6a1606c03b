// Neutron-induced photon production per nuclide: discrete lines and continuum spectra, as views over
// the embedded capture-photon table, and the two lookups the secondary-photon dose is built on.
#pragma once
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace vornel {

// Index entries of the generated table (data/capture_gamma.*.inc); offsets count doubles in its blob,
// `*_begin` fields count entries of the next index down.
struct CaptureRecordEntry {
    std::string_view nuclide;
    std::uint32_t reaction_begin, reaction_count;
    std::uint32_t line_begin, line_count;
    std::uint32_t line_grid, line_grid_points;  // 0 points: the nuclide has no discrete lines
};
struct CaptureReactionEntry {
    std::uint32_t grid, cross_section, points;
    std::uint32_t spectrum_begin, spectrum_count;
};
struct CaptureSpectrumEntry {
    double incident_energy;  // eV
    std::uint32_t grid, density, points;
};
struct CaptureLineEntry {
    double energy;                // photon energy, eV
    std::uint32_t cross_section;  // as many values as the record's line grid has points
};

// Outgoing photon energies (eV, ascending) and density per eV, for one incident neutron energy.
struct TabulatedSpectrum {
    double incident_energy;
    std::span<const double> grid;
    std::span<const double> density;
};

// One photon-producing reaction with a continuum spectrum.
struct ContinuumReaction {
    std::span<const double> grid;           // incident neutron energies, eV
    std::span<const double> cross_section;  // photon production, barn
    std::span<const CaptureSpectrumEntry> spectra;  // ascending incident energy

    TabulatedSpectrum spectrum(std::size_t i) const;
};

struct DiscreteLine {
    double energy;                          // eV
    std::span<const double> cross_section;  // barn, on the record's line grid
};

class CaptureGammaRecord {
public:
    explicit CaptureGammaRecord(const CaptureRecordEntry& entry) : entry_(&entry) {}

    std::string_view nuclide() const { return entry_->nuclide; }
    std::size_t reaction_count() const { return entry_->reaction_count; }
    ContinuumReaction reaction(std::size_t i) const;
    // Discrete lines share one incident-energy grid; a record without lines has no grid at all.
    bool has_lines() const { return entry_->line_grid_points > 0; }
    std::span<const double> line_grid() const;
    std::size_t line_count() const { return entry_->line_count; }
    DiscreteLine line(std::size_t i) const;

private:
    const CaptureRecordEntry* entry_;
};

struct CaptureGammaLine {
    double energy;         // photon energy, eV
    double cross_section;  // production cross section at the neutron energy, barn
};

struct CaptureGammaContinuum {
    double cross_section;          // production cross section at the neutron energy, barn
    std::vector<double> energies;  // outgoing photon energies, eV
    std::vector<double> densities; // photons per eV, same length as energies
};

// All records in byte-wise nuclide order.
std::span<const CaptureRecordEntry> capture_gamma_records();

std::optional<CaptureGammaRecord> find_capture_gamma_record(std::string_view nuclide);

// Lines whose production cross section at neutron energy e is > 0, in table order. Never fails:
// a nuclide without data, or an energy outside its tabulation, gives fewer (or no) entries.
std::vector<CaptureGammaLine> capture_gamma_lines(std::string_view nuclide, double e);

// Continuum reactions with production > 0 at e, each with the spectrum for e (nearest end spectrum
// outside the tabulated incident energies, else linear in incident energy between the bracketing two).
std::vector<CaptureGammaContinuum> capture_gamma_continua(std::string_view nuclide, double e);

}  // namespace vornel
