/*
 * Parses chemical formula text into symbol/count terms. It then turns a composition key into
 * per-nuclide mass contributions, using natural abundances and atomic masses from the nuclide
 * data. key_terms tries the key as a nuclide, then as an element, and only then as a formula,
 * keeping one expansion per distinct element with terms pointing at it by index.
 * resolve_composition_key flattens those terms into one list. Every failure is returned as a
 * CoreError, never thrown.
 */
#include "formula.hpp"

#include <algorithm>
#include <charconv>
#include <cstddef>
#include <limits>
#include <system_error>
#include <unordered_map>

#include "nuclides.hpp"

namespace vornel {
namespace {

bool is_upper(char c) { return c >= 'A' && c <= 'Z'; }
bool is_lower(char c) { return c >= 'a' && c <= 'z'; }
// The dot counts so fractional counts such as "H2.5" parse. Neither sign nor exponent letter does,
// so in "H1e3" the 'e' is rejected.
bool is_number_char(char c) { return (c >= '0' && c <= '9') || c == '.'; }

// Byte length of the UTF-8 sequence that starts with `lead`; a stray byte counts as one character.
std::size_t utf8_sequence_length(unsigned char lead) {
    if (lead < 0x80) return 1;
    if ((lead & 0xE0) == 0xC0) return 2;
    if ((lead & 0xF0) == 0xE0) return 3;
    if ((lead & 0xF8) == 0xF0) return 4;
    // Continuation bytes (0x80-0xBF) and invalid lead bytes fall through to length 1.
    return 1;
}

std::unexpected<CoreError> unexpected_character(std::string_view formula, std::size_t byte_pos,
                                                std::size_t char_pos) {
    // The clamp keeps a sequence cut short at the end of the formula from reading past it.
    const std::size_t len = std::min(utf8_sequence_length(static_cast<unsigned char>(formula[byte_pos])),
                                     formula.size() - byte_pos);
    return fail(FormulaParse{"unexpected character '" + std::string(formula.substr(byte_pos, len)) +
                             "' at position " + std::to_string(char_pos) + " in '" + std::string(formula) + "'"});
}

std::unexpected<CoreError> invalid_number(std::string_view run, std::string_view formula) {
    return fail(FormulaParse{"invalid number '" + std::string(run) + "' in '" + std::string(formula) + "'"});
}

// Plain decimal: digits with at most one dot and at least one digit ("2", "1.5", "1.", ".5").
// Too many digits saturate to infinity or flush to zero, as a float parser would round them.
Result<double> parse_count(std::string_view run, std::string_view formula) {
    std::size_t dots = 0;
    for (char c : run) dots += (c == '.');
    // Rejects "1.2.3", and a run made only of dots such as ".".
    if (dots > 1 || run.size() == dots) return invalid_number(run, formula);
    double value = 0.0;
    const auto [end, ec] = std::from_chars(run.data(), run.data() + run.size(), value, std::chars_format::fixed);
    if (ec == std::errc::result_out_of_range) {
        // When the value overflows or underflows, a nonzero digit before the dot decides the
        // result. For example, "1" followed by 400 zeros gives infinity, while "0." followed by
        // 400 zeros and a "1" gives 0. With no dot, find returns npos and the whole run is
        // checked.
        const bool integer_part_nonzero = run.substr(0, run.find('.')).find_first_not_of('0') != std::string_view::npos;
        return integer_part_nonzero ? std::numeric_limits<double>::infinity() : 0.0;
    }
    // Any other parse failure, or a parse that stops before the end of the run, is reported as an
    // invalid number.
    if (ec != std::errc{} || end != run.data() + run.size()) return invalid_number(run, formula);
    return value;
}

}  // namespace

Result<std::vector<FormulaTerm>> parse_formula(std::string_view formula) {
    std::vector<FormulaTerm> terms;
    std::size_t i = 0;
    // Every character accepted before an error is ASCII, so the character position advances with i
    // until the scan stops; it is kept separately so the message never depends on that.
    std::size_t char_pos = 0;
    while (i < formula.size()) {
        // Every term must begin with an uppercase letter. So "h2o", a leading digit, or a space
        // fails here, with the position counted in characters.
        if (!is_upper(formula[i])) return unexpected_character(formula, i, char_pos);
        std::size_t end = i + 1;
        while (end < formula.size() && is_lower(formula[end])) ++end;
        std::string_view symbol = formula.substr(i, end - i);
        if (!is_known_element(symbol)) return fail(UnknownElement{std::string(symbol)});
        char_pos += end - i;
        i = end;

        // The count defaults to 1, so "H2O" gives H 2 and O 1. Repeated symbols stay separate
        // terms: "HOH" gives H 1, O 1, H 1.
        double count = 1.0;
        while (end < formula.size() && is_number_char(formula[end])) ++end;
        if (end > i) {
            auto parsed = parse_count(formula.substr(i, end - i), formula);
            if (!parsed) return std::unexpected(std::move(parsed.error()));
            count = *parsed;
            char_pos += end - i;
            i = end;
        }
        terms.push_back(FormulaTerm{std::string(symbol), count});
    }
    // Only reached with no terms when the input is empty, since any non-empty input either adds a
    // term or fails.
    if (terms.empty()) return fail(FormulaParse{"empty formula: '" + std::string(formula) + "'"});
    return terms;
}

// Each nuclide contributes its atomic mass times its abundance fraction. The nuclide names are
// moved out of the abundance list.
Result<KeyContributions> expand_element(std::string_view symbol) {
    auto abundances = natural_abundances(symbol);
    if (!abundances) return std::unexpected(std::move(abundances.error()));
    KeyContributions out;
    out.reserve(abundances->size());
    for (auto& [nuclide, fraction] : *abundances) {
        auto mass = atomic_mass(nuclide);
        if (!mass) return std::unexpected(std::move(mass.error()));
        out.emplace_back(std::move(nuclide), *mass * fraction);
    }
    return out;
}

// A nuclide name or a bare element yields a single expansion, index 0, with count 1, and never
// reaches the formula parser.
Result<KeyTerms> key_terms(std::string_view key) {
    KeyTerms out;
    if (is_known_nuclide(key)) {
        auto mass = atomic_mass(key);
        if (!mass) return std::unexpected(std::move(mass.error()));
        out.expansions.push_back(KeyContributions{{std::string(key), *mass}});
        out.terms.emplace_back(0, 1.0);
        return out;
    }
    if (is_known_element(key)) {
        auto expanded = expand_element(key);
        if (!expanded) return std::unexpected(std::move(expanded.error()));
        out.expansions.push_back(std::move(*expanded));
        out.terms.emplace_back(0, 1.0);
        return out;
    }

    auto terms = parse_formula(key);
    if (!terms) return std::unexpected(std::move(terms.error()));
    // Each distinct element is expanded once. For "CH3CH3" the expansions are [C, H] and the terms
    // are (0,1), (1,3), (0,1), (1,3). The string_view keys point into *terms, which outlives the
    // map.
    std::unordered_map<std::string_view, std::size_t> expansion_of;
    out.terms.reserve(terms->size());
    for (const FormulaTerm& term : *terms) {
        auto [slot, inserted] = expansion_of.try_emplace(term.symbol, out.expansions.size());
        if (inserted) {
            auto expanded = expand_element(term.symbol);
            if (!expanded) return std::unexpected(std::move(expanded.error()));
            out.expansions.push_back(std::move(*expanded));
        }
        out.terms.emplace_back(slot->second, term.count);
    }
    return out;
}

Result<KeyContributions> resolve_composition_key(std::string_view key) {
    auto split = key_terms(key);
    if (!split) return std::unexpected(std::move(split.error()));
    KeyContributions out;
    // Each nuclide mass is multiplied by its term's count. Contributions are not merged, so the C
    // nuclides of "CH3CH3" appear twice, in term order.
    for (const auto& [expansion, count] : split->terms) {
        for (const auto& [nuclide, mass] : split->expansions[expansion]) out.emplace_back(nuclide, mass * count);
    }
    return out;
}

}  // namespace vornel
