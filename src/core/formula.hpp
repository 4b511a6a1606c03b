// Composition keys: a nuclide name ("Fe56"), an element symbol ("Fe") or a chemical formula ("H2O"),
// turned into the nuclides they stand for, each with its mass per unit of the key.
#pragma once
#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "error.hpp"

namespace vornel {

struct FormulaTerm {
    std::string symbol;
    double count = 1.0;
};

// (nuclide name, g/mol) in expansion order; the sum is the molar mass of one unit of the key.
// A formula naming an element twice keeps both expansions as separate entries.
using KeyContributions = std::vector<std::pair<std::string, double>>;

// A key as its distinct element (or nuclide) expansions plus the written sequence of (expansion index,
// count). Flattening the terms in order gives resolve_composition_key's list, entry by entry
// (contribution x count); a formula of a million atoms is then a million small terms, not millions of
// named entries.
struct KeyTerms {
    std::vector<KeyContributions> expansions;
    std::vector<std::pair<std::size_t, double>> terms;
};

// The classification and the errors of resolve_composition_key, in the same order.
Result<KeyTerms> key_terms(std::string_view key);

// Nuclide first, then element, then formula: "H2" is deuterium, "O2" natural oxygen, "Co60" sixty cobalt atoms.
Result<KeyContributions> resolve_composition_key(std::string_view key);

// Terms in the order written. Counts of 0 are accepted; positions in messages count characters, not bytes.
Result<std::vector<FormulaTerm>> parse_formula(std::string_view formula);

// Natural isotopes of an element, each weighted by abundance x atomic mass.
Result<KeyContributions> expand_element(std::string_view symbol);

}  // namespace vornel
