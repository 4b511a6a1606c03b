// Element symbols, nuclide masses and natural isotopic compositions (compiled-in tables).
#pragma once
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "error.hpp"

namespace vornel {

// Index = atomic number; entry 0 is the empty string, 1..118 are "H" .. "Og".
std::span<const std::string_view> element_symbols();

// g/mol; UnknownNuclide naming `nuclide` as given when it has no mass.
Result<double> atomic_mass(std::string_view nuclide);

// (nuclide, atom fraction) in increasing mass number; UnknownElement for a symbol without a
// natural composition (including "Tc", "Pm" and the elements above "Bi" except "Th" and "U").
Result<std::vector<std::pair<std::string, double>>> natural_abundances(std::string_view element);

bool is_known_nuclide(std::string_view name);
bool is_known_element(std::string_view name);

// Leading element letters of a nuclide name ("Fe56" -> "Fe"); the whole name when it is not
// letters followed by an unsigned 32-bit mass number ("Fe" -> "Fe", "Cd115_m1" -> "Cd115_m1").
// The result views `name`, so it lives as long as the caller's text.
std::string_view element_of(std::string_view name);

}  // namespace vornel
