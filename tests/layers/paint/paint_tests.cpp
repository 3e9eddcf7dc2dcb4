// One brush sample on a layer: every paint mode on influence rows (with the cap and redistribution
// rules), masks and blend weights (created only by replace and add), smoothing over inverse-distance
// neighbours, soft-selection scaling, undo of a stroke, and the stroke record's warning.
#include "../road/roadSupport.h"

#include "layers/PaintStrokeInfo.h"
#include "layers/SelectionWeight.h"
#include "layers/SkinLayerPaint.h"
#include "layers/SkinLayerUndoRedo.h"
#include "layers/errors.h"

#include "skinnedMesh.h"

#include <maya/MDoubleArray.h>
#include <maya/MFnMesh.h>
#include <maya/MFnMeshData.h>
#include <maya/MGlobal.h>
#include <maya/MIntArray.h>
#include <maya/MPointArray.h>
#include <maya/MSelectionList.h>
#include <standin/testing.h>

namespace {

using SkinLayerPaintGlobals::PaintMode;

const unsigned A = 0;
const unsigned B = 1;
const unsigned C = 2;

// Paint settings are process-wide; every test starts from and leaves the load-time values.
struct PaintSettings {
    PaintSettings() { restore(); }
    ~PaintSettings() { restore(); }
    static void restore() {
        SkinLayerPaintGlobals::redistributeRemovedWeight = false;
        SkinLayerPaintGlobals::paintMirrorMode = false;
    }
};

std::vector<std::string> warnings() {
    std::vector<std::string> out;
    for (const auto& m : standin::testing::messages())
        if (m.kind == standin::testing::MessageKind::warning) out.push_back(m.text);
    return out;
}

// The triangle (0,0,0), (1,0,0), (0,3,0): vertex 0's neighbours are vertex 1 at distance 1 and vertex 2
// at distance 3, so their smoothing weights are 0.75 and 0.25.
class PaintTest : public UnboundManagerTest {
protected:
    PaintTest() : UnboundManagerTest(3) {}

    void SetUp() override {
        UnboundManagerTest::SetUp();
        standin::testing::clearMessages();
        MPointArray points;
        points.append(MPoint(0, 0, 0));
        points.append(MPoint(1, 0, 0));
        points.append(MPoint(0, 3, 0));
        MIntArray counts(1, 3);
        MIntArray ids;
        ids.append(0), ids.append(1), ids.append(2);
        MFnMeshData dataFn;
        meshData = dataFn.create();
        MStatus status;
        MFnMesh().create(3, 1, points, counts, ids, meshData, &status);
        ASSERT_TRUE(status);
        manager->neighbourInfo.initialize(meshData);
        layer = addLayer("painted");
        manager->startPaintStroke();
    }

    void paint(PaintMode mode, int target, double intensity, double brush, unsigned vertex) {
        layer->currPaintTarget = target;
        layer->setPaintValue(mode, false, intensity, brush, vertex, change);
    }

    MObject meshData;
    SkinLayer* layer = NULL;
    LayerWeightsChange change;
    PaintSettings settings;
};

// Replace, add and scale on one row, with and without redistribution of the removed weight.
TEST_F(PaintTest, ReplaceAddAndScaleOnAnInfluenceRow) {
    struct Case {
        const char* what;
        bool redistribute;
        Weights row;
        PaintMode mode;
        unsigned target;
        double intensity;
        double brush;
        Weights expected;
    };
    const Case cases[] = {
        {"replace into a new column caps the others", false, {{A, 1.0}}, SkinLayerPaintGlobals::PAINT_MODE_REPLACE, B,
         0.5, 1.0, {{A, 0.5}, {B, 0.5}}},
        {"half a brush moves half way", false, {{A, 1.0}}, SkinLayerPaintGlobals::PAINT_MODE_REPLACE, B, 1.0, 0.5,
         {{A, 0.5}, {B, 0.5}}},
        {"add on a full row caps the others to 1 - target", false, {{A, 0.5}, {B, 0.5}},
         SkinLayerPaintGlobals::PAINT_MODE_ADD, A, 0.3, 1.0, {{A, 0.8}, {B, 0.2}}},
        {"add clamps at 1", false, {{A, 0.5}, {B, 0.5}}, SkinLayerPaintGlobals::PAINT_MODE_ADD, A, 0.8, 1.0,
         {{A, 1.0}, {B, 0.0}}},
        {"scale down without redistribution leaves transparency", false, {{A, 0.6}, {B, 0.4}},
         SkinLayerPaintGlobals::PAINT_MODE_SCALE, A, 0.5, 1.0, {{A, 0.3}, {B, 0.4}}},
        {"replace down with redistribution keeps the row sum", true, {{A, 0.6}, {B, 0.4}},
         SkinLayerPaintGlobals::PAINT_MODE_REPLACE, A, 0.2, 1.0, {{A, 0.2}, {B, 0.8}}},
        {"scale down with redistribution gives to the others in proportion", true, {{A, 0.5}, {B, 0.3}, {C, 0.2}},
         SkinLayerPaintGlobals::PAINT_MODE_SCALE, A, 0.0, 1.0, {{A, 0.0}, {B, 0.6}, {C, 0.4}}},
        {"a mode outside 1..5 paints nothing", false, {{A, 0.6}, {B, 0.4}}, static_cast<PaintMode>(7), A, 1.0, 1.0,
         {{A, 0.6}, {B, 0.4}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SkinLayerPaintGlobals::redistributeRemovedWeight = c.redistribute;
        setRow(*layer, 0, c.row);
        paint(c.mode, static_cast<int>(c.target), c.intensity, c.brush, 0);
        expectWeights(*layer, 0, c.expected);
        // Reported to the flattener: the root holds the painted row.
        for (const auto& w : c.expected) EXPECT_NEAR(root(w.first, 0), w.second, 1e-12) << "root " << w.first;
    }
}

TEST_F(PaintTest, WeightThatCannotBeRedistributedStaysAndWarnsOncePerStroke) {
    SkinLayerPaintGlobals::redistributeRemovedWeight = true;
    setRow(*layer, 0, {{A, 1.0}});
    setRow(*layer, 1, {{A, 1.0}});
    paint(SkinLayerPaintGlobals::PAINT_MODE_REPLACE, A, 0.0, 1.0, 0);
    paint(SkinLayerPaintGlobals::PAINT_MODE_REPLACE, A, 0.0, 1.0, 1);
    expectWeights(*layer, 0, {{A, 1.0}});
    expectWeights(*layer, 1, {{A, 1.0}});
    EXPECT_TRUE(warnings().empty()) << "shown at the end of the stroke";
    manager->endPaintStroke();
    EXPECT_EQ(warnings(), std::vector<std::string>{"// Warning: Quillmarrow: Could not remove weight for current influence - "
                                                   "vertex did not have other influences to distribute weight to. //"});

    // The next stroke starts clean.
    standin::testing::clearMessages();
    manager->startPaintStroke();
    setRow(*layer, 0, {{A, 0.6}, {B, 0.4}});
    paint(SkinLayerPaintGlobals::PAINT_MODE_REPLACE, A, 0.2, 1.0, 0);
    manager->endPaintStroke();
    EXPECT_TRUE(warnings().empty());
}

// Smoothing weighs the neighbours by inverse distance (0.75 and 0.25 here, not 0.5 each), moves every
// mapped column, and keeps the row sum moving toward the neighbours' sums.
TEST_F(PaintTest, SmoothTakesTheInverseDistanceAverageOfTheNeighbours) {
    setRow(*layer, 0, {{A, 0.5}, {B, 0.5}});
    setRow(*layer, 1, {{A, 1.0}});
    setRow(*layer, 2, {{B, 1.0}});
    paint(SkinLayerPaintGlobals::PAINT_MODE_SMOOTH, A, 1.0, 1.0, 0);
    expectWeights(*layer, 0, {{A, 0.75}, {B, 0.25}}, 1e-6);

    // Half the strength moves half way; without a target smoothing still acts on every column.
    setRow(*layer, 0, {{A, 0.5}, {B, 0.5}});
    paint(SkinLayerPaintGlobals::PAINT_MODE_SMOOTH, SkinLayer::PAINT_TARGET_UNDEFINED, 0.5, 1.0, 0);
    expectWeights(*layer, 0, {{A, 0.625}, {B, 0.375}}, 1e-6);

    // A row that is transparent next to full neighbours gains opacity toward theirs.
    setRow(*layer, 0, {});
    paint(SkinLayerPaintGlobals::PAINT_MODE_SMOOTH, A, 0.5, 1.0, 0);
    expectWeights(*layer, 0, {{A, 0.375}, {B, 0.125}}, 1e-6);
}

TEST_F(PaintTest, SharpenPullsWeightsAndTransparencyTogether) {
    setRow(*layer, 0, {{A, 0.8}, {B, 0.2}});
    paint(SkinLayerPaintGlobals::PAINT_MODE_SHARPEN, A, 1.0, 1.0, 0);
    expectWeights(*layer, 0, {{A, 0.64 / 0.68}, {B, 0.04 / 0.68}}, 1e-12);
    EXPECT_NEAR(*layer->influenceWeights.getLogicalInfluence(A, 0), 0.941176, 1e-6);

    // An empty row stays empty, yet the sample is recorded and its stroke weight kept.
    setRow(*layer, 1, {});
    const size_t records = change.influenceRecord.undoRecords.size();
    paint(SkinLayerPaintGlobals::PAINT_MODE_SHARPEN, A, 0.5, 1.0, 1);
    expectWeights(*layer, 1, {});
    EXPECT_EQ(change.influenceRecord.undoRecords.size(), records + 1);
    EXPECT_EQ(manager->paintStroke.getWeight(1), 0.5);
}

TEST_F(PaintTest, WithoutATargetOnlySmoothAndSharpenAct) {
    setRow(*layer, 0, {{A, 0.6}});
    for (PaintMode mode : {SkinLayerPaintGlobals::PAINT_MODE_REPLACE, SkinLayerPaintGlobals::PAINT_MODE_ADD,
                           SkinLayerPaintGlobals::PAINT_MODE_SCALE}) {
        paint(mode, SkinLayer::PAINT_TARGET_UNDEFINED, 1.0, 1.0, 0);
    }
    expectWeights(*layer, 0, {{A, 0.6}});
    EXPECT_TRUE(change.influenceRecord.undoRecords.empty());
    EXPECT_TRUE(change.maskRecord.undoRecords.empty());
}

// An absent mask or blend-weight list is created at 0 by replace and add only; scale, smooth, sharpen
// and modes outside 1..5 leave it absent (a list created at 0 would hide the whole layer).
TEST_F(PaintTest, ListsAreCreatedByReplaceAndAddOnly) {
    setRow(*layer, 0, {{A, 1.0}});
    for (PaintMode mode : {SkinLayerPaintGlobals::PAINT_MODE_SCALE, SkinLayerPaintGlobals::PAINT_MODE_SMOOTH,
                           SkinLayerPaintGlobals::PAINT_MODE_SHARPEN, static_cast<PaintMode>(0),
                           static_cast<PaintMode>(6)}) {
        paint(mode, SkinLayer::PAINT_TARGET_MASK, 1.0, 1.0, 0);
        paint(mode, SkinLayer::PAINT_TARGET_DQ, 1.0, 1.0, 0);
    }
    EXPECT_FALSE(layer->maskWeights.isInitialized());
    EXPECT_FALSE(layer->dqWeights.isInitialized());
    EXPECT_TRUE(change.maskRecord.undoRecords.empty());
    EXPECT_NEAR(root(A, 1), 0.0, 1e-12);

    paint(SkinLayerPaintGlobals::PAINT_MODE_REPLACE, SkinLayer::PAINT_TARGET_MASK, 0.8, 1.0, 0);
    ASSERT_TRUE(layer->maskWeights.isInitialized());
    EXPECT_EQ(layer->maskWeights.getSize(), 3u);
    EXPECT_EQ(layer->maskWeights.getWeight(0), 0.8);
    EXPECT_EQ(layer->maskWeights.getWeight(1), 0.0) << "a new mask starts transparent";
    EXPECT_NEAR(root(A, 0), 0.8, 1e-12);

    paint(SkinLayerPaintGlobals::PAINT_MODE_ADD, SkinLayer::PAINT_TARGET_DQ, 0.3, 0.5, 2);
    ASSERT_TRUE(layer->dqWeights.isInitialized());
    EXPECT_EQ(layer->dqWeights.getWeight(2), 0.15);

    // Smooth and sharpen on a list: neighbour average, and the S-curve of the list form.
    layer->maskWeights.setWeight(1, 1.0);
    layer->maskWeights.setWeight(2, 0.0);
    layer->maskWeights.setWeight(0, 0.0);
    paint(SkinLayerPaintGlobals::PAINT_MODE_SMOOTH, SkinLayer::PAINT_TARGET_MASK, 1.0, 1.0, 0);
    EXPECT_NEAR(layer->maskWeights.getWeight(0), 0.75, 1e-6);
    layer->maskWeights.setWeight(0, 0.25);
    paint(SkinLayerPaintGlobals::PAINT_MODE_SHARPEN, SkinLayer::PAINT_TARGET_MASK, 1.0, 1.0, 0);
    EXPECT_NEAR(layer->maskWeights.getWeight(0), 0.0520, 1e-4);
}

// A stroke of several samples: undo gives every vertex its state before the first sample (a mask the
// stroke created goes away), redo its state after the last.
TEST_F(PaintTest, AStrokeUndoesAndRedoesAsAWhole) {
    setRow(*layer, 0, {{A, 1.0}});
    setRow(*layer, 1, {{A, 1.0}});
    paint(SkinLayerPaintGlobals::PAINT_MODE_REPLACE, B, 0.5, 1.0, 0);
    paint(SkinLayerPaintGlobals::PAINT_MODE_REPLACE, B, 1.0, 0.5, 0);
    paint(SkinLayerPaintGlobals::PAINT_MODE_REPLACE, B, 1.0, 1.0, 1);
    paint(SkinLayerPaintGlobals::PAINT_MODE_REPLACE, SkinLayer::PAINT_TARGET_MASK, 0.5, 1.0, 1);
    expectWeights(*layer, 0, {{A, 0.25}, {B, 0.75}});

    change.undo(*layer);
    expectWeights(*layer, 0, {{A, 1.0}});
    expectWeights(*layer, 1, {{A, 1.0}});
    EXPECT_FALSE(layer->maskWeights.isInitialized());
    EXPECT_NEAR(root(A, 1), 1.0, 1e-12);

    change.redo(*layer);
    expectWeights(*layer, 0, {{A, 0.25}, {B, 0.75}});
    expectWeights(*layer, 1, {{B, 1.0}});
    ASSERT_TRUE(layer->maskWeights.isInitialized());
    EXPECT_EQ(layer->maskWeights.getWeight(1), 0.5);
    EXPECT_NEAR(root(B, 1), 0.5, 1e-12);
}

TEST_F(PaintTest, AVertexOutsideTheMeshIsRefusedWithNothingChanged) {
    setRow(*layer, 0, {{A, 1.0}});
    layer->currPaintTarget = B;
    EXPECT_THROW(layer->setPaintValue(SkinLayerPaintGlobals::PAINT_MODE_REPLACE, false, 1.0, 1.0, 3, change),
                 StatusException);
    EXPECT_TRUE(change.influenceRecord.undoRecords.empty());
    EXPECT_FALSE(layer->influenceWeights.hasLogicalInfluence(B));
}

// Soft selection on a skinned 3 x 1 plane (vertex j*4+i at x = i, z = j): vertex 0 selected with a soft
// distance of 2 gives vertices 1 and 4 the weight 0.5 and vertex 5 1 - sqrt(2)/2; the rest are out of
// reach.
class SoftSelectionTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(MThreadPool::init());
        standin::testing::reset();
        ASSERT_TRUE(testsupport::buildSkinnedMesh(testsupport::SkinnedMeshOptions(), mesh));
        manager.reset(new SkinLayerManager());
        manager->setTargetMesh(mesh.shape);
        manager->setMeshVertCount(mesh.vertexCount);
    }
    void TearDown() override {
        manager.reset();
        MThreadPool::release();
    }
    static void run(const std::string& script) { ASSERT_TRUE(MGlobal::executeCommand(script.c_str())) << script; }

    testsupport::SkinnedMesh mesh;
    std::unique_ptr<SkinLayerManager> manager;
};

TEST_F(SoftSelectionTest, WeightsOfTheSelectedVerticesOfTheTargetMesh) {
    SelectionWeight& weights = manager->selectionWeight;
    MDoubleArray untouched(2, 7.0);

    // Nothing selected, the whole object, or only another mesh's vertices: inactive, values unchanged.
    for (const char* selection : {"select -cl", "select skinnedPlane", "polyPlane -n other; select other.vtx[0:3]"}) {
        SCOPED_TRACE(selection);
        run(std::string("softSelect -sse on -ssd 2; ") + selection);
        weights.init();
        EXPECT_FALSE(weights.isActive());
        EXPECT_EQ(weights.multipliedByVertexWeight(3, 0.8), 0.8);
        weights.getWeights(untouched);
        ASSERT_EQ(untouched.length(), 2u);
        EXPECT_EQ(untouched[1], 7.0);
    }

    run("select skinnedPlane.vtx[0]");
    weights.init();
    ASSERT_TRUE(weights.isActive());
    MDoubleArray all;
    weights.getWeights(all);
    ASSERT_EQ(all.length(), 8u);
    const double expected[8] = {1.0, 0.5, 0.0, 0.0, 0.5, 1.0 - std::sqrt(2.0) / 2, 0.0, 0.0};
    for (unsigned v = 0; v < 8; v++) EXPECT_NEAR(all[v], expected[v], 1e-6) << "vertex " << v;
    EXPECT_EQ(weights.multipliedByVertexWeight(1, 0.8), 0.4);
    EXPECT_EQ(weights.multipliedByVertexWeight(7, 0.8), 0.0);

    // Without soft selection the selected vertices weigh 1 and the others 0.
    run("softSelect -sse off; select skinnedPlane.vtx[6:7]");
    weights.init();
    weights.getWeights(all);
    for (unsigned v = 0; v < 8; v++) EXPECT_EQ(all[v], v >= 6 ? 1.0 : 0.0) << "vertex " << v;
}

// The brush weight is the brush value times the vertex's soft-selection weight.
TEST_F(SoftSelectionTest, PaintingIsScaledBySoftSelection) {
    PaintSettings settings;
    SkinLayer* layer = manager->createLayer(SkinLayerManager::UNDEFINED_LAYER_ID);
    layer->setParent(manager->rootLayer, SkinLayer::LAYER_POSITION_LAST);
    for (unsigned v = 0; v < 8; v++) {
        layer->influenceWeights.addInfluenceMapping(A);
        *layer->influenceWeights.getLogicalInfluence(A, v) = 1.0;
    }
    layer->currPaintTarget = B;
    run("softSelect -sse on -ssd 2; select skinnedPlane.vtx[0]");
    manager->selectionWeight.init();
    manager->startPaintStroke();
    LayerWeightsChange change;
    for (unsigned v : {0u, 1u, 7u}) {
        layer->setPaintValue(SkinLayerPaintGlobals::PAINT_MODE_REPLACE, false, 0.8, 1.0, v, change);
    }
    EXPECT_NEAR(*layer->influenceWeights.getLogicalInfluence(B, 0), 0.8, 1e-12);
    EXPECT_NEAR(*layer->influenceWeights.getLogicalInfluence(B, 1), 0.4, 1e-12);
    EXPECT_NEAR(*layer->influenceWeights.getLogicalInfluence(A, 1), 0.6, 1e-12);
    EXPECT_EQ(*layer->influenceWeights.getLogicalInfluence(B, 7), 0.0);
    EXPECT_EQ(*layer->influenceWeights.getLogicalInfluence(A, 7), 1.0);
    EXPECT_NEAR(manager->paintStroke.getWeight(1), 0.4, 1e-12);
    EXPECT_EQ(manager->paintStroke.getWeight(7), 0.0);
}

}  // namespace
