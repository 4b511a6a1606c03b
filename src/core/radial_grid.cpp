#include "radial_grid.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>

#include "importance_cache.hpp"

namespace vornel {
namespace {

constexpr double target_tolerance = 1e-9;
constexpr double bisection_width_cm = 1e-12;
constexpr int max_halvings = 64;
constexpr double interpolation_width_floor_cm = 1e-30;

std::uint64_t saturating_count(double x) {
    constexpr double limit = 18446744073709551616.0;  // 2^64
    if (!(x < limit)) return std::numeric_limits<std::uint64_t>::max();
    return x > 0.0 ? static_cast<std::uint64_t>(x) : 0;
}

std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) {
    return b > std::numeric_limits<std::uint64_t>::max() - a ? std::numeric_limits<std::uint64_t>::max() : a + b;
}

std::vector<double> layer_boundaries(std::span<const Layer> layers) {
    std::vector<double> edges{0.0};
    double outer = 0.0;
    for (const Layer& layer : layers) {
        outer += layer.thickness;
        edges.push_back(outer);
    }
    return edges;
}

// The sample interval holding r (radius[lo] <= r < radius[lo + 1]), for radius.front() < r < radius.back().
// Only one index satisfies that, so the interval is the one a bisection over all samples finds. The
// samples are evenly spaced: their spacing gives the index at once, and bisection remains for a guess
// that misses.
std::size_t interval_of(std::span<const double> radius, double r) {
    const std::size_t last = radius.size() - 1;
    const auto holds = [&](std::size_t i) { return radius[i] <= r && r < radius[i + 1]; };
    const double position = (r - radius.front()) / (radius.back() - radius.front()) * static_cast<double>(last);
    if (position >= 0.0 && position < static_cast<double>(last)) {
        const auto guess = static_cast<std::size_t>(position);
        if (holds(guess)) return guess;
        if (guess > 0 && holds(guess - 1)) return guess - 1;
        if (guess + 1 < last && holds(guess + 1)) return guess + 1;
    }
    std::size_t lo = 0;
    std::size_t hi = last;
    while (hi - lo > 1) {
        const std::size_t mid = lo + (hi - lo) / 2;
        if (radius[mid] <= r) {
            lo = mid;
        } else {
            hi = mid;
        }
    }
    return lo;
}

// One sample interval of the profile with the terms of tau_at's interpolation in it.
struct Segment {
    double r_lo = 0.0, r_hi = 0.0;  // r_lo <= r < r_hi
    double tau_lo = 0.0, rise = 0.0, width = 1.0;

    Segment() = default;
    Segment(const OpticalDepthProfile& profile, std::size_t lo)
        : r_lo(profile.radius[lo]),
          r_hi(profile.radius[lo + 1]),
          tau_lo(profile.tau[lo]),
          rise(profile.tau[lo + 1] - profile.tau[lo]),
          width(std::max(r_hi - r_lo, interpolation_width_floor_cm)) {}

    bool holds(double r) const { return r_lo <= r && r < r_hi; }
    double depth(double r) const { return tau_lo + rise * (r - r_lo) / width; }
};

bool inside(const OpticalDepthProfile& profile, double r) {
    return profile.radius.front() < r && r < profile.radius.back();
}

// The smallest radius in [lo, hi] whose depth in `segment` reaches `target` (+inf when none does).
// The interpolation is non-decreasing in r, every rounded step of it being so, so `target > depth(r)`
// holds exactly below that radius. It is found from the inverse of the interpolation, refined over
// neighbouring doubles (ordered like their bit patterns, all radii being positive).
double first_reaching(const Segment& segment, double lo, double hi, double target) {
    if (!(target > segment.depth(lo))) return lo;
    if (target > segment.depth(hi)) return std::numeric_limits<double>::infinity();
    const auto bits = [](double x) { return std::bit_cast<std::uint64_t>(x); };
    const auto below_target = [&](std::uint64_t x) { return target > segment.depth(std::bit_cast<double>(x)); };
    std::uint64_t below = bits(lo);  // depth below the target
    std::uint64_t reach = bits(hi);  // depth at or above the target
    const double guess = segment.r_lo + (target - segment.tau_lo) * segment.width / segment.rise;
    if (lo < guess && guess < hi) {
        const std::uint64_t start = bits(guess);
        if (below_target(start)) {
            below = start;
            for (std::uint64_t step = 1; step < reach - below; step *= 2) {
                if (!below_target(below + step)) {
                    reach = below + step;
                    break;
                }
                below += step;
            }
        } else {
            reach = start;
            for (std::uint64_t step = 1; step < reach - below; step *= 2) {
                if (below_target(reach - step)) {
                    below = reach - step;
                    break;
                }
                reach -= step;
            }
        }
    }
    while (reach - below > 1) {
        const std::uint64_t mid = below + (reach - below) / 2;
        (below_target(mid) ? below : reach) = mid;
    }
    return std::bit_cast<double>(reach);
}

// Radius in [a, b] where the profile reaches `target`, to within the bisection width: the bisection of
// tau_at over [a, b]. Once the bracket lies inside one sample interval, every further comparison
// `target > tau_at(mid)` is `mid < crossing` for the interval's crossing radius, so the remaining
// halvings need no interpolation; they end exactly where interpolating at each midpoint would.
double radius_of_depth(const OpticalDepthProfile& profile, double a, double b, double target) {
    double lo = a;
    double hi = b;
    Segment segment;
    bool have_segment = false;
    int halvings = 0;
    const auto more = [&] { return halvings < max_halvings && !(hi - lo < bisection_width_cm); };
    for (; more(); ++halvings) {
        if (have_segment && segment.holds(lo) && hi < segment.r_hi && inside(profile, lo)) break;
        const double mid = (lo + hi) * 0.5;
        double depth = 0.0;
        if (have_segment && segment.holds(mid) && inside(profile, mid)) {
            depth = segment.depth(mid);
        } else if (inside(profile, mid)) {
            segment = Segment(profile, interval_of(profile.radius, mid));
            have_segment = true;
            depth = segment.depth(mid);
        } else {
            depth = tau_at(profile, mid);
        }
        const bool below = target > depth;
        lo = below ? mid : lo;
        hi = below ? hi : mid;
    }
    if (more()) {
        const double crossing = first_reaching(segment, lo, hi, target);
        for (; more(); ++halvings) {
            const double mid = (lo + hi) * 0.5;
            const bool below = mid < crossing;
            lo = below ? mid : lo;
            hi = below ? hi : mid;
        }
    }
    return (lo + hi) * 0.5;
}

// Edges of the subdivided grid before merging: the boundaries plus floor(dtau / step) targets per layer.
// Counted before anything is allocated so that a tiny step is refused instead of exhausting memory.
std::uint64_t subdivided_edge_count(const OpticalDepthProfile& profile, std::span<const double> base, double step) {
    std::uint64_t targets = 0;
    for (std::size_t i = 0; i + 1 < base.size(); ++i) {
        const double rise = tau_at(profile, base[i + 1]) - tau_at(profile, base[i]);
        if (rise > step) targets = saturating_add(targets, saturating_count(std::floor(rise / step)));
    }
    return targets == 0 ? base.size() : saturating_add(targets, base.size());
}

std::vector<double> subdivide(const OpticalDepthProfile& profile, std::span<const double> base, double step) {
    std::vector<double> edges{base.front()};
    for (std::size_t i = 0; i + 1 < base.size(); ++i) {
        const double a = base[i];
        const double b = base[i + 1];
        const double from = tau_at(profile, a);
        const double to = tau_at(profile, b);
        if (to - from > step) {
            const std::uint64_t count = saturating_count(std::floor((to - from) / step));
            for (std::uint64_t k = 1; k <= count; ++k) {
                const double target = static_cast<double>(k) * step + from;
                if (std::fabs(to - target) < target_tolerance) continue;  // b is an edge anyway
                edges.push_back(radius_of_depth(profile, a, b, target));
            }
        }
        edges.push_back(b);
    }
    return edges;
}

// Interior edges closer than the minimum width to the last kept edge are dropped; the outer radius always
// stays, taking the place of a too-close last kept edge unless that edge is the first.
std::vector<double> merge_narrow_bins(const std::vector<double>& edges, double min_width) {
    std::vector<double> kept{edges.front()};
    for (std::size_t i = 1; i + 1 < edges.size(); ++i)
        if (edges[i] - kept.back() >= min_width) kept.push_back(edges[i]);
    const double last = edges.back();
    if (last - kept.back() >= min_width || kept.size() == 1) {
        kept.push_back(last);
    } else {
        kept.back() = last;
    }
    return kept;
}

}  // namespace

double effective_depth(double i_ref, double i) {
    return std::max(0.0, std::log(std::max(i_ref, importance_floor) / std::max(i, importance_floor)));
}

std::string plan_error_message(const PlanError& error) {
    if (const auto* core = std::get_if<CoreError>(&error)) return message(*core);
    const auto& big = std::get<GridTooLarge>(error);
    return "radial grid would need " + std::to_string(big.edges) + " edges (limit " +
           std::to_string(max_grid_edges) + "); increase log_ratio_per_bin";
}

Result<OpticalDepthProfile> optical_depth_profile(std::span<const Layer> layers, const ImportanceFunction& importance) {
    const double first_outer = layers.empty() ? 0.0 : layers.front().thickness;
    const double r_ref = std::max(first_outer, 1e-6) * 0.001 + 1e-6;
    const auto i_ref = importance(r_ref);
    if (!i_ref) return fail(i_ref.error());

    double outer = 0.0;
    for (const Layer& layer : layers) outer += layer.thickness;
    OpticalDepthProfile profile;
    profile.radius.reserve(profile_intervals + 1);
    profile.tau.reserve(profile_intervals + 1);
    for (std::size_t i = 0; i <= profile_intervals; ++i) {
        const double r = static_cast<double>(i) * outer / static_cast<double>(profile_intervals);
        const auto value = importance(r);
        if (!value) return fail(value.error());
        profile.radius.push_back(r);
        profile.tau.push_back(effective_depth(*i_ref, *value));
    }
    for (std::size_t i = 1; i < profile.tau.size(); ++i)
        if (profile.tau[i - 1] > profile.tau[i]) profile.tau[i] = profile.tau[i - 1];
    return profile;
}

double tau_at(const OpticalDepthProfile& profile, double r) {
    const auto& radius = profile.radius;
    if (r <= radius.front()) return profile.tau.front();
    if (r >= radius.back()) return profile.tau.back();
    return Segment(profile, interval_of(radius, r)).depth(r);
}

PlanResult<std::vector<double>> radial_grid_of_profile(std::span<const Layer> layers,
                                                       const OpticalDepthProfile& profile, double log_ratio_per_bin,
                                                       double min_bin_width_cm) {
    std::vector<double> edges = layer_boundaries(layers);
    if (std::isfinite(log_ratio_per_bin) && log_ratio_per_bin > 0.0) {
        const std::uint64_t needed = subdivided_edge_count(profile, edges, log_ratio_per_bin);
        if (needed > max_grid_edges && needed > edges.size())
            return std::unexpected(PlanError(GridTooLarge{needed}));
        edges = subdivide(profile, edges, log_ratio_per_bin);
    }
    if (min_bin_width_cm > 0.0 && edges.size() >= 2) edges = merge_narrow_bins(edges, min_bin_width_cm);
    return edges;
}

PlanResult<std::vector<double>> build_radial_grid(std::span<const Layer> layers, const ImportanceFunction& importance,
                                                  double log_ratio_per_bin, double min_bin_width_cm) {
    auto profile = optical_depth_profile(layers, importance);
    if (!profile) return std::unexpected(PlanError(std::move(profile.error())));
    return radial_grid_of_profile(layers, *profile, log_ratio_per_bin, min_bin_width_cm);
}

PlanResult<std::vector<double>> build_radial_grid(std::span<const Layer> layers, const Source& source,
                                                  const Quantity& quantity, double log_ratio_per_bin,
                                                  double min_bin_width_cm) {
    ImportanceEvaluator importance(layers, source, quantity);
    return build_radial_grid(layers, std::ref(importance), log_ratio_per_bin, min_bin_width_cm);
}

}  // namespace vornel
