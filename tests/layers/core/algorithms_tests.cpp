/*
 * Checks the row operations of InfluenceWeightsMap: pruning small weights, limiting how many
 * influences a row keeps, and flooding weights from filled rows into empty ones across a neighbour
 * graph. Each test builds a map with fillMap or fillLogicalRow, runs one operation on a row or on
 * the whole map, and compares the result by column with expectRow or by logical influence. The
 * limit tests also check the result against a plain sort, check how ties are broken by logical
 * index, and check that the column order leaves the result bit for bit the same. The flood tests
 * use a Graph that records every neighbour request, so the order in which the fill visits vertices
 * is checked as well.
 */
#include "layers/InfluenceWeightsMap.h"
#include "mapTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <limits>
#include <map>
#include <vector>

namespace {

// The expected rows show the rule: cells at or below the threshold become 0, and the survivors are
// scaled so the row keeps its old sum. For example, {0.05, 0.25, 0.2} with threshold 0.1 sums to
// 0.5; 0.05 goes, the kept sum is 0.45, and 0.25 becomes 0.25 * 0.5 / 0.45, about 0.278.
TEST(Pruning, RowCases) {
    struct Case {
        const char* name;
        Row row;
        double threshold;
        Row expected;
    } cases[] = {
        {"equal to the threshold is pruned, the rest restores the sum",
         {0.01, 0.49, 0.5},
         0.01,
         {0.0, 0.49 / 0.99, 0.5 / 0.99}},
        {"every value at or below the threshold: empty", {0.05, 0.1, 0.02}, 0.1, {0.0, 0.0, 0.0}},
        {"nothing below: unchanged", {0.3, 0.7, 0.0}, 0.0, {0.3, 0.7, 0.0}},
        {"a light row keeps its sum", {0.05, 0.25, 0.2}, 0.1, {0.0, 0.25 * 0.5 / 0.45, 0.2 * 0.5 / 0.45}},
        {"negative values are pruned", {-0.1, 0.6, 0.5}, 0.0, {0.0, 0.6 * 1.0 / 1.1, 0.5 * 1.0 / 1.1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        InfluenceWeightsMap map;
        // With no mapped count, fillMap maps each column to the logical index of the same number.
        fillMap(map, {c.row});
        // The two-argument form prunes only the given row; the one-argument form below prunes
        // every row.
        map.pruneWeights(0, c.threshold);
        expectRow(map, 0, c.expected);
    }
}

TEST(Pruning, WholeMapPrunesEveryRow) {
    InfluenceWeightsMap map;
    fillMap(map, {{0.01, 0.49, 0.5}, {0.5, 0.005, 0.495}});
    map.pruneWeights(0.01);
    expectRow(map, 0, {0.0, 0.49 / 0.99, 0.5 / 0.99});
    // Each row keeps its own sum: row 1 sums to 1.0, loses 0.005, and its other cells are divided
    // by the remaining 0.995.
    expectRow(map, 1, {0.5 / 0.995, 0.0, 0.495 / 0.995});
}

// The expected rows show the rule: keep the `limit` largest cells, zero the rest, and rescale the
// kept cells to sum to 1. For example, {0.1, 0.5, 0.4} at limit 2 keeps 0.5 and 0.4, whose sum is
// 0.9, giving 5/9 and 4/9. A limit above the mapped count leaves the row as it is. A kept sum of 0
// is not divided. NaN ranks below every number.
TEST(InfluenceLimit, RowCases) {
    struct Case {
        const char* name;
        Row row;
        // How many logical indices fillMap maps; any columns after these are spare but are still
        // written.
        int mapped;
        unsigned limit;
        Row expected;
    } cases[] = {
        {"limit 2 of 3", {0.1, 0.5, 0.4}, 3, 2, {0.0, 5.0 / 9, 4.0 / 9}},
        {"limit above the mapped count: unchanged", {0.1, 0.5, 0.3}, 3, 4, {0.1, 0.5, 0.3}},
        {"limit equal to the mapped count normalises", {0.2, 0.4, 0.2}, 3, 3, {0.25, 0.5, 0.25}},
        {"all-zero row", {0.0, 0.0, 0.0}, 3, 2, {0.0, 0.0, 0.0}},
        {"spare columns take part and hold zeros", {0.3, 0.1, 0.0, 0.0}, 2, 1, {1.0, 0.0, 0.0, 0.0}},
        {"limit above mapped, below allocated", {0.3, 0.1, 0.0, 0.0}, 2, 3, {0.3, 0.1, 0.0, 0.0}},
        {"limit 0 empties", {0.3, 0.7}, 2, 0, {0.0, 0.0}},
        {"largest kept wherever they are",
         {0.05, 0.3, 0.05, 0.2, 0.1, 0.3},
         6,
         3,
         {0.0, 0.3 / 0.8, 0.0, 0.2 / 0.8, 0.0, 0.3 / 0.8}},
        {"kept cells that sum to 0 stay", {0.5, -0.5, -0.7}, 3, 2, {0.5, -0.5, 0.0}},
        {"zeros rank above negative cells", {0.5, -0.2, 0.0, 0.0}, 4, 3, {1.0, 0.0, 0.0, 0.0}},
        {"a negative cell kept where zeros run out", {0.5, -0.2, 0.0, -0.1}, 4, 3, {1.25, 0.0, 0.0, -0.25}},
        {"a NaN cell is dropped",
         {std::numeric_limits<double>::quiet_NaN(), 0.6, 0.2, 0.2},
         4,
         2,
         {0.0, 0.75, 0.25, 0.0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        InfluenceWeightsMap map;
        // Only the first `mapped` columns get a logical index, so the limit is weighed against the
        // mapped count, not the allocated width.
        fillMap(map, {c.row}, c.mapped);
        map.limitNumberOfInfluences(0, c.limit);
        expectRow(map, 0, c.expected);
    }
}

// Any limit keeps exactly the largest weights: compared against a sort on rows with distinct values.
TEST(InfluenceLimit, KeepsTheLargestWeightsForEveryLimit) {
    // 40 columns is enough that every limit from 1 to 40 picks a different set of kept weights.
    const unsigned columns = 40;
    Row row(columns);
    unsigned seed = 12345;
    for (unsigned c = 0; c < columns; c++) {
        // Unsigned arithmetic wraps modulo 2^32, so this fixed-seed multiply-add step gives the
        // same sequence on every run and every platform.
        seed = seed * 1103515245u + 12345u;
        // The top 24 bits divided by 2^24 give a value in [0, 1). Two different draws are at least
        // 2^-24, about 6e-8, apart, and c * 1e-9 is at most 3.9e-8, so this term breaks equal
        // draws apart without changing the order of different ones.
        row[c] = (seed >> 8) / double(1u << 24) + c * 1e-9;
    }
    for (unsigned limit = 1; limit <= columns; limit++) {
        SCOPED_TRACE(testing::Message() << "limit " << limit);
        InfluenceWeightsMap map;
        fillMap(map, {row});
        map.limitNumberOfInfluences(0, limit);
        Row sorted(row);
        std::sort(sorted.begin(), sorted.end(), std::greater<double>());
        // Because the values are distinct, exactly `limit` columns are >= the limit-th largest.
        // For limit 1, only the maximum is kept, at 1.0.
        const double smallestKept = sorted[limit - 1];
        double keptSum = 0.0;
        for (unsigned i = 0; i < limit; i++) {
            keptSum += sorted[i];
        }
        for (unsigned c = 0; c < columns; c++) {
            const double expected = row[c] >= smallestKept ? row[c] / keptSum : 0.0;
            EXPECT_NEAR(expected, *map.getVertWeights(0, c), 1e-12) << "column " << c;
        }
    }
}

// A map of one row whose physical columns hold the given logical influences in that order, with
// `spare` spare columns after them; weights by logical index.
void fillLogicalRow(InfluenceWeightsMap& map, const std::vector<unsigned>& physical,
                    const std::map<unsigned, double>& weights, unsigned spare = 0) {
    map.resize(1, static_cast<unsigned>(physical.size()) + spare, false);
    // Each call maps the next physical column, so column k holds logical index physical[k].
    for (unsigned logical : physical) map.addInfluenceMapping(logical);
    // Weights are written through the logical index, so they land in whichever column that index
    // was given. Influences missing from `weights` are not written.
    for (const auto& w : weights) *map.getLogicalInfluence(w.first, 0) = w.second;
}

// Of equal weights at the boundary the lower logical indices stay, wherever their columns are: a scene
// load rebuilds the column order, and must keep the same influences.
TEST(InfluenceLimit, TiesAtTheBoundaryKeepTheLowerLogicalIndices) {
    // Logical 29 lands in column 0 and logical 0 in column 29, so the indices that should win a
    // tie sit in the last columns. All 30 weights are equal at 0.1.
    std::vector<unsigned> reversed30;
    std::map<unsigned, double> equal30;
    for (unsigned i = 0; i < 30; i++) {
        reversed30.push_back(29 - i);
        equal30[i] = 0.1;
    }
    // In the first case, logical 0 and logical 2 tie at 0.4. Logical 2 is in the first column, yet
    // limit 1 keeps logical 0 and rescales it to 1.0. The three 30-weight cases differ only in how
    // many of the tied weights are kept.
    struct Case {
        const char* name;
        std::vector<unsigned> physical;
        std::map<unsigned, double> weights;
        unsigned limit;
        std::map<unsigned, double> expected;
    } cases[] = {
        {"limit 1, the higher index in the first column", {2, 1, 0}, {{0, 0.4}, {1, 0.2}, {2, 0.4}}, 1, {{0, 1.0}}},
        {"limit 2, a larger weight above the tie", {3, 2, 1, 0}, {{0, 0.2}, {1, 0.5}, {3, 0.2}}, 2,
         {{0, 0.2 / 0.7}, {1, 0.5 / 0.7}}},
        {"a tie inside the kept ones changes nothing", {2, 0, 1}, {{0, 0.3}, {1, 0.1}, {2, 0.3}}, 2,
         {{0, 0.5}, {2, 0.5}}},
        {"30 equal, limit 2 (few candidates)", reversed30, equal30, 2, {{0, 0.5}, {1, 0.5}}},
        {"30 equal, limit 5 (many candidates)", reversed30, equal30, 5,
         {{0, 0.2}, {1, 0.2}, {2, 0.2}, {3, 0.2}, {4, 0.2}}},
        {"30 equal, limit 20 (selection)", reversed30, equal30, 20, {}},
    };
    // Twenty kept weights of 0.1 sum to 2.0, so each is rescaled to 0.1 / 2.0 = 1/20. This
    // expectation is filled here because a loop is needed to build it.
    for (unsigned i = 0; i < 20; i++) cases[5].expected[i] = 1.0 / 20;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        InfluenceWeightsMap map;
        fillLogicalRow(map, c.physical, c.weights);
        map.limitNumberOfInfluences(0, c.limit);
        // Every influence of the row is checked, including the dropped ones, which must read 0.
        for (unsigned logical : c.physical) {
            const auto e = c.expected.find(logical);
            EXPECT_NEAR(e == c.expected.end() ? 0.0 : e->second, *map.getLogicalInfluence(logical, 0), 1e-12)
                << "influence " << logical;
        }
    }
}

// The same weights in columns of another order, with or without spare columns, give the same result bit
// for bit at every limit: the kept weights are chosen and summed the same way. Weights in sevenths and
// few distinct values, so that ties are frequent and sums round differently in another order.
TEST(InfluenceLimit, ResultDoesNotDependOnTheColumnOrder) {
    unsigned seed = 777;
    auto next = [&seed]() {
        seed = seed * 1103515245u + 12345u;
        return seed >> 8;
    };
    for (unsigned influences : {5u, 12u, 40u}) {
        for (int trial = 0; trial < 20; trial++) {
            std::map<unsigned, double> weights;
            std::vector<unsigned> order;
            for (unsigned i = 0; i < influences; i++) {
                // The logical indices are 1, 4, 7, and so on, so in `ascending` a logical index
                // never equals its column number.
                const unsigned logical = 3 * i + 1;
                order.push_back(logical);
                // About three in four influences get a weight, chosen from k/7 or k/21 for k from
                // 1 to 6. That gives at most 12 distinct values, so ties are common. When the
                // first draw is 0 mod 4, no further values are drawn for that influence.
                if (next() % 4 != 0) weights[logical] = (1 + next() % 6) / 7.0 * (next() % 2 == 0 ? 1.0 : 1.0 / 3);
            }
            std::vector<unsigned> shuffled(order);
            // A Fisher-Yates shuffle driven by the same generator, so every trial gets the same
            // permutation on every run.
            for (size_t i = shuffled.size() - 1; i > 0; i--) std::swap(shuffled[i], shuffled[next() % (i + 1)]);
            for (unsigned limit = 1; limit <= influences; limit++) {
                SCOPED_TRACE(testing::Message() << influences << " influences, trial " << trial << ", limit " << limit);
                InfluenceWeightsMap ascending, mixed;
                fillLogicalRow(ascending, order, weights);
                // The shuffled map also has 2 spare columns after the mapped ones, so spare
                // columns are checked along with the order.
                fillLogicalRow(mixed, shuffled, weights, 2);
                ascending.limitNumberOfInfluences(0, limit);
                mixed.limitNumberOfInfluences(0, limit);
                for (unsigned logical : order) {
                    // Exact equality, not a tolerance: the kept weights must be chosen and summed
                    // in the same order in both maps. ASSERT stops the test at the first mismatch.
                    ASSERT_EQ(*ascending.getLogicalInfluence(logical, 0), *mixed.getLogicalInfluence(logical, 0))
                        << "influence " << logical;
                }
            }
        }
    }
}

// Neighbour lists of a test graph, with the weights the flood fill compares.
class Graph {
public:
    // Every vertex starts with an empty neighbour map.
    explicit Graph(unsigned count) : neighbours(count) {}

    // The weights are stored per direction: neighbours[a][b] is the weight vertex a sees for b.
    // Repeating an edge overwrites both entries.
    void edge(unsigned a, unsigned b, double weightAtA, double weightAtB) {
        neighbours[a][b] = weightAtA;
        neighbours[b][a] = weightAtB;
    }

    // Every call is logged in `requests`, so the tests can check which vertices the fill visited
    // and in what order.
    const std::map<unsigned, double>& getVertexNeighbours(unsigned v) {
        requests.push_back(v);
        return neighbours[v];
    }

    std::vector<std::map<unsigned, double> > neighbours;
    std::vector<unsigned> requests;
};

TEST(FloodToTransparency, FillsAStripOneWaveAtATime) {
    InfluenceWeightsMap map;
    // Only row 0 has weight. The expected rows show it normalised from {0.2, 0.2} to {0.5, 0.5},
    // and that row copied along the strip.
    fillMap(map, {{0.2, 0.2}, {0, 0}, {0, 0}, {0, 0}});
    Graph strip(4);
    strip.edge(0, 1, 1.0, 0.5);
    strip.edge(1, 2, 0.5, 0.5);
    strip.edge(2, 3, 0.5, 1.0);
    map.floodToTransparency(strip);
    for (unsigned v = 0; v < 4; v++) {
        expectRow(map, v, {0.5, 0.5});
    }
    // Row 0 in the first pass, then one wave each for 1, 2 and 3.
    EXPECT_EQ((std::vector<unsigned>{0, 1, 2, 3}), strip.requests);
}

TEST(FloodToTransparency, CopiesTheFinishedNeighbourOfSmallestWeightLowerIndexOnTies) {
    InfluenceWeightsMap map;
    fillMap(map, {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {0, 0, 0}, {0, 0, 0}});
    Graph graph(5);
    // Vertex 3 sees 0, 1 and 2; the weights of 1 and 2 tie below 0's.
    graph.edge(3, 0, 0.5, 1.0);
    // The fill compares the weight each empty vertex sees, which is the third argument here. The
    // finished vertices see 1.0 everywhere, so their own weights never decide the choice.
    graph.edge(3, 1, 0.25, 1.0);
    graph.edge(3, 2, 0.25, 1.0);
    // Vertex 4 sees 0 (0.6) and 1 (0.4): the smaller weight, the farther neighbour, wins.
    graph.edge(4, 0, 0.6, 1.0);
    graph.edge(4, 1, 0.4, 1.0);
    map.floodToTransparency(graph);
    expectRow(map, 3, {0, 1, 0});
    expectRow(map, 4, {0, 1, 0});
}

TEST(FloodToTransparency, NormalisesWeightedRowsAndLeavesUnreachableRowsEmpty) {
    InfluenceWeightsMap map;
    // Row 3 sums to 5e-7. The expected rows show that a row this light is neither normalised nor
    // copied to vertex 2.
    fillMap(map, {{0.1, 0.3}, {0, 0}, {0, 0}, {3e-7, 2e-7}});
    Graph graph(4);
    graph.edge(0, 1, 1.0, 1.0);
    graph.edge(2, 3, 1.0, 1.0);  // a part with only a near-empty row
    map.floodToTransparency(graph);
    expectRow(map, 0, {0.25, 0.75});
    expectRow(map, 1, {0.25, 0.75});
    expectRow(map, 2, {0, 0});
    expectRow(map, 3, {3e-7, 2e-7});
}

TEST(FloodToTransparency, NeighboursOfOneWaveAreFilledAgainFromEachOther) {
    // 0 -> {1, 2} in one wave; 1 and 2 are neighbours, so both come back in the next wave and are
    // filled again from whichever finished neighbour weighs least.
    InfluenceWeightsMap map;
    fillMap(map, {{0.4, 0.6}, {0, 0}, {0, 0}});
    Graph graph(3);
    graph.edge(0, 1, 0.5, 0.9);
    graph.edge(0, 2, 0.5, 0.9);
    // Vertices 1 and 2 each see the other at 0.1, below their 0.5 to vertex 0. After the first
    // wave each is a finished neighbour of the other, which is why both are requested a second
    // time.
    graph.edge(1, 2, 0.1, 0.1);
    map.floodToTransparency(graph);
    for (unsigned v = 0; v < 3; v++) {
        expectRow(map, v, {0.4, 0.6});
    }
    EXPECT_EQ((std::vector<unsigned>{0, 1, 2, 1, 2}), graph.requests);
}

// With no weighted row, the fill has no source to copy from, so both rows stay zero.
TEST(FloodToTransparency, NothingToCopyFromChangesNothing) {
    InfluenceWeightsMap map;
    fillMap(map, {{0, 0}, {0, 0}});
    Graph graph(2);
    graph.edge(0, 1, 1.0, 1.0);
    map.floodToTransparency(graph);
    expectRow(map, 0, {0, 0});
    expectRow(map, 1, {0, 0});
}

}  // namespace
