// Row transfers against the rule written out cell by cell, bit for bit: every record's sum over its
// source influences and source vertices taken from the cells before the row is written, a column added
// for a record that receives weight, the cell blended by the amount, the row capped to 1. Random maps
// with many 0 (and -0) cells, spare columns, records of several or no source influences, influences
// that one side lacks, and source vertices outside the source.

#include "layers/InfluenceWeightsMap.h"
#include "layers/RowTransfer.h"
#include "layers/WeightTransferAssociation.h"
#include "layers/defs.h"
#include "layers/normalization.h"

#include <maya/MThreadPool.h>

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

namespace {

// Checks InfluenceWeightsMap::transferWeights and RowTransfer against referenceRow, the cell rule
// written out directly, comparing whole buffers with memcmp so even the sign of a zero must match.
// Inputs come from seeded mt19937 generators, so every run repeats the same maps and associations.
// Three paths are compared row by row: one transferWeights call per row, a RowTransfer run over
// the live source, and a run over a SparseRows copy. Further tests cover a map transferring from
// itself, the whole-map call, and order independence when no column can be added. NOT_MAPPED is
// the physical index referenceRow treats as having no column.
const unsigned NOT_MAPPED = 0xFFFFFFFFu;

void referenceRow(InfluenceWeightsMap& map, const InfluenceWeightsMap& source, unsigned v,
                  const WeightTransferAssociation& association, double amount) {
    const std::vector<VertexWeight>& pairs = association.vertices.getVertexTransferInfo(v).sources;
    const InfluenceTransferInfoVec& records = association.influences;
    std::vector<double> sums(records.size(), 0.0);
    if (source.isInitialized()) {
        for (size_t r = 0; r < records.size(); r++) {
            for (unsigned logical : records[r]->sourceInfluences) {
                const unsigned column = source.getPhysicalIndex(logical);
                if (column == NOT_MAPPED) continue;
                for (const VertexWeight& pair : pairs) {
                    if (pair.vertex < source.getNumVerts()) {
                        sums[r] += pair.weight * *source.getVertWeights(pair.vertex, column);
                    }
                }
            }
        }
    }
    for (size_t r = 0; r < records.size(); r++) {
        const unsigned logical = records[r]->logicalIndex;
        if (!map.hasLogicalInfluence(logical)) {
            if (isCloseToZero(sums[r])) continue;
            map.addInfluenceMapping(logical);
        }
        if (v >= map.getNumVerts()) continue;
        double* cell = map.getLogicalInfluence(logical, v);
        *cell = amount == 1.0 ? sums[r] : (1.0 - amount) * *cell + amount * sums[r];
    }
    if (v < map.getNumVerts()) Normalization::capWeightsToMaxValue(map, static_cast<int>(v), 1.0);
}

// Cells: mostly 0 (some -0), the rest up to 0.9, so that rows of several sources pass 1 and are capped.
void randomMap(InfluenceWeightsMap& map, unsigned rows, std::mt19937& random) {
    // Logical IDs 0 to 11 may repeat across draws. The map gets 6 to 9 columns but only 3 to 6 are
    // mapped, leaving spare columns.
    std::uniform_int_distribution<unsigned> logicalOf(0, 11);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    map.resize(rows, 6 + random() % 4, false);
    // The loop draws until physicalToLogical reaches this count.
    const unsigned mapped = 3 + random() % 4;
    while (map.physicalToLogical.size() < mapped) map.addInfluenceMapping(logicalOf(random));
    for (unsigned v = 0; v < rows; v++) {
        for (unsigned c = 0; c < mapped; c++) {
            // About 60% of mapped cells become 0, 5% -0, and the rest a value in [0, 0.9).
            const double pick = unit(random);
            *map.getVertWeights(v, c) = pick < 0.6 ? 0.0 : pick < 0.65 ? -0.0 : 0.9 * unit(random);
        }
    }
}

// Copies rows 0 through the last; callers always have at least one row, so the upper bound never
// wraps.
void copyMap(const InfluenceWeightsMap& from, InfluenceWeightsMap& to) {
    to.copyFromRange(from, 0, from.getNumVerts() - 1);
}

// Each vertex gets 0 to 4 sources. The third, when there is one, has weight 0, and any may name
// one of the two vertices past the source's last. The influence list is emptied first, then 4 to
// 11 records are added, each with a logical ID of 0 to 11 and 0 to 3 source influences, duplicates
// allowed.
void randomAssociation(WeightTransferAssociation& association, unsigned rows, unsigned sourceRows,
                       std::mt19937& random) {
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    association.vertices.records.assign(rows, VertexTransferInfo());
    for (unsigned v = 0; v < rows; v++) {
        const unsigned count = random() % 5;
        for (unsigned k = 0; k < count; k++) {
            // Now and then a weight of 0, or a vertex the source does not have.
            const unsigned vertex = random() % (sourceRows + 2);
            association.vertices.records[v].sources.push_back(VertexWeight(vertex, k == 2 ? 0.0 : unit(random)));
        }
    }
    association.influences.discardAll();
    const unsigned records = 4 + random() % 8;
    for (unsigned r = 0; r < records; r++) {
        association.addInfluence(random() % 12, MVector(), "");
        const unsigned sources = random() % 4;
        for (unsigned i = 0; i < sources; i++) association.influences.back()->sourceInfluences.push_back(random() % 12);
    }
}

// Compares the whole buffer, spare columns included, byte for byte, so a -0 against a 0 fails.
// With no cells the memcmp is skipped.
void expectSame(const InfluenceWeightsMap& expected, const InfluenceWeightsMap& actual, const std::string& what) {
    ASSERT_EQ(expected.physicalToLogical, actual.physicalToLogical) << what;
    ASSERT_EQ(expected.getNumInfluences(), actual.getNumInfluences()) << what;
    ASSERT_EQ(expected.getNumVerts(), actual.getNumVerts()) << what;
    const size_t cells = InfluenceWeightsMap::cellCount(expected.getNumVerts(), expected.getNumInfluences());
    EXPECT_EQ(0, cells == 0 ? 0 : std::memcmp(expected.getVertWeights(), actual.getVertWeights(), cells * sizeof(double)))
        << what;
}

// The thread pool is set up before and released after each test.
class RowTransferTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(MThreadPool::init()); }
    void TearDown() override { MThreadPool::release(); }
};

TEST_F(RowTransferTest, RowByRowMatchesTheCellRuleBitForBit) {
    std::mt19937 random(7);
    for (int round = 0; round < 200; round++) {
        const unsigned rows = 1 + random() % 24;
        const unsigned sourceRows = 1 + random() % 24;
        InfluenceWeightsMap source, expected, viaCalls, viaRun, viaSparse;
        randomMap(source, sourceRows, random);
        randomMap(expected, rows, random);
        copyMap(expected, viaCalls);
        copyMap(expected, viaRun);
        copyMap(expected, viaSparse);
        WeightTransferAssociation association;
        randomAssociation(association, rows, sourceRows, random);
        SparseRows frozen;
        frozen.copyFrom(source);
        // Both runs are built before any row is written; frozen is a copy of source taken at that
        // point.
        RowTransfer run(viaRun, source, association);
        RowTransfer sparse(viaSparse, frozen, association);
        for (unsigned v = 0; v < rows; v++) {
            // Half the rows use an amount of exactly 1.0, the rest 0.00 to 0.99 in steps of 0.01.
            const double amount = random() % 2 == 0 ? 1.0 : (random() % 100) / 100.0;
            referenceRow(expected, source, v, association, amount);
            viaCalls.transferWeights(source, v, association, amount);
            run.transfer(v, amount);
            sparse.transfer(v, amount);
        }
        const std::string what = "round " + std::to_string(round);
        expectSame(expected, viaCalls, what + ", one call per row");
        expectSame(expected, viaRun, what + ", one run");
        expectSame(expected, viaSparse, what + ", sparse source");
    }
}

TEST_F(RowTransferTest, AMapTransferringFromItselfReadsItsRowsAsEarlierRowsLeftThem) {
    std::mt19937 random(11);
    for (int round = 0; round < 200; round++) {
        const unsigned rows = 1 + random() % 24;
        InfluenceWeightsMap expected, viaCalls, viaRun;
        randomMap(expected, rows, random);
        copyMap(expected, viaCalls);
        copyMap(expected, viaRun);
        WeightTransferAssociation association;
        randomAssociation(association, rows, rows, random);
        // The same map as destination and source, so row v reads rows that earlier rows already
        // rewrote.
        RowTransfer run(viaRun, viaRun, association);
        for (unsigned v = 0; v < rows; v++) {
            const double amount = random() % 2 == 0 ? 1.0 : (random() % 100) / 100.0;
            referenceRow(expected, expected, v, association, amount);
            viaCalls.transferWeights(viaCalls, v, association, amount);
            run.transfer(v, amount);
        }
        const std::string what = "round " + std::to_string(round);
        expectSame(expected, viaCalls, what + ", one call per row");
        expectSame(expected, viaRun, what + ", one run");
    }
}

TEST_F(RowTransferTest, AWholeMapTransferIsTheRowsInAscendingOrder) {
    std::mt19937 random(13);
    for (int round = 0; round < 100; round++) {
        const unsigned rows = 1 + random() % 200;
        const unsigned sourceRows = 1 + random() % 200;
        InfluenceWeightsMap source, expected, whole;
        randomMap(source, sourceRows, random);
        randomMap(expected, rows, random);
        copyMap(expected, whole);
        WeightTransferAssociation association;
        randomAssociation(association, rows, sourceRows, random);
        // The reference applies amount 1 to every row in ascending order, which is what the
        // whole-map call is expected to match.
        for (unsigned v = 0; v < rows; v++) referenceRow(expected, source, v, association, 1.0);
        whole.transferWeights(source, association);
        // It adds its new columns in one widening, so its spare columns may differ in number.
        const std::string what = "round " + std::to_string(round);
        // Only mapped columns are compared, since the spare columns may differ in number.
        ASSERT_EQ(expected.physicalToLogical, whole.physicalToLogical) << what;
        for (unsigned v = 0; v < rows; v++) {
            for (size_t c = 0; c < whole.physicalToLogical.size(); c++) {
                const double a = *expected.getVertWeights(v, static_cast<unsigned>(c));
                const double b = *whole.getVertWeights(v, static_cast<unsigned>(c));
                ASSERT_EQ(0, std::memcmp(&a, &b, sizeof a)) << what << ", row " << v << ", column " << c;
            }
        }
    }
}

TEST_F(RowTransferTest, RowsThatCannotAddColumnsGiveTheSameResultInAnyOrder) {
    std::mt19937 random(17);
    int independent = 0;
    for (int round = 0; round < 300; round++) {
        const unsigned rows = 1 + random() % 24;
        InfluenceWeightsMap source, forward, backward;
        randomMap(source, rows, random);
        randomMap(forward, rows, random);
        // Every influence mapped in the destination: no record can add a column.
        if (random() % 2 == 0) {
            for (unsigned logical = 0; logical < 12; logical++) forward.addInfluenceMapping(logical);
        }
        copyMap(forward, backward);
        WeightTransferAssociation association;
        randomAssociation(association, rows, rows, random);
        SparseRows frozen;
        frozen.copyFrom(source);
        RowTransfer first(forward, frozen, association);
        // Rounds where a column could be added are skipped, because there the result may depend on
        // row order.
        if (first.mayAddColumns()) continue;
        independent++;
        RowTransfer second(backward, frozen, association);
        for (unsigned v = 0; v < rows; v++) first.transfer(v, 0.75);
        // The same rows in descending order, compared with the ascending run.
        for (unsigned v = rows; v-- > 0;) second.transfer(v, 0.75);
        expectSame(forward, backward, "round " + std::to_string(round));
    }
    // Guards that enough rounds actually reached the comparison.
    EXPECT_GT(independent, 50);
}

}  // namespace
