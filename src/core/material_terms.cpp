/*
 * Prepares the data of a material's macroscopic cross section once and evaluates it per energy.
 * prepare_material_terms fetches each nuclide's mass and neutron row, and it groups consecutive
 * nuclides of one element into runs that share a photon row. macroscopic_sum then adds one
 * nuclide_term per nuclide in list order. It interpolates once per nuclide for neutrons and once
 * per run for photons, through lookup_series_at, which reuses the LookupEnergy logarithm.
 */
#include "material_terms.hpp"

#include <algorithm>
#include <cmath>
#include <string>

#include "composition.hpp"
#include "nuclides.hpp"

namespace vornel {

// log_ev is read only when x lies in a grid interval whose ends are positive, so x is then
// positive too.
LookupEnergy::LookupEnergy(double e) : ev(e), log_ev(std::log(e)) {}

// The steps of interpolate_table (same interval choice, same expressions, same operand order), with
// each logarithm computed once. Anything that is not a plain in-range interpolation is handed to
// lookup_series itself, so failures are built in exactly one place.
Result<double> lookup_series_at(const DataSeries& row, std::string_view label, const LookupEnergy& e) {
    const std::span<const double> grid = row.grid;
    const std::span<const double> values = row.values;
    const double x = e.ev;
    // Short grids, mismatched lengths and energies outside the grid (NaN included) are left wholly
    // to lookup_series.
    if (grid.size() < 2 || values.size() != grid.size()) return lookup_series(row, label, x);
    const std::size_t last = grid.size() - 1;
    if (!(x >= grid[0] && x <= grid[last])) return lookup_series(row, label, x);

    std::size_t i = last - 1;
    // At the last grid point upper_bound would return end, so the final interval is taken
    // directly.
    if (x != grid[last]) {
        const auto above = std::upper_bound(grid.begin(), grid.end(), x);
        // One step back from the first point above x is the interval start. For grid 1, 10, 100
        // and x = 10, above points at 100, so i = 1 and the interval is [10, 100].
        i = std::min(static_cast<std::size_t>(above - grid.begin()) - 1, last - 1);
    }
    const double x0 = grid[i], x1 = grid[i + 1], y0 = values[i], y1 = values[i + 1];
    // A non-positive end point has no logarithm, so that interval is interpolated linearly.
    if (x0 <= 0.0 || x1 <= 0.0 || y0 <= 0.0 || y1 <= 0.0) return y0 + (y1 - y0) * (x - x0) / (x1 - x0);
    const double log_y0 = std::log(y0);
    const double log_x0 = std::log(x0);
    // This is log-log interpolation. For points (1, 1) and (100, 10000) at x = 10, log y = log
    // 10000 * log 10 / log 100 = log 100, so y = 100.
    return std::exp(log_y0 + (std::log(y1) - log_y0) * (e.log_ev - log_x0) / (std::log(x1) - log_x0));
}

MaterialTerms prepare_material_terms(std::span<const NuclideFraction> nuclides, std::optional<Particle> particle) {
    MaterialTerms terms;
    terms.neutron_rows = particle != Particle::Photon;
    terms.photon_rows = particle != Particle::Neutron;
    terms.nuclides.reserve(nuclides.size());
    for (const NuclideFraction& n : nuclides) {
        const auto mass = atomic_mass(n.nuclide);
        // One missing mass abandons the whole preparation. The default object has complete false,
        // so serves() refuses it.
        if (!mass) return MaterialTerms{};
        const auto index = static_cast<std::uint32_t>(terms.nuclides.size());
        // A missing neutron row is kept as nullopt and becomes an UnknownNuclide error only when
        // evaluated.
        auto neutron = terms.neutron_rows ? find_neutron_series(n.nuclide) : std::nullopt;
        terms.nuclides.push_back({n.nuclide, n.fraction, *mass, neutron});
        if (!terms.photon_rows) continue;
        const std::string_view symbol = element_of(n.nuclide);
        // A run starts whenever the element changes, so Fe56, O16, Fe54 give three runs, not two.
        if (terms.runs.empty() || terms.runs.back().symbol != symbol)
            terms.runs.push_back({std::string(symbol), find_photon_series(symbol), index, 0});
        ++terms.runs.back().count;
    }
    terms.complete = true;
    return terms;
}

const MaterialTerms* prepared_terms(const ResolvedMaterial& resolved) { return &resolved.terms; }

namespace {

// A missing row fails the way neutron_cross_section and photon_cross_section fail.
Result<double> neutron_sum(const MaterialTerms& terms, const LookupEnergy& e) {
    double sum = 0.0;
    for (const auto& n : terms.nuclides) {
        // The first nuclide without a row fails the whole sum.
        if (!n.neutron) return fail(UnknownNuclide{n.name});
        const auto sigma = lookup_series_at(*n.neutron, n.name, e);
        if (!sigma) return sigma;
        sum += nuclide_term(*sigma, n.fraction, n.mass);
    }
    return sum;
}

Result<double> photon_sum(const MaterialTerms& terms, const LookupEnergy& e) {
    double sum = 0.0;
    for (const auto& run : terms.runs) {
        if (!run.photon) return fail(UnknownElement{run.symbol});
        const auto sigma = lookup_series_at(*run.photon, run.symbol, e);
        if (!sigma) return sigma;
        // After one photon interpolation per run, the run's nuclides each add a term. Runs are
        // consecutive, so list order is kept.
        for (const auto& n : std::span(terms.nuclides).subspan(run.first, run.count))
            sum += nuclide_term(*sigma, n.fraction, n.mass);
    }
    return sum;
}

}  // namespace

Result<double> macroscopic_sum(const MaterialTerms& terms, const LookupEnergy& e, Particle particle) {
    // Any particle other than Neutron takes the photon sum.
    return particle == Particle::Neutron ? neutron_sum(terms, e) : photon_sum(terms, e);
}

}  // namespace vornel
