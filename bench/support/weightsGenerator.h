#ifndef BENCH_SUPPORT_WEIGHTSGENERATOR_H
#define BENCH_SUPPORT_WEIGHTSGENERATOR_H
// Deterministic layer weights for benchmarks: every row has a few non-zero influences at scattered
// columns, summing to 1, as a production layer has. The same seed gives the same map on every machine.

#include "layers/InfluenceWeightsMap.h"

#include <cstdint>
#include <string>

namespace benchsupport {

class Random {
public:
    explicit Random(uint64_t seed) : state(seed * 0x9E3779B97F4A7C15ull + 1) {}
    uint64_t next() {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        return state;
    }
    // In [0, 1).
    double unit() { return (next() >> 11) * (1.0 / 9007199254740992.0); }
    unsigned below(unsigned n) { return static_cast<unsigned>(next() % n); }

private:
    uint64_t state;
};

// numVerts x numInfluences, logical index c in column c, `perRow` non-zero weights per row.
void fillLayerWeights(InfluenceWeightsMap& map, unsigned numVerts, unsigned numInfluences, unsigned perRow,
                      uint64_t seed);

// One weight per vertex as a command gives it: "0.125,0.5,...".
std::string weightListText(unsigned count, uint64_t seed);

}  // namespace benchsupport

#endif
