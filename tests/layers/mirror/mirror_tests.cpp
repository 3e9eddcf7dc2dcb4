// Mirroring a layer across the mirror plane (seam, direction, flip, soft selection, the parts mirrored,
// undo), painting with mirror on (the dependents rewritten, a vertex on the plane keeping its sample) and
// the side of a stroke.
#include "layers/MirrorSetup.h"
#include "layers/SkinLayer.h"
#include "layers/SkinLayerManager.h"
#include "layers/SkinLayerUndoRedo.h"

#include <maya/MGlobal.h>
#include <maya/MSelectionList.h>
#include <maya/MThreadPool.h>
#include <standin/host.h>
#include <standin/testing.h>

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <memory>
#include <string>

namespace {

typedef std::map<unsigned, double> Weights;
const unsigned L = 0;
const unsigned R = 1;

MObject nodeNamed(const char* name) {
    MSelectionList list;
    MObject node;
    list.add(name);
    list.getDependNode(0, node);
    return node;
}

TEST(MirrorBlendWeight, SideSeamAndDirection) {
    struct Case {
        bool flip;
        bool positiveToNegative;
        double seam;
        double d;
        double expected;
    };
    const Case cases[] = {
        {true, true, 0.0, -3.0, 1.0},   {true, false, 2.0, 0.1, 1.0},   {false, false, 0.0, 1e-9, 1.0},
        {false, false, 0.0, 0.0, 0.0},  {false, false, 0.0, -5.0, 0.0}, {false, true, 0.0, 0.0, 1.0},
        {false, true, 0.0, 1e-9, 0.0},  {false, false, 2.0, 0.0, 0.5},  {false, false, 2.0, 0.25, 0.75},
        {false, false, 2.0, 0.5, 1.0},  {false, false, 2.0, 3.0, 1.0},  {false, false, 2.0, -0.5, 0.0},
        {false, false, 2.0, -3.0, 0.0}, {false, true, 2.0, 0.25, 0.25}, {false, true, 2.0, -0.25, 0.75},
    };
    for (const Case& c : cases) {
        EXPECT_DOUBLE_EQ(mirrorBlendWeight(c.flip, c.positiveToNegative, c.seam, c.d), c.expected)
            << "flip " << c.flip << ", positive to negative " << c.positiveToNegative << ", seam " << c.seam
            << ", d " << c.d;
    }
}

// A plane of 2 x 17 vertices from x = -2 to 2 in steps of 0.25 (vertex j*17 + i at x = -2 + 0.25 i),
// symmetric about x = 0, bound to joints "left" (logical 0, at x = -1) and "right" (logical 1, at x = 1),
// which mirror each other.
class MirrorTest : public ::testing::Test {
protected:
    void SetUp() override {
        standin::testing::reset();
        ASSERT_TRUE(MThreadPool::init());
        ASSERT_TRUE(standin::runScript("polyPlane -w 4 -h 1 -sx 16 -sy 1 -n sym; select -cl; joint -p -1 0 0 -n left;"
                                       "select -cl; joint -p 1 0 0 -n right; select -cl;"
                                       "skinCluster -tsb -n symSkin left right sym;"));
        manager.reset(new SkinLayerManager);
        MObject shape = nodeNamed("symShape");
        MObject skin = nodeNamed("symSkin");
        manager->setTargetMesh(shape);
        manager->setSkinCluster(skin);
        std::map<unsigned, unsigned> pairs = {{L, R}, {R, L}};
        manager->configureInfluenceMirror(pairs);
        ASSERT_TRUE(manager->mirrorAssociation.isInitialized());
        layer = manager->createLayer(SkinLayerManager::UNDEFINED_LAYER_ID);
        layer->setParent(manager->rootLayer, SkinLayer::LAYER_POSITION_LAST);
        manager->setCurrentLayer(layer);
    }
    void TearDown() override {
        manager.reset();
        MThreadPool::release();
        standin::testing::reset();
    }

    static unsigned vertexAt(double x, unsigned row = 0) { return row * 17 + static_cast<unsigned>(std::lround((x + 2) * 4)); }
    static double xOf(unsigned v) { return -2 + 0.25 * (v % 17); }
    static unsigned mirrorOf(unsigned v) { return (v / 17) * 17 + 16 - v % 17; }

    void setRow(unsigned v, const Weights& row) {
        InfluenceWeightsMap& map = layer->influenceWeights;
        for (const auto& w : row) map.addInfluenceMapping(w.first);
        double* cells = map.getVertWeights(v);
        std::fill(cells, cells + map.getNumInfluences(), 0.0);
        for (const auto& w : row) *map.getLogicalInfluence(w.first, v) = w.second;
        layer->vertexChanged(v, 1);
    }
    double weight(unsigned logical, unsigned v) const {
        const double* cell = layer->influenceWeights.getLogicalInfluence(logical, v);
        return cell == NULL ? 0.0 : *cell;
    }
    void expectRow(unsigned v, double left, double right, const std::string& what, double tolerance = 1e-9) {
        EXPECT_NEAR(weight(L, v), left, tolerance) << what << ", vertex " << v << " at x " << xOf(v) << ", left";
        EXPECT_NEAR(weight(R, v), right, tolerance) << what << ", vertex " << v << " at x " << xOf(v) << ", right";
    }
    // Left weight of a vertex before mirroring: distinct along x.
    static double leftOf(unsigned v) { return 0.1 + 0.05 * (v % 17); }
    void fillDistinct() {
        Flattener::FlattenerSuspendScope scope(manager->flattener);
        for (unsigned v = 0; v < 34; v++) setRow(v, {{L, leftOf(v)}, {R, 1 - leftOf(v)}});
    }

    std::unique_ptr<SkinLayerManager> manager;
    SkinLayer* layer = NULL;
};

// With a seam of width 2 the vertices at x = -0.25, 0 and 0.25 take 0.75, 0.5 and 0.25 of their mirrored
// values; outside the seam the cut is full.
TEST_F(MirrorTest, ASeamBlendsAcrossThePlane) {
    {
        Flattener::FlattenerSuspendScope scope(manager->flattener);
        for (unsigned v = 0; v < 34; v++) setRow(v, {{L, 1.0}});
    }
    MirrorSetup setup(*layer);
    setup.seamWidth = 2.0;
    layer->mirrorWeights(setup);
    for (unsigned row = 0; row < 2; row++) {
        expectRow(vertexAt(-0.25, row), 0.25, 0.75, "x -0.25");
        expectRow(vertexAt(0.0, row), 0.5, 0.5, "x 0");
        expectRow(vertexAt(0.25, row), 0.75, 0.25, "x 0.25");
        expectRow(vertexAt(-1.0, row), 0.0, 1.0, "x -1");
        expectRow(vertexAt(1.0, row), 1.0, 0.0, "x 1");
    }
    // The skinCluster deforms with the result.
    EXPECT_NEAR(*manager->rootLayer->influenceWeights.getLogicalInfluence(R, vertexAt(-0.25)), 0.75, 1e-9);
}

TEST_F(MirrorTest, DirectionsFlipAndUndo) {
    fillDistinct();
    MirrorSetup toNegative(*layer);
    layer->mirrorWeights(toNegative);
    for (unsigned v = 0; v < 34; v++) {
        const unsigned m = mirrorOf(v);
        if (xOf(v) > 0) {
            expectRow(v, leftOf(v), 1 - leftOf(v), "positive side unchanged");
        } else {
            expectRow(v, 1 - leftOf(m), leftOf(m), "negative side and plane take the mirror");
        }
    }
    toNegative.undo();
    for (unsigned v = 0; v < 34; v++) expectRow(v, leftOf(v), 1 - leftOf(v), "undone", 0.0);
    toNegative.redo();
    expectRow(vertexAt(-2), 1 - leftOf(vertexAt(2)), leftOf(vertexAt(2)), "redone");
    toNegative.undo();

    MirrorSetup toPositive(*layer);
    toPositive.positiveToNegative = false;
    layer->mirrorWeights(toPositive);
    expectRow(vertexAt(0.0), leftOf(vertexAt(0.0)), 1 - leftOf(vertexAt(0.0)), "the plane keeps its own");
    expectRow(vertexAt(1.5), 1 - leftOf(vertexAt(-1.5)), leftOf(vertexAt(-1.5)), "positive takes negative");
    expectRow(vertexAt(-1.5), leftOf(vertexAt(-1.5)), 1 - leftOf(vertexAt(-1.5)), "negative unchanged");
    toPositive.undo();

    MirrorSetup flip(*layer);
    flip.flip = true;
    layer->mirrorWeights(flip);
    for (unsigned v = 0; v < 34; v++) {
        const unsigned m = mirrorOf(v);
        expectRow(v, 1 - leftOf(m), leftOf(m), "exchanged");
    }
}

// Undo restores every row exactly, also influences the mirror added, which read 0 afterwards.
TEST_F(MirrorTest, UndoRemovesWhatTheMirrorAdded) {
    {
        Flattener::FlattenerSuspendScope scope(manager->flattener);
        for (unsigned v = 0; v < 34; v++) setRow(v, {{L, xOf(v) > 0 ? 0.5 : 0.0}});
    }
    ASSERT_FALSE(layer->influenceWeights.hasLogicalInfluence(R));
    MirrorSetup setup(*layer);
    layer->mirrorWeights(setup);
    EXPECT_NEAR(weight(R, vertexAt(-1)), 0.5, 1e-12);
    setup.undo();
    for (unsigned v = 0; v < 34; v++) expectRow(v, xOf(v) > 0 ? 0.5 : 0.0, 0.0, "undone", 0.0);
}

// Soft selection: only the selected vertices are mirrored, each by its soft-selection weight.
TEST_F(MirrorTest, SoftSelectionScalesTheMirror) {
    fillDistinct();
    ASSERT_TRUE(standin::runScript("softSelect -sse on -ssd 0.5; select sym.vtx[0];"));
    manager->selectionWeight.init();
    ASSERT_TRUE(manager->selectionWeight.isActive());
    MirrorSetup setup(*layer);
    layer->mirrorWeights(setup);
    const unsigned selected = vertexAt(-2), soft = vertexAt(-1.75), far = vertexAt(-1.0);
    expectRow(selected, 1 - leftOf(mirrorOf(selected)), leftOf(mirrorOf(selected)), "selected");
    // 0.25 from the selected vertex with a distance of 0.5: half of the mirror.
    const double a = leftOf(soft), b = 1 - leftOf(mirrorOf(soft));
    expectRow(soft, 0.5 * a + 0.5 * b, 0.5 * (1 - a) + 0.5 * (1 - b), "soft", 1e-6);
    expectRow(far, leftOf(far), 1 - leftOf(far), "not selected");
}

TEST_F(MirrorTest, TheMirroredPartsAreTheOnesAskedFor) {
    fillDistinct();
    // No mask: asked for, it stays absent, also after undo.
    MirrorSetup withMask(*layer);
    layer->mirrorWeights(withMask);
    EXPECT_FALSE(layer->maskWeights.isInitialized());
    withMask.undo();
    EXPECT_FALSE(layer->maskWeights.isInitialized());

    // Only the mask: weights untouched, the mask's negative side takes the positive side's values.
    layer->maskWeights.resize(34, 0.0);
    layer->dqWeights.resize(34, 0.0);
    for (unsigned v = 0; v < 34; v++) {
        layer->maskWeights.setWeight(v, xOf(v) > 0 ? 0.9 : 0.2);
        layer->dqWeights.setWeight(v, xOf(v) > 0 ? 0.7 : 0.1);
    }
    MirrorSetup maskOnly(*layer);
    maskOnly.mirrorLayerWeights = false;
    maskOnly.mirrorLayerDq = false;
    layer->mirrorWeights(maskOnly);
    for (unsigned v = 0; v < 34; v++) {
        expectRow(v, leftOf(v), 1 - leftOf(v), "weights", 0.0);
        // Both sides end at the positive side's 0.9, except the plane, which is its own mirror.
        EXPECT_NEAR(layer->maskWeights.getWeight(v), xOf(v) == 0 ? 0.2 : 0.9, 1e-9) << "mask of vertex " << v;
        EXPECT_EQ(layer->dqWeights.getWeight(v), xOf(v) > 0 ? 0.7 : 0.1) << "blend weight of vertex " << v;
    }
    maskOnly.undo();
    EXPECT_EQ(layer->maskWeights.getWeight(vertexAt(-1)), 0.2);
}

// Painting with mirror on rewrites the vertices whose mirror sources include the painted one; a vertex on
// the plane, its own dependent, keeps the value it was painted.
TEST_F(MirrorTest, MirrorPaintingRewritesTheDependents) {
    fillDistinct();
    manager->startPaintStroke();
    LayerWeightsChange change;
    layer->currPaintTarget = R;
    const unsigned painted = vertexAt(1.0), mirrored = vertexAt(-1.0);
    layer->setPaintValue(SkinLayerPaintGlobals::PAINT_MODE_REPLACE, true, 1.0, 1.0, painted, change);
    expectRow(painted, 0.0, 1.0, "painted");
    expectRow(mirrored, 1.0, 0.0, "its mirror");
    EXPECT_NEAR(*manager->rootLayer->influenceWeights.getLogicalInfluence(L, mirrored), 1.0, 1e-9) << "flattened";

    const unsigned onPlane = vertexAt(0.0);
    setRow(onPlane, {{L, 0.5}, {R, 0.5}});
    layer->currPaintTarget = L;
    layer->setPaintValue(SkinLayerPaintGlobals::PAINT_MODE_REPLACE, true, 0.7, 1.0, onPlane, change);
    expectRow(onPlane, 0.7, 0.3, "on the plane");

    change.undo(*layer);
    expectRow(mirrored, leftOf(mirrored), 1 - leftOf(mirrored), "undone mirror");
    expectRow(painted, leftOf(painted), 1 - leftOf(painted), "undone sample");
}

// The side of a stroke: the mean stroke weight per side, kept while both sides are within a ratio of 1.5.
TEST_F(MirrorTest, TheSideOfAStroke) {
    struct Case {
        std::map<unsigned, double> weights;
        double expected;
    };
    const Case cases[] = {
        {{{vertexAt(1.0), 0.9}, {vertexAt(-1.0), 0.3}}, 0.6},
        {{{vertexAt(1.0), 0.6}, {vertexAt(-1.0), 0.5}}, 0.6},  // no clear side: the last one stays
        {{{vertexAt(-1.0), 0.4}, {vertexAt(0.0), 0.4}}, -0.4},  // the plane counts as negative
        {{}, -0.4},
    };
    for (const Case& c : cases) {
        manager->startPaintStroke();
        for (const auto& w : c.weights) manager->paintStroke.setWeight(w.first, w.second);
        manager->endPaintStroke();
        EXPECT_NEAR(manager->paintStroke.getLastSide(), c.expected, 1e-12);
    }
    // Without influence records the association is not used.
    manager->mirrorAssociation.influences.discardAll();
    manager->startPaintStroke();
    manager->paintStroke.setWeight(vertexAt(1.5), 1.0);
    manager->endPaintStroke();
    EXPECT_NEAR(manager->paintStroke.getLastSide(), -0.4, 1e-12);
}

}  // namespace
