// The colouring of the display node on hand-made layers: the tinted and grey-ramp modes, masks and blend
// weights, and the vertices a recolouring leaves alone.
#include "../road/roadSupport.h"

#include "layers/qvLayerColorDisplayNode.h"

#include <maya/MColor.h>
#include <maya/MColorArray.h>

namespace {

const MColor MARK(0.25f, 0.5f, 0.75f, 1.0f);

void expectColor(const MColor& expected, const MColor& actual, const std::string& what) {
    for (unsigned i = 0; i < 4; i++) EXPECT_NEAR(expected[i], actual[i], 1e-6) << what << " component " << i;
}

class ColorsTest : public UnboundManagerTest {
protected:
    ColorsTest() : UnboundManagerTest(4) {}
    void SetUp() override {
        UnboundManagerTest::SetUp();
        layer = addLayer("shown");
        colors = MColorArray(4, MARK);
    }
    VertexRange rangeOf(unsigned first, unsigned last) {
        VertexRange r;
        r.addVertex(first);
        r.addVertex(last);
        return r;
    }
    VertexRange all() { return rangeOf(0, 3); }
    void color(const VertexRange& range, DisplayWeightsMode mode = DISPLAY_ALL_INFLUENCES) {
        calculateColors(range, *layer, colors, mode, tints);
    }

    SkinLayer* layer = NULL;
    MColorArray colors;
    InfluenceColorMap tints;
};

TEST_F(ColorsTest, TintedWeightsSumTheInfluenceTints) {
    setRow(*layer, 0, {{0, 1.0}});
    setRow(*layer, 1, {{0, 0.5}, {1, 0.5}});
    setRow(*layer, 2, {{1, 0.000999}, {2, 0.001}});
    // An influence target the layer has no column for: every column shows its tint. The colour
    // arithmetic includes alpha: the opaque black start adds 1, each tint its weight.
    layer->currPaintTarget = 9;
    color(all());
    expectColor(MColor(1, 0, 0, 2), colors[0], "column 0 is red");
    expectColor(MColor(0.5f, 0.5f, 0, 2), colors[1], "half red, half green");
    expectColor(MColor(0, 0, 0.001f, 1.001f), colors[2], "below 0.001 adds nothing, 0.001 does");
    expectColor(MColor(0, 0, 0, 1), colors[3], "an empty row is black");

    colors = MColorArray(4, MARK);
    color(all(), static_cast<DisplayWeightsMode>(2));
    expectColor(MColor(1, 0, 0, 2), colors[0], "mode 2 tints like 0");

    layer->currPaintTarget = SkinLayer::PAINT_TARGET_UNDEFINED;
    color(rangeOf(0, 0));
    for (unsigned v = 0; v < 4; v++) expectColor(MColor(0.5f, 0.5f, 0.5f, 1), colors[v], "undefined target");

    // The current influence shows white; a given tint wins over the default.
    layer->currPaintTarget = 1;
    tints[0] = MColor(0, 1, 1, 1);
    color(all());
    expectColor(MColor(0.5f, 1, 1, 2), colors[1], "current influence white, tint for influence 0");

    // A layer with children shows no white (its weights are its children's mix; written here directly).
    addLayer("child", layer);
    InfluenceWeightsMap& map = layer->influenceWeights;
    *map.getLogicalInfluence(0, 1) = 0.5;
    *map.getLogicalInfluence(1, 1) = 0.5;
    color(all());
    expectColor(MColor(0, 0.5f, 0.5f, 0.5f) + MColor(0, 0.5f, 0, 0.5f) + MColor(0, 0, 0, 1), colors[1],
                "a layer with children");
}

TEST_F(ColorsTest, DefaultTintsRepeatByPhysicalColumn) {
    for (unsigned logical = 0; logical < 12; logical++) layer->influenceWeights.addInfluenceMapping(20 + logical);
    EXPECT_EQ(getInactiveInfluenceColor(30, 10, tints), getInactiveInfluenceColor(20, 0, tints));
    EXPECT_EQ(getInactiveInfluenceColor(31, 11, tints), MColor(0, 1, 0, 1));
    tints[31] = MColor(0.2f, 0.3f, 0.4f, 1);
    EXPECT_EQ(getInactiveInfluenceColor(31, 11, tints), MColor(0.2f, 0.3f, 0.4f, 1));
}

// Painting one vertex recolours that vertex only; the others keep their colours.
TEST_F(ColorsTest, OnlyTheRangeIsRecoloured) {
    setRow(*layer, 2, {{0, 1.0}});
    layer->currPaintTarget = 9;
    color(rangeOf(2, 2));
    expectColor(MARK, colors[1], "before the range");
    expectColor(MColor(1, 0, 0, 2), colors[2], "in the range");
    expectColor(MARK, colors[3], "after the range");

    layer->currPaintTarget = 0;
    color(rangeOf(1, 2), DISPLAY_CURRENT_INFLUENCE);
    expectColor(MColor(0, 0, 0, 1), colors[1], "grey ramp at 0");
    expectColor(MColor(1, 1, 1, 1), colors[2], "grey ramp at 1");
    expectColor(MARK, colors[0], "outside the ramp's range");

    // A vertex the layer's map does not cover shows the unknown colour.
    MColorArray longer(6, MARK);
    calculateColors(rangeOf(3, 5), *layer, longer, DISPLAY_ALL_INFLUENCES, tints);
    expectColor(MColor(0, 0, 0, 1), longer[4], "beyond the map");

    // The ramp of an influence the layer lacks, and an undefined target: grey everywhere.
    layer->currPaintTarget = 7;
    color(rangeOf(0, 0), DISPLAY_CURRENT_INFLUENCE);
    for (unsigned v = 0; v < 4; v++) expectColor(MColor(0.5f, 0.5f, 0.5f, 1), colors[v], "missing influence");
}

TEST_F(ColorsTest, MaskAndBlendWeightTargets) {
    setRow(*layer, 0, {{0, 1.0}});
    setRow(*layer, 1, {{0, 1.0}});
    setRow(*layer, 2, {{0, 1.0}});
    layer->currPaintTarget = SkinLayer::PAINT_TARGET_MASK;
    color(rangeOf(0, 0));
    const MColor emptyMask(34.0f / 255, 159.0f / 255, 211.0f / 255, 1);
    for (unsigned v = 0; v < 4; v++) expectColor(emptyMask, colors[v], "no mask: whole mesh");

    layer->maskWeights.resize(4, 0.0);
    const double mask[4] = {1.0, 0.99, 0.5, 0.5};
    for (unsigned v = 0; v < 4; v++) layer->maskWeights.setWeight(v, mask[v]);
    color(rangeOf(0, 0));
    expectColor(MColor(1, 1, 1, 1), colors[0], "1");
    expectColor(MColor(0.99f, 0.99f, 0.6f * 0.99f, 1), colors[1], "0.99");
    expectColor(MColor(0.5f, 0.5f, 0.3f, 1), colors[2], "0.5");
    expectColor(MColor(0.5f, 0, 0, 1), colors[3], "0.5 without weights is red");
    layer->maskWeights.setWeight(0, 5e-7);
    color(rangeOf(0, 0));
    expectColor(MColor(0, 0, 0, 1), colors[0], "close to 0");

    layer->currPaintTarget = SkinLayer::PAINT_TARGET_DQ;
    colors = MColorArray(4, MARK);
    color(rangeOf(1, 1));
    for (unsigned v = 0; v < 4; v++) expectColor(emptyMask, colors[v], "no blend weights: whole mesh");
    layer->dqWeights.resize(4, 0.25);
    colors = MColorArray(4, MARK);
    color(rangeOf(1, 2));
    expectColor(MARK, colors[0], "outside");
    expectColor(MColor(0.25f, 0.25f, 0.25f, 1), colors[2], "blend weight ramp");
}

}  // namespace
