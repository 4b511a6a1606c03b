// Capture-photon lookups on the real table: which nuclides have records, which lines count at a
// neutron energy, how continuum spectra are chosen between tabulated incident energies, and a few
// values against published thermal-neutron data.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "capture_gamma.hpp"
#include "check.hpp"
#include "tables.hpp"

using namespace vornel;

namespace {

constexpr double kThermal = 0.0253;  // eV

bool near(double got, double want, double rel) { return std::abs(got - want) <= rel * std::abs(want); }

double trapezoid(const std::vector<double>& x, const std::vector<double>& y) {
    double sum = 0.0;
    for (std::size_t i = 0; i + 1 < x.size(); ++i) sum += (x[i + 1] - x[i]) * 0.5 * (y[i] + y[i + 1]);
    return sum;
}

std::optional<CaptureGammaLine> line_near(const std::vector<CaptureGammaLine>& lines, double energy, double rel) {
    for (const auto& l : lines) {
        if (near(l.energy, energy, rel)) return l;
    }
    return std::nullopt;
}

void records_are_searchable() {
    const auto records = capture_gamma_records();
    check::truth(records.size() > 100, "capture table has records");
    bool ordered = true;
    for (std::size_t i = 1; i < records.size(); ++i) ordered = ordered && records[i - 1].nuclide < records[i].nuclide;
    check::truth(ordered, "records strictly in byte-wise order");
    for (const auto& r : records) {
        const auto found = find_capture_gamma_record(r.nuclide);
        if (!found || found->nuclide() != r.nuclide) {
            check::truth(false, ("record found by its own name: " + std::string(r.nuclide)).c_str());
            break;
        }
    }
    for (const std::string_view name : {"Og294", "", "fe56", "Fe5", "Fe560", "Zz1"}) {
        check::truth(!find_capture_gamma_record(name), "no record for a name without data");
        check::truth(capture_gamma_lines(name, 1e6).empty(), "no record: no lines");
        check::truth(capture_gamma_continua(name, 1e6).empty(), "no record: no continua");
    }
}

// Lines at a neutron energy are exactly the table's lines with a positive interpolated value, in table
// order; outside the shared grid none are left.
void lines_follow_the_table() {
    int records_with_lines = 0;
    for (const auto& entry : capture_gamma_records()) {
        const CaptureGammaRecord record(entry);
        if (!record.has_lines()) {
            check::truth(record.line_count() == 0 && record.line_grid().empty(), "no lines: no grid");
            continue;
        }
        ++records_with_lines;
        const auto grid = record.line_grid();
        for (const double e : {grid.front(), 0.5 * (grid.front() + grid.back()), grid.back()}) {
            std::vector<CaptureGammaLine> expected;
            for (std::size_t i = 0; i < record.line_count(); ++i) {
                const auto line = record.line(i);
                const double v = interpolate_table(grid, line.cross_section, e).value_or(0.0);
                if (v > 0.0) expected.push_back({line.energy, v});
            }
            const auto got = capture_gamma_lines(entry.nuclide, e);
            bool same = got.size() == expected.size();
            for (std::size_t i = 0; same && i < got.size(); ++i)
                same = got[i].energy == expected[i].energy && got[i].cross_section == expected[i].cross_section;
            if (!same) check::truth(false, ("lines of " + std::string(entry.nuclide)).c_str());
        }
        check::truth(capture_gamma_lines(entry.nuclide, std::nextafter(grid.back(), 1e300)).empty(),
                     "no lines above the grid");
        if (grid.front() > 1e-5) check::truth(capture_gamma_lines(entry.nuclide, 1e-5).empty(), "no lines below the grid");
    }
    check::truth(records_with_lines > 100, "many records carry lines");
}

// Published thermal values: H1(n,g) 0.3326 b with one 2.2 MeV photon; B10(n,a1 g) gives the 478 keV
// photon in 94 % of the 3840 b (n,a) reactions.
void thermal_lines_against_published_data() {
    const auto h1 = capture_gamma_lines("H1", kThermal);
    check::truth(h1.size() == 1, "H1: one capture line at thermal energy");
    if (!h1.empty()) {
        check::truth(near(h1[0].energy, 2.2245e6, 1e-3), "H1 line at 2.22 MeV");
        check::truth(near(h1[0].cross_section, 0.3326, 0.01), "H1 capture line 0.3326 b at thermal energy");
    }
    const auto b10 = line_near(capture_gamma_lines("B10", kThermal), 477.6e3, 2e-3);
    check::truth(b10.has_value(), "B10 478 keV line at thermal energy");
    if (b10) check::truth(near(b10->cross_section, 0.94 * 3840.0, 0.03), "B10 478 keV line about 3600 b");
    const auto h2 = capture_gamma_lines("H2", kThermal);
    check::truth(!h2.empty() && near(h2.front().energy, 6.25e6, 2e-3), "H2 capture line at 6.25 MeV");
}

// An inelastic line needs its level's threshold: Fe56's 847 keV line is absent for thermal neutrons and
// present at 2 MeV.
void threshold_lines() {
    check::truth(!line_near(capture_gamma_lines("Fe56", kThermal), 846.8e3, 1e-3), "Fe56 847 keV not at thermal");
    const auto fast = line_near(capture_gamma_lines("Fe56", 2e6), 846.8e3, 1e-3);
    check::truth(fast.has_value() && fast->cross_section > 0.1, "Fe56 847 keV line at 2 MeV");
}

struct Reaction {
    std::string_view nuclide;
    std::size_t index;
    ContinuumReaction reaction;
};

// The continuum reactions with at least two spectra whose production is positive at every incident
// energy that has a spectrum, so that every case below yields an entry.
std::vector<Reaction> multi_spectrum_reactions() {
    std::vector<Reaction> out;
    for (const auto& entry : capture_gamma_records()) {
        const CaptureGammaRecord record(entry);
        for (std::size_t i = 0; i < record.reaction_count(); ++i) {
            const auto r = record.reaction(i);
            if (r.spectra.size() < 2) continue;
            bool positive = true;
            for (const auto& s : r.spectra)
                positive = positive && interpolate_table(r.grid, r.cross_section, s.incident_energy).value_or(0.0) > 0.0;
            if (positive) out.push_back({entry.nuclide, i, r});
        }
    }
    return out;
}

// The entry of capture_gamma_continua that belongs to reaction `index` of the nuclide (entries skip
// reactions without production at e, so count the ones before it that produce).
std::optional<CaptureGammaContinuum> continuum_of(const Reaction& r, double e) {
    const auto record = find_capture_gamma_record(r.nuclide);
    std::size_t position = 0;
    for (std::size_t i = 0; i < r.index; ++i) {
        const auto other = record->reaction(i);
        if (interpolate_table(other.grid, other.cross_section, e).value_or(0.0) > 0.0 && !other.spectra.empty()) ++position;
    }
    const auto all = capture_gamma_continua(r.nuclide, e);
    if (position >= all.size()) return std::nullopt;
    return all[position];
}

bool equals_spectrum(const CaptureGammaContinuum& c, const TabulatedSpectrum& s) {
    return std::ranges::equal(c.energies, s.grid) && std::ranges::equal(c.densities, s.density);
}

void continuum_spectrum_choice() {
    const auto reactions = multi_spectrum_reactions();
    check::truth(reactions.size() > 50, "many continuum reactions with several spectra");
    int checked = 0;
    for (const auto& r : reactions) {
        const auto& spectra = r.reaction.spectra;
        const auto first = r.reaction.spectrum(0), last = r.reaction.spectrum(spectra.size() - 1);
        const std::string what(r.nuclide);

        // Outside the tabulated incident energies: the nearest end spectrum, copied as it is.
        const double below = first.incident_energy * 0.999, above = last.incident_energy * 1.001;
        if (const auto c = continuum_of(r, below); c && below >= r.reaction.grid.front())
            check::truth(equals_spectrum(*c, first), ("first spectrum below its energy: " + what).c_str());
        if (const auto c = continuum_of(r, above); c && above <= r.reaction.grid.back())
            check::truth(equals_spectrum(*c, last), ("last spectrum above its energy: " + what).c_str());

        // At the last tabulated energy: the last spectrum's values (the blend's weight is 1, so only
        // rounding of the difference remains) on the finer of the last two grids.
        if (const auto c = continuum_of(r, last.incident_energy)) {
            const auto prev = r.reaction.spectrum(spectra.size() - 2);
            const auto& finer = last.grid.size() > prev.grid.size() ? last : prev;
            bool ok = std::ranges::equal(c->energies, finer.grid);
            for (std::size_t i = 0; ok && i < c->energies.size(); ++i) {
                const double want = interpolate_table(last.grid, last.density, c->energies[i]).value_or(0.0);
                const double other = interpolate_table(prev.grid, prev.density, c->energies[i]).value_or(0.0);
                ok = std::abs(c->densities[i] - want) <= 1e-12 * std::max(std::abs(want), std::abs(other));
            }
            check::truth(ok, ("last tabulated energy gives the last spectrum: " + what).c_str());
        }

        // Between two spectra: the production is the table's, and each density lies between the two
        // spectra's densities at that photon energy (a linear blend).
        const auto lo = r.reaction.spectrum(0), hi = r.reaction.spectrum(1);
        const double e = 0.5 * (lo.incident_energy + hi.incident_energy);
        if (const auto c = continuum_of(r, e)) {
            check::truth(c->cross_section == interpolate_table(r.reaction.grid, r.reaction.cross_section, e).value(),
                         ("production interpolated in its grid: " + what).c_str());
            bool between = c->energies.size() == std::max(lo.grid.size(), hi.grid.size());
            for (std::size_t i = 0; between && i < c->energies.size(); ++i) {
                const double a = interpolate_table(lo.grid, lo.density, c->energies[i]).value_or(0.0);
                const double b = interpolate_table(hi.grid, hi.density, c->energies[i]).value_or(0.0);
                const double slack = 1e-12 * std::max(std::abs(a), std::abs(b));
                between = c->densities[i] >= std::min(a, b) - slack && c->densities[i] <= std::max(a, b) + slack;
            }
            check::truth(between, ("blend of the bracketing spectra: " + what).c_str());
            ++checked;
        }
    }
    check::truth(checked > 50, "blended spectra checked");
}

// Tabulated spectra are photons per eV of unit area, so production x spectrum conserves photons.
void spectra_have_unit_area() {
    for (const auto& entry : capture_gamma_records()) {
        const CaptureGammaRecord record(entry);
        for (std::size_t i = 0; i < record.reaction_count(); ++i) {
            const auto r = record.reaction(i);
            for (std::size_t k = 0; k < r.spectra.size(); ++k) {
                const auto s = r.spectrum(k);
                const std::vector<double> x(s.grid.begin(), s.grid.end()), y(s.density.begin(), s.density.end());
                if (!near(trapezoid(x, y), 1.0, 1e-9) || !std::ranges::is_sorted(x)) {
                    check::truth(false, ("unit-area ascending spectrum in " + std::string(entry.nuclide)).c_str());
                    return;
                }
            }
        }
    }
}

// A reaction without production at the energy gives no entry: below every threshold only capture
// (which starts at the lowest energy) can be left.
void continua_without_production_are_skipped() {
    for (const auto& entry : capture_gamma_records()) {
        const CaptureGammaRecord record(entry);
        std::size_t producing = 0;
        for (std::size_t i = 0; i < record.reaction_count(); ++i) {
            const auto r = record.reaction(i);
            if (interpolate_table(r.grid, r.cross_section, kThermal).value_or(0.0) > 0.0 && !r.spectra.empty()) ++producing;
        }
        const auto got = capture_gamma_continua(entry.nuclide, kThermal);
        if (got.size() != producing) {
            check::truth(false, ("continua at thermal energy: " + std::string(entry.nuclide)).c_str());
            return;
        }
        for (const auto& c : got) check::truth(c.cross_section > 0.0 && c.energies.size() == c.densities.size(), "entry shape");
    }
}

}  // namespace

int main() {
    records_are_searchable();
    lines_follow_the_table();
    thermal_lines_against_published_data();
    threshold_lines();
    continuum_spectrum_choice();
    spectra_have_unit_area();
    continua_without_production_are_skipped();
    return check::result();
}
