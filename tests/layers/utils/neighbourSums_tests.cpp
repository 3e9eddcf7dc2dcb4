// Neighbour-weighted sums of layer weights, masks and blend weights, and the flood fill of empty rows
// along the neighbour cache.

#include "sceneFixture.h"

#include "layers/InfluenceWeightsMap.h"
#include "layers/NeighbourAssociationInfo.h"
#include "layers/SkinLayerWeightList.h"

namespace {

// polyPlane -w 4 -h 2 -sx 2 -sy 2: vertex j*3+i at (-2 + 2i, 0, 1 - j). Neighbour weights, from the
// inverse distances: vertex 0 {1: 1/3, 3: 2/3}, vertex 4 {1: 1/3, 3: 1/6, 5: 1/6, 7: 1/3}.
class NeighbourSums : public SceneTest {
protected:
    void SetUp() override {
        SceneTest::SetUp();
        run("polyPlane -w 4 -h 2 -sx 2 -sy 2");
        mesh = node("pPlaneShape1");
        info.initialize(mesh);
    }

    // rows x 2 map: column 0 holds v/10, column 1 holds 0.1.
    static void fill(InfluenceWeightsMap& map, unsigned rows) {
        map.resize(rows, 2, false);
        map.addInfluenceMapping(7);
        map.addInfluenceMapping(3);
        for (unsigned v = 0; v < rows; v++) {
            *map.getVertWeights(v, 0) = v / 10.0;
            *map.getVertWeights(v, 1) = 0.1;
        }
    }

    MObject mesh;
    NeighbourAssociationInfo info;
};

// The weights carry the 1e-6 distance offset, which moves the sums by less than 1e-6.
TEST_F(NeighbourSums, InfluenceCellsAndRowSums) {
    InfluenceWeightsMap map;
    fill(map, 9);
    struct Case {
        unsigned vertex;
        unsigned column;
        double cells;
        double opacity;
    };
    const Case cases[] = {
        // (1/3)(0.1) + (1/6)(0.3) + (1/6)(0.5) + (1/3)(0.7) = 0.4; the row sums add 0.1.
        {4, 0, 0.4, 0.5},
        // A constant column averages to itself.
        {4, 1, 0.1, 0.5},
        // (1/3)(0.1) + (2/3)(0.3)
        {0, 0, 7.0 / 30, 7.0 / 30 + 0.1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.vertex);
        EXPECT_NEAR(c.cells, map.sumNeighbourInfluenceWeight(c.vertex, c.column, info), 1e-6);
        EXPECT_NEAR(c.opacity, map.sumNeightbourOpacity(c.vertex, info), 1e-6);
    }
}

TEST_F(NeighbourSums, ListValues) {
    SkinLayerWeightList list;
    EXPECT_EQ(0.0, list.neighbourSum(4, info)) << "absent list";
    MDoubleArray values;
    for (unsigned v = 0; v < 9; v++) values.append(v / 10.0);
    list.setWeights(values);
    EXPECT_NEAR(0.4, list.neighbourSum(4, info), 1e-6);
    EXPECT_NEAR(7.0 / 30, list.neighbourSum(0, info), 1e-6);
}

TEST_F(NeighbourSums, NeighboursBeyondTheRowsAddNothing) {
    // Five rows: of vertex 4's neighbours only 1 and 3 have one.
    InfluenceWeightsMap map;
    fill(map, 5);
    EXPECT_NEAR(0.1 / 3 + 0.3 / 6, map.sumNeighbourInfluenceWeight(4, 0, info), 1e-6);
    EXPECT_NEAR(0.2 / 3 + 0.4 / 6, map.sumNeightbourOpacity(4, info), 1e-6);

    SkinLayerWeightList list;
    list.resize(5, 1.0);
    EXPECT_NEAR(1.0 / 3 + 1.0 / 6, list.neighbourSum(4, info), 1e-6);
}

TEST_F(NeighbourSums, AVertexWithoutNeighboursSumsToZero) {
    MObject loose = meshData({MPoint(0, 0, 0), MPoint(1, 0, 0), MPoint(0, 1, 0), MPoint(5, 5, 5)}, {{0, 1, 2}});
    NeighbourAssociationInfo looseInfo;
    looseInfo.initialize(loose);
    InfluenceWeightsMap map;
    fill(map, 4);
    SkinLayerWeightList list;
    list.resize(4, 1.0);
    EXPECT_EQ(0.0, map.sumNeighbourInfluenceWeight(3, 0, looseInfo));
    EXPECT_EQ(0.0, map.sumNeightbourOpacity(3, looseInfo));
    EXPECT_EQ(0.0, list.neighbourSum(3, looseInfo));
}

TEST_F(NeighbourSums, FloodFillsEveryRowFromTheOneWithWeight) {
    InfluenceWeightsMap map;
    map.resize(9, 2, false);
    map.addInfluenceMapping(0);
    map.addInfluenceMapping(1);
    *map.getVertWeights(4, 0) = 0.5;
    *map.getVertWeights(4, 1) = 0.25;
    map.floodToTransparency(info);
    for (unsigned v = 0; v < 9; v++) {
        SCOPED_TRACE(v);
        EXPECT_NEAR(2.0 / 3, *map.getVertWeights(v, 0), 1e-12);
        EXPECT_NEAR(1.0 / 3, *map.getVertWeights(v, 1), 1e-12);
    }
}

}  // namespace
