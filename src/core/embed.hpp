// Embeds a generated binary table (data/<file>) into the object file at build time.
// VORNEL_DATA_DIR is set by the build to the absolute path of data/.
#pragma once

#include <cstddef>
#include <span>

#define VORNEL_STR2(x) #x
#define VORNEL_STR(x) VORNEL_STR2(x)

// Defines `extern "C" const double symbol[]` (16-byte aligned) and `symbol##_end`, both hidden:
// the extension refers to them directly, and nothing outside it sees them.
#define VORNEL_EMBED_DOUBLES(symbol, file)                                                           \
    __asm__(".section .rodata\n.balign 16\n.global " #symbol "\n.hidden " #symbol "\n" #symbol      \
            ":\n.incbin \"" VORNEL_STR(VORNEL_DATA_DIR) "/" file "\"\n.global " #symbol "_end\n.hidden " \
            #symbol "_end\n" #symbol "_end:\n.previous\n");                                         \
    extern "C" const double symbol[];                                                            \
    extern "C" const char symbol##_end[]

namespace vornel {

// The doubles between an embedded table's two symbols.
inline std::span<const double> embedded_doubles(const double* begin, const char* end) {
    const auto bytes = static_cast<std::size_t>(end - reinterpret_cast<const char*>(begin));
    return {begin, bytes / sizeof(double)};
}

}  // namespace vornel

// The span of a table defined with VORNEL_EMBED_DOUBLES.
#define VORNEL_EMBEDDED(symbol) ::vornel::embedded_doubles(symbol, symbol##_end)
