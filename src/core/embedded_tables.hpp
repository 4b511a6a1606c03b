// The generated series tables compiled into the core: a sorted row index over a blob of doubles.
#pragma once
#include <span>

#include "tables.hpp"
#include "types.hpp"

namespace vornel {

struct SeriesTable {
    std::span<const SeriesRow> rows;  // byte-wise name order
    std::span<const double> blob;     // grids and values the rows point into
};

SeriesTable neutron_xs_table();
SeriesTable photon_xs_table();
SeriesTable dose_table(Particle particle);

}  // namespace vornel
