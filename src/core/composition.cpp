#include "composition.hpp"

#include <algorithm>
#include <cmath>
#include <string_view>
#include <unordered_map>

#include "formula.hpp"

namespace vornel {
namespace {

// Written as !(x > 0) so that NaN is refused along with zero and negatives.
bool not_positive(double x) { return !(x > 0.0); }

// A normaliser that is zero, NaN or infinite would turn every share into 0 or NaN without a word.
bool usable_normaliser(double x) { return x > 0.0 && std::isfinite(x); }

// One composition key, split into terms, with what the share computation needs of it.
struct KeyPlan {
    KeyTerms split;
    double molar_mass = 0.0;
    double fraction = 0.0;
    std::vector<std::vector<std::size_t>> slots;  // output slot of every expansion entry
};

double molar_mass_of(const KeyTerms& split) {
    double total = 0.0;
    for (const auto& [expansion, count] : split.terms) {
        for (const auto& entry : split.expansions[expansion]) total += entry.second * count;
    }
    return total;
}

// Calls visit(slot, share) for every entry of every key in list order, recomputing each share the same
// way every time so that the normalising pass and the merging pass see bit-identical values.
// By mass a key's fraction is spread over its nuclides in proportion to their mass; by atom it is
// scaled by the key's molar mass first, so it becomes the mass of that many atoms (formula units).
template <class Visit>
void for_each_share(const std::vector<KeyPlan>& plans, bool by_mass, Visit&& visit) {
    for (const KeyPlan& plan : plans) {
        const double m = plan.molar_mass;
        for (const auto& [expansion, count] : plan.split.terms) {
            const KeyContributions& entries = plan.split.expansions[expansion];
            for (std::size_t j = 0; j < entries.size(); ++j) {
                const double v = entries[j].second * count;
                visit(plan.slots[expansion][j], by_mass ? (v / m) * plan.fraction : ((v / m) * m) * plan.fraction);
            }
        }
    }
}

// The stable byte-wise sort shared by merge_and_sort_fractions and resolution.
void sort_by_name(std::vector<NuclideFraction>& fractions) {
    // std::string compares characters as unsigned bytes, which is the order the tables use.
    std::stable_sort(fractions.begin(), fractions.end(),
                     [](const NuclideFraction& x, const NuclideFraction& y) { return x.nuclide < y.nuclide; });
}

// Same arithmetic as appending every (nuclide, share) to one list, dividing each by the list's sum and
// merging with merge_and_sort_fractions, without materialising one entry per atom of a long formula.
Result<std::vector<NuclideFraction>> compute_resolution(const Material& material) {
    for (const auto& entry : material.composition) {
        if (not_positive(entry.second)) return fail(InvalidComposition{});
    }
    const bool by_mass = material.fraction == "mass";
    if (!by_mass && material.fraction != "atom") return fail(InvalidComposition{});

    std::vector<KeyPlan> plans;
    plans.reserve(material.composition.size());
    std::vector<NuclideFraction> merged;
    std::unordered_map<std::string, std::size_t> slot_of;
    for (const auto& [key, fraction] : material.composition) {
        auto split = key_terms(key);
        if (!split) return std::unexpected(std::move(split.error()));
        KeyPlan plan{std::move(*split), 0.0, fraction, {}};
        plan.molar_mass = molar_mass_of(plan.split);
        // A formula whose counts are all 0 weighs nothing and its shares would be 0 / 0.
        if (!usable_normaliser(plan.molar_mass)) return fail(InvalidComposition{});
        for (const KeyContributions& entries : plan.split.expansions) {
            auto& slots = plan.slots.emplace_back();
            for (const auto& entry : entries) {
                const auto [slot, inserted] = slot_of.try_emplace(entry.first, merged.size());
                if (inserted) merged.push_back(NuclideFraction{entry.first, 0.0});
                slots.push_back(slot->second);
            }
        }
        plans.push_back(std::move(plan));
    }

    double total = 0.0;
    for_each_share(plans, by_mass, [&](std::size_t, double share) { total += share; });
    if (!usable_normaliser(total)) return fail(InvalidComposition{});
    // Starting each nuclide at 0 and adding is exact for the first share, as the first insert would be.
    for_each_share(plans, by_mass, [&](std::size_t slot, double share) { merged[slot].fraction += share / total; });
    sort_by_name(merged);
    return merged;
}

std::shared_ptr<const ResolvedMaterial> resolve_shared(const Material& material) {
    auto resolved = std::make_shared<ResolvedMaterial>(ResolvedMaterial{compute_resolution(material), {}});
    if (resolved->fractions) resolved->terms = prepare_material_terms(*resolved->fractions);
    return resolved;
}

// Mixing weights must be non-negative with a positive, finite sum; one of them may be 0.
bool valid_mix_fractions(double frac_a, double frac_b) {
    return frac_a >= 0.0 && frac_b >= 0.0 && usable_normaliser(frac_a + frac_b);
}

// nuclide -> w_a x (fraction in a) + w_b x (fraction in b), in first-seen order.
std::vector<std::pair<std::string, double>> combine(const std::vector<NuclideFraction>& a, double weight_a,
                                                    const std::vector<NuclideFraction>& b, double weight_b) {
    std::vector<std::pair<std::string, double>> combined;
    combined.reserve(a.size() + b.size());
    std::unordered_map<std::string_view, std::size_t> index;
    auto add = [&](const std::vector<NuclideFraction>& fractions, double weight) {
        for (const NuclideFraction& nf : fractions) {
            const auto [slot, inserted] = index.try_emplace(nf.nuclide, combined.size());
            if (inserted) combined.emplace_back(nf.nuclide, 0.0);
            combined[slot->second].second += weight * nf.fraction;
        }
    };
    add(a, weight_a);
    add(b, weight_b);
    return combined;
}

// Mixed materials skip the constructor checks on purpose: a component weighted 0 leaves its nuclides in
// with fraction 0, and resolving the result then reports the invalid composition.
Material mixed_material(std::vector<std::pair<std::string, double>> composition, double density) {
    Material mixed{std::move(composition), density, "mass", nullptr};
    mixed.resolved = resolve_shared(mixed);
    return mixed;
}

}  // namespace

Result<Material> make_material(std::vector<std::pair<std::string, double>> composition, double density,
                               std::string fraction) {
    if (not_positive(density)) return fail(InvalidDensity{density});
    if (composition.empty()) return fail(InvalidComposition{});
    for (const auto& entry : composition) {
        if (not_positive(entry.second)) return fail(InvalidComposition{});
    }
    // Keys are not checked here: a bad key or fraction text is reported when the material is resolved.
    Material material{std::move(composition), density, std::move(fraction), nullptr};
    material.resolved = resolve_shared(material);
    return material;
}

std::shared_ptr<const ResolvedMaterial> resolution(const Material& material) {
    return material.resolved ? material.resolved : resolve_shared(material);
}

Result<std::vector<NuclideFraction>> resolve_nuclide_fractions(const Material& material) {
    if (material.resolved) return material.resolved->fractions;
    return compute_resolution(material);
}

std::vector<NuclideFraction> merge_and_sort_fractions(const std::vector<std::pair<std::string, double>>& fractions) {
    std::vector<NuclideFraction> merged;
    std::unordered_map<std::string_view, std::size_t> index;
    for (const auto& [nuclide, value] : fractions) {
        const auto [slot, inserted] = index.try_emplace(nuclide, merged.size());
        if (inserted) {
            merged.push_back(NuclideFraction{nuclide, value});
        } else {
            merged[slot->second].fraction += value;
        }
    }
    sort_by_name(merged);
    return merged;
}

Result<Material> mass_mix(const Material& a, double frac_a, const Material& b, double frac_b) {
    if (!valid_mix_fractions(frac_a, frac_b)) return fail(InvalidComposition{});
    const auto resolved_a = resolution(a);
    if (!resolved_a->fractions) return std::unexpected(resolved_a->fractions.error());
    const auto resolved_b = resolution(b);
    if (!resolved_b->fractions) return std::unexpected(resolved_b->fractions.error());

    const double w_a = frac_a / (frac_a + frac_b);
    const double w_b = frac_b / (frac_a + frac_b);
    auto composition = combine(*resolved_a->fractions, w_a, *resolved_b->fractions, w_b);
    // Volume-additive: each component keeps its bulk density.
    const double density = 1.0 / (w_a / a.density + w_b / b.density);
    return mixed_material(std::move(composition), density);
}

Result<Material> volume_mix(const Material& a, double frac_a, const Material& b, double frac_b) {
    if (!valid_mix_fractions(frac_a, frac_b)) return fail(InvalidComposition{});
    const auto resolved_a = resolution(a);
    if (!resolved_a->fractions) return std::unexpected(resolved_a->fractions.error());
    const auto resolved_b = resolution(b);
    if (!resolved_b->fractions) return std::unexpected(resolved_b->fractions.error());

    const double v_a = frac_a / (frac_a + frac_b);
    const double v_b = frac_b / (frac_a + frac_b);
    const double m_a = v_a * a.density;  // g per cm³ of mixture contributed by a
    const double m_b = v_b * b.density;
    const double w_a = m_a / (m_a + m_b);
    const double w_b = m_b / (m_a + m_b);
    auto composition = combine(*resolved_a->fractions, w_a, *resolved_b->fractions, w_b);
    return mixed_material(std::move(composition), m_a + m_b);
}

}  // namespace vornel
