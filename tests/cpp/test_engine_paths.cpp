// The engine's fast paths (isotope runs sharing one photon lookup, shields prepared once for a whole
// spectrum) against a literal evaluation of the formulas through the public lookups only: every
// result must agree bit for bit, and every failure must carry the same message.
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "attenuation.hpp"
#include "check.hpp"
#include "composition.hpp"
#include "flux_dose.hpp"
#include "nuclides.hpp"
#include "shields.hpp"
#include "tables.hpp"

using namespace vornel;
using vornel::test_shields::material;

namespace {

// ---- literal reference ------------------------------------------------------------------------

Result<double> literal_sigma(const Layer& layer, double e, Particle particle) {
    // A void layer (no material) adds nothing to the optical thickness, whatever the energy or
    // particle.
    if (!layer.material) return 0.0;
    auto nuclides = resolve_nuclide_fractions(*layer.material);
    if (!nuclides) return fail(nuclides.error());
    double sum = 0.0;
    for (const NuclideFraction& n : *nuclides) {
        // Neutron cross sections are looked up per nuclide, photon cross sections per element of
        // that nuclide. The first lookup that fails ends the sum with its error.
        auto sigma = particle == Particle::Neutron ? neutron_cross_section(n.nuclide, e)
                                                   : photon_cross_section(element_of(n.nuclide), e);
        if (!sigma) return fail(sigma.error());
        auto mass = atomic_mass(n.nuclide);
        if (!mass) return fail(mass.error());
        // Converts barns to cm² (1e-24), multiplies by the mass fraction and Avogadro's number,
        // and divides by the atomic mass. For example, 1 b, fraction 1 and mass 1 give
        // 0.602214076; the density applied below then scales this to the layer's value. The
        // operations stay in this order because the engine's result must match bit for bit.
        sum += *sigma * 1e-24 * n.fraction * 6.02214076e23 / *mass;
    }
    return layer.material->density * sum;
}

// tau is the summed optical thickness and r the summed layer thickness. An empty shield leaves
// both at zero.
struct LiteralPath {
    double tau = 0.0;
    double r = 0.0;
};

// Layers are processed in order, and the first layer whose cross section fails stops the path with
// that error, even if later layers would also fail.
Result<LiteralPath> literal_path(const std::vector<Layer>& layers, double e, Particle particle) {
    LiteralPath p;
    for (const Layer& layer : layers) {
        auto sigma = literal_sigma(layer, e, particle);
        if (!sigma) return fail(sigma.error());
        p.r += layer.thickness;
        p.tau += *sigma * layer.thickness;
    }
    return p;
}

// Weights are summed and checked before any line energy is examined. So "weights cancel" (1 and
// -1) fails with InvalidEnergy{0} although both energies are valid, while "negative weight" (2 and
// -1) sums to 1 and passes with weights 2 and -1.
Result<double> literal_transmission(const std::vector<Layer>& layers, const EnergySpec& spec, Particle particle) {
    if (spec.mono) {
        if (spec.energy <= 0) return fail(InvalidEnergy{spec.energy});
        auto p = literal_path(layers, spec.energy, particle);
        if (!p) return fail(p.error());
        return std::exp(-p->tau);
    }
    if (spec.lines.empty()) return fail(InvalidEnergy{0.0});
    double w_sum = -0.0;
    for (const Line& l : spec.lines) w_sum += l.weight;
    if (w_sum <= 0) return fail(InvalidEnergy{0.0});
    double result = 0.0;
    for (const Line& l : spec.lines) {
        // Energies are checked only as each line is reached, so in "bad second line" the first
        // line is fully computed before the zero energy fails.
        if (l.energy <= 0) return fail(InvalidEnergy{l.energy});
        auto p = literal_path(layers, l.energy, particle);
        if (!p) return fail(p.error());
        // Each line's transmission is weighted by its normalised weight; Co-60's two equal weights
        // give 0.5 each.
        result += std::exp(-p->tau) * (l.weight / w_sum);
    }
    return result;
}

// Computes one energy's record: optical thickness, exp(-tau), the geometric factor 1 / (4π r²)
// with 12.566370614359172 as 4π, buildup at tau, and flux as their product. When a geometry is
// given, the dose coefficient is multiplied by the flux and scaled by 1e-12. An unknown geometry,
// or an energy outside the dose table, fails the whole record.
Result<FluxRecord> literal_line(const std::vector<Layer>& layers, double e, Particle particle,
                                const BuildupModel& model, const std::optional<std::string>& geometry) {
    if (e <= 0) return fail(InvalidEnergy{e});
    auto p = literal_path(layers, e, particle);
    if (!p) return fail(p.error());
    FluxRecord r;
    r.optical_thickness = p->tau;
    r.transmission_fraction = std::exp(-p->tau);
    const double g = 1.0 / ((12.566370614359172 * p->r) * p->r);
    r.buildup_factor = buildup_value(model, p->tau);
    r.flux = (r.transmission_fraction * g) * r.buildup_factor;
    r.total_distance_cm = p->r;
    if (geometry) {
        auto h = dose_coefficient(particle, *geometry, e);
        if (!h) return fail(h.error());
        r.dose = (*h * r.flux) * 1e-12;
    }
    return r;
}

// Averages per-line records with normalised weights, field by field. The distance is taken from
// the last line, since it depends only on the layers. A mono spec goes straight to literal_line
// and skips the weight checks. source_strength is left at its default.
Result<FluxRecord> literal_record(const std::vector<Layer>& layers, const EnergySpec& spec, Particle particle,
                                  const BuildupModel& model, const std::optional<std::string>& geometry) {
    if (spec.mono) return literal_line(layers, spec.energy, particle, model, geometry);
    if (spec.lines.empty()) return fail(InvalidEnergy{0.0});
    double w_sum = -0.0;
    for (const Line& l : spec.lines) w_sum += l.weight;
    if (w_sum <= 0) return fail(InvalidEnergy{0.0});
    FluxRecord mean;
    double dose = 0.0;
    for (const Line& l : spec.lines) {
        auto one = literal_line(layers, l.energy, particle, model, geometry);
        // The first failing line's error is returned unchanged, which is what makes the failure
        // messages comparable.
        if (!one) return one;
        const double w = l.weight / w_sum;
        if (geometry) dose += w * *one->dose;
        mean.flux += w * one->flux;
        mean.optical_thickness += w * one->optical_thickness;
        mean.transmission_fraction += w * one->transmission_fraction;
        mean.buildup_factor += w * one->buildup_factor;
        mean.total_distance_cm = one->total_distance_cm;
    }
    if (geometry) mean.dose = dose;
    return mean;
}

// ---- comparison -------------------------------------------------------------------------------

std::uint64_t bits(double v) { return std::bit_cast<std::uint64_t>(v); }

// compared counts every comparison; failed_alike counts the ones where both sides failed. The gap
// between them is checked at the end.
int compared = 0;
int failed_alike = 0;

// If either side failed, the two outcomes are compared as strings, with "a value" standing for
// success. A value on one side against an error on the other is therefore reported as a mismatch.
// Only when both sides succeed is the supplied equality applied.
template <class T, class Same>
void compare(const Result<T>& got, const Result<T>& want, const std::string& what, Same same) {
    ++compared;
    if (!got || !want) {
        check::equal(got ? std::string("a value") : message(got.error()),
                     want ? std::string("a value") : message(want.error()), what.c_str());
        if (!got && !want) ++failed_alike;
        return;
    }
    check::truth(same(*got, *want), what.c_str());
}

// Every field must match bit for bit, and the dose must be absent on both sides or present with
// identical bits.
bool same_record(const FluxRecord& a, const FluxRecord& b) {
    const bool dose_same = a.dose.has_value() == b.dose.has_value() && (!a.dose || bits(*a.dose) == bits(*b.dose));
    return dose_same && bits(a.flux) == bits(b.flux) && bits(a.optical_thickness) == bits(b.optical_thickness) &&
           bits(a.transmission_fraction) == bits(b.transmission_fraction) &&
           bits(a.buildup_factor) == bits(b.buildup_factor) &&
           bits(a.total_distance_cm) == bits(b.total_distance_cm) && bits(a.source_strength) == bits(b.source_strength);
}

EnergySpec mono(double e) { return EnergySpec{true, e, {}}; }
EnergySpec lines(std::vector<Line> l) { return EnergySpec{false, 0.0, std::move(l)}; }

}  // namespace

// Runs every shield, particle and energy. Each combination gives a transmission comparison,
// per-layer cross sections for single energies, and one record for each of the 3 buildup models
// and 5 geometry choices.
int main() {
    const Material& concrete = test_shields::concrete();
    // This steel has manganese, unlike the shared carbon steel, so a third element enters the
    // photon lookups.
    const Material steel = material({{"Fe", 0.985}, {"C", 0.005}, {"Mn", 0.01}}, 7.82);
    const Material& lead = test_shields::lead();
    const Material& water = test_shields::water();
    // The same water described by atom counts, to run the atom-fraction resolution through the
    // engine.
    const Material water_by_atom = material({{"H", 2.0}, {"O", 1.0}}, 1.0, "atom");
    const Material borated = material({{"B10", 0.05}, {"CH2", 0.95}}, 0.95);
    // Built without the constructor: its resolution fails only when a calculation reaches it.
    const Material unresolvable{{{"Xq", 1.0}}, 1.0, "mass", nullptr};

    // The shields include an empty list, layers with no material, and an unresolvable layer
    // between valid ones, so its error must surface from the middle of a path.
    const std::vector<std::pair<std::string, std::vector<Layer>>> shields = {
        {"concrete|steel|lead", {{30.0, concrete}, {5.0, steel}, {2.0, lead}}},
        {"void|water|water by atom", {{3.0, std::nullopt}, {10.0, water}, {1.0, water_by_atom}}},
        {"borated poly|lead", {{7.5, borated}, {0.3, lead}}},
        {"empty", {}},
        {"void only", {{2.0, std::nullopt}, {0.5, std::nullopt}}},
        {"concrete|unresolvable|lead", {{10.0, concrete}, {1.0, unresolvable}, {1.0, lead}}},
    };
    // The energies include invalid and out-of-table values, plus line sets whose weights are
    // negative, cancel, or are missing, so the failure paths are compared as well as the values.
    const std::vector<std::pair<std::string, EnergySpec>> energies = {
        {"0.662 MeV", mono(0.662e6)},
        {"1.25 MeV", mono(1.25e6)},
        {"thermal", mono(0.0253)},
        {"14.1 MeV", mono(14.1e6)},
        {"zero", mono(0.0)},
        {"negative", mono(-1.0)},
        {"5 keV (below photon dose table)", mono(5e3)},
        {"above neutron and photon tables", mono(2e11)},
        {"co-60", lines({{1.1732e6, 1.0}, {1.3325e6, 1.0}})},
        {"weights 1,3", lines({{1e6, 1.0}, {2e6, 3.0}})},
        {"negative weight", lines({{1e6, 2.0}, {2e6, -1.0}})},
        {"weights cancel", lines({{1e6, 1.0}, {2e6, -1.0}})},
        {"no lines", lines({})},
        {"bad second line", lines({{1e6, 1.0}, {0.0, 1.0}})},
        {"second line out of range", lines({{1e6, 1.0}, {2e11, 1.0}})},
        {"first line below dose table", lines({{5e3, 1.0}, {1e6, 1.0}})},
        {"many lines", lines({{0.0253, 0.1}, {1e3, 0.2}, {2e5, 0.3}, {6.62e5, 0.4}, {1e6, 0.5}, {2.5e6, 0.6},
                              {6e6, 0.7}, {1e7, 0.8}, {1.41e7, 0.9}})},
    };
    const std::vector<std::pair<std::string, BuildupModel>> models = {
        {"none", BuildupModel::none()},
        {"linear", BuildupModel::linear(0.5)},
        {"taylor", BuildupModel::taylor(12.0, 0.11, -0.02)},
    };
    // A null entry calls flux; every other name calls dose with that geometry string.
    const std::vector<std::optional<std::string>> geometries = {std::nullopt, "AP", "ISO", "rlat", "XY"};

    for (const auto& [shield_name, layers] : shields) {
        for (const Particle particle : {Particle::Photon, Particle::Neutron}) {
            for (const auto& [energy_name, spec] : energies) {
                const std::string where =
                    shield_name + " / " + std::string(particle_name(particle)) + " / " + energy_name;
                if (spec.mono) {
                    for (const Layer& layer : layers)
                        compare(macroscopic_cross_section(layer, spec.energy, particle),
                                literal_sigma(layer, spec.energy, particle), "sigma " + where,
                                [](double a, double b) { return bits(a) == bits(b); });
                }
                compare(transmission(layers, particle, spec), literal_transmission(layers, spec, particle),
                        "transmission " + where, [](double a, double b) { return bits(a) == bits(b); });
                for (const auto& [model_name, model] : models) {
                    for (const auto& geometry : geometries) {
                        const auto got = geometry ? dose(layers, spec, particle, model, *geometry)
                                                  : flux(layers, spec, particle, model);
                        compare(got, literal_record(layers, spec, particle, model, geometry),
                                (geometry ? "dose " + *geometry : std::string("flux")) + " " + model_name + " " + where,
                                same_record);
                    }
                }
            }
        }
    }
    // Reports how many comparisons ran and how many were failures on both sides.
    std::printf("%d comparisons, %d of them failures on both sides\n", compared, failed_alike);
    // The data must let most photon cases through, or the comparison proves little.
    check::truth(compared - failed_alike > 500, "enough cases computed a value");
    return check::result();
}
