// Views over the embedded physics tables and the single interpolation rule used on all of them.
#pragma once
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "error.hpp"
#include "types.hpp"

namespace vornel {

// Index entry of a generated series table: offsets (in doubles) into the table's blob.
struct SeriesRow {
    std::string_view name;
    std::uint32_t grid;
    std::uint32_t values;
    std::uint32_t n;
};

struct DataSeries {
    std::string_view name;
    std::span<const double> grid;
    std::span<const double> values;
};

std::optional<double> interpolate_table(std::span<const double> grid, std::span<const double> values, double x);

// Row search (binary, byte-wise name order). nullopt when the table has no such row.
std::optional<DataSeries> find_neutron_series(std::string_view nuclide);
std::optional<DataSeries> find_photon_series(std::string_view element);

// Interpolates a row at e; EnergyOutOfRange{label, e, first, last} when e is outside its grid.
Result<double> lookup_series(const DataSeries& row, std::string_view label, double e);

Result<double> neutron_cross_section(std::string_view nuclide, double e);   // barn
Result<double> photon_cross_section(std::string_view element, double e);    // barn per atom
Result<double> dose_coefficient(Particle particle, std::string_view geometry, double e);  // pSv cm^2

std::span<const SeriesRow> neutron_rows();
std::span<const SeriesRow> photon_rows();

}  // namespace vornel
