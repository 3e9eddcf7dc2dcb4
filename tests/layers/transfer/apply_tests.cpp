// Blending weight maps and weight lists through an association.

#include "layers/InfluenceWeightsMap.h"
#include "layers/SkinLayerWeightList.h"
#include "layers/WeightTransferAssociation.h"

#include <maya/MThreadPool.h>

#include <gtest/gtest.h>

#include <map>
#include <random>
#include <stdexcept>
#include <vector>

namespace {

// Destination vertex to its (source vertex, weight) pairs.
typedef std::vector<std::vector<VertexWeight> > VertexPairs;
// Destination logical index to its source logical indices, in record order.
typedef std::vector<std::pair<unsigned, std::vector<unsigned> > > InfluencePairs;

void buildAssociation(WeightTransferAssociation& association, const VertexPairs& vertices,
                      const InfluencePairs& influences) {
    association.vertices.records.assign(vertices.size(), VertexTransferInfo());
    for (size_t v = 0; v < vertices.size(); v++) {
        association.vertices.records[v].sources = vertices[v];
    }
    association.influences.discardAll();
    for (const auto& record : influences) {
        association.addInfluence(record.first, MVector(), "");
        association.influences.back()->sourceInfluences = record.second;
    }
}

// A map of `rows` rows whose logical influences hold the given values on every row.
void fillMap(InfluenceWeightsMap& map, unsigned rows, const std::map<unsigned, double>& values) {
    map.resize(rows, 1, false);
    for (const auto& value : values) {
        map.addInfluenceMapping(value.first);
        for (unsigned v = 0; v < rows; v++) {
            *map.getLogicalInfluence(value.first, v) = value.second;
        }
    }
}

// Whole-map transfers run on the host thread pool.
class MapTransfer : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(MThreadPool::init()); }
    void TearDown() override { MThreadPool::release(); }
};

double cell(const InfluenceWeightsMap& map, unsigned logical, unsigned v) {
    const double* at = map.getLogicalInfluence(logical, v);
    return at == NULL ? -1.0 : *at;
}

TEST_F(MapTransfer, BlendsTowardTheWeightedSumByTheAmount) {
    // Destination vertex 0 takes 0.5 of source vertex 0 and 0.5 of source vertex 1.
    WeightTransferAssociation association;
    buildAssociation(association, {{VertexWeight(0, 0.5), VertexWeight(1, 0.5)}}, {{1, {7}}});
    InfluenceWeightsMap source;
    source.resize(2, 1, false);
    source.addInfluenceMapping(7);
    *source.getLogicalInfluence(7, 0) = 0.6;
    *source.getLogicalInfluence(7, 1) = 1.0;

    struct Case {
        double amount;
        double expected;
    };
    for (const Case& c : {Case{0.25, 0.5}, Case{1.0, 0.8}, Case{0.0, 0.4}}) {
        SCOPED_TRACE(c.amount);
        InfluenceWeightsMap map;
        fillMap(map, 1, {{1, 0.4}});
        map.transferWeights(source, 0, association, c.amount);
        EXPECT_DOUBLE_EQ(c.expected, cell(map, 1, 0));
    }
}

TEST_F(MapTransfer, InfluenceThatWouldReceiveNothingGetsNoColumn) {
    WeightTransferAssociation association;
    // Record 3 is fed by an influence the source lacks, record 4 by one that holds 0 there.
    buildAssociation(association, {{VertexWeight(0, 1.0)}}, {{3, {9}}, {4, {2}}});
    InfluenceWeightsMap source;
    fillMap(source, 1, {{2, 0.0}});

    InfluenceWeightsMap without;
    fillMap(without, 1, {{0, 0.5}});
    without.transferWeights(source, 0, association, 1.0);
    EXPECT_EQ(std::vector<unsigned>{0}, without.physicalToLogical);
    EXPECT_EQ(0.5, cell(without, 0, 0)) << "other columns are only capped";

    InfluenceWeightsMap with;
    fillMap(with, 1, {{3, 0.5}, {4, 0.25}});
    with.transferWeights(source, 0, association, 1.0);
    EXPECT_EQ(0.0, cell(with, 3, 0));
    EXPECT_EQ(0.0, cell(with, 4, 0));
}

TEST_F(MapTransfer, RowIsCappedToOneAfterward) {
    WeightTransferAssociation association;
    buildAssociation(association, {{VertexWeight(0, 1.0)}}, {{0, {0}}, {1, {1}}});
    struct Case {
        double a, b;
        double expectedA, expectedB;
    };
    for (const Case& c : {Case{0.8, 0.4, 0.8 / 1.2, 0.4 / 1.2}, Case{0.6, 0.3, 0.6, 0.3}}) {
        SCOPED_TRACE(c.a + c.b);
        InfluenceWeightsMap source;
        fillMap(source, 1, {{0, c.a}, {1, c.b}});
        InfluenceWeightsMap map;
        map.resize(1, 1, false);
        map.transferWeights(source, 0, association, 1.0);
        EXPECT_DOUBLE_EQ(c.expectedA, cell(map, 0, 0));
        EXPECT_DOUBLE_EQ(c.expectedB, cell(map, 1, 0));
    }
}

// A vertex on the mirror plane is its own source with left and right exchanged: both records must read
// the row as it was, so the row keeps its sum.
TEST_F(MapTransfer, OwnRowIsReadAsItWasBeforeTheCall) {
    WeightTransferAssociation association;
    buildAssociation(association, {{VertexWeight(0, 1.0)}, {VertexWeight(0, 1.0)}}, {{0, {1}}, {1, {0}}});
    InfluenceWeightsMap map;
    fillMap(map, 2, {{0, 0.7}, {1, 0.3}});
    map.transferWeights(map, 0, association, 1.0);
    EXPECT_DOUBLE_EQ(0.3, cell(map, 0, 0));
    EXPECT_DOUBLE_EQ(0.7, cell(map, 1, 0));

    // Also when the row gains a column, which widens the buffer under the cells being read.
    WeightTransferAssociation widening;
    buildAssociation(widening, {{VertexWeight(0, 1.0)}}, {{5, {0}}, {0, {1}}, {1, {0}}});
    InfluenceWeightsMap full;
    full.resize(1, 2, false);
    full.addInfluenceMapping(0);
    full.addInfluenceMapping(1);
    *full.getLogicalInfluence(0, 0) = 0.2;
    *full.getLogicalInfluence(1, 0) = 0.1;
    full.transferWeights(full, 0, widening, 1.0);
    EXPECT_DOUBLE_EQ(0.2, cell(full, 5, 0));
    EXPECT_DOUBLE_EQ(0.1, cell(full, 0, 0));
    EXPECT_DOUBLE_EQ(0.2, cell(full, 1, 0));
}

TEST_F(MapTransfer, RowBeyondTheAssociationIsRefused) {
    WeightTransferAssociation association;
    buildAssociation(association, {{VertexWeight(0, 1.0)}}, {{0, {0}}});
    InfluenceWeightsMap source;
    fillMap(source, 1, {{0, 1.0}});
    InfluenceWeightsMap map;
    fillMap(map, 3, {{0, 0.0}});
    EXPECT_THROW(map.transferWeights(source, 2, association, 1.0), std::out_of_range);
    EXPECT_THROW(map.transferWeights(source, association), std::out_of_range);
}

// The whole-map transfer adds its columns at once; its result must be that of the rows one by one:
// the same values and the same column order, also for columns that first appear on a later row, for
// sums too small to count before that row, and for columns the map had already. Odd rounds use logical
// indices far apart (beyond any table of columns), and one destination (5000) lies far from the rest.
TEST_F(MapTransfer, WholeMapGivesWhatRowByRowGives) {
    std::mt19937 random(11);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    const unsigned sourceRows = 40;
    const unsigned rows = 60;
    for (int round = 0; round < 20; round++) {
        SCOPED_TRACE(round);
        const unsigned far = round % 2 == 1 ? 1000000u : 0u;
        InfluenceWeightsMap source;
        source.resize(sourceRows, 1, false);
        for (unsigned logical : {4u, 1u, 6u, 3u, 8u}) {
            source.addInfluenceMapping(logical * (far + 1));
        }
        for (unsigned s = 0; s < sourceRows; s++) {
            for (unsigned c = 0; c < source.getNumInfluences(); c++) {
                const double draw = unit(random);
                // Mostly zeros, some values too small to count, the rest real weights.
                *source.getVertWeights(s, c) = draw < 0.6 ? 0.0 : (draw < 0.7 ? 1e-8 : draw * 0.5);
            }
        }
        VertexPairs vertices(rows);
        for (unsigned v = 0; v < rows; v++) {
            const int count = static_cast<int>(unit(random) * 4.0);  // 0 to 3 sources
            for (int k = 0; k < count; k++) {
                vertices[v].push_back(VertexWeight(static_cast<unsigned>(unit(random) * sourceRows), unit(random)));
            }
        }
        // Records: fed by one or two sources, by a source the map lacks (5), by none; two records share
        // destination 12.
        InfluencePairs influences = {{10, {4}}, {11, {1, 6}}, {12, {3}},  {13, {5}},   {14, {}},
                                     {12, {8}}, {2, {6}},     {5000, {1}}, {15, {8, 4}}};
        for (auto& record : influences) {
            for (unsigned& logical : record.second) {
                logical *= far + 1;
            }
        }
        WeightTransferAssociation association;
        buildAssociation(association, vertices, influences);

        InfluenceWeightsMap whole;
        InfluenceWeightsMap byRow;
        for (InfluenceWeightsMap* map : {&whole, &byRow}) {
            map->resize(rows, 1, false);
            map->addInfluenceMapping(2);
            map->addInfluenceMapping(14);
            for (unsigned v = 0; v < rows; v++) {
                *map->getLogicalInfluence(2, v) = 0.25;
                *map->getLogicalInfluence(14, v) = 0.5;
            }
        }
        whole.transferWeights(source, association);
        for (unsigned v = 0; v < rows; v++) {
            byRow.transferWeights(source, v, association, 1.0);
        }
        ASSERT_EQ(byRow.physicalToLogical, whole.physicalToLogical);
        for (unsigned v = 0; v < rows; v++) {
            for (unsigned c = 0; c < byRow.physicalToLogical.size(); c++) {
                ASSERT_EQ(*byRow.getVertWeights(v, c), *whole.getVertWeights(v, c)) << "row " << v << ", column " << c;
            }
        }
    }
}

TEST(ListTransfer, BlendsOneValueTowardTheWeightedSum) {
    SkinLayerWeightList source;
    source.resize(2, 0.0);
    source.setWeight(0, 0.4);
    source.setWeight(1, 0.8);
    VertexTransferInfo info;
    info.sources = {VertexWeight(0, 0.5), VertexWeight(1, 0.5)};
    SkinLayerWeightList list;
    list.resize(1, 0.2);
    list.transferWeights(source, 0, info, 0.5);
    EXPECT_DOUBLE_EQ(0.4, list.getWeight(0));
    list.transferWeights(source, 0, info, 1.0);
    EXPECT_DOUBLE_EQ(0.6, list.getWeight(0));

    // A vertex without sources receives nothing.
    VertexTransferInfo none;
    list.transferWeights(source, 0, none, 1.0);
    EXPECT_EQ(0.0, list.getWeight(0));
}

TEST(ListTransfer, WholeListTakesEveryVertexAndLeavesAnAbsentListAbsent) {
    WeightTransferAssociation association;
    buildAssociation(association, {{VertexWeight(1, 1.0)}, {VertexWeight(0, 0.25), VertexWeight(1, 0.75)}}, {});
    SkinLayerWeightList source;
    source.resize(2, 0.0);
    source.setWeight(0, 1.0);
    source.setWeight(1, 0.2);

    SkinLayerWeightList absent;
    absent.transferWeights(source, association);
    EXPECT_FALSE(absent.isInitialized());

    SkinLayerWeightList list;
    list.resize(2, 0.9);
    list.transferWeights(source, association);
    EXPECT_DOUBLE_EQ(0.2, list.getWeight(0));
    EXPECT_DOUBLE_EQ(0.4, list.getWeight(1));
}

}  // namespace
