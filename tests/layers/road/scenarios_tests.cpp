// The mixing scenarios, each run on a manager without a skinCluster and on one bound to a skinned
// 3 x 1 plane (8 vertices, joints 0 to 2): the root's rows and blend weights after each step, and on the
// bound manager what the skinCluster received, which must be the root's weights, every one inside 0..1
// with rows summing to at most 1, and the root's blend weights clamped into 0..1.

#include "roadSupport.h"
#include "skinnedMesh.h"

#include "layers/flattener.h"

#include <standin/testing.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

namespace {

using testsupport::SkinnedMesh;
using testsupport::SkinnedMeshOptions;
using testsupport::WeightRows;

const unsigned A = 0;
const unsigned B = 1;
const unsigned C = 2;
// Every vertex.
const int ALL = -1;

// The parameter chooses the run: false leaves the manager unbound, and true binds it to the
// skinned plane.
class Scenario : public UnboundManagerTest, public ::testing::WithParamInterface<bool> {
public:
    // The steps of the table reach the fixture through a reference.
    using UnboundManagerTest::fillLayer;
    using UnboundManagerTest::manager;
    using UnboundManagerTest::verts;

protected:
    // Eight vertices, matching the plane that SetUp builds.
    Scenario() : UnboundManagerTest(8) {}

    void SetUp() override {
        // Host state is cleared before the base SetUp creates the manager; the skinned mesh is
        // built in both runs, with every vertex at 0.2, 0.3 and 0.5.
        standin::testing::reset();
        UnboundManagerTest::SetUp();
        SkinnedMeshOptions options;
        options.weights = WeightRows(8, {0.2, 0.3, 0.5});
        ASSERT_TRUE(testsupport::buildSkinnedMesh(options, mesh));
        if (bound()) {
            // Only the bound run attaches the mesh and skinCluster, target mesh first, and then
            // checks that the vertex count came from the skinCluster.
            manager->setTargetMesh(mesh.shape);
            manager->setSkinCluster(mesh.skinCluster);
            ASSERT_EQ(manager->getMeshVertCount(), 8u);
        }
        // Counters restart so that writes made while building and binding are not counted by the
        // steps.
        standin::testing::resetCounters();
    }
    void TearDown() override {
        // The base TearDown releases the manager and the thread pool before the host state is
        // reset.
        UnboundManagerTest::TearDown();
        standin::testing::reset();
    }
public:
    bool bound() const { return GetParam(); }

    // std::map::at throws for a name no step has added.
    SkinLayer* layer(const std::string& name) { return named.at(name); }
    SkinLayer* add(const std::string& name, const std::string& parent = "") {
        // An empty parent places the layer under the root; a repeated name replaces the earlier
        // entry.
        return named[name] = addLayer(name.c_str(), parent.empty() ? NULL : layer(parent));
    }

protected:
    // Checks the root and, when bound, the skinCluster against the expected rows and blend weights.
    void expectState(const std::map<int, Weights>& rows, const std::map<int, double>& blend) {
        // The skinCluster's weights and blend weights are read once, before any vertex is
        // compared.
        const WeightRows written = bound() ? testsupport::allSkinWeights(mesh) : WeightRows();
        const std::vector<double> writtenBlend = bound() ? testsupport::blendWeights(mesh) : std::vector<double>();
        for (unsigned v = 0; v < verts; v++) {
            auto row = rows.find(static_cast<int>(v));
            // A vertex's own entry wins over ALL; a vertex with neither, or a step with empty
            // rows, is not compared.
            if (row == rows.end()) row = rows.find(ALL);
            if (row != rows.end()) {
                expectWeights(*manager->rootLayer, v, row->second, 1e-12);
                if (bound()) {
                    for (unsigned k = 0; k < 3; k++) {
                        auto w = row->second.find(k);
                        // Only influences 0 to 2 exist on the skinCluster; one missing from the
                        // expected row must be written as 0.
                        EXPECT_NEAR(w == row->second.end() ? 0.0 : w->second, written[v][k], 1e-12)
                            << "skinCluster, vertex " << v << ", influence " << k;
                    }
                }
            }
            auto b = blend.find(static_cast<int>(v));
            if (b == blend.end()) b = blend.find(ALL);
            if (b != blend.end()) {
                // The root keeps its blend weight unclamped, so -0.2 or 1.4 are checked as they
                // are.
                EXPECT_NEAR(b->second, manager->rootLayer->dqWeights.getWeight(v), 1e-15) << "blend, vertex " << v;
                if (bound()) {
                    // The written value must equal the clamped one exactly: 1.4 is written as 1
                    // and -0.2 as 0.
                    EXPECT_EQ(clamp(b->second, 0.0, 1.0), writtenBlend[v]) << "written blend, vertex " << v;
                }
            }
            // These bounds hold on every vertex of the bound run, whatever the step expects.
            if (bound()) {
                double sum = 0.0;
                for (double w : written[v]) {
                    EXPECT_GE(w, 0.0) << "vertex " << v;
                    EXPECT_LE(w, 1.0) << "vertex " << v;
                    sum += w;
                }
                EXPECT_LE(sum, 1.0 + 1e-12) << "vertex " << v;
            }
        }
    }

    SkinnedMesh mesh;
    std::map<std::string, SkinLayer*> named;
};

// One action on the fixture, then the root rows and blend weights it must leave, keyed by vertex
// or ALL.
struct Step {
    const char* what;
    std::function<void(Scenario&)> action;
    std::map<int, Weights> rows;
    std::map<int, double> blend;
};

struct Case {
    const char* name;
    std::vector<Step> steps;
};

TEST_P(Scenario, MixingFilteringAndWriting) {
    // Three influences summing to 1, used to see what the limit and prune filters remove.
    const Weights unfiltered = {{A, 0.5}, {B, 0.3}, {C, 0.2}};
    const Case cases[] = {
        {"a half-opaque top layer",
         {{"bottom full on A, top at 0.6 on B, opacity 0.5",
           [](Scenario& s) {
               // Restarts the counters so the write count covers this step alone.
               standin::testing::resetCounters();
               {
                   Flattener::FlattenerSuspendScope scope(s.manager->flattener);
                   s.fillLayer(*s.add("bottom"), {{A, 1.0}});
                   s.fillLayer(*s.add("top"), {{B, 0.6}});
                   // Opacity 0.5 makes the top add 0.3 of B, and the bottom's full A fills the
                   // remaining 0.7.
                   s.layer("top")->setOpacity(0.5);
                   EXPECT_EQ(0, standin::testing::counter("setWeights"));
               }
               // Ending the scope flattens once, and the bound manager sends that result in a
               // single setWeights call.
               if (s.bound()) EXPECT_EQ(1, standin::testing::counter("setWeights")) << "one write for the scope";
           },
           {{ALL, {{A, 0.7}, {B, 0.3}}}},
           {}},
          {"top disabled", [](Scenario& s) { s.layer("top")->setEnabled(false); }, {{ALL, {{A, 1.0}}}}, {}},
          {"top enabled", [](Scenario& s) { s.layer("top")->setEnabled(true); }, {{ALL, {{A, 0.7}, {B, 0.3}}}}, {}}}},
        {"influence limit 2, then prune threshold 0.4, then both off",
         {{"one layer", [&](Scenario& s) { s.fillLayer(*s.add("layer"), unfiltered); }, {{ALL, unfiltered}}, {}},
          {"limit 2 keeps 0.5 and 0.3 as 5/8 and 3/8",
           [](Scenario& s) { s.manager->setInfluenceLimitPerVert(2); },
           {{ALL, {{A, 0.625}, {B, 0.375}}}},
           {}},
          {"prune 0.4 removes 3/8 and restores the sum",
           [](Scenario& s) { s.manager->setPruneWeightsFilterThreshold(0.4); },
           {{ALL, {{A, 1.0}}}},
           {}},
          {"both off: exactly the unfiltered mix, the layer untouched",
           [&](Scenario& s) {
               // A threshold of 0 and a limit of 0 switch both filters off.
               s.manager->setPruneWeightsFilterThreshold(0.0);
               s.manager->setInfluenceLimitPerVert(0);
               // Zero tolerance: the filters changed only the root and never wrote into the layer.
               for (unsigned v = 0; v < s.verts; v++) UnboundManagerTest::expectWeights(*s.layer("layer"), v, unfiltered, 0.0);
           },
           {{ALL, unfiltered}},
           {}}}},
        {"an opacity above 1 and a mask above 1 act as 1",
         {{"base full on A, top at 0.8 on B, opacity 1.5",
           [](Scenario& s) {
               // The suspension makes the edits flatten only once, when the scope ends.
               Flattener::FlattenerSuspendScope scope(s.manager->flattener);
               s.fillLayer(*s.add("base"), {{A, 1.0}});
               s.fillLayer(*s.add("top"), {{B, 0.8}});
               // Opacity 1.5 acts as 1, so the top's 0.8 of B leaves 0.2 for A.
               s.layer("top")->setOpacity(1.5);
           },
           {{ALL, {{A, 0.2}, {B, 0.8}}}},
           {}},
          {"opacity 1, mask 2 everywhere",
           [](Scenario& s) {
               SkinLayer* top = s.layer("top");
               top->setOpacity(1.0);
               // A mask of 2 on every vertex also acts as 1; reporting the whole layer makes it
               // flatten again with the same result.
               top->maskWeights.resize(s.verts, 2.0);
               top->wholeLayerChanged(1);
           },
           {{ALL, {{A, 0.2}, {B, 0.8}}}},
           {}},
          {"the query still answers the stored opacity",
           [](Scenario& s) {
               s.layer("top")->setOpacity(1.5);
               // The getter returns the stored 1.5, not the clamped value.
               EXPECT_EQ(1.5, s.layer("top")->getOpacity());
           },
           {{ALL, {{A, 0.2}, {B, 0.8}}}},
           {}}}},
        {"blend weights of leaves, with their opacities, clamped when written",
         {{"a at 0.7 (-0.2 at vertex 3), b at 0.7 (0 at vertex 3)",
           [](Scenario& s) {
               Flattener::FlattenerSuspendScope scope(s.manager->flattener);
               s.fillLayer(*s.add("a"), {{A, 1.0}});
               // Layer b has no weight rows but still adds its blend weights: 0.7 + 0.7 = 1.4 on
               // most vertices, and -0.2 + 0 at vertex 3.
               s.add("b");
               s.layer("a")->dqWeights.resize(s.verts, 0.7);
               s.layer("b")->dqWeights.resize(s.verts, 0.7);
               s.layer("a")->dqWeights.setWeight(3, -0.2);
               s.layer("b")->dqWeights.setWeight(3, 0.0);
               // One whole-layer report flattens the blend weights of both leaves.
               s.layer("a")->wholeLayerChanged(2);
           },
           {{ALL, {{A, 1.0}}}},
           {{ALL, 1.4}, {3, -0.2}}},
          {"b at half opacity",
           [](Scenario& s) { s.layer("b")->setOpacity(0.5); },
           {},
           {{ALL, 1.05}, {3, -0.2}}},
          {"one vertex at a time: a at 0.9 on vertex 6, at -0.5 on vertex 5",
           [](Scenario& s) {
               s.layer("a")->dqWeights.setWeight(6, 0.9);
               // Each report covers one vertex: 0.9 + 0.35 = 1.25 at vertex 6 and -0.5 + 0.35 =
               // -0.15 at vertex 5, with b at half opacity.
               s.layer("a")->vertexChanged(6, 2);
               s.layer("a")->dqWeights.setWeight(5, -0.5);
               s.layer("a")->vertexChanged(5, 2);
           },
           {},
           {{ALL, 1.05}, {3, -0.2}, {5, -0.15}, {6, 1.25}}},
          {"b disabled", [](Scenario& s) { s.layer("b")->setEnabled(false); }, {}, {{ALL, 0.7}, {3, -0.2}, {5, -0.5}, {6, 0.9}}},
          {"a's mask at vertex 1, one vertex reported",
           [](Scenario& s) {
               s.layer("a")->maskWeights.resize(s.verts, 1.0);
               s.layer("a")->maskWeights.setWeight(1, 0.5);
               // With b disabled, vertex 1 gets a's 0.7 times the mask of 0.5 = 0.35, from a
               // report of that vertex alone.
               s.layer("a")->vertexChanged(1, 2);
           },
           {},
           {{ALL, 0.7}, {1, 0.35}, {3, -0.2}, {5, -0.5}, {6, 0.9}}}}},
        {"blend weights inside a group that is not dirty",
         {{"group (inside at 0.8), outside",
           [](Scenario& s) {
               // Only "inside" has blend weights, so the root takes its 0.8 through the group;
               // "outside" adds nothing.
               s.add("group");
               s.fillLayer(*s.add("inside", "group"), {{A, 1.0}});
               s.add("outside");
               s.layer("inside")->dqWeights.resize(s.verts, 0.8);
               s.layer("inside")->wholeLayerChanged(2);
           },
           {},
           {{ALL, 0.8}}},
          {"an edit outside the group", [](Scenario& s) { s.layer("outside")->setOpacity(0.0); }, {}, {{ALL, 0.8}}},
          {"the group at half opacity", [](Scenario& s) { s.layer("group")->setOpacity(0.5); }, {}, {{ALL, 0.4}}},
          {"the group disabled", [](Scenario& s) { s.layer("group")->setEnabled(false); }, {}, {{ALL, 0.0}}}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts with a fresh manager, bound again when the run is bound; the
        // skinCluster keeps what earlier cases wrote.
        manager.reset(new SkinLayerManager());
        manager->setMeshVertCount(verts);
        if (bound()) {
            manager->setTargetMesh(mesh.shape);
            manager->setSkinCluster(mesh.skinCluster);
        }
        // The old names point into the manager that was just replaced.
        named.clear();
        for (const Step& step : c.steps) {
            SCOPED_TRACE(step.what);
            // Each action runs and is checked in turn, so a step relies on the state left by the
            // steps before it.
            step.action(*this);
            expectState(step.rows, step.blend);
        }
    }
}

// Settings on a manager that never had a layer: stored, nothing mixed, and the skinCluster's weights
// stay as they are.
TEST_P(Scenario, SettingsWithoutLayersChangeNoWeights) {
    // The skinCluster's weights before any setting, to compare after the settings below.
    const WeightRows before = bound() ? testsupport::allSkinWeights(mesh) : WeightRows();
    manager->setInfluenceLimitPerVert(4);
    manager->setPruneWeightsFilterThreshold(0.1);
    EXPECT_EQ(4u, manager->getInfluenceLimitPerVert());
    EXPECT_EQ(0.1, manager->getPruneWeightsFilterThreshold());
    // No layer means no flattening, so the root has no rows at all.
    EXPECT_EQ(0u, manager->rootLayer->influenceWeights.getNumVerts());
    if (bound()) {
        EXPECT_EQ(before, testsupport::allSkinWeights(mesh));
        EXPECT_EQ(0, standin::testing::counter("setWeights"));
    }
    // And they apply at the first flattening with a layer.
    fillLayer(*addLayer("first"), {{A, 0.5}, {B, 0.3}, {C, 0.2}});
    // A limit of 4 is above the three influences and a threshold of 0.1 is below the smallest
    // weight of 0.2, so the row passes unfiltered.
    expectWeights(*manager->rootLayer, 0, {{A, 0.5}, {B, 0.3}, {C, 0.2}}, 1e-12);
    manager->setInfluenceLimitPerVert(2);
    // A limit of 2 drops the 0.2 and rescales the rest: 0.5/0.8 = 0.625 and 0.3/0.8 = 0.375, both
    // above the threshold of 0.1.
    expectWeights(*manager->rootLayer, 0, {{A, 0.625}, {B, 0.375}}, 1e-12);
}

// Runs every scenario twice, with the tests named Unbound and Bound.
INSTANTIATE_TEST_SUITE_P(UnboundAndBound, Scenario, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) { return info.param ? "Bound" : "Unbound"; });

}  // namespace
