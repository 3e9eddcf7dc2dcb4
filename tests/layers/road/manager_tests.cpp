// The layer manager without a skinCluster: ids, lookup, listing, the current layer, filter settings.

#include "roadSupport.h"

#include <maya/MDagPath.h>
#include <maya/MStringArray.h>

#include <string>

namespace {

// Uses the fixture's default manager of four vertices, bound to no skinCluster.
class Manager : public UnboundManagerTest {};

TEST_F(Manager, IdsAreFreshOrGrantedWhenAboveTheCounter) {
    struct Case {
        int requested;
        int expected;
    };
    // A request at or below the highest id given so far gets the next fresh one: after 10, -1
    // becomes 11, then 5 becomes 12 and a repeated 12 becomes 13, while 10 above the counter of 1
    // is granted as asked.
    const Case cases[] = {{SkinLayerManager::UNDEFINED_LAYER_ID, 1}, {10, 10}, {-1, 11}, {5, 12}, {12, 13}, {13, 14}};
    for (const Case& test : cases) {
        SCOPED_TRACE(test.requested);
        EXPECT_EQ(test.expected, manager->createLayer(test.requested)->getID());
    }
    EXPECT_EQ(0, manager->rootLayer->getID());
    EXPECT_STREQ("<root layer>", manager->rootLayer->getName().asChar());
}

TEST_F(Manager, LookupGivesTheRootBelowOneAndRemovedLayersToo) {
    SkinLayer* layer = addLayer("layer");
    EXPECT_EQ(manager->rootLayer, manager->getLayerByID(0));
    // Any id below one, negatives included, resolves to the root.
    EXPECT_EQ(manager->rootLayer, manager->getLayerByID(-7));
    EXPECT_EQ(layer, manager->getLayerByID(1));
    EXPECT_EQ(NULL, manager->getLayerByID(99));
    layer->setParent(NULL, 0);
    EXPECT_EQ(layer, manager->getLayerByID(1)) << "a detached layer stays registered";
}

TEST_F(Manager, ListsTopFirstDepthFirstAfterWhatTheArrayHeld) {
    MStringArray out;
    out.append("kept");
    manager->listLayers(out);
    EXPECT_EQ(1u, out.length()) << "no layers: nothing appended";

    SkinLayer* base = addLayer("base");
    addLayer("top");
    addLayer("detail", base);
    manager->listLayers(out);
    // Each layer appends its id, name and parent id, with the top-level layers listed topmost
    // first and each one followed by its children, so "detail" (3, child of 1) comes after "base".
    const char* expected[] = {"kept", "2", "top", "0", "1", "base", "0", "3", "detail", "1"};
    ASSERT_EQ(10u, out.length());
    for (unsigned i = 0; i < 10; i++) {
        EXPECT_STREQ(expected[i], out[i].asChar()) << "entry " << i;
    }
}

TEST_F(Manager, CurrentLayerIsNeverTheRoot) {
    SkinLayer* a = addLayer("a");
    SkinLayer* b = addLayer("b");
    manager->setCurrentLayer(manager->rootLayer);
    // Asking for the root as the current layer leaves no current layer.
    EXPECT_EQ(NULL, manager->currentLayer);
    manager->findDefaultCurrentLayer();
    // Layer a was added first, so it is the lowest of the root's children.
    EXPECT_EQ(a, manager->currentLayer) << "the bottom layer of the top level";
    manager->setCurrentLayer(b);
    manager->findDefaultCurrentLayer();
    EXPECT_EQ(b, manager->currentLayer) << "an existing current layer stays";
}

TEST_F(Manager, UnboundManagerHasNoSkinClusterAnswers) {
    EXPECT_FALSE(manager->hasSkinCluster());
    EXPECT_FALSE(manager->isDqBlendMode());
}

TEST_F(Manager, FilterSettingsWhileSuspendedApplyWhenTheSuspensionEnds) {
    SkinLayer* layer = addLayer("layer");
    fillLayer(*layer, {{0, 0.5}, {1, 0.3}, {2, 0.2}});
    {
        Flattener::FlattenerSuspendScope scope(manager->flattener);
        manager->setInfluenceLimitPerVert(2);
        manager->setPruneWeightsFilterThreshold(0.4);
        EXPECT_EQ(2u, manager->getInfluenceLimitPerVert());
        EXPECT_EQ(0.4, manager->getPruneWeightsFilterThreshold());
        // While suspended, the new filters have not reached the root, which still holds the
        // unfiltered row.
        expectWeights(*manager->rootLayer, 3, {{0, 0.5}, {1, 0.3}, {2, 0.2}});
    }
    // Limit 2 keeps 0.5 and 0.3 as 5/8 and 3/8; the prune then removes 3/8 and restores the sum.
    for (unsigned v = 0; v < verts; v++) {
        expectWeights(*manager->rootLayer, v, {{0, 1.0}});
    }
}

}  // namespace
