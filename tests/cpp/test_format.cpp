// Number and text formatting of messages and reprs, and the error texts built from them.
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "check.hpp"
#include "error.hpp"
#include "format.hpp"

using namespace vornel;

int main() {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    // One input value with the expected text from each of the three formatters.
    struct Case {
        double v;
        const char* plain;
        const char* exp3;
        const char* literal;
    };
    // The table pins down where each form switches style. fmt_plain writes 1e-7 and 1e21 in full
    // decimal. fmt_float_literal keeps a ".0" on 2e7 but moves to an exponent for 1e16 and 1.5e16.
    // fmt_exp3 always has three decimals and an unpadded exponent with no plus sign. NaN and the
    // infinities read the same in all three.
    const std::vector<Case> cases = {
        {2.0, "2", "2.000e0", "2.0"},
        {0.5, "0.5", "5.000e-1", "0.5"},
        {-2.0, "-2", "-2.000e0", "-2.0"},
        {1e-7, "0.0000001", "1.000e-7", "1e-7"},
        {1e-05, "0.00001", "1.000e-5", "1e-5"},
        {2e7, "20000000", "2.000e7", "20000000.0"},
        {1e21, "1000000000000000000000", "1.000e21", "1e21"},
        {1e16, "10000000000000000", "1.000e16", "1e16"},
        {1234.56, "1234.56", "1.235e3", "1234.56"},
        {0.00012, "0.00012", "1.200e-4", "0.00012"},
        {0.0, "0", "0.000e0", "0.0"},
        {1.5e16, "15000000000000000", "1.500e16", "1.5e16"},
        {nan, "NaN", "NaN", "NaN"},
        {inf, "inf", "inf", "inf"},
        {-inf, "-inf", "-inf", "-inf"},
    };
    for (const Case& c : cases) {
        check::equal(fmt_plain(c.v), c.plain, "fmt_plain");
        check::equal(fmt_exp3(c.v), c.exp3, "fmt_exp3");
        check::equal(fmt_float_literal(c.v), c.literal, "fmt_float_literal");
    }
    // fmt_fixed0 prints no decimals, so 0.0253 rounds to "0".
    check::equal(fmt_fixed0(1.25e6), "1250000", "fixed0 whole");
    check::equal(fmt_fixed0(0.0253), "0", "fixed0 thermal");
    check::equal(fmt_fixed0(14.1e6), "14100000", "fixed0 14.1 MeV");

    // The quote, the backslash and the newline are each escaped with a backslash.
    check::equal(quoted("a\"b\\c\n"), "\"a\\\"b\\\\c\\n\"", "quoted escapes");
    const std::vector<std::string> names = {"AP", "PA"};
    check::equal(quoted_list(names), "[\"AP\", \"PA\"]", "quoted_list");
    // An empty list still gets its brackets.
    check::equal(quoted_list({}), "[]", "quoted_list empty");

    // Error texts print numbers in fmt_plain's forms from the table: -1.5, 0 and NaN as they are,
    // 1e-05 as 0.00001 and 2e7 as 20000000.
    check::equal(message(InvalidThickness{-1.5}), "invalid layer thickness: -1.5 (must be > 0)", "thickness");
    check::equal(message(InvalidEnergy{0.0}), "invalid energy: 0 eV (must be > 0)", "energy");
    check::equal(message(InvalidDensity{0.0}), "invalid density: 0 g/cm\u00b3 (must be > 0)", "density");
    check::equal(message(InvalidSourceStrength{nan}), "invalid source strength: NaN (must be > 0)", "strength");
    check::equal(message(EnergyOutOfRange{"H1", 3e7, 1e-05, 2e7}),
                 "energy 30000000 eV is outside data range [0.00001, 20000000] for nuclide H1", "range");
    check::equal(message(UnknownGeometry{"XY"}),
                 "unknown dose geometry: XY (expected AP, PA, RLAT, LLAT, ROT, or ISO)", "geometry");
    check::equal(message(FormulaParse{"empty formula: ''"}), "failed to parse chemical formula: empty formula: ''",
                 "formula");
    return check::result();
}
