// Cost of one cross-section lookup (row search + grid search + one interval), built and run by
// benchmarks/bench_data.py against the Release core library. Times the largest photon and neutron
// rows and, for comparison, the smallest ones, at log-uniform random energies inside each row.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <random>
#include <span>
#include <string_view>
#include <vector>

#include "tables.hpp"

namespace {

using vornel::SeriesRow;

struct Timing {
    double ns_per_lookup;
    double checksum;  // keeps the lookups from being optimised away
};

template <class Lookup>
Timing time_lookups(Lookup lookup, std::string_view name, const std::vector<double>& energies) {
    double best = 1e300, checksum = 0.0;
    for (int round = 0; round < 7; ++round) {
        const auto start = std::chrono::steady_clock::now();
        const int passes = 50;
        for (int pass = 0; pass < passes; ++pass) {
            for (const double e : energies) checksum += *lookup(name, e);
        }
        const std::chrono::duration<double, std::nano> elapsed = std::chrono::steady_clock::now() - start;
        best = std::min(best, elapsed.count() / (passes * static_cast<double>(energies.size())));
    }
    return {best, checksum};
}

std::vector<double> random_energies(const vornel::DataSeries& row, std::mt19937_64& rng) {
    std::uniform_real_distribution<double> u(std::log(row.grid.front()), std::log(row.grid.back()));
    std::vector<double> energies(4096);
    for (double& e : energies) e = std::clamp(std::exp(u(rng)), row.grid.front(), row.grid.back());
    return energies;
}

template <class Find, class Lookup>
void report(const char* table, std::span<const SeriesRow> rows, Find find, Lookup lookup, std::mt19937_64& rng) {
    const auto by_size = [](const SeriesRow& a, const SeriesRow& b) { return a.n < b.n; };
    const SeriesRow& largest = *std::ranges::max_element(rows, by_size);
    const SeriesRow& smallest = *std::ranges::min_element(rows, by_size);
    for (const SeriesRow* row : {&largest, &smallest}) {
        const auto series = find(row->name);
        const Timing t = time_lookups(lookup, row->name, random_energies(*series, rng));
        std::printf("%s %.*s (%u points, %zu rows): %.1f ns per lookup (checksum %.6g)\n", table,
                    static_cast<int>(row->name.size()), row->name.data(), row->n, rows.size(), t.ns_per_lookup,
                    t.checksum);
    }
}

}  // namespace

int main() {
    std::mt19937_64 rng(20261213);
    report("photon", vornel::photon_rows(), vornel::find_photon_series, vornel::photon_cross_section, rng);
    report("neutron", vornel::neutron_rows(), vornel::find_neutron_series, vornel::neutron_cross_section, rng);
    return 0;
}
