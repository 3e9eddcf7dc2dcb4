/*
 * Generates seeded synthetic data: a layer weight map whose rows get perRow random draws scaled to
 * sum to 1, and a comma-separated text list of random values.
 */
#include "weightsGenerator.h"

#include <cstdio>

namespace benchsupport {

void fillLayerWeights(InfluenceWeightsMap& map, unsigned numVerts, unsigned numInfluences, unsigned perRow,
                      uint64_t seed) {
    Random random(seed);
    map.resize(numVerts, numInfluences, false);
    for (unsigned c = 0; c < numInfluences; c++) {
        map.addInfluenceMapping(c);
    }
    for (unsigned v = 0; v < numVerts; v++) {
        double* row = map.getVertWeights(v);
        double sum = 0.0;
        for (unsigned k = 0; k < perRow; k++) {
            // Columns may repeat and their weights add, so a row can hold fewer than perRow
            // non-zero cells.
            const unsigned c = random.below(numInfluences);
            const double w = 0.05 + random.unit();
            row[c] += w;
            sum += w;
        }
        for (unsigned c = 0; c < numInfluences; c++) {
            row[c] /= sum;
        }
    }
}

std::string weightListText(unsigned count, uint64_t seed) {
    Random random(seed);
    std::string text;
    // Reserves about nine characters per value.
    text.reserve(count * 9);
    char piece[32];
    for (unsigned i = 0; i < count; i++) {
        // Every value except the first is preceded by a comma.
        std::snprintf(piece, sizeof piece, i == 0 ? "%.6g" : ",%.6g", random.unit());
        text += piece;
    }
    return text;
}

}  // namespace benchsupport
