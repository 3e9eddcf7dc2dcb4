// Mixing of the layer stack into the root on a manager without a skinCluster: the mixing rule, groups,
// enabled flags, filters, blend weights, suspension, and mixing only the reported vertices.

#include "roadSupport.h"

#include "layers/errors.h"

#include <standin/testing.h>

#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

const unsigned A = 0;
const unsigned B = 1;
const unsigned C = 2;

class Flattening : public UnboundManagerTest {};

TEST_F(Flattening, OverWeightedTopRowIsCappedInItsOwnDataAndReplacesTheLayersBelow) {
    SkinLayer* bottom = addLayer("bottom");
    SkinLayer* top = addLayer("top");
    fillLayer(*bottom, {{A, 1.0}});
    setRow(*top, 2, {{B, 0.9}, {C, 0.6}});
    expectWeights(*top, 2, {{B, 0.6}, {C, 0.4}});
    expectWeights(*manager->rootLayer, 2, {{B, 0.6}, {C, 0.4}});
    expectWeights(*manager->rootLayer, 1, {{A, 1.0}});

    // Cells outside 0..1 are clamped in the layer itself before they are summed.
    setRow(*top, 3, {{B, -0.5}, {C, 1.4}});
    expectWeights(*top, 3, {{B, 0.0}, {C, 1.0}});
    expectWeights(*manager->rootLayer, 3, {{C, 1.0}});
}

TEST_F(Flattening, LowerLayersAreScaledDownNeverUp) {
    SkinLayer* bottom = addLayer("bottom");
    SkinLayer* top = addLayer("top");
    setRow(*bottom, 0, {{A, 0.2}});
    setRow(*top, 0, {{B, 0.5}});
    // k = (1 - 0.5) / 0.2 = 2.5: the bottom row stays as it is.
    expectWeights(*manager->rootLayer, 0, {{A, 0.2}, {B, 0.5}});

    // A lower row summing below 1e-6 is dropped before the upper one is added.
    setRow(*bottom, 1, {{A, 4e-7}});
    setRow(*top, 1, {{B, 0.5}});
    expectWeights(*manager->rootLayer, 1, {{B, 0.5}}, 0.0);
}

TEST_F(Flattening, GroupsMixTheirChildrenAndAreAddedWithTheirOwnOpacity) {
    SkinLayer* base = addLayer("base");
    SkinLayer* group = addLayer("group");
    SkinLayer* inner = addLayer("inner", group);
    fillLayer(*base, {{A, 1.0}});
    fillLayer(*inner, {{B, 1.0}});
    group->setOpacity(0.25);
    expectWeights(*group, 0, {{B, 1.0}});
    expectWeights(*manager->rootLayer, 0, {{A, 0.75}, {B, 0.25}});

    // A layer whose map has no rows adds nothing.
    SkinLayer* empty = addLayer("empty");
    empty->influenceWeights.resize(0, 0, false);
    empty->wholeLayerChanged(3);
    expectWeights(*manager->rootLayer, 0, {{A, 0.75}, {B, 0.25}});
}

TEST_F(Flattening, AGroupThatLosesItsLastChildNoLongerAddsItsWeights) {
    SkinLayer* base = addLayer("base");
    SkinLayer* group = addLayer("group");
    SkinLayer* inner = addLayer("inner", group);
    fillLayer(*base, {{A, 1.0}});
    fillLayer(*inner, {{B, 1.0}});
    expectWeights(*manager->rootLayer, 0, {{B, 1.0}});

    inner->setParent(NULL, 0);
    expectWeights(*manager->rootLayer, 0, {{A, 1.0}});

    inner->setParent(group, 0);
    expectWeights(*manager->rootLayer, 0, {{B, 1.0}});

    // Moved to the root, the child counts once.
    inner->setParent(manager->rootLayer, 0);
    expectWeights(*manager->rootLayer, 0, {{A, 1.0}});
    inner->setParent(manager->rootLayer, SkinLayer::LAYER_POSITION_LAST);
    expectWeights(*manager->rootLayer, 0, {{B, 1.0}});
}

TEST_F(Flattening, ColumnSetterRescalesTheOtherInfluences) {
    SkinLayer* layer = addLayer("layer");
    fillLayer(*layer, {{A, 0.6}, {B, 0.4}});
    MDoubleArray column(verts, 0.5);
    column[3] = 1.0;
    layer->influenceWeights.setLogicalInfluenceWeights(C, column);
    layer->wholeLayerChanged(1);
    expectWeights(*manager->rootLayer, 0, {{A, 0.3}, {B, 0.2}, {C, 0.5}});
    expectWeights(*manager->rootLayer, 3, {{C, 1.0}});
}

TEST_F(Flattening, LayersHoldOnlyTheColumnsOfTheirOwnInfluences) {
    SkinLayer* base = addLayer("base");
    SkinLayer* top = addLayer("top");
    SkinLayer* group = addLayer("group");
    SkinLayer* inner = addLayer("inner", group);
    Weights all;
    for (unsigned logical = 0; logical < 100; logical++) {
        all[logical] = 0.01;
    }
    fillLayer(*base, all);
    fillLayer(*top, {{50, 0.5}});
    fillLayer(*inner, {{7, 0.5}, {8, 0.5}});
    EXPECT_EQ(100u, base->influenceWeights.physicalToLogical.size());
    EXPECT_LE(base->influenceWeights.getNumInfluences(), 125u) << "added one at a time, grown by a quarter";
    EXPECT_EQ(2u, top->influenceWeights.getNumInfluences()) << "one influence in a spare column";
    EXPECT_EQ(2u, inner->influenceWeights.getNumInfluences());
    EXPECT_EQ(2u, group->influenceWeights.getNumInfluences()) << "a group holds its children's influences";
    EXPECT_EQ(100u, manager->rootLayer->influenceWeights.getNumInfluences());
    expectWeights(*manager->rootLayer, 0, {{7, 0.5}, {8, 0.5}});
}

TEST_F(Flattening, NestedSuspensionsFlattenOnceAtTheOuterEnd) {
    SkinLayer* layer = addLayer("layer");
    setRow(*layer, 0, {{A, 1.0}});
    {
        Flattener::FlattenerSuspendScope outer(manager->flattener);
        {
            Flattener::FlattenerSuspendScope inner(manager->flattener);
            setRow(*layer, 1, {{B, 1.0}});
        }
        setRow(*layer, 3, {{C, 1.0}});
        EXPECT_TRUE(manager->flattener.isSuspended());
        EXPECT_EQ(0.0, root(B, 1)) << "nothing is mixed before the outer scope ends";
        EXPECT_EQ(1u, manager->flattener.getPendingRange().first);
        EXPECT_EQ(3u, manager->flattener.getPendingRange().last);
    }
    EXPECT_FALSE(manager->flattener.isSuspended());
    EXPECT_EQ(1.0, root(B, 1));
    EXPECT_EQ(1.0, root(C, 3));
    EXPECT_TRUE(manager->flattener.getPendingRange().empty());
    EXPECT_FALSE(manager->rootLayer->dirty);
    EXPECT_FALSE(layer->dirty);
}

TEST_F(Flattening, AnUnpairedResumeDoesNotStopFlattening) {
    SkinLayer* layer = addLayer("layer");
    manager->flattener.resume();
    manager->flattener.resume();
    EXPECT_FALSE(manager->flattener.isSuspended());
    manager->flattener.suspend();
    EXPECT_TRUE(manager->flattener.isSuspended());
    manager->flattener.resume();
    setRow(*layer, 2, {{A, 1.0}});
    EXPECT_EQ(1.0, root(A, 2)) << "a report after the extra resumes still flattens";
}

// A large mesh, to tell the reported vertices from their hull.
class SparseFlattening : public UnboundManagerTest {
protected:
    SparseFlattening() : UnboundManagerTest(1000) {}
};

TEST_F(SparseFlattening, OnlyTheReportedVerticesAreMixedButCallersSeeTheHull) {
    SkinLayer* layer = addLayer("layer");
    fillLayer(*layer, {{A, 1.0}});
    manager->displayUpdater.reset();

    // A change nobody reported: a vertex between the two reported ones must keep its old mix.
    *layer->influenceWeights.getLogicalInfluence(A, 500) = 0.25;
    {
        Flattener::FlattenerSuspendScope scope(manager->flattener);
        setRow(*layer, 3, {{B, 1.0}});
        setRow(*layer, 996, {{B, 1.0}});
        setRow(*layer, 3, {{C, 1.0}});
    }
    expectWeights(*manager->rootLayer, 3, {{C, 1.0}});
    expectWeights(*manager->rootLayer, 996, {{B, 1.0}});
    expectWeights(*manager->rootLayer, 500, {{A, 1.0}});
    EXPECT_EQ(3u, manager->displayUpdater.range.first);
    EXPECT_EQ(996u, manager->displayUpdater.range.last);

    // A whole-layer report makes the whole mesh the work again.
    layer->wholeLayerChanged(1);
    expectWeights(*manager->rootLayer, 500, {{A, 0.25}});
}

TEST_F(SparseFlattening, ManyScatteredReportsAreMixedInOrder) {
    SkinLayer* layer = addLayer("layer");
    fillLayer(*layer, {{A, 1.0}});
    {
        Flattener::FlattenerSuspendScope scope(manager->flattener);
        for (unsigned i = 0; i < 300; i++) {
            const unsigned v = (i * 617) % 1000;
            setRow(*layer, v, {{B, 0.5}});
        }
    }
    unsigned changed = 0;
    for (unsigned v = 0; v < 1000; v++) {
        changed += root(B, v) == 0.5 ? 1 : 0;
        EXPECT_EQ(root(B, v) == 0.5 ? 0.0 : 1.0, root(A, v)) << "vertex " << v;
    }
    EXPECT_EQ(300u, changed);
}

// A flattening's rows depend on the layers alone, never on what was flattened before or how many
// vertices it covers: one vertex on the calling thread, scattered vertices or the whole mesh on the pool,
// or an edit of a layer outside the tree. Under an influence limit of all influences the rows are only
// normalised, and normalising a row twice can change its last bits: rows of single-precision weights
// (as read from a skinCluster) are compared bit for bit.
class RangeIndependentFlattening : public UnboundManagerTest {
protected:
    RangeIndependentFlattening() : UnboundManagerTest(200) {}
};

TEST_F(RangeIndependentFlattening, RowsAreTheSameWhateverTheRangeFlattened) {
    SkinLayer* base = addLayer("base");
    SkinLayer* top = addLayer("top");
    {
        Flattener::FlattenerSuspendScope scope(manager->flattener);
        unsigned seed = 99;
        for (unsigned v = 0; v < verts; v++) {
            seed = seed * 1103515245u + 12345u;
            const float a = static_cast<float>((seed >> 8) % 1000) / 997.0f;
            const float b = static_cast<float>((seed >> 4) % 300) / 1009.0f;
            setRow(*base, v, {{A, 0x1.bfe8cc91af20ep-1}, {B, 0x1.a2c39c892f39cp-4}, {C, 0x1.77d7fba55efedp-6}});
            if (v % 2 == 1) setRow(*base, v, {{A, a}, {B, b}, {C, 1.0f - a - b > 0.0f ? 1.0f - a - b : 0.0f}});
            if (v % 3 == 0) setRow(*top, v, {{B, b}});
        }
    }
    manager->setInfluenceLimitPerVert(3);
    const InfluenceWeightsMap& rootWeights = manager->rootLayer->influenceWeights;
    auto rows = [&]() {
        const double* cells = rootWeights.getVertWeights();
        return std::vector<double>(cells, cells + size_t(verts) * rootWeights.getNumInfluences());
    };
    const std::vector<double> whole = rows();

    SkinLayer* loose = manager->createLayer(SkinLayerManager::UNDEFINED_LAYER_ID);
    const struct {
        const char* name;
        std::function<void()> report;
    } flattenings[] = {
        {"every vertex alone", [&]() { for (unsigned v = 0; v < verts; v++) base->vertexChanged(v, 1); }},
        {"scattered vertices",
         [&]() {
             Flattener::FlattenerSuspendScope scope(manager->flattener);
             for (unsigned v = 0; v < verts; v += 3) top->vertexChanged(v, 1);
         }},
        {"an edit of a layer outside the tree",
         [&]() {
             setRow(*loose, 5, {{A, 1.0}});
             loose->wholeLayerChanged(1);
         }},
        {"the whole mesh again", [&]() { base->wholeLayerChanged(1); }},
    };
    for (const auto& f : flattenings) {
        SCOPED_TRACE(f.name);
        f.report();
        const std::vector<double> now = rows();
        ASSERT_EQ(whole.size(), now.size());
        for (size_t i = 0; i < whole.size(); i++) {
            ASSERT_EQ(whole[i], now[i]) << "vertex " << i / rootWeights.getNumInfluences() << ", column "
                                        << i % rootWeights.getNumInfluences();
        }
    }
}

// A layer's buffer only grows: an undo gives a row its values back but not its old width. Spare or
// unused columns must not change how the row's sum is taken, which decides how much of the layers
// below stays: (0.1 + 0.2) + 0.15 and (0.1 + 0.15) + 0.2 differ in the last bit.
TEST_F(RangeIndependentFlattening, RowsAreTheSameWhateverTheLayersWidth) {
    const unsigned D = 3;
    SkinLayer* base = addLayer("base");
    SkinLayer* top = addLayer("top");
    fillLayer(*base, {{D, 1.0}});
    fillLayer(*top, {{A, 0.1}, {B, 0.2}, {C, 0.15}});
    const InfluenceWeightsMap& rootWeights = manager->rootLayer->influenceWeights;
    const std::vector<double> before(rootWeights.getVertWeights(0), rootWeights.getVertWeights(0) + 4);

    InfluenceWeightsMap& map = top->influenceWeights;
    const struct {
        const char* name;
        std::function<void()> widen;
    } widenings[] = {
        {"a spare column", [&]() { map.resize(verts, map.getNumInfluences() + 1, true); }},
        {"an influence without weight", [&]() { map.addInfluenceMapping(7); }},
        {"many spare columns", [&]() { map.resize(verts, map.getNumInfluences() + 6, true); }},
    };
    for (const auto& w : widenings) {
        SCOPED_TRACE(w.name);
        w.widen();
        top->wholeLayerChanged(1);
        for (unsigned c = 0; c < 4; c++) {
            const unsigned logical = rootWeights.physicalToLogical[c];
            EXPECT_EQ(before[c], *rootWeights.getLogicalInfluence(logical, 0)) << "influence " << logical;
        }
    }
}

// Flattening more than a few vertices (more than one brush sample changes) needs the host pool: without
// it the flattening fails, which stands in for any error inside it.
class FailingFlattening : public UnboundManagerTest {
protected:
    FailingFlattening() : UnboundManagerTest(64) {}
};

TEST_F(FailingFlattening, ScopesSwallowTheErrorAndKeepTheChangesForTheNextReport) {
    SkinLayer* layer = addLayer("layer");
    fillLayer(*layer, {{A, 1.0}});
    MThreadPool::release();
    standin::testing::clearMessages();
    {
        Flattener::FlattenerSuspendScope scope(manager->flattener);
        setRow(*layer, 0, {{B, 1.0}});
        setRow(*layer, 2, {{B, 1.0}});
        for (unsigned v = 3; v < 40; v++) setRow(*layer, v, {{A, 1.0}});
    }
    // A stale skinCluster is never silent: one warning names what failed.
    std::vector<std::string> warnings;
    for (const auto& m : standin::testing::messages())
        if (m.kind == standin::testing::MessageKind::warning) warnings.push_back(m.text);
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_EQ(warnings[0].find("// Warning: Quillmarrow: the skinCluster was not updated: thread pool"), 0u)
        << warnings[0];
    EXPECT_FALSE(manager->flattener.isSuspended());
    EXPECT_EQ(0.0, root(B, 0));
    EXPECT_FALSE(manager->flattener.getPendingRange().empty()) << "the changes stay pending";

    // A scope that ends while another error unwinds ends quietly too; the first error gets out.
    try {
        Flattener::FlattenerSuspendScope scope(manager->flattener);
        setRow(*layer, 1, {{C, 1.0}});
        throw std::runtime_error("first");
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ("first", e.what());
    }

    // Outside a scope the error reaches the caller.
    EXPECT_THROW(layer->wholeLayerChanged(1), StatusException);

    ASSERT_TRUE(MThreadPool::init());
    manager->flattener.suspend();
    manager->flattener.resume();
    expectWeights(*manager->rootLayer, 0, {{B, 1.0}});
    expectWeights(*manager->rootLayer, 1, {{C, 1.0}});
    expectWeights(*manager->rootLayer, 2, {{B, 1.0}});
    EXPECT_TRUE(manager->flattener.getPendingRange().empty());
}

}  // namespace
