// The memoised capture-gamma kernel against a direct evaluation that recomputes every photon cross section
// for every line and bin over every outer layer. The two must agree bit for bit, errors included.
//
// Run with --bench to time both on the 4-layer benchmark shield instead (build in Release for that).
#include <bit>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "attenuation.hpp"
#include "capture_gamma.hpp"
#include "check.hpp"
#include "composition.hpp"
#include "flux_dose.hpp"
#include "nuclides.hpp"
#include "secondary_gamma.hpp"
#include "shields.hpp"
#include "tables.hpp"

using namespace vornel;
using namespace vornel::test_shields;

namespace {

// Literal form: nothing reused, every sum and product in the documented order.
Result<SecondaryGammaRecord> direct_secondary_gamma(std::span<const Layer> layers, double e_n,
                                                    std::string_view geometry, const BuildupModel& model) {
    // Non-positive energies are rejected before any lookup, giving the same error as the memoised
    // kernel.
    if (e_n <= 0.0) return fail(InvalidEnergy{e_n});
    double r_total = 0.0;
    for (const auto& layer : layers) r_total += layer.thickness;
    // Errors from the surface flux and the neutron dose coefficient are passed up unchanged; an
    // unknown geometry fails at the dose coefficient.
    const auto surface = flux_at_energy(layers, e_n, Particle::Neutron, model);
    if (!surface) return std::unexpected(surface.error());
    const auto h_n = dose_coefficient(Particle::Neutron, geometry, e_n);
    if (!h_n) return std::unexpected(h_n.error());

    const std::size_t n = layers.size();
    // tau_n[k] and r[k] hold the neutron optical depth and radius at the inner face of layer k,
    // starting from zero at the centre, so there are n + 1 entries.
    std::vector<double> tau_n(n + 1, 0.0), r(n + 1, 0.0);
    for (std::size_t k = 0; k < n; ++k) {
        const auto s = macroscopic_cross_section(layers[k], e_n, Particle::Neutron);
        if (!s) return std::unexpected(s.error());
        tau_n[k + 1] = tau_n[k] + *s * layers[k].thickness;
        r[k + 1] = r[k] + layers[k].thickness;
    }

    double d_gamma = 0.0;
    for (std::size_t k = 0; k < n; ++k) {
        // Voids have no nuclides to capture neutrons, so they add no photons.
        if (!layers[k].material) continue;
        const Material& material = *layers[k].material;
        const double t_k = layers[k].thickness;
        const auto fractions = resolve_nuclide_fractions(material);
        if (!fractions) return std::unexpected(fractions.error());
        const double r_m = r[k] + 0.5 * t_k;
        // The cross section is looked up again rather than taken from tau_n.
        const auto s_n = macroscopic_cross_section(layers[k], e_n, Particle::Neutron);
        if (!s_n) return std::unexpected(s_n.error());
        const double tau_m = tau_n[k] + *s_n * 0.5 * t_k;
        const double b_m = buildup_value(model, tau_m);
        // 12.566370614359172 is 4π: the point-kernel flux at the layer midpoint is
        // exp(-tau)/(4πr²) times the buildup.
        const double phi_m = std::exp(-tau_m) * (1.0 / (12.566370614359172 * (r_m * r_m))) * b_m;
        // d is the distance from the midpoint to the outer surface; for the outermost layer it is
        // half that layer's thickness.
        const double d = r_total - r_m;
        const double g = 1.0 / (12.566370614359172 * (d * d));
        for (const auto& nf : *fractions) {
            const auto a_i = atomic_mass(nf.nuclide);
            if (!a_i) return std::unexpected(a_i.error());
            // The number density is density × fraction × the Avogadro constant / atomic mass.
            const double n_i = material.density * nf.fraction * 6.02214076e23 / *a_i;
            for (const auto& [e_gamma, sigma_l] : capture_gamma_lines(nf.nuclide, e_n)) {
                // The production rate in the layer is the line cross section × number density,
                // scaled by 1e-24, × the midpoint flux × the shell volume 4πr_m²t_k.
                const double p = sigma_l * n_i * 1e-24 * phi_m * 4.0 * 3.141592653589793 * r_m * r_m * t_k;
                const auto own = macroscopic_cross_section(layers[k], e_gamma, Particle::Photon);
                if (!own) return std::unexpected(own.error());
                // A photon crosses half of its own layer and then the full thickness of every
                // layer outside it.
                double tau_g = *own * 0.5 * t_k;
                for (std::size_t j = k + 1; j < n; ++j) {
                    const auto s = macroscopic_cross_section(layers[j], e_gamma, Particle::Photon);
                    if (!s) return std::unexpected(s.error());
                    tau_g += *s * layers[j].thickness;
                }
                const auto h = dose_coefficient(Particle::Photon, geometry, e_gamma);
                // A line whose dose coefficient cannot be found is dropped, while a failed
                // cross-section lookup for a line aborts the whole calculation.
                if (!h) continue;
                d_gamma += p * g * std::exp(-tau_g) * *h * 1e-12;
            }
            for (const auto& c : capture_gamma_continua(nf.nuclide, e_n)) {
                // A continuum needs at least two points to form a bin.
                if (c.energies.size() < 2) continue;
                const double s_c = c.cross_section * n_i * 1e-24 * phi_m * 4.0 * 3.141592653589793 * r_m * r_m * t_k;
                for (std::size_t i = 0; i + 1 < c.energies.size(); ++i) {
                    const double e_a = c.energies[i], e_b = c.energies[i + 1];
                    const double v_a = c.densities[i], v_b = c.densities[i + 1];
                    // Bins with non-increasing energies or a non-positive midpoint are skipped.
                    if (e_b - e_a <= 0.0) continue;
                    const double e_mid = 0.5 * (e_a + e_b);
                    if (e_mid <= 0.0) continue;
                    const auto own = macroscopic_cross_section(layers[k], e_mid, Particle::Photon);
                    // Unlike the lines, a failed photon cross-section lookup for a continuum bin
                    // counts as zero attenuation instead of an error.
                    double tau = (own ? *own : 0.0) * 0.5 * t_k;
                    for (std::size_t j = k + 1; j < n; ++j) {
                        const auto s = macroscopic_cross_section(layers[j], e_mid, Particle::Photon);
                        tau += (s ? *s : 0.0) * layers[j].thickness;
                    }
                    const auto h = dose_coefficient(Particle::Photon, geometry, e_mid);
                    if (!h) continue;
                    // The trapezoid rule gives each bin's yield: energies 1e6 to 2e6 with
                    // densities 1 and 3 give 1e6 × 2.
                    d_gamma += (e_b - e_a) * 0.5 * (v_a + v_b) * s_c * g * std::exp(-tau) * *h * 1e-12;
                }
            }
        }
    }
    SecondaryGammaRecord out;
    // The neutron dose uses the surface flux; the total is the neutron dose plus the photon dose,
    // for a source strength of 1.
    out.neutron_dose = surface->flux * *h_n * 1e-12;
    out.secondary_photon_dose = d_gamma;
    out.total_dose = out.neutron_dose + d_gamma;
    out.total_distance_cm = r_total;
    out.source_strength = 1.0;
    return out;
}

bool same_bits(double a, double b) { return std::bit_cast<std::uint64_t>(a) == std::bit_cast<std::uint64_t>(b); }

struct Case {
    const char* name;
    std::vector<Layer> layers;
    double energy;
    const char* geometry;
    BuildupModel model;
    bool photons_reach_surface = true;  // a comparison of zeros would prove little
};

void compare(const Case& c) {
    const auto fast = compute_secondary_gamma(c.layers, c.energy, c.geometry, c.model);
    const auto direct = direct_secondary_gamma(c.layers, c.energy, c.geometry, c.model);
    const std::string what = std::string(c.name) + ": ";
    check::truth(fast.has_value() == direct.has_value(), (what + "both succeed or both fail").c_str());
    // A success/failure mismatch has already failed the check above; messages are compared only
    // when both fail.
    if (!fast || !direct) {
        if (!fast && !direct) {
            check::equal(message(fast.error()), message(direct.error()), c.name);
            std::printf("%-34s fails: %s\n", c.name, message(fast.error()).c_str());
        }
        return;
    }
    check::truth(same_bits(fast->neutron_dose, direct->neutron_dose), (what + "neutron_dose").c_str());
    check::truth(same_bits(fast->secondary_photon_dose, direct->secondary_photon_dose),
                 (what + "secondary_photon_dose").c_str());
    check::truth(same_bits(fast->total_dose, direct->total_dose), (what + "total_dose").c_str());
    check::truth(same_bits(fast->total_distance_cm, direct->total_distance_cm), (what + "distance").c_str());
    if (c.photons_reach_surface)
        check::truth(fast->secondary_photon_dose > 0.0, (what + "photon dose is positive").c_str());
    // %.17g prints enough digits to tell apart any two different doubles.
    std::printf("%-34s n %.17g  gamma %.17g\n", c.name, fast->neutron_dose, fast->secondary_photon_dose);
}

std::vector<Case> cases() {
    std::vector<Case> out;
    out.push_back({"benchmark 14.1 MeV AP", benchmark_shield(), 14.1e6, "AP", BuildupModel::none()});
    out.push_back({"benchmark 2 MeV AP", benchmark_shield(), 2e6, "AP", BuildupModel::none()});
    out.push_back({"benchmark thermal ISO linear", benchmark_shield(), 0.0253, "ISO", BuildupModel::linear(0.7)});
    out.push_back({"voids between PA taylor",
                   {layer(5.0), layer(10.0, borated_polyethylene()), layer(3.0), layer(20.0, concrete()), layer(1.0)},
                   1e6,
                   "PA",
                   BuildupModel::taylor(3.0, -0.1, 0.05)});
    out.push_back({"steel repeated ROT polynomial",
                   {layer(2.0, carbon_steel()), layer(15.0, water()), layer(2.0, carbon_steel()),
                    layer(15.0, water()), layer(2.0, carbon_steel())},
                   5e6,
                   "ROT",
                   BuildupModel::polynomial({0.3, 0.02})});
    out.push_back({"single lead LLAT", {layer(8.0, lead())}, 14.1e6, "LLAT", BuildupModel::constant(2.5)});
    // Voids only: no captures, so the photon dose is zero and the positivity check is turned off.
    out.push_back({"only void RLAT", {layer(5.0), layer(7.0)}, 14.1e6, "RLAT", BuildupModel::none(), false});
    // Failures must come out the same as well.
    out.push_back({"zero energy", {layer(5.0, water())}, 0.0, "AP", BuildupModel::none(), false});
    out.push_back({"unknown geometry", {layer(5.0)}, 1e6, "XY", BuildupModel::none(), false});
    out.push_back({"below neutron dose table", {layer(5.0)}, 1e-4, "AP", BuildupModel::none(), false});
    out.push_back({"beyond neutron data", {layer(5.0, water())}, 2e10, "AP", BuildupModel::none(), false});
    return out;
}

// Best of several rounds: other work on the machine only ever adds time.
template <class F>
double ms_per_call(F&& f, int calls, int rounds = 5) {
    double best = 0.0;
    for (int round = 0; round < rounds; ++round) {
        const auto start = std::chrono::steady_clock::now();
        for (int i = 0; i < calls; ++i) f();
        const std::chrono::duration<double, std::milli> elapsed = std::chrono::steady_clock::now() - start;
        const double per_call = elapsed.count() / calls;
        // The first round sets best, so the result is the smallest per-call time over all rounds.
        if (round == 0 || per_call < best) best = per_call;
    }
    return best;
}

int bench() {
    const auto shield = benchmark_shield();
    for (double energy : {14.1e6, 2e6}) {
        auto fast = [&] { return compute_secondary_gamma(shield, energy, "AP", BuildupModel::none()); };
        auto direct = [&] { return direct_secondary_gamma(shield, energy, "AP", BuildupModel::none()); };
        // Both are run once before timing, and the benchmark stops with status 1 if either fails.
        if (!fast() || !direct()) {
            std::fprintf(stderr, "benchmark shield fails at %g eV\n", energy);
            return 1;
        }
        // The direct form is timed over fewer calls, 3 against 10.
        const double t_fast = ms_per_call(fast, 10);
        const double t_direct = ms_per_call(direct, 3);
        std::printf("E_n %.4g eV  memoised %.3f ms/call  direct %.3f ms/call  speed-up %.1fx\n", energy, t_fast,
                    t_direct, t_direct / t_fast);
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    // The benchmark runs only when --bench is the first argument; otherwise every case is
    // compared.
    if (argc > 1 && std::strcmp(argv[1], "--bench") == 0) return bench();
    for (const Case& c : cases()) compare(c);
    return check::result();
}
