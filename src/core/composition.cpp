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

double sum_of(const KeyContributions& entries) {
    double total = 0.0;
    for (const auto& entry : entries) total += entry.second;
    return total;
}

// Appends the shares of one composition key. By mass a key's fraction is spread over its nuclides in
// proportion to their mass; by atom it is scaled by the key's molar mass first, so it becomes the mass
// of that many atoms (formula units) of the key.
Result<void> append_key_shares(const std::string& key, double fraction, bool by_mass, KeyContributions& shares) {
    auto entries = resolve_composition_key(key);
    if (!entries) return std::unexpected(std::move(entries.error()));
    const double molar_mass = sum_of(*entries);
    // A formula whose counts are all 0 weighs nothing and its shares would be 0 / 0.
    if (!usable_normaliser(molar_mass)) return fail(InvalidComposition{});
    for (auto& [nuclide, mass] : *entries) {
        const double share = by_mass ? (mass / molar_mass) * fraction : ((mass / molar_mass) * molar_mass) * fraction;
        shares.emplace_back(std::move(nuclide), share);
    }
    return {};
}

Result<std::vector<NuclideFraction>> compute_resolution(const Material& material) {
    for (const auto& entry : material.composition) {
        if (not_positive(entry.second)) return fail(InvalidComposition{});
    }
    const bool by_mass = material.fraction == "mass";
    if (!by_mass && material.fraction != "atom") return fail(InvalidComposition{});

    KeyContributions shares;
    for (const auto& [key, fraction] : material.composition) {
        auto appended = append_key_shares(key, fraction, by_mass, shares);
        if (!appended) return std::unexpected(std::move(appended.error()));
    }
    const double total = sum_of(shares);
    if (!usable_normaliser(total)) return fail(InvalidComposition{});
    for (auto& share : shares) share.second /= total;
    return merge_and_sort_fractions(shares);
}

std::shared_ptr<const ResolvedMaterial> resolve_shared(const Material& material) {
    return std::make_shared<const ResolvedMaterial>(ResolvedMaterial{compute_resolution(material)});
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
    // std::string compares characters as unsigned bytes, which is the order the tables use.
    std::stable_sort(merged.begin(), merged.end(),
                     [](const NuclideFraction& x, const NuclideFraction& y) { return x.nuclide < y.nuclide; });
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
