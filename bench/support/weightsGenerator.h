#ifndef BENCH_SUPPORT_WEIGHTSGENERATOR_H
#define BENCH_SUPPORT_WEIGHTSGENERATOR_H
// Deterministic layer weights for benchmarks: every row has a few non-zero influences at scattered
// columns, summing to 1, as a production layer has. The same seed gives the same map on every machine.

#include "layers/InfluenceWeightsMap.h"
#include "seededRandom.h"

#include <cstdint>
#include <string>

namespace benchsupport {

typedef testsupport::SeededRandom Random;

// numVerts x numInfluences, logical index c in column c, `perRow` non-zero weights per row.
void fillLayerWeights(InfluenceWeightsMap& map, unsigned numVerts, unsigned numInfluences, unsigned perRow,
                      uint64_t seed);

// One weight per vertex as a command gives it: "0.125,0.5,...".
std::string weightListText(unsigned count, uint64_t seed);

}  // namespace benchsupport

#endif
