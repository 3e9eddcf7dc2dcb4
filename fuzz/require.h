#ifndef FUZZ_REQUIRE_H
#define FUZZ_REQUIRE_H
// A property every accepted input must have; a broken one is a finding (abort leaves the input behind).

#include <cstdio>
#include <cstdlib>

inline void require(bool condition, const char* what) {
    if (!condition) {
        std::fprintf(stderr, "fuzz check failed: %s\n", what);
        std::abort();
    }
}

#endif
