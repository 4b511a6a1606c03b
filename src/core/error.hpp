// Core failure kinds. Core functions return std::expected<T, CoreError>; the Python
// surface turns an error into ValueError(message(error)).
#pragma once
#include <expected>
#include <string>
#include <variant>

namespace vornel {

struct InvalidThickness { double thickness; };
struct InvalidSourceStrength { double strength; };
struct InvalidEnergy { double energy; };
struct InvalidDensity { double density; };
struct UnknownNuclide { std::string name; };
struct UnknownElement { std::string symbol; };
struct EnergyOutOfRange { std::string nuclide; double energy, min, max; };
struct InvalidComposition {};
struct UnknownGeometry { std::string name; };
struct FormulaParse { std::string detail; };
struct DataLoading { std::string detail; };

using CoreError = std::variant<InvalidThickness, InvalidSourceStrength, InvalidEnergy, InvalidDensity,
                               UnknownNuclide, UnknownElement, EnergyOutOfRange, InvalidComposition,
                               UnknownGeometry, FormulaParse, DataLoading>;

template <class T>
using Result = std::expected<T, CoreError>;

// Shorthand for `return fail(InvalidEnergy{e});` inside functions returning Result<T>.
inline std::unexpected<CoreError> fail(CoreError e) { return std::unexpected<CoreError>(std::move(e)); }

// The user-facing text of an error; the only place these texts are built.
std::string message(const CoreError& error);

}  // namespace vornel
