// The weight-window importance function evaluated through ImportanceEvaluator (cross sections, dose
// coefficients and capture-photon data taken once per shield) against importance_at, which runs a complete
// point-kernel calculation on a freshly truncated layer list for every radius: every value must agree bit
// for bit, every failure must carry the same message, and grids and lower bounds built either way must be
// identical. The grid's fast profile lookups are checked against a literal transcription of the rule
// (bisection over all samples for every lookup).
#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "check.hpp"
#include "composition.hpp"
#include "importance.hpp"
#include "importance_cache.hpp"
#include "radial_grid.hpp"
#include "shields.hpp"
#include "ww_plan.hpp"

using namespace vornel;
using namespace vornel::test_shields;

namespace {

// A single-energy source: the flag is set and the line list is empty.
Source mono(Particle p, double e) { return Source{p, EnergySpec{true, e, {}}}; }
// A spectrum source: the flag is clear, the single energy is 0 and the lines carry the energies
// and weights.
Source spectrum(Particle p, std::vector<Line> lines) { return Source{p, EnergySpec{false, 0.0, std::move(lines)}}; }

// %a prints the exact hexadecimal form of the double, so a mismatch report shows which bits
// differ.
std::string describe(const Result<double>& r) {
    if (!r) return "error: " + message(r.error());
    char buf[64];
    std::snprintf(buf, sizeof buf, "%a", *r);
    return buf;
}

// Two results match only if both fail with the same message text, or both succeed with identical
// bit patterns. That makes 0.0 and -0.0 differ, and NaNs match only if their bits are identical.
bool same(const Result<double>& a, const Result<double>& b) {
    if (a.has_value() != b.has_value()) return false;
    if (!a) return message(a.error()) == message(b.error());
    return std::bit_cast<std::uint64_t>(*a) == std::bit_cast<std::uint64_t>(*b);
}

// Profile radii, every boundary and its near neighbours, the tolerance edges, and radii beyond the shield.
std::vector<double> probe_radii(const std::vector<Layer>& layers) {
    double outer = 0.0;
    for (const Layer& l : layers) outer += l.thickness;
    // The negative and zero radii lie on or inside the centre; 1e-6 and 1.001e-6 sit on either
    // side of a small radius.
    std::vector<double> radii{-1.0, 0.0, 1e-6, 1.001e-6};
    // i runs 0, 31, ..., 1023, giving 34 radii spread across the shield.
    for (int i = 0; i <= 1024; i += 31) radii.push_back(static_cast<double>(i) * outer / 1024.0);
    double c = 0.0;
    for (const Layer& l : layers) {
        c += l.thickness;
        // Each cumulative boundary gets offsets from -1e-9 to +1e-9, including ±5e-13 and ±1e-12,
        // to probe the snapping tolerance on both sides.
        for (double d : {-1e-9, -1e-12, -5e-13, 0.0, 5e-13, 1e-12, 2e-12, 1e-9}) radii.push_back(c + d);
    }
    // A radius past the outer surface, where the whole shield applies.
    radii.push_back(1.5 * outer);
    return radii;
}

struct Case {
    const char* name;
    std::vector<Layer> layers;
    Source source;
    Quantity quantity;
    bool whole_grid = true;  // also compare grids and lower bounds (1000+ direct evaluations)
};

std::vector<Case> cases() {
    const Quantity flux{Quantity::Kind::Flux, ""};
    const Quantity dose_ap{Quantity::Kind::Dose, "AP"};
    const Quantity dose_iso{Quantity::Kind::Dose, "iso"};
    // "XY" is not a known geometry; it forces the failure cases.
    const Quantity dose_bad{Quantity::Kind::Dose, "XY"};
    const Quantity secondary_ap{Quantity::Kind::SecondaryPhotonDose, "AP"};
    const Quantity secondary_rot{Quantity::Kind::SecondaryPhotonDose, "ROT"};
    // Four layers, 85 in total thickness, with the boundaries at 20, 30, 80 and 85.
    const std::vector<Layer> four = {layer(20, water()), layer(10, carbon_steel()), layer(50, concrete()),
                                     layer(5, lead())};
    // layer(t) with no material is a void, so this shield has voids inside and between materials.
    const std::vector<Layer> with_voids = {layer(2), layer(15, concrete()), layer(3), layer(4, lead())};
    const std::vector<Layer> small = {layer(6, water()), layer(1), layer(2, carbon_steel())};
    const Source n14 = mono(Particle::Neutron, 14.1e6);
    const Source n2 = mono(Particle::Neutron, 2e6);
    const Source g1 = mono(Particle::Photon, 1.25e6);
    // The three lines have weights 1, 2 and 2.
    const Source lines = spectrum(Particle::Photon, {{6e5, 1.0}, {1.17e6, 2.0}, {1.33e6, 2.0}});
    const Source n_lines = spectrum(Particle::Neutron, {{1e6, 1.0}, {14.1e6, 3.0}});
    // Each case runs through every test below; whole_grid = false drops the costly grid
    // comparisons but keeps the bit-identity check.
    return {
        {"flux, neutron, four layers", four, n14, flux},
        {"dose, neutron, four layers", four, n2, dose_ap},
        {"dose, photon spectrum, voids", with_voids, lines, dose_iso},
        {"flux, photon, voids", with_voids, g1, flux},
        {"flux, neutron spectrum", four, n_lines, flux},
        // A direct secondary-photon calculation is costly: whole grids are compared on a small shield only.
        {"secondary, four layers", four, n14, secondary_ap, false},
        {"secondary, voids, 2 MeV", with_voids, n2, secondary_rot, false},
        {"secondary, spectrum source uses its largest line", with_voids, n_lines, secondary_ap, false},
        {"secondary, small shield, thermal", small, mono(Particle::Neutron, 0.0253), secondary_ap},
        // Failures: the same error at the same radius either way.
        {"dose, unknown geometry", four, g1, dose_bad},
        {"secondary, unknown geometry", with_voids, n2, {Quantity::Kind::SecondaryPhotonDose, "XY"}, false},
        {"flux, neutron energy outside the data", four, mono(Particle::Neutron, 3e10), flux},
        {"flux, invalid energy", four, mono(Particle::Photon, -1.0), flux},
        {"dose, spectrum with a bad line", four, spectrum(Particle::Photon, {{1e6, 1.0}, {-2.0, 1.0}}), dose_ap},
        {"flux, spectrum weights summing to zero", four, spectrum(Particle::Photon, {{1e6, 1.0}, {2e6, -1.0}}),
         flux},
        {"secondary, zero energy", four, mono(Particle::Neutron, 0.0), secondary_ap, false},
        {"dose, photon below the dose table", with_voids, mono(Particle::Photon, 5e3), dose_ap},
    };
}

void test_truncation() {
    // The cumulative boundaries are 2, 5 and 10: a void, then water, then lead.
    const std::vector<Layer> layers = {layer(2.0), layer(3.0, water()), layer(5.0, lead())};
    struct T {
        double r;
        std::size_t size;
        double last;
    };
    // Each row gives how many layers remain and the thickness of the last one. At r = 2.5 the void
    // stays and 0.5 of the water is kept. Both 2 - 5e-13 and 2 + 5e-13 give one layer of exactly
    // 2.0, so radii that close to a boundary snap to it. r = 1e-13 gives no layers. r = 5.0 keeps
    // two layers, not three. At 25, past the shield, all three layers are kept whole.
    const std::vector<T> table = {
        {-1.0, 0, 0.0},         {1e-13, 0, 0.0},        {1.0, 1, 1.0},  {2.0 - 5e-13, 1, 2.0},
        {2.0 + 5e-13, 1, 2.0},  {2.5, 2, 0.5},          {5.0, 2, 3.0},  {9.0, 3, 4.0},
        {10.0 - 1e-13, 3, 5.0}, {25.0, 3, 5.0},
    };
    for (const T& t : table) {
        const auto cut = truncate_layers(layers, t.r);
        char what[80];
        std::snprintf(what, sizeof what, "truncate_layers at r=%.17g", t.r);
        check::truth(cut.size() == t.size, what);
        // The last layer is only checked once the size matches, so the index below stays in range.
        if (cut.size() == t.size && t.size > 0) {
            check::truth(cut.back().thickness == t.last, what);
            // The last kept layer must match the original layer at that index in having a
            // material, so a void stays a void.
            check::truth(cut.back().material.has_value() == layers[t.size - 1].material.has_value(), what);
        }
    }
}

void test_bit_identity() {
    for (const Case& c : cases()) {
        // The evaluator is built once per case and reused for every radius, while importance_at
        // rebuilds everything on each call.
        ImportanceEvaluator evaluator(c.layers, c.source, c.quantity);
        int mismatches = 0;
        for (double r : probe_radii(c.layers)) {
            const auto cached = evaluator(r);
            const auto direct = importance_at(c.layers, c.source, c.quantity, r);
            // Every mismatch is counted, but the post-increment prints only the first three.
            if (!same(cached, direct) && mismatches++ < 3)
                std::fprintf(stderr, "  %s at r=%.17g: cached %s, direct %s\n", c.name, r, describe(cached).c_str(),
                             describe(direct).c_str());
        }
        check::truth(mismatches == 0, c.name);
    }
}

// Grids match if both fail with the same plan error text, or both have the same length and the
// same bits at every element.
bool same_grid(const PlanResult<std::vector<double>>& a, const PlanResult<std::vector<double>>& b) {
    if (a.has_value() != b.has_value()) return false;
    if (!a) return plan_error_message(a.error()) == plan_error_message(b.error());
    if (a->size() != b->size()) return false;
    for (std::size_t i = 0; i < a->size(); ++i)
        if (std::bit_cast<std::uint64_t>((*a)[i]) != std::bit_cast<std::uint64_t>((*b)[i])) return false;
    return true;
}

void test_grids_and_bounds() {
    for (const Case& c : cases()) {
        if (!c.whole_grid) continue;
        // Wrapping importance_at as a plain ImportanceFunction sends the reference grid through
        // the generic builder, while the grid below comes from the builder that takes the source
        // and quantity.
        const ImportanceFunction direct = [&](double r) { return importance_at(c.layers, c.source, c.quantity, r); };
        for (double step : {0.5}) {
            const auto reference = build_radial_grid(c.layers, direct, step, 0.5);
            const auto grid = build_radial_grid(c.layers, c.source, c.quantity, step, 0.5);
            check::truth(same_grid(grid, reference), c.name);
            // Lower bounds need at least one interval, which takes two edges.
            if (!grid || grid->size() < 2) continue;

            // Three bounds make two energy bins: [1e3, 1e5] and [1e5, 2e7].
            const std::vector<double> energy_bounds = {1e3, 1e5, 2e7};
            const auto bounds = compute_lower_bounds(c.layers, c.source, c.quantity, *grid, energy_bounds);
            // The literal rule: importance at each midpoint for each bin's source, floored, normalised.
            std::vector<std::vector<double>> want;
            // Starting at 1e-300, the largest value is never zero, so the division below is always
            // defined.
            double largest = 1e-300;
            for (std::size_t g = 0; g + 1 < energy_bounds.size(); ++g) {
                const double lo = energy_bounds[g], hi = energy_bounds[g + 1];
                // A bin uses the case's own source when any of its energies falls inside it, both
                // ends included. Otherwise it uses a single line at the geometric mean, which is
                // 1e4 for [1e3, 1e5].
                bool inside = false;
                if (c.source.energy.mono) inside = lo <= c.source.energy.energy && c.source.energy.energy <= hi;
                for (const Line& l : c.source.energy.lines) inside = inside || (lo <= l.energy && l.energy <= hi);
                const Source s = inside ? c.source : mono(c.source.particle, std::sqrt(lo * hi));
                std::vector<double> row;
                for (std::size_t i = 0; i + 1 < grid->size(); ++i) {
                    // The importance is taken at the midpoint of each grid interval.
                    const auto v = importance_at(c.layers, s, c.quantity, ((*grid)[i] + (*grid)[i + 1]) * 0.5);
                    // Failed evaluations and values below 1e-300 both become 1e-300.
                    row.push_back(v ? std::max(*v, 1e-300) : 1e-300);
                    if (row.back() > largest) largest = row.back();
                }
                want.push_back(row);
            }
            for (auto& row : want)
                for (double& v : row) v = std::max(v, 1e-6 * largest) / largest;
            // Exact vector equality, so every entry must match bit for bit.
            check::truth(bounds == want, c.name);
        }
    }
}

// ---- literal grid rule ---------------------------------------------------------------------

double literal_tau_at(const OpticalDepthProfile& p, double r) {
    // Radii outside the sampled span take the value at the nearer end.
    if (r <= p.radius.front()) return p.tau.front();
    if (r >= p.radius.back()) return p.tau.back();
    // The bisection keeps radius[lo] <= r < radius[hi] and stops when the two indices are
    // adjacent.
    std::size_t lo = 0, hi = p.radius.size() - 1;
    while (hi - lo > 1) {
        const std::size_t mid = lo + (hi - lo) / 2;
        (p.radius[mid] <= r ? lo : hi) = mid;
    }
    // The interpolation is linear, with a 1e-30 floor on the width for repeated radii. For radius
    // {0, 1, 2}, tau {0, 3, 4} and r = 1.5, it picks lo = 1, hi = 2 and gives 3 + 1 × 0.5 = 3.5.
    return p.tau[lo] + (p.tau[hi] - p.tau[lo]) * (r - p.radius[lo]) / std::max(p.radius[hi] - p.radius[lo], 1e-30);
}

std::vector<double> literal_grid(const std::vector<Layer>& layers, const OpticalDepthProfile& p, double step,
                                 double min_width) {
    // base holds 0 followed by each cumulative layer boundary.
    std::vector<double> base{0.0};
    double c = 0.0;
    for (const Layer& l : layers) base.push_back(c += l.thickness);
    std::vector<double> edges = base;
    // A step that is zero, negative, NaN or infinite leaves just the layer boundaries, which still
    // go through the width merge below.
    if (std::isfinite(step) && step > 0) {
        edges = {base[0]};
        for (std::size_t i = 0; i + 1 < base.size(); ++i) {
            const double a = base[i], b = base[i + 1], f = literal_tau_at(p, a), h = literal_tau_at(p, b);
            // Only a layer whose optical-depth rise exceeds the step is split.
            if (h - f > step) {
                // The targets are f + k·step for k = 1..j. For f = 0, h = 2.5 and step = 1, j = 2
                // and the targets are 1 and 2.
                const auto j = static_cast<std::uint64_t>(std::floor((h - f) / step));
                for (std::uint64_t k = 1; k <= j; ++k) {
                    const double target = static_cast<double>(k) * step + f;
                    // A target within 1e-9 of the layer's outer depth is skipped, because b is
                    // added as an edge anyway.
                    if (std::fabs(h - target) < 1e-9) continue;
                    double lo = a, hi = b;
                    // The bracket is halved at most 64 times or until it is narrower than 1e-12,
                    // and moves toward the side where the profile reaches the target.
                    for (int n = 0; n < 64 && !(hi - lo < 1e-12); ++n) {
                        const double mid = (lo + hi) * 0.5;
                        (target > literal_tau_at(p, mid) ? lo : hi) = mid;
                    }
                    edges.push_back((lo + hi) * 0.5);
                }
            }
            edges.push_back(b);
        }
    }
    // Merging is skipped when min_width is not positive (NaN included) or there are fewer than two
    // edges.
    if (!(min_width > 0) || edges.size() < 2) return edges;
    std::vector<double> kept{edges[0]};
    // An interior edge is kept only if it lies at least min_width beyond the last kept edge.
    for (std::size_t i = 1; i + 1 < edges.size(); ++i)
        if (edges[i] - kept.back() >= min_width) kept.push_back(edges[i]);
    // The outer edge always survives: it is appended when far enough away, or when only the first
    // edge was kept; otherwise it replaces the last kept edge. Edges 0, 1, 1.2 with min_width 0.5
    // become 0, 1.2.
    if (edges.back() - kept.back() >= min_width || kept.size() == 1) {
        kept.push_back(edges.back());
    } else {
        kept.back() = edges.back();
    }
    return kept;
}

void test_profile_lookups_and_grid_rule() {
    for (const Case& c : cases()) {
        // Secondary-photon cases and cases without whole-grid comparison are skipped.
        if (!c.whole_grid || c.quantity.kind == Quantity::Kind::SecondaryPhotonDose) continue;
        ImportanceEvaluator importance(c.layers, c.source, c.quantity);
        // std::ref passes the evaluator by reference, so the profile builder uses this evaluator
        // and its prepared data without copying it.
        const auto profile = optical_depth_profile(c.layers, std::ref(importance));
        // Cases whose profile fails to build have nothing further to compare and are skipped.
        if (!profile) continue;
        bool lookups_agree = true;
        for (std::size_t i = 0; i < profile->radius.size(); ++i) {
            const double r = profile->radius[i];
            // Each sample radius is probed at itself, one ulp to either side, and a small fraction
            // of the first layer's thickness beyond it.
            for (double x : {r, std::nextafter(r, -1.0), std::nextafter(r, 1e300), r + 0.37 * c.layers[0].thickness / 1024})
                lookups_agree = lookups_agree && std::bit_cast<std::uint64_t>(tau_at(*profile, x)) ==
                                                     std::bit_cast<std::uint64_t>(literal_tau_at(*profile, x));
        }
        check::truth(lookups_agree, c.name);
        // A step of 0 tests the boundaries-only path, and min_width = 0 turns the merge off.
        for (double step : {1.0, 0.3, 0.01, 0.0})
            for (double min_width : {0.5, 0.0}) {
                const auto grid = radial_grid_of_profile(c.layers, *profile, step, min_width);
                check::truth(grid && *grid == literal_grid(c.layers, *profile, step, min_width), c.name);
            }
    }
}

// Profiles of every shape a shield can give: flat stretches (voids), steep and gentle rises, jumps.
void test_grid_rule_on_synthetic_profiles() {
    // A fixed seed makes the synthetic profiles the same on every run.
    std::uint64_t state = 0x9e3779b97f4a7c15ull;
    const auto uniform = [&] {
        state = state * 6364136223846793005ull + 1442695040888963407ull;
        // The top 53 bits are scaled into a double in [0, 1).
        return static_cast<double>(state >> 11) * 0x1p-53;
    };
    int mismatches = 0;
    for (int trial = 0; trial < 60; ++trial) {
        std::vector<Layer> layers;
        // Between one and five layers.
        const int n = 1 + static_cast<int>(uniform() * 5);
        // Every third trial uses layers up to 400 thick; the rest use layers up to 30.
        for (int k = 0; k < n; ++k) layers.push_back(layer(0.05 + uniform() * (trial % 3 == 0 ? 400.0 : 30.0)));
        double outer = 0.0;
        for (const Layer& l : layers) outer += l.thickness;
        OpticalDepthProfile p;
        double tau = 0.0;
        for (int i = 0; i <= 1024; ++i) {
            p.radius.push_back(static_cast<double>(i) * outer / 1024.0);
            const double u = uniform();
            // tau never decreases. A quarter of the steps are flat, about 5% jump by up to 5, and
            // the rest rise by at most 0.2.
            tau += u < 0.25 ? 0.0 : (u < 0.3 ? 5.0 * uniform() : 0.2 * uniform());
            p.tau.push_back(tau);
        }
        for (int probe = 0; probe < 2000; ++probe) {
            // Probes run from -0.1 to 1.1 times the outer radius, so the clamped ends are
            // exercised too.
            const double r = (uniform() * 1.2 - 0.1) * outer;
            if (std::bit_cast<std::uint64_t>(tau_at(p, r)) != std::bit_cast<std::uint64_t>(literal_tau_at(p, r)))
                ++mismatches;
        }
        for (double step : {1.0, 0.37, 0.05})
            for (double min_width : {0.5, 0.0}) {
                const auto grid = radial_grid_of_profile(layers, p, step, min_width);
                // A failure to build the grid counts as a mismatch.
                if (!grid || *grid != literal_grid(layers, p, step, min_width)) ++mismatches;
            }
    }
    check::truth(mismatches == 0, "grid rule on synthetic profiles");
}

}  // namespace

int main() {
    test_truncation();
    test_bit_identity();
    test_grids_and_bounds();
    test_profile_lookups_and_grid_rule();
    test_grid_rule_on_synthetic_profiles();
    return check::result();
}
