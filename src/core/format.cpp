/*
 * Formats doubles with std::to_chars, converting scientific output to a short exponent. Each
 * number formatter first passes its value to non_finite, which supplies fixed words for NaN and
 * infinities. quoted and quoted_list escape text byte by byte.
 */
#include "format.hpp"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <system_error>

namespace vornel {
namespace {

// Writes the word into out and returns true, so each formatter returns it at once. This gives a
// NaN of either sign the single spelling "NaN" instead of what to_chars would print.
bool non_finite(double v, std::string& out) {
    if (std::isnan(v)) {
        out = "NaN";
        return true;
    }
    if (std::isinf(v)) {
        out = v > 0 ? "inf" : "-inf";
        return true;
    }
    return false;
}

// Splits a to_chars scientific text "d.ddde+XX" into mantissa and integer exponent.
std::string compact_exponent(std::string_view sci) {
    const auto e = sci.find('e');
    std::string out(sci.substr(0, e));
    int exponent = 0;
    // from_chars does not accept a leading '+', so it is skipped. Leading zeros parse away, so
    // "1.200e-04" becomes "1.200e-4" and "1.235e+03" becomes "1.235e3".
    std::from_chars(sci.data() + e + 1 + (sci[e + 1] == '+' ? 1 : 0), sci.data() + sci.size(), exponent);
    out += 'e';
    out += std::to_string(exponent);
    return out;
}

}  // namespace

std::string fmt_plain(double v) {
    std::string out;
    if (non_finite(v, out)) return out;
    // 400 bytes hold any double in shortest fixed form: about 309 integer digits at the top of the
    // range, and about 327 characters for the smallest subnormal.
    char buf[400];
    const auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed);
    return std::string(buf, r.ptr);
}

std::string fmt_exp3(double v) {
    std::string out;
    if (non_finite(v, out)) return out;
    char buf[64];
    const auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific, 3);
    return compact_exponent(std::string_view(buf, r.ptr));
}

std::string fmt_float_literal(double v) {
    std::string out;
    if (non_finite(v, out)) return out;
    const double mag = std::fabs(v);
    char buf[400];
    // Zero is excluded so that 0.0 goes the fixed way and becomes "0.0" rather than an exponent.
    if (v != 0.0 && (mag < 1e-4 || mag >= 1e16)) {
        const auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific);
        return compact_exponent(std::string_view(buf, r.ptr));
    }
    const auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed);
    out.assign(buf, r.ptr);
    // Shortest fixed form of an integral value has no dot, so 100.0 prints "100" and gains ".0"
    // here.
    if (out.find('.') == std::string::npos) out += ".0";
    return out;
}

std::string fmt_fixed0(double v) {
    std::string out;
    if (non_finite(v, out)) return out;
    char buf[400];
    const auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, 0);
    return std::string(buf, r.ptr);
}

std::string quoted(std::string_view text) {
    std::string out = "\"";
    // Reading bytes as unsigned char lets UTF-8 bytes of 0x80 and above pass through unchanged.
    // Only ASCII control bytes are escaped.
    for (unsigned char c : text) {
        switch (c) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            case '\0': out += "\\0"; break;
            default:
                if (c < 0x20 || c == 0x7f) {
                    char buf[16];
                    std::snprintf(buf, sizeof buf, "\\u{%x}", c);
                    out += buf;
                } else {
                    out += static_cast<char>(c);
                }
        }
    }
    out += '"';
    return out;
}

std::string quoted_list(std::span<const std::string> items) {
    std::string out = "[";
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (i) out += ", ";
        out += quoted(items[i]);
    }
    out += ']';
    return out;
}

}  // namespace vornel
