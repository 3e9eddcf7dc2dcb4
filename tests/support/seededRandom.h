#ifndef TESTS_SUPPORT_SEEDEDRANDOM_H
#define TESTS_SUPPORT_SEEDEDRANDOM_H
// A tiny, portable generator for tests and benchmarks: the same seed gives the same numbers on every
// machine (the standard distributions differ between libraries).

#include <cstdint>

namespace testsupport {

class SeededRandom {
public:
    explicit SeededRandom(uint64_t seed) : state(seed * 0x9E3779B97F4A7C15ull + 1) {}
    uint64_t next() {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        return state;
    }
    // In [0, 1).
    double unit() { return (next() >> 11) * (1.0 / 9007199254740992.0); }
    // In [0, n); 0 when n is 0.
    unsigned below(unsigned n) { return n == 0 ? 0 : static_cast<unsigned>(next() % n); }

private:
    uint64_t state;
};

}  // namespace testsupport

#endif
