// Incremental flattening against a full one: after any sequence of edits (single vertices, vertices in
// suspend scopes, whole layers, opacity, enabled flags, masks, blend weights, the filters), the
// skinCluster holds what a full flattening of the same layers gives, which is also what the scene gives
// back when it is saved and opened again.

#include "roadSupport.h"
#include "skinnedMesh.h"

#include "layers/SkinLayerData.h"
#include "layers/SkinLayerStorage.h"
#include "layers/flattener.h"

#include <standin/testing.h>

#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace {

using testsupport::SkinnedMesh;
using testsupport::SkinnedMeshOptions;
using testsupport::WeightRows;

class IncrementalFlattening : public UnboundManagerTest {
protected:
    void SetUp() override {
        standin::testing::reset();
        UnboundManagerTest::SetUp();
        SkinnedMeshOptions options;
        options.width = 5;
        options.height = 3;
        options.joints = 4;
        options.weights = WeightRows(24, {1.0, 0.0, 0.0, 0.0});
        ASSERT_TRUE(testsupport::buildSkinnedMesh(options, mesh));
        manager->setTargetMesh(mesh.shape);
        manager->setSkinCluster(mesh.skinCluster);
        verts = manager->getMeshVertCount();
        ASSERT_EQ(verts, 24u);
    }
    void TearDown() override {
        UnboundManagerTest::TearDown();
        standin::testing::reset();
    }

    // Saves the layers, loads them into a new manager bound to the same skinCluster (which mixes the
    // whole tree and writes it), and compares what that wrote with what the edits had written.
    void expectFullFlatteningAgrees(const std::string& step) {
        SCOPED_TRACE(step);
        const WeightRows incremental = testsupport::allSkinWeights(mesh);
        const std::vector<double> incrementalBlend = testsupport::blendWeights(mesh);
        std::stringstream segment;
        SkinLayerData::saveManager(*manager, segment);
        SkinLayerManager full;
        full.setTargetMesh(mesh.shape);
        full.setSkinCluster(mesh.skinCluster);
        ASSERT_TRUE(SkinLayerData::loadManager(full, segment, LAYER_DATA_VERSION));
        const WeightRows reopened = testsupport::allSkinWeights(mesh);
        const std::vector<double> reopenedBlend = testsupport::blendWeights(mesh);
        ASSERT_EQ(incremental.size(), reopened.size());
        for (size_t v = 0; v < incremental.size(); v++) {
            for (size_t k = 0; k < incremental[v].size(); k++) {
                ASSERT_NEAR(incremental[v][k], reopened[v][k], 1e-9) << "vertex " << v << ", influence " << k;
                ASSERT_GE(incremental[v][k], 0.0) << "vertex " << v << ", influence " << k;
            }
        }
        for (size_t v = 0; v < incrementalBlend.size(); v++) {
            ASSERT_NEAR(incrementalBlend[v], reopenedBlend[v], 1e-9) << "blend weight of vertex " << v;
        }
    }

    SkinnedMesh mesh;
};

TEST_F(IncrementalFlattening, EqualsAFullFlatteningAfterEveryEdit) {
    for (unsigned seed : {1u, 2u, 3u, 4u, 5u, 6u}) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        manager.reset(new SkinLayerManager());
        manager->setTargetMesh(mesh.shape);
        manager->setSkinCluster(mesh.skinCluster);
        std::mt19937 random(seed);
        auto uniform = [&](double low, double high) { return std::uniform_real_distribution<double>(low, high)(random); };
        auto pick = [&](size_t n) { return static_cast<unsigned>(std::uniform_int_distribution<size_t>(0, n - 1)(random)); };

        // root: base, group (a, b), top
        SkinLayer* base = addLayer("base");
        SkinLayer* group = addLayer("group");
        SkinLayer* a = addLayer("a", group);
        SkinLayer* b = addLayer("b", group);
        SkinLayer* top = addLayer("top");
        // Rows that sum below 1 show whether the influence limit normalised them.
        fillLayer(*base, {{0, 0.6}});
        const std::vector<SkinLayer*> leaves = {base, a, b, top};
        const std::vector<SkinLayer*> all = {base, group, a, b, top};
        // Influences of the skinCluster, and, rarely, logical indices that are none: columns that come
        // and go, which the root keeps but a saved scene drops.
        const unsigned logicals[] = {0, 1, 2, 3, 0, 1, 2, 3, 7, 9};

        auto randomRow = [&]() {
            Weights row;
            const unsigned count = 1 + pick(3);
            for (unsigned i = 0; i < count; i++) row[logicals[pick(10)]] = uniform(0.01, 0.5);
            return row;
        };
        auto ensureList = [&](SkinLayerWeightList& list) {
            if (!list.isInitialized()) list.resize(verts, 0.0);
        };

        for (int step = 0; step < 80; step++) {
            std::string what;
            switch (pick(11)) {
                case 0:
                case 1: {
                    SkinLayer* layer = leaves[pick(leaves.size())];
                    const unsigned v = pick(verts);
                    setRow(*layer, v, randomRow());
                    what = "vertex " + std::to_string(v) + " of " + layer->getName().asChar();
                    break;
                }
                case 2: {
                    Flattener::FlattenerSuspendScope scope(manager->flattener);
                    const unsigned edits = 2 + pick(5);
                    for (unsigned i = 0; i < edits; i++) setRow(*leaves[pick(leaves.size())], pick(verts), randomRow());
                    what = "vertices in a suspend scope";
                    break;
                }
                case 3: {
                    SkinLayer* layer = leaves[pick(leaves.size())];
                    Flattener::FlattenerSuspendScope scope(manager->flattener);
                    for (unsigned v = 0; v < verts; v++) setRow(*layer, v, randomRow());
                    layer->wholeLayerChanged(1);
                    what = std::string("whole layer ") + layer->getName().asChar();
                    break;
                }
                case 4: {
                    SkinLayer* layer = all[pick(all.size())];
                    layer->setOpacity(uniform(0.0, 1.3));
                    what = std::string("opacity of ") + layer->getName().asChar();
                    break;
                }
                case 5: {
                    SkinLayer* layer = all[pick(all.size())];
                    layer->setEnabled(!layer->isEnabled());
                    what = std::string("enabled flag of ") + layer->getName().asChar();
                    break;
                }
                case 6: {
                    SkinLayer* layer = all[pick(all.size())];
                    ensureList(layer->maskWeights);
                    for (unsigned v = 0; v < verts; v++) layer->maskWeights.setWeight(v, uniform(0.0, 1.5));
                    layer->wholeLayerChanged(3);
                    what = std::string("mask of ") + layer->getName().asChar();
                    break;
                }
                case 7: {
                    SkinLayer* layer = leaves[pick(leaves.size())];
                    ensureList(layer->dqWeights);
                    const unsigned v = pick(verts);
                    layer->dqWeights.setWeight(v, uniform(0.0, 1.0));
                    layer->vertexChanged(v, 2);
                    what = std::string("blend weight of ") + layer->getName().asChar();
                    break;
                }
                case 8: {
                    const unsigned limits[] = {0, 2, 3, 4, 5, 6};
                    manager->setInfluenceLimitPerVert(limits[pick(6)]);
                    what = "influence limit " + std::to_string(manager->getInfluenceLimitPerVert());
                    break;
                }
                case 9: {
                    // An influence taken off a whole layer: its column stays, all zeros, and is not saved.
                    SkinLayer* layer = leaves[pick(leaves.size())];
                    InfluenceWeightsMap& map = layer->influenceWeights;
                    if (map.physicalToLogical.empty()) break;
                    const unsigned logical = map.physicalToLogical[pick(map.physicalToLogical.size())];
                    for (unsigned v = 0; v < verts; v++) *map.getLogicalInfluence(logical, v) = 0.0;
                    layer->wholeLayerChanged(1);
                    what = "influence " + std::to_string(logical) + " off " + layer->getName().asChar();
                    break;
                }
                default: {
                    const double thresholds[] = {0.0, 0.05, 0.2};
                    manager->setPruneWeightsFilterThreshold(thresholds[pick(3)]);
                    what = "prune threshold";
                    break;
                }
            }
            expectFullFlatteningAgrees("step " + std::to_string(step) + ": " + what);
            if (HasFatalFailure()) return;
        }
    }
}

// Equal weights under an influence limit keep the same influence in a reopened scene, although the load
// gives the root its columns in another order than the edits did.
TEST_F(IncrementalFlattening, TiesUnderTheLimitKeepTheSameInfluenceAfterAReload) {
    SkinLayer* bottom = addLayer("bottom");
    SkinLayer* top = addLayer("top");
    // The root takes influence 2 first; the column is left without weight, so the scene does not keep it
    // and a load maps influence 0 first.
    setRow(*bottom, 0, {{2, 0.3}});
    setRow(*bottom, 0, {{2, 0.0}});
    for (unsigned v = 0; v < verts; v++) setRow(*top, v, {{0, 0.5}, {2, 0.5}});
    manager->setInfluenceLimitPerVert(1);
    const InfluenceWeightsMap& root = manager->rootLayer->influenceWeights;
    ASSERT_EQ(2u, root.physicalToLogical[0]);
    EXPECT_EQ(1.0, *root.getLogicalInfluence(0, 3)) << "the lower logical index is kept";
    expectFullFlatteningAgrees("reload");
}

}  // namespace
