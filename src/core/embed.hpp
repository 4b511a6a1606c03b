// Embeds a generated binary table (data/<file>) into the object file at build time.
// VORNEL_DATA_DIR is set by the build to the absolute path of data/.
#pragma once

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
