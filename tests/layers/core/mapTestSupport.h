#ifndef TESTS_LAYERS_CORE_MAPTESTSUPPORT_H
#define TESTS_LAYERS_CORE_MAPTESTSUPPORT_H
// Small builders and comparisons for weights-map tests.

#include "layers/InfluenceWeightsMap.h"

#include <gtest/gtest.h>

#include <vector>

typedef std::vector<double> Row;

// Fills a map with the given rows (all of one width) and maps logical index i to column i for
// i < mapped (all columns by default).
inline void fillMap(InfluenceWeightsMap& map, const std::vector<Row>& rows, int mapped = -1) {
    const unsigned columns = rows.empty() ? 0 : static_cast<unsigned>(rows[0].size());
    map.resize(static_cast<unsigned>(rows.size()), columns, false);
    const unsigned count = mapped < 0 ? columns : static_cast<unsigned>(mapped);
    for (unsigned c = 0; c < count; c++) {
        map.addInfluenceMapping(c);
    }
    for (unsigned v = 0; v < rows.size(); v++) {
        for (unsigned c = 0; c < columns; c++) {
            *map.getVertWeights(v, c) = rows[v][c];
        }
    }
}

inline Row rowOf(const InfluenceWeightsMap& map, unsigned v) {
    const double* row = map.getVertWeights(v);
    return Row(row, row + map.getNumInfluences());
}

// Names the vertex and column of the first mismatch. Tolerance 1e-12: the expected values are exact
// quotients, the results differ from them only by rounding.
inline void expectRow(const InfluenceWeightsMap& map, unsigned v, const Row& expected,
                      double tolerance = 1e-12) {
    ASSERT_EQ(expected.size(), map.getNumInfluences()) << "columns of vertex " << v;
    for (unsigned c = 0; c < expected.size(); c++) {
        EXPECT_NEAR(expected[c], *map.getVertWeights(v, c), tolerance) << "vertex " << v << ", column " << c;
    }
}

#endif
