// The layer tree: defaults, ordered children, moves, the circular-parent refusal, detaching the current
// layer, and the vertex opacity.

#include "roadSupport.h"

#include "layers/errors.h"

#include <cmath>
#include <limits>
#include <string>

namespace {

// Fixture over UnboundManagerTest that adds helpers for comparing a layer's child list against
// plain name lists.
class LayerTree : public UnboundManagerTest {
protected:
    // Lists the children's names in stored order, so element 0 is the bottom position, the one
    // getIndex() reports as 0.
    std::vector<std::string> order(const SkinLayer& parent) const {
        std::vector<std::string> names;
        for (size_t i = 0; i < parent.children.size(); i++) {
            names.push_back(parent.children[i]->getName().asChar());
        }
        return names;
    }
    // Builds the expected-name vector, so each check compares two std::vector<std::string> values
    // and gtest prints both lists on failure.
    std::vector<std::string> names(std::initializer_list<const char*> list) const {
        return std::vector<std::string>(list.begin(), list.end());
    }
};

TEST_F(LayerTree, NewLayerHasTheDefaults) {
    SkinLayer* layer = manager->createLayer(SkinLayerManager::UNDEFINED_LAYER_ID);
    EXPECT_EQ(1.0, layer->getOpacity());
    EXPECT_TRUE(layer->isEnabled());
    EXPECT_STREQ("<untitled>", layer->getName().asChar());
    EXPECT_EQ(SkinLayer::PAINT_TARGET_UNDEFINED, layer->getCurrPaintTarget());
    EXPECT_FALSE(layer->currTargetIsDefined());
    EXPECT_EQ(NULL, layer->getParent());
    EXPECT_TRUE(layer->children.empty());
    EXPECT_FALSE(layer->maskWeights.isInitialized());
    EXPECT_FALSE(layer->dqWeights.isInitialized());
    EXPECT_EQ(SkinLayer::LAYER_POSITION_UNDEFINED, layer->getIndex());
    // The root reports an undefined position as well, not 0, so only layers placed under a parent
    // get a real index.
    EXPECT_EQ(SkinLayer::LAYER_POSITION_UNDEFINED, manager->rootLayer->getIndex());
    // Rows for the mesh and two spare columns, nothing mapped.
    EXPECT_EQ(verts, layer->influenceWeights.getNumVerts());
    EXPECT_EQ(2u, layer->influenceWeights.getNumInfluences());
    EXPECT_TRUE(layer->influenceWeights.physicalToLogical.empty());
}

TEST_F(LayerTree, PositionsCountFromTheBottom) {
    SkinLayer* a = addLayer("a");
    SkinLayer* b = addLayer("b");
    SkinLayer* c = addLayer("c");
    EXPECT_EQ(names({"a", "b", "c"}), order(*manager->rootLayer));
    // Positions count up from the bottom in creation order: a is 0, b is 1, and c, added last, is
    // 2.
    EXPECT_EQ(2, c->getIndex());

    struct Case {
        int position;
        std::vector<std::string> expected;
    };
    // Each case moves a fresh layer d into the root's [a, b, c].
    const Case cases[] = {{0, names({"d", "a", "b", "c"})},
                          {7, names({"a", "b", "c", "d"})},
                          {-5, names({"a", "b", "c", "d"})},
                          {SkinLayer::LAYER_POSITION_UNDEFINED, names({"a", "b", "c", "d"})},
                          {2, names({"a", "b", "d", "c"})}};
    for (const Case& test : cases) {
        SCOPED_TRACE(test.position);
        SkinLayer* d = manager->createLayer(SkinLayerManager::UNDEFINED_LAYER_ID);
        d->setName("d");
        d->setParent(manager->rootLayer, test.position);
        EXPECT_EQ(test.expected, order(*manager->rootLayer));
        // Detaching d restores [a, b, c], so each case starts from the same list.
        d->setParent(NULL, 0);
        EXPECT_EQ(names({"a", "b", "c"}), order(*manager->rootLayer));
    }
    (void)a;
    (void)b;
}

TEST_F(LayerTree, MovingWithinTheParentCountsTheOtherSiblings) {
    SkinLayer* a = addLayer("a");
    addLayer("b");
    addLayer("c");
    // Position 1 is counted among the siblings other than a. Taking a out leaves [b, c], and
    // inserting at 1 gives [b, a, c].
    a->setParent(manager->rootLayer, 1);
    EXPECT_EQ(names({"b", "a", "c"}), order(*manager->rootLayer));
    EXPECT_EQ(1, a->getIndex());
    EXPECT_EQ(manager->rootLayer, a->getParent());
}

TEST_F(LayerTree, CircularParentIsRefusedBeforeAnythingChanges) {
    SkinLayer* top = addLayer("top");
    SkinLayer* child = addLayer("child", top);
    SkinLayer* grandchild = addLayer("grandchild", child);
    manager->setCurrentLayer(grandchild);
    // The loop covers re-parenting top under itself, its child and its grandchild, and each one
    // must be refused.
    for (SkinLayer* target : {top, child, grandchild}) {
        SCOPED_TRACE(target->getName().asChar());
        try {
            top->setParent(target, SkinLayer::LAYER_POSITION_LAST);
            ADD_FAILURE() << "no error";
        } catch (const StatusException& e) {
            EXPECT_EQ(MStatus::kInvalidParameter, e.getStatus().statusCode());
            EXPECT_STREQ("Can't create circular dependency", e.what());
        }
        // After each refusal the tree, the current layer and the flattener are unchanged. This
        // shows the check runs before top is detached or anything else is touched.
        EXPECT_EQ(manager->rootLayer, top->getParent());
        EXPECT_EQ(names({"top"}), order(*manager->rootLayer));
        EXPECT_EQ(names({"child"}), order(*top));
        EXPECT_EQ(grandchild, manager->currentLayer);
        EXPECT_FALSE(manager->flattener.isSuspended());
    }
    // hasParent finds ancestors at any depth (top is grandchild's grandparent). It is false for
    // the layer itself and for a layer above it.
    EXPECT_TRUE(grandchild->hasParent(top));
    EXPECT_FALSE(top->hasParent(top));
    EXPECT_FALSE(manager->rootLayer->hasParent(top));
}

TEST_F(LayerTree, DetachingClearsTheCurrentLayerOnlyWhenItLeavesTheTree) {
    SkinLayer* base = addLayer("base");
    SkinLayer* group = addLayer("group");
    SkinLayer* inner = addLayer("inner", group);

    manager->setCurrentLayer(base);
    // Detaching a branch that doesn't hold the current layer leaves the current layer alone.
    group->setParent(NULL, 0);
    EXPECT_EQ(base, manager->currentLayer) << "another layer stays current";

    group->setParent(manager->rootLayer, SkinLayer::LAYER_POSITION_LAST);
    manager->setCurrentLayer(inner);
    // The current layer inner is inside group, so detaching group takes it out of the tree and the
    // current layer is cleared to NULL.
    group->setParent(NULL, 0);
    EXPECT_EQ(NULL, manager->currentLayer) << "the current layer left the tree inside its group";
    // base is now the only layer under the root, so it is the one chosen.
    manager->findDefaultCurrentLayer();
    EXPECT_EQ(base, manager->currentLayer);

    manager->setCurrentLayer(base);
    base->setParent(NULL, 0);
    EXPECT_EQ(NULL, manager->currentLayer);
    manager->findDefaultCurrentLayer();
    // With base detached the root has no children left, so the search finds nothing and the
    // current layer stays NULL.
    EXPECT_EQ(NULL, manager->currentLayer) << "no layer left at the top level";
}

TEST_F(LayerTree, VertexOpacityIsOpacityTimesMaskInsideZeroToOne) {
    SkinLayer* layer = addLayer("layer");
    layer->setOpacity(0.5);
    // With the mask weights not initialized, the vertex opacity is the layer opacity alone.
    EXPECT_EQ(0.5, layer->getVertexOpacity(2));
    layer->maskWeights.resize(verts, 0.4);
    // 0.5 × 0.4 = 0.2. EXPECT_NEAR is used because the product isn't exactly 0.2 in floating
    // point.
    EXPECT_NEAR(0.2, layer->getVertexOpacity(2), 1e-15);

    struct Case {
        double opacity;
        double mask;
        double expected;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // Products are clamped to [0, 1]: 1.5 × 1 becomes 1, 1 × 2 becomes 1, 0.5 × −1 = −0.5 becomes
    // 0. A NaN in either factor gives 0.
    const Case cases[] = {{1.5, 1.0, 1.0}, {1.0, 2.0, 1.0}, {0.5, -1.0, 0.0}, {nan, 1.0, 0.0}, {1.0, nan, 0.0}};
    for (const Case& test : cases) {
        SCOPED_TRACE(testing::Message() << test.opacity << " x " << test.mask);
        layer->setOpacity(test.opacity);
        // Only vertex 1's mask changes here. Vertex 2 keeps the earlier 0.4.
        layer->maskWeights.setWeight(1, test.mask);
        EXPECT_EQ(test.expected, layer->getVertexOpacity(1));
    }
    // The stored opacity stays as given.
    layer->setOpacity(1.5);
    EXPECT_EQ(1.5, layer->getOpacity());
}

TEST_F(LayerTree, PaintTargets) {
    SkinLayer* layer = addLayer("layer");
    struct Case {
        int target;
        bool influence;
        bool defined;
    };
    // The mask and DQ constants count as defined targets but not as influences. The undefined
    // constant is neither. Any other integer, such as 0 or 12, is an influence target.
    const Case cases[] = {{SkinLayer::PAINT_TARGET_MASK, false, true},
                          {SkinLayer::PAINT_TARGET_DQ, false, true},
                          {SkinLayer::PAINT_TARGET_UNDEFINED, false, false},
                          {0, true, true},
                          {12, true, true}};
    for (const Case& test : cases) {
        SCOPED_TRACE(test.target);
        layer->setCurrPaintTarget(test.target);
        EXPECT_EQ(test.target, layer->getCurrPaintTarget());
        EXPECT_EQ(test.influence, layer->currTargetIsInfluence());
        EXPECT_EQ(test.defined, layer->currTargetIsDefined());
    }
}

}  // namespace
