// Layer weight operations without a skinCluster: merge down, transparency and mask conversions, and
// the flood fill through the manager's neighbour cache.

#include "roadSupport.h"

#include "layers/WeightsChange.h"

#include <maya/MFnMesh.h>
#include <maya/MFnMeshData.h>
#include <maya/MIntArray.h>
#include <maya/MPointArray.h>

namespace {

const unsigned A = 0;
const unsigned B = 1;
const unsigned C = 2;

class Operations : public UnboundManagerTest {
protected:
    Operations() : UnboundManagerTest(3) {}
};

TEST_F(Operations, MergeDownMixesIntoTheLowerSibling) {
    SkinLayer* lower = addLayer("lower");
    SkinLayer* upper = addLayer("upper");
    struct Case {
        Weights lowerRow;
        Weights upperRow;
        double opacity;
        Weights expected;
    };
    const Case cases[] = {
        // k = 0.5 scales the lower row, then the upper row is added.
        {{{A, 0.6}, {B, 0.4}}, {{C, 0.5}}, 1.0, {{A, 0.3}, {B, 0.2}, {C, 0.5}}},
        // A lower row of zeros stays zero before the upper row times its opacity is added.
        {{}, {{C, 0.5}}, 0.5, {{C, 0.25}}},
        // k = 1.6: the lower row is not raised.
        {{{A, 0.5}}, {{C, 0.2}}, 1.0, {{A, 0.5}, {C, 0.2}}},
        // Opacity and the upper row's transparency: k = (1 - 0.5 x 0.5) / 1.
        {{{A, 1.0}}, {{B, 0.5}}, 0.5, {{A, 0.75}, {B, 0.25}}},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(testing::PrintToString(test.expected));
        setRow(*lower, 1, test.lowerRow);
        setRow(*upper, 1, test.upperRow);
        upper->setOpacity(test.opacity);
        WeightsChange change;
        upper->mergeDown(change);
        expectWeights(*lower, 1, test.expected);
        // The record holds the lower layer as it was.
        change.restore();
        expectWeights(*lower, 1, test.lowerRow);
    }
}

TEST_F(Operations, MergeDownOfTheBottomChildChangesNothing) {
    SkinLayer* bottom = addLayer("bottom");
    addLayer("top");
    setRow(*bottom, 0, {{A, 0.5}});
    WeightsChange change;
    bottom->mergeDown(change);
    expectWeights(*bottom, 0, {{A, 0.5}});
    EXPECT_EQ(0u, change.getLastVert());
    setRow(*bottom, 0, {{A, 0.9}});
    change.restore();
    // The record stayed empty.
    expectWeights(*bottom, 0, {{A, 0.9}});
}

TEST_F(Operations, TransparencyToMaskAndBack) {
    SkinLayer* layer = addLayer("layer");
    setRow(*layer, 0, {{A, 0.5}, {B, 0.5}});
    setRow(*layer, 1, {{A, 0.25}});
    WeightsChange maskChange;
    layer->transparencyToMask(&maskChange);
    ASSERT_TRUE(layer->maskWeights.isInitialized());
    EXPECT_EQ(1.0, layer->maskWeights.getWeight(0));
    EXPECT_EQ(0.25, layer->maskWeights.getWeight(1));
    EXPECT_EQ(0.0, layer->maskWeights.getWeight(2));
    maskChange.restore();
    EXPECT_FALSE(layer->maskWeights.isInitialized()) << "the record knew the mask was absent";

    layer->maskWeights.resize(verts, 1.0);
    layer->maskWeights.setWeight(1, 0.5);
    WeightsChange weightsChange;
    WeightsChange maskRecord;
    layer->maskToTransparency(&weightsChange, &maskRecord);
    EXPECT_FALSE(layer->maskWeights.isInitialized());
    expectWeights(*layer, 0, {{A, 0.5}, {B, 0.5}});
    expectWeights(*layer, 1, {{A, 0.125}});

    layer->restoreWeights(weightsChange, &maskRecord);
    expectWeights(*layer, 1, {{A, 0.25}});
    ASSERT_TRUE(layer->maskWeights.isInitialized());
    EXPECT_EQ(0.5, layer->maskWeights.getWeight(1));
    // Mask 0.5 over the restored row.
    expectWeights(*manager->rootLayer, 1, {{A, 0.125}});

    layer->maskWeights.release();
    WeightsChange untouched;
    layer->maskToTransparency(&untouched, NULL);
    expectWeights(*layer, 1, {{A, 0.25}});
    EXPECT_EQ(0u, untouched.getLastVert()) << "nothing recorded without a mask";
}

// A strip of three quads: vertices 0..3 along the bottom, 4..7 along the top.
MObject stripMesh(MObject& owner) {
    MFnMeshData data;
    owner = data.create();
    MPointArray points;
    for (int row = 0; row < 2; row++) {
        for (int i = 0; i < 4; i++) {
            points.append(MPoint(i, row, 0));
        }
    }
    const int faceVertices[] = {0, 1, 5, 4, 1, 2, 6, 5, 2, 3, 7, 6};
    MIntArray counts(3, 4);
    MIntArray ids(faceVertices, 12);
    MFnMesh mesh;
    return mesh.create(8, 3, points, counts, ids, owner);
}

TEST_F(Operations, FloodToTransparencyFillsEmptyRowsFromTheirNeighbours) {
    MObject owner;
    MObject mesh = stripMesh(owner);
    ASSERT_FALSE(mesh.isNull());
    manager->setInputMesh(mesh);
    ASSERT_EQ(8u, manager->getMeshVertCount());
    SkinLayer* layer = manager->createLayer(SkinLayerManager::UNDEFINED_LAYER_ID);
    layer->setParent(manager->rootLayer, SkinLayer::LAYER_POSITION_LAST);
    setRow(*layer, 0, {{A, 0.2}, {B, 0.2}});

    WeightsChange change;
    layer->floodToTransparency(&change);
    for (unsigned v = 0; v < 8; v++) {
        expectWeights(*layer, v, {{A, 0.5}, {B, 0.5}});
    }
    layer->restoreWeights(change, NULL);
    expectWeights(*layer, 0, {{A, 0.2}, {B, 0.2}});
    expectWeights(*layer, 7, {});
}

}  // namespace
