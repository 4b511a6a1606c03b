// Minimal assertion helpers for the C++ unit tests (each test file is its own executable).
#pragma once
#include <cstdio>
#include <string>

namespace check {

inline int failures = 0;

inline void equal(const std::string& got, const std::string& want, const char* what) {
    if (got != want) {
        ++failures;
        std::fprintf(stderr, "FAIL %s: got \"%s\", want \"%s\"\n", what, got.c_str(), want.c_str());
    }
}

inline void truth(bool ok, const char* what) {
    if (!ok) {
        ++failures;
        std::fprintf(stderr, "FAIL %s\n", what);
    }
}

inline int result() {
    if (failures) std::fprintf(stderr, "%d failure(s)\n", failures);
    return failures ? 1 : 0;
}

}  // namespace check
