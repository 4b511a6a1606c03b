#include "tables.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <string>

#include "embedded_tables.hpp"

namespace vornel {
namespace {

std::optional<DataSeries> find_series(const SeriesTable& table, std::string_view name) {
    // string_view compares bytes as unsigned char, which is the order the generator sorts by.
    const auto row = std::ranges::lower_bound(table.rows, name, {}, &SeriesRow::name);
    if (row == table.rows.end() || row->name != name) return std::nullopt;
    return DataSeries{row->name, table.blob.subspan(row->grid, row->n), table.blob.subspan(row->values, row->n)};
}

// Non-ASCII characters whose Unicode upper case is plain ASCII; every other non-ASCII character
// upper-cases to non-ASCII text, which no geometry name contains, so it is kept as it is.
struct AsciiUpperCase {
    std::string_view utf8;
    std::string_view upper;
};
constexpr std::array<AsciiUpperCase, 10> kAsciiUpperCases = {{
    {"\u00df", "SS"}, {"\u0131", "I"}, {"\u017f", "S"}, {"\ufb00", "FF"}, {"\ufb01", "FI"},
    {"\ufb02", "FL"}, {"\ufb03", "FFI"}, {"\ufb04", "FFL"}, {"\ufb05", "ST"}, {"\ufb06", "ST"},
}};

// Unicode upper case as far as it can affect a match against ASCII names.
std::string upper_case(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    std::size_t i = 0;
    while (i < text.size()) {
        const char c = text[i];
        if (static_cast<unsigned char>(c) < 0x80) {
            out.push_back(c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c);
            ++i;
            continue;
        }
        const auto special = std::ranges::find_if(
            kAsciiUpperCases, [&](const AsciiUpperCase& s) { return text.substr(i).starts_with(s.utf8); });
        if (special != kAsciiUpperCases.end()) {
            out += special->upper;
            i += special->utf8.size();
        } else {
            out.push_back(c);
            ++i;
        }
    }
    return out;
}

}  // namespace

std::optional<double> interpolate_table(std::span<const double> grid, std::span<const double> values, double x) {
    if (grid.size() < 2 || values.size() != grid.size()) return std::nullopt;
    const std::size_t last = grid.size() - 1;
    if (!(x >= grid[0] && x <= grid[last])) return std::nullopt;

    std::size_t i = last - 1;
    if (x != grid[last]) {
        // Highest index whose energy is <= x: at an energy listed twice, the interval after the step.
        const auto above = std::ranges::upper_bound(grid, x);
        i = std::min(static_cast<std::size_t>(above - grid.begin()) - 1, last - 1);
    }
    const double x0 = grid[i], x1 = grid[i + 1], y0 = values[i], y1 = values[i + 1];
    if (x0 <= 0.0 || x1 <= 0.0 || y0 <= 0.0 || y1 <= 0.0) return y0 + (y1 - y0) * (x - x0) / (x1 - x0);
    return std::exp(std::log(y0) + (std::log(y1) - std::log(y0)) * (std::log(x) - std::log(x0)) /
                                       (std::log(x1) - std::log(x0)));
}

std::optional<DataSeries> find_neutron_series(std::string_view nuclide) {
    return find_series(neutron_xs_table(), nuclide);
}

std::optional<DataSeries> find_photon_series(std::string_view element) { return find_series(photon_xs_table(), element); }

Result<double> lookup_series(const DataSeries& row, std::string_view label, double e) {
    if (const auto value = interpolate_table(row.grid, row.values, e)) return *value;
    const double first = row.grid.empty() ? 0.0 : row.grid.front();
    const double last = row.grid.empty() ? 0.0 : row.grid.back();
    return fail(EnergyOutOfRange{std::string(label), e, first, last});
}

Result<double> neutron_cross_section(std::string_view nuclide, double e) {
    const auto row = find_neutron_series(nuclide);
    if (!row) return fail(UnknownNuclide{std::string(nuclide)});
    return lookup_series(*row, nuclide, e);
}

Result<double> photon_cross_section(std::string_view element, double e) {
    const auto row = find_photon_series(element);
    if (!row) return fail(UnknownElement{std::string(element)});
    return lookup_series(*row, element, e);
}

Result<double> dose_coefficient(Particle particle, std::string_view geometry, double e) {
    const auto row = find_series(dose_table(particle), upper_case(geometry));
    if (!row) return fail(UnknownGeometry{std::string(geometry)});
    if (const auto value = interpolate_table(row->grid, row->values, e)) return *value;
    // The label keeps the caller's spelling of the geometry, not the upper-cased one.
    const std::string label = std::string(particle_name(particle)) + " dose " + std::string(geometry);
    return lookup_series(*row, label, e);
}

std::span<const SeriesRow> neutron_rows() { return neutron_xs_table().rows; }

std::span<const SeriesRow> photon_rows() { return photon_xs_table().rows; }

}  // namespace vornel
