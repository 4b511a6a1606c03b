// Reference tables and their lookups: interpolation rule, row search, error texts, masses,
// abundances, element_of, and the structural invariants of every embedded table.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "embedded_tables.hpp"
#include "error.hpp"
#include "nuclides.hpp"
#include "tables.hpp"

namespace {

int failures = 0;

void check(bool ok, const std::string& what) {
    if (!ok) {
        ++failures;
        std::printf("FAIL: %s\n", what.c_str());
    }
}

bool near(double value, double expected, double rel) { return std::abs(value - expected) <= rel * std::abs(expected); }

template <class T>
void check_value(const vornel::Result<T>& r, double expected, double rel, const std::string& what) {
    if (!r) return check(false, what + ": error " + vornel::message(r.error()));
    check(near(*r, expected, rel), what + ": got " + std::to_string(*r) + ", expected " + std::to_string(expected));
}

template <class T>
void check_error(const vornel::Result<T>& r, const std::string& expected, const std::string& what) {
    if (r) return check(false, what + ": succeeded, expected \"" + expected + "\"");
    const std::string text = vornel::message(r.error());
    check(text == expected, what + ": \"" + text + "\" != \"" + expected + "\"");
}

void check_opt(std::optional<double> got, std::optional<double> expected, const std::string& what) {
    if (!expected) return check(!got, what + ": expected nothing");
    if (!got) return check(false, what + ": got nothing");
    check(near(*got, *expected, 1e-12), what + ": got " + std::to_string(*got) + ", expected " + std::to_string(*expected));
}

void test_interpolation_rule() {
    using vornel::interpolate_table;
    const std::vector<double> grid = {1.0, 10.0, 100.0, 100.0, 1000.0};
    const std::vector<double> values = {1.0, 0.01, 1e-4, 5e-4, 5e-6};  // x^-2 on both sides of a step
    struct Case {
        double x;
        std::optional<double> expected;
        const char* what;
    };
    // nextafter gives the nearest doubles just outside [1, 1000], so these two cases show the grid
    // range is closed at both ends with no tolerance.
    const double below = std::nextafter(1.0, 0.0), above = std::nextafter(1000.0, 2000.0);
    // Worked case: at sqrt(10), log-log between (1, 1) and (10, 0.01) gives 1 * sqrt(10)^-2 = 0.1.
    // After the step, the line through (100, 5e-4) and (1000, 5e-6) at sqrt(1e5) gives 5e-4 *
    // (100/sqrt(1e5))^2 = 5e-4 * 1e4/1e5 = 5e-5.
    const Case cases[] = {
        {1.0, 1.0, "first grid energy gives the first value"},
        {1000.0, 5e-6, "last grid energy gives the last value"},
        {below, std::nullopt, "just below the grid"},
        {above, std::nullopt, "just above the grid"},
        {std::sqrt(10.0), 0.1, "log-log inside an interval is exact for a power law"},
        {100.0, 5e-4, "an energy listed twice gives the value after the step"},
        {std::sqrt(1e5), 5e-4 * 1e4 / 1e5, "log-log after the step"},
    };
    for (const Case& c : cases) check_opt(interpolate_table(grid, values, c.x), c.expected, c.what);

    // A zero end makes the interval linear (the first interval of a threshold reaction).
    const std::vector<double> g2 = {1.0, 3.0}, v2 = {0.0, 4.0};
    // A log of zero is undefined, so the expected 2.0 is the straight line from (1, 0) to (3, 4)
    // at x = 2.
    check_opt(interpolate_table(g2, v2, 2.0), 2.0, "zero lower value interpolates linearly");
    const std::vector<double> g1 = {1.0}, v1 = {1.0};
    // At least two points are needed to form an interval, so a single point gives nothing even at
    // its own energy.
    check_opt(interpolate_table(g1, v1, 1.0), std::nullopt, "one point is no table");
    check_opt(interpolate_table({}, {}, 1.0), std::nullopt, "empty table");
}

void test_photon_cross_sections() {
    using vornel::photon_cross_section;
    // NIST XCOM mass attenuation coefficients with coherent scattering (cm^2/g), converted to barn
    // per atom with the standard atomic weight: sigma = mu/rho * A / 0.602214076.
    struct Case {
        const char* element;
        double energy;
        double mu_rho;
        double atomic_weight;
    };
    const Case xcom[] = {
        {"H", 1e6, 0.1263, 1.00794},   {"H", 1e5, 0.2944, 1.00794},  {"O", 1e6, 0.06372, 15.9994},
        {"Fe", 1e6, 0.05995, 55.845},  {"Fe", 1e5, 0.3717, 55.845},  {"Pb", 1e6, 0.07102, 207.2},
        {"Pb", 1e5, 5.549, 207.2},     {"Pb", 1e7, 0.04972, 207.2},
    };
    for (const Case& c : xcom) {
        // Each reference coefficient is converted to barn per atom and may differ by 1% relative.
        // For H at 1e6 eV: 0.1263 * 1.00794 / 0.602214076 ≈ 0.2114, which agrees with the direct
        // 0.2111 check below within that tolerance.
        check_value(photon_cross_section(c.element, c.energy), c.mu_rho * c.atomic_weight / 0.602214076, 0.01,
                    std::string("XCOM ") + c.element + " at " + std::to_string(c.energy) + " eV");
    }
    check_value(photon_cross_section("H", 1e6), 0.2111, 0.01, "H at 1 MeV");
    // The shared out-of-range text prints energies without exponents and puts the element symbol
    // where a nuclide name would go.
    check_error(photon_cross_section("Fe", 0.5), "energy 0.5 eV is outside data range [1, 100000000000] for nuclide Fe",
                "Fe below the grid");
    check_error(photon_cross_section("Fe", 1.5e11),
                "energy 150000000000 eV is outside data range [1, 100000000000] for nuclide Fe", "Fe above the grid");
    // Og is a known element (see is_known_element below), yet the photon table has rows only for
    // atomic numbers 1 to 100, so here the error means that no row exists.
    check_error(photon_cross_section("Og", 1e6), "unknown element: Og", "element without a row");
    check_error(photon_cross_section("fe", 1e6), "unknown element: fe", "symbols are case-sensitive");
}

void test_neutron_lookup_errors() {
    using vornel::neutron_cross_section;
    check_error(neutron_cross_section("H1", 3e7),
                "energy 30000000 eV is outside data range [0.00001, 20000000] for nuclide H1", "H1 above its grid");
    // Zero energy gets the same out-of-range error as any other point below the grid; there is no
    // separate error for it.
    check_error(neutron_cross_section("H1", 0.0), "energy 0 eV is outside data range [0.00001, 20000000] for nuclide H1",
                "zero energy");
    check_error(neutron_cross_section("Xx1", 1.0), "unknown nuclide: Xx1", "nuclide without a row");
    // 0.0253 eV lies inside the H1 grid, and only success is checked here, not the value.
    check(neutron_cross_section("H1", 0.0253).has_value(), "H1 at thermal energy");
}

void test_dose_coefficients() {
    using vornel::dose_coefficient;
    using vornel::Particle;
    struct Case {
        Particle particle;
        const char* geometry;
        double energy;
        double expected;
    };
    // Geometry names match regardless of case ("ap", "Ap", "rlat"). The expected values are grid
    // points, which is why a 1e-9 tolerance is enough.
    const Case cases[] = {
        {Particle::Photon, "AP", 1e4, 0.0685},     {Particle::Photon, "ap", 1e6, 4.49},
        {Particle::Photon, "Ap", 1e10, 90.4},      {Particle::Photon, "PA", 1e4, 0.0184},
        {Particle::Neutron, "AP", 0.001, 3.09},    {Particle::Neutron, "AP", 1e10, 933.0},
        {Particle::Neutron, "ISO", 0.001, 1.29},   {Particle::Neutron, "rlat", 0.001, 0.893},
        // Dotless i upper-cases to I under Unicode rules.
        {Particle::Neutron, "\u0131so", 0.001, 1.29},
    };
    for (const Case& c : cases) {
        check_value(dose_coefficient(c.particle, c.geometry, c.energy), c.expected, 1e-9,
                    std::string(vornel::particle_name(c.particle)) + " " + c.geometry);
    }
    // Between grid points the rule is log-log: 1.0 and 1.117 MeV give 4.49 and 4.90.
    const double w = std::log(1.05e6 / 1e6) / std::log(1.117e6 / 1e6);
    check_value(dose_coefficient(Particle::Photon, "AP", 1.05e6), std::exp(std::log(4.49) + w * std::log(4.90 / 4.49)),
                1e-12, "photon AP between grid points");

    const std::string expected_names = " (expected AP, PA, RLAT, LLAT, ROT, or ISO)";
    check_error(dose_coefficient(Particle::Photon, "XY", 1e6), "unknown dose geometry: XY" + expected_names, "XY");
    // An empty geometry still gets the full message, with nothing between the colon and the list
    // of names.
    check_error(dose_coefficient(Particle::Photon, "", 1e6), "unknown dose geometry: " + expected_names, "empty");
    check_error(dose_coefficient(Particle::Photon, "AP ", 1e6), "unknown dose geometry: AP " + expected_names,
                "no trimming");
    check_error(dose_coefficient(Particle::Photon, "AP", 5e3),
                "energy 5000 eV is outside data range [10000, 10000000000] for nuclide photon dose AP", "photon low");
    // Matching ignores case, but the label in the error keeps the caller's spelling, so "ap"
    // appears as typed.
    check_error(dose_coefficient(Particle::Photon, "ap", 5e3),
                "energy 5000 eV is outside data range [10000, 10000000000] for nuclide photon dose ap",
                "label keeps the caller's spelling");
    check_error(dose_coefficient(Particle::Neutron, "Rot", 2e10),
                "energy 20000000000 eV is outside data range [0.001, 10000000000] for nuclide neutron dose Rot",
                "neutron high");
}

void test_masses_and_abundances() {
    using namespace vornel;
    // Masses are compared with exact equality, so stored values must be read back unchanged, with
    // no arithmetic applied.
    check(atomic_mass("C12") == 12.0, "C12 is exactly 12");
    struct Mass {
        const char* nuclide;
        double mass;
    };
    const Mass masses[] = {{"H1", 1.007825},       {"O16", 15.994915},    {"K40", 39.963998},  {"Fe56", 55.934936},
                           {"Tc99", 98.906255},    {"Pb208", 207.976652}, {"U235", 235.04393}, {"U238", 238.050788},
                           {"Cm246", 246.067224}};
    for (const Mass& m : masses) check(atomic_mass(m.nuclide) == m.mass, std::string("mass of ") + m.nuclide);
    // Co60 is a well-formed name, but it has no mass, and is_known_nuclide rejects it below.
    check_error(atomic_mass("Co60"), "unknown nuclide: Co60", "well-formed name without a mass");
    check_error(atomic_mass("fe56"), "unknown nuclide: fe56", "names are case-sensitive");

    const auto fe = natural_abundances("Fe");
    const std::vector<std::pair<std::string, double>> fe_expected = {
        {"Fe54", 0.05845}, {"Fe56", 0.91754}, {"Fe57", 0.02119}, {"Fe58", 0.00282}};
    // Vector equality compares element by element, so both the order Fe54..Fe58 and each fraction
    // must match exactly.
    check(fe && *fe == fe_expected, "natural iron");
    const auto he = natural_abundances("He");
    check(he && he->size() == 2 && (*he)[0].second == 1.34e-06, "natural helium");
    // Tc and Pu are known elements without a natural composition, so natural_abundances fails for
    // them while is_known_element succeeds.
    for (const char* symbol : {"Tc", "Pu"}) {
        check_error(natural_abundances(symbol), std::string("unknown element: ") + symbol, symbol);
        check(is_known_element(symbol), std::string(symbol) + " is an element");
    }
    check_error(natural_abundances("Xx"), "unknown element: Xx", "no element at all");
    // Slot 0 of element_symbols is empty so that each index equals the atomic number, as the [26]
    // and [118] checks below confirm.
    check(!is_known_element(""), "the empty entry 0 is no element");
    check(is_known_element("Og") && !is_known_element("og") && !is_known_element("Fe56"), "element membership");
    check(is_known_nuclide("H3") && is_known_nuclide("Cm246") && !is_known_nuclide("Co60"), "nuclide membership");

    // Every natural composition sums to 1, and every listed nuclide has a mass.
    int elements = 0, nuclides = 0;
    // Symbols without a composition are skipped. Each listed nuclide must be a known nuclide and
    // must map back to its own symbol through element_of.
    for (std::string_view symbol : element_symbols()) {
        const auto list = natural_abundances(symbol);
        if (!list) continue;
        ++elements;
        double sum = 0.0;
        for (const auto& [nuclide, fraction] : *list) {
            ++nuclides;
            sum += fraction;
            check(is_known_nuclide(nuclide) && element_of(nuclide) == symbol, "mass and element of " + nuclide);
        }
        check(std::abs(sum - 1.0) <= 1e-9, "fractions of " + std::string(symbol) + " sum to 1");
    }
    // These counts pin the size of the abundance table; adding or removing an element or an
    // isotope changes them.
    check(elements == 83 && nuclides == 287, "83 natural elements with 287 nuclides");
    check(element_symbols().size() == 119 && element_symbols()[26] == "Fe" && element_symbols()[118] == "Og",
          "symbol table by atomic number");
}

void test_element_of() {
    // The expected results show the rule. A name that is letters followed by a number fitting in
    // 32 unsigned bits yields its letters: 4294967295 = 2^32-1 passes and 4294967296 does not.
    // Lowercase starts, suffixes, spaces, non-ASCII letters and bare digits return the input
    // unchanged. "Xyz12" shows that the letters are not checked against known symbols.
    const std::pair<std::string_view, std::string_view> cases[] = {
        {"Fe56", "Fe"},          {"U235", "U"},           {"H1", "H"},
        {"Fe", "Fe"},            {"fe56", "fe56"},        {"Cd115_m1", "Cd115_m1"},
        {"Fe56m", "Fe56m"},      {"Fe99999999999", "Fe99999999999"},
        {"Fe4294967295", "Fe"},  {"Fe4294967296", "Fe4294967296"},
        {"", ""},                {"56", "56"},            {"Fe 56", "Fe 56"},
        {"Xyz12", "Xyz"},        {"Fe\u00e956", "Fe\u00e956"},
    };
    for (const auto& [name, expected] : cases) {
        check(vornel::element_of(name) == expected, "element_of(" + std::string(name) + ")");
    }
}

// Structure the lookups rely on: strictly sorted names, rows inside the blob, usable grids.
void check_table(const vornel::SeriesTable& table, const char* what, std::size_t rows) {
    // The neutron table is passed its own row count, so only its structure is tested, not its
    // size.
    check(table.rows.size() == rows, std::string(what) + ": row count");
    for (std::size_t r = 0; r < table.rows.size(); ++r) {
        const vornel::SeriesRow& row = table.rows[r];
        const std::string name = std::string(what) + "/" + std::string(row.name);
        // Strict byte-wise order, using the string_view operator<, also rules out duplicate names.
        if (r > 0) check(table.rows[r - 1].name < row.name, name + ": byte-wise order");
        // Both spans are checked against the blob before subspan, so a bad row is reported as a
        // failure instead of being read out of bounds.
        const bool inside = std::size_t(row.grid) + row.n <= table.blob.size() &&
                            std::size_t(row.values) + row.n <= table.blob.size();
        check(inside && row.n >= 2, name + ": offsets inside the blob");
        if (!inside || row.n < 2) continue;
        const auto grid = table.blob.subspan(row.grid, row.n);
        // Log-log needs a positive first energy. Repeated energies are allowed as steps, but the
        // last pair must rise strictly so the table never ends on a step.
        bool ordered = grid[0] > 0.0 && grid[row.n - 1] > grid[row.n - 2];
        for (std::size_t i = 1; i < grid.size(); ++i) ordered = ordered && grid[i] >= grid[i - 1];
        check(ordered, name + ": grid positive, non-decreasing, no step at the end");
    }
}

void test_table_structure() {
    using vornel::Particle;
    check_table(vornel::photon_xs_table(), "photon_xs", 100);
    check_table(vornel::dose_table(Particle::Neutron), "dose_neutron", 6);
    check_table(vornel::dose_table(Particle::Photon), "dose_photon", 6);
    const auto neutron = vornel::neutron_xs_table();
    check_table(neutron, "neutron_xs", neutron.rows.size());
    check(vornel::neutron_rows().size() == neutron.rows.size() && !neutron.rows.empty(), "neutron rows exposed");

    // Atomic numbers 1 to 100 match the 100 photon rows. Each row must span exactly the [1, 1e11]
    // eV range quoted in the error texts above and have only positive values, which log-log
    // requires.
    for (std::size_t z = 1; z <= 100; ++z) {
        const auto symbol = vornel::element_symbols()[z];
        const auto row = vornel::find_photon_series(symbol);
        const bool ok = row && row->grid.front() == 1.0 && row->grid.back() == 1e11 &&
                        std::ranges::all_of(row->values, [](double v) { return v > 0.0; });
        check(ok, "photon row of " + std::string(symbol) + " spans 1 eV..1e11 eV with positive values");
    }
    // The names are listed in byte-wise order, which is the order the rows must have. All six rows
    // of a particle must point at the first row's grid offset, so they share one grid.
    const char* geometries[] = {"AP", "ISO", "LLAT", "PA", "RLAT", "ROT"};
    for (Particle p : {Particle::Neutron, Particle::Photon}) {
        const auto table = vornel::dose_table(p);
        const std::size_t points = p == Particle::Neutron ? 68 : 55;
        for (std::size_t r = 0; r < 6; ++r) {
            const auto& row = table.rows[r];
            check(row.name == geometries[r] && row.n == points && row.grid == table.rows[0].grid,
                  std::string(vornel::particle_name(p)) + " dose row " + geometries[r]);
        }
    }
}

}  // namespace

int main() {
    test_interpolation_rule();
    test_photon_cross_sections();
    test_neutron_lookup_errors();
    test_dose_coefficients();
    test_masses_and_abundances();
    test_element_of();
    test_table_structure();
    // A nonzero exit status marks the run as failed to whatever launched it.
    if (failures != 0) {
        std::printf("%d check(s) failed\n", failures);
        return 1;
    }
    std::printf("all table checks passed\n");
    return 0;
}
