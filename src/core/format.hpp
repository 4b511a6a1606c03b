// Every number and text that reaches a message or a repr is formatted here.
#pragma once
#include <span>
#include <string>
#include <string_view>

namespace vornel {

// Shortest round-trip decimal, positional, never an exponent, no trailing ".0":
// 2.0 -> "2", 1e-05 -> "0.00001", NaN -> "NaN", infinities -> "inf" / "-inf".
std::string fmt_plain(double v);

// Exponent form with three decimals: 1234.56 -> "1.235e3", 0.00012 -> "1.200e-4", 0 -> "0.000e0".
std::string fmt_exp3(double v);

// Shortest round-trip that always reads as a float: 1.0 -> "1.0", 1e-05 -> "1e-5", 1e16 -> "1e16";
// exponent form when |v| < 1e-4 (v != 0) or |v| >= 1e16.
std::string fmt_float_literal(double v);

// Fixed-point with no decimals (rounded): 1.25e6 -> "1250000", 0.0253 -> "0".
std::string fmt_fixed0(double v);

// Double-quoted literal with backslash escapes for quotes, backslashes and control characters.
std::string quoted(std::string_view text);

// ["a", "b"] with each entry quoted; [] when empty.
std::string quoted_list(std::span<const std::string> items);

}  // namespace vornel
