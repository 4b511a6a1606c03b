/*
 * Builds the user-facing text of each core error. MessageOf has one call operator per CoreError
 * alternative; it formats numeric fields through fmt_plain and appends names as given.
 */
#include "error.hpp"

#include "format.hpp"

namespace vornel {
namespace {

struct MessageOf {
    std::string operator()(const InvalidThickness& e) const {
        return "invalid layer thickness: " + fmt_plain(e.thickness) + " (must be > 0)";
    }
    std::string operator()(const InvalidSourceStrength& e) const {
        return "invalid source strength: " + fmt_plain(e.strength) + " (must be > 0)";
    }
    std::string operator()(const InvalidEnergy& e) const {
        return "invalid energy: " + fmt_plain(e.energy) + " eV (must be > 0)";
    }
    std::string operator()(const InvalidDensity& e) const {
        return "invalid density: " + fmt_plain(e.density) + " g/cm\u00b3 (must be > 0)";
    }
    std::string operator()(const UnknownNuclide& e) const { return "unknown nuclide: " + e.name; }
    std::string operator()(const UnknownElement& e) const { return "unknown element: " + e.symbol; }
    std::string operator()(const EnergyOutOfRange& e) const {
        return "energy " + fmt_plain(e.energy) + " eV is outside data range [" + fmt_plain(e.min) + ", " +
               fmt_plain(e.max) + "] for nuclide " + e.nuclide;
    }
    // This alternative carries no fields, so its text is fixed.
    std::string operator()(const InvalidComposition&) const {
        return "invalid composition: fractions must be > 0";
    }
    std::string operator()(const UnknownGeometry& e) const {
        // The geometry names appear only as text; nothing here checks them.
        return "unknown dose geometry: " + e.name + " (expected AP, PA, RLAT, LLAT, ROT, or ISO)";
    }
    std::string operator()(const FormulaParse& e) const { return "failed to parse chemical formula: " + e.detail; }
    std::string operator()(const DataLoading& e) const { return "data loading error: " + e.detail; }
};

}  // namespace

// std::visit needs an overload for every alternative, so a new CoreError kind will not compile
// until MessageOf handles it.
std::string message(const CoreError& error) { return std::visit(MessageOf{}, error); }

}  // namespace vornel
