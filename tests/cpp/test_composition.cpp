// Material resolution against a literal evaluation of its definition: every key's entries appended to
// one list, each divided by the list's sum, merged and sorted. The resolution streams over the terms of
// long formulas instead of building that list; both must agree bit for bit and fail the same way.
// Also the parser's terms and the key classification seen directly.
#include <bit>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "check.hpp"
#include "composition.hpp"
#include "formula.hpp"

using namespace vornel;

namespace {

using Composition = std::vector<std::pair<std::string, double>>;

// Evaluates the material's definition directly: it validates every fraction and the fraction kind,
// appends each key's entries weighted by that key's fraction to one list, divides the whole list
// by its sum, and only then merges. By mass an entry becomes (v / M) * f, where M is the sum of
// the key's entry values; by atom it becomes ((v / M) * M) * f. The division and re-multiplication
// are kept because results are compared bit for bit.
Result<std::vector<NuclideFraction>> literal_resolution(const Material& m) {
    for (const auto& entry : m.composition) {
        // Written as a negated comparison so that zero, negative and NaN fractions all fail before
        // any key is resolved.
        if (!(entry.second > 0.0)) return fail(InvalidComposition{});
    }
    const bool by_mass = m.fraction == "mass";
    // Only the strings "mass" and "atom" are accepted; any other fraction kind fails here.
    if (!by_mass && m.fraction != "atom") return fail(InvalidComposition{});
    std::vector<std::pair<std::string, double>> list;
    for (const auto& [key, f] : m.composition) {
        auto entries = resolve_composition_key(key);
        if (!entries) return fail(entries.error());
        double molar_mass = 0.0;
        for (const auto& e : *entries) molar_mass += e.second;
        // A key whose entries sum to zero or less, such as "H0O0", fails instead of dividing by
        // zero.
        if (!(molar_mass > 0.0)) return fail(InvalidComposition{});
        for (const auto& [nuclide, v] : *entries) {
            list.emplace_back(nuclide, by_mass ? (v / molar_mass) * f : ((v / molar_mass) * molar_mass) * f);
        }
    }
    double total = 0.0;
    for (const auto& e : list) total += e.second;
    // Duplicates are still separate at this point (CH3COOH yields 14 entries), so each one is
    // normalised before merge_and_sort_fractions adds them together.
    for (auto& e : list) e.second /= total;
    return merge_and_sort_fractions(list);
}

// Each fraction is rendered as the integer of its bit pattern, so two strings are equal only if
// the doubles are bit-identical. A failure becomes its message, so both sides must also fail with
// the same text.
std::string describe(const Result<std::vector<NuclideFraction>>& r) {
    if (!r) return "error: " + message(r.error());
    std::string out;
    for (const NuclideFraction& nf : *r) {
        out += nf.nuclide + "=" + std::to_string(std::bit_cast<std::uint64_t>(nf.fraction)) + " ";
    }
    return out;
}

// Builds formulas hundreds of units long, for example 700 copies of "FeO2CH3.3", so that the
// streamed resolution of long formulas is exercised.
std::string repeat(const std::string& unit, int n) {
    std::string out;
    for (int i = 0; i < n; ++i) out += unit;
    return out;
}

// Compares the material as made and a copy whose resolved pointer is null; both must describe
// exactly like the literal evaluation.
void check_against_literal(const Composition& composition, const std::string& fraction, const char* what) {
    auto material = make_material(composition, 2.5, fraction);
    check::truth(material.has_value(), what);
    if (!material) return;
    const std::string want = describe(literal_resolution(*material));
    check::equal(describe(resolve_nuclide_fractions(*material)), want, what);
    Material uncached = *material;
    uncached.resolved = nullptr;
    check::equal(describe(resolve_nuclide_fractions(uncached)), want, what);
}

// The cases cover fractional and zero counts ("H.5O", "H2O0"), isotopes next to their element, an
// unknown symbol, an unknown element after a valid key, and very long formulas. Each case is run
// by mass and by atom.
void resolution_matches_definition() {
    const std::vector<Composition> compositions = {
        {{"H2O", 1.0}},
        {{"CH3COOH", 0.3}, {"Fe", 0.5}, {"Fe56", 0.2}},
        {{"Fe2O3", 1.7}, {"B4C", 0.1}, {"U", 0.01}, {"H.5O", 3.0}},
        {{"H0.001O2.5Fe3", 0.4}, {"Pb", 0.6}, {"Co60", 0.25}, {"H2O0", 0.5}},
        {{"Si", 0.304627}, {"O", 0.574931}, {"H", 0.0221}, {"Ca", 0.042951}, {"C", 0.002484}, {"Na", 0.015208},
         {"Mg", 0.001266}, {"Al", 0.019953}, {"K", 0.010045}, {"Fe", 0.006435}},
        {{"Li6", 0.95}, {"Li7", 0.05}, {"F", 1.0}},
        {{repeat("FeO2CH3.3", 700), 1.0}, {"W", 2.0}, {repeat("SnPbH", 300), 0.1}},
        {{"Xx", 1.0}},
        {{"H0O0", 1.0}},
        {{"Fe", 1.0}, {"TcO2", 1.0}},
    };
    for (const auto& c : compositions) {
        check_against_literal(c, "mass", "by mass");
        check_against_literal(c, "atom", "by atom");
    }
}

// Both mix functions must return a material whose resolved pointer is set, and that resolution
// must match a literal evaluation of the mix's own composition. A zero weight still yields a mix,
// which then fails at resolution with the fraction error.
void mixes_carry_their_resolution() {
    auto water = make_material({{"H2O", 1.0}}, 1.0, "mass");
    auto steel = make_material({{"Fe", 0.98}, {"C", 0.02}}, 7.8, "atom");
    for (auto mixed : {mass_mix(*water, 0.3, *steel, 0.7), volume_mix(*steel, 0.2, *water, 0.5)}) {
        check::truth(mixed.has_value() && mixed->resolved != nullptr, "mix resolved");
        check::equal(describe(resolve_nuclide_fractions(*mixed)), describe(literal_resolution(*mixed)), "mix");
    }
    auto zero = mass_mix(*water, 0.0, *steel, 1.0);
    check::equal(describe(resolve_nuclide_fractions(*zero)), "error: invalid composition: fractions must be > 0",
                 "zero-weight mix");
}

// parse_formula keeps one term per symbol occurrence, in order and unmerged. A missing count reads
// as 1 and ".5" reads as 0.5, so "CH3COOH.5" gives six terms. A trailing dot is accepted, so
// "Hg12." gives 12.
void parser_terms() {
    auto terms = parse_formula("CH3COOH.5");
    check::truth(terms.has_value() && terms->size() == 6, "term count");
    if (terms && terms->size() == 6) {
        const std::vector<std::pair<std::string, double>> want = {{"C", 1.0}, {"H", 3.0}, {"C", 1.0},
                                                                  {"O", 1.0}, {"O", 1.0}, {"H", 0.5}};
        for (std::size_t i = 0; i < 6; ++i) {
            check::truth((*terms)[i].symbol == want[i].first && (*terms)[i].count == want[i].second, "term");
        }
    }
    auto hg = parse_formula("Hg12.");
    check::truth(hg && hg->size() == 1 && (*hg)[0].symbol == "Hg" && (*hg)[0].count == 12.0, "Hg12.");
}

// "H2" resolves to the single nuclide H2 with value 2.014102, not to two hydrogen atoms. In Fe2O3
// the first four entries are iron's entries doubled and O16 follows at index 4, seven entries in
// all.
void key_classification() {
    auto d = resolve_composition_key("H2");
    check::truth(d && d->size() == 1 && (*d)[0].first == "H2" && (*d)[0].second == 2.014102, "H2 is deuterium");
    auto rust = resolve_composition_key("Fe2O3");
    check::truth(rust && rust->size() == 7, "Fe2O3 entries");
    auto iron = expand_element("Fe");
    if (rust && iron && rust->size() == 7) {
        for (std::size_t i = 0; i < 4; ++i) {
            check::truth((*rust)[i].first == (*iron)[i].first && (*rust)[i].second == (*iron)[i].second * 2.0,
                         "iron entries x2");
        }
        check::equal((*rust)[4].first, "O16", "oxygen follows");
    }
    auto acid = resolve_composition_key("CH3COOH");
    check::truth(acid && acid->size() == 14, "duplicates stay separate");
    auto tc = resolve_composition_key("TcO2");
    check::equal(tc ? "" : message(tc.error()), "unknown element: Tc", "TcO2");
}

// Duplicates are summed (Mo92: 0.5 + 2.0 = 2.5), and names sort by bytes: "Mo100" comes before
// "Mo92" because '1' < '9', and the lowercase "n1" comes last.
void merge_order_is_bytewise() {
    auto merged = merge_and_sort_fractions({{"n1", 1.0}, {"Mo92", 0.5}, {"Zr96", 0.25}, {"Mo100", 0.125}, {"Mo92", 2.0}});
    std::string names;
    for (const auto& nf : merged) names += nf.nuclide + ":" + std::to_string(nf.fraction) + " ";
    check::equal(names, "Mo100:0.125000 Mo92:2.500000 Zr96:0.250000 n1:1.000000 ", "byte order, merged");
}

}  // namespace

// The process exits with 1 if any check failed, otherwise 0.
int main() {
    resolution_matches_definition();
    mixes_carry_their_resolution();
    parser_terms();
    key_classification();
    merge_order_is_bytewise();
    return check::result();
}
