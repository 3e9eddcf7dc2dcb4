// Every change through execute, undo, redo and undo: after each undo the model and the skinCluster are
// those before execute bit for bit, after redo those after execute; the skinCluster is written once per
// step where the change holds the flattener back.

#include "changesSupport.h"

#include "layers/utils.h"

#include <functional>

namespace changestest {
namespace {

using namespace SkinLayerChanges;

// Drives every kind of change through one round trip: execute, undo, redo and undo again. Each
// ChangeCase's make prepares the model and builds the change. The one TEST_P snapshots the state
// before execute and after it (including any outsideEdit), then compares against those snapshots
// after each later step. writes pins the MFnSkinCluster::setWeights calls per step, and
// restoresCurrentLayer removes the current-layer lines from the comparison where undo or redo
// leave the current layer elsewhere. emptyStack gives first-layer cases weights that single
// precision cannot hold, so an undo that wrote back the rounded import instead of the original
// values would fail.
class ChangeRoundTrip;

struct ChangeCase {
    // Used as the test name by PrintTo and the suite's name generator, so gtest needs it unique
    // and made only of letters, digits and underscores.
    const char* name;
    // Prepares the model where the case needs it and builds the change.
    std::function<std::unique_ptr<SkinLayerChange>(ChangeRoundTrip&)> make;
    // MFnSkinCluster::setWeights calls expected for each of execute, undo and redo; -1: not counted.
    int writes;
    // An edit outside the change system that runs right after execute and belongs to the "after" state.
    std::function<void(ChangeRoundTrip&)> outsideEdit;
    // False where the current layer is no part of the undo state: undo of a removal keeps the layer the
    // manager chose in its place, and redo of an addition does not make the layer current again.
    bool restoresCurrentLayer;
};

// gtest finds this through argument-dependent lookup and uses it to print the case in failure
// output.
void PrintTo(const ChangeCase& c, std::ostream* out) { *out << c.name; }

// The using declarations make the fixture's members public, because the make and outsideEdit
// lambdas in the cases table sit outside the class.
class ChangeRoundTrip : public ChangesFixture, public ::testing::WithParamInterface<ChangeCase> {
public:
    using ChangesFixture::buildOther;
    using ChangesFixture::insertDisplayNode;
    using ChangesFixture::other;
    using ChangesFixture::otherMesh;
    using ChangesFixture::base;
    using ChangesFixture::child;
    using ChangesFixture::group;
    using ChangesFixture::issued;
    using ChangesFixture::manager;
    using ChangesFixture::mesh;
    using ChangesFixture::top;
    using ChangesFixture::verts;

    // A per-vertex ramp; values(0.9, -0.1) gives 0.9, 0.8, 0.7 and so on, and values(1.0, -0.125)
    // gives 1.0, 0.875, 0.75.
    MDoubleArray values(double first, double step) {
        MDoubleArray array;
        for (unsigned v = 0; v < verts; v++) array.append(first + step * v);
        return array;
    }

    // Takes every layer out and gives the skinCluster weights and blend weights that single precision
    // cannot hold, as a rigger's own would be: a first layer imports them rounded.
    void emptyStack() {
        for (SkinLayer* layer : {group, top, base}) layer->setParent(nullptr, SkinLayer::LAYER_POSITION_UNDEFINED);
        testsupport::WeightRows rows;
        std::vector<double> blend;
        for (unsigned v = 0; v < verts; v++) {
            // Each row sums to one. Vertex 0 gets 0.7, 0.2, 0.1, and later vertices shift by
            // thirtieths, which neither float nor double hold exactly.
            rows.push_back({0.7 - v / 30.0, 0.2 + v / 30.0, 0.1});
            blend.push_back(0.1 * v);
        }
        ASSERT_TRUE(testsupport::setSkinWeights(mesh, rows));
        testsupport::setBlendWeights(mesh, blend);
    }
};

TEST_P(ChangeRoundTrip, UndoAndRedoGiveBackTheStatesBeforeAndAfterExecute) {
    const ChangeCase& c = GetParam();
    std::unique_ptr<SkinLayerChange> change = c.make(*this);
    // Where restoresCurrentLayer is false, every snapshot in this test drops its lines starting
    // with "current ".
    auto now = [&]() {
        std::vector<std::string> lines = ChangesFixture::now();
        if (!c.restoresCurrentLayer)
            lines.erase(std::remove_if(lines.begin(), lines.end(),
                                       [](const std::string& l) { return l.compare(0, 8, "current ") == 0; }),
                        lines.end());
        return lines;
    };
    const std::vector<std::string> before = now();

    // The baseline is taken after make, so writes made while preparing the case are not counted.
    long calls = setWeightsCalls();
    auto expectWrites = [&](const char* step) {
        // A case with -1 skips the check, but the baseline is still moved forward so later steps
        // count only their own calls.
        if (c.writes >= 0) EXPECT_EQ(c.writes, setWeightsCalls() - calls) << "skinCluster writes of " << step;
        calls = setWeightsCalls();
    };

    change->execute();
    expectWrites("execute");
    if (c.outsideEdit) {
        c.outsideEdit(*this);
        // The outside edit's own writes are left out of the undo count.
        calls = setWeightsCalls();
    }
    const std::vector<std::string> after = now();
    // Without this check, a case that changed nothing would pass every comparison below.
    EXPECT_FALSE(samePicture(before, after)) << "the change changed nothing";

    change->undo();
    expectWrites("undo");
    EXPECT_TRUE(samePicture(before, now())) << "first undo";
    change->redo();
    expectWrites("redo");
    EXPECT_TRUE(samePicture(after, now())) << "redo";
    // A second undo after redo shows that redo left the change able to undo again, not only the
    // first execute.
    change->undo();
    expectWrites("second undo");
    EXPECT_TRUE(samePicture(before, now())) << "second undo";
}

const ChangeCase cases[] = {
    {"AddLayerOnTop", [](ChangeRoundTrip& t) { return t.issued(new AddLayer("new", t.manager->rootLayer, false)); },
     1, nullptr, true},
    // The leaf becomes a group; undo gives it its own weights back.
    {"AddLayerUnderLeaf", [](ChangeRoundTrip& t) { return t.issued(new AddLayer("new", t.top, false)); }, 1, nullptr, true},
    {"AddFirstLayerImportsTheSkinCluster",
     [](ChangeRoundTrip& t) {
         // The fixture's skinCluster weights stay in place and become the import. Redo does not
         // make the layer current again, so current lines are not compared.
         for (SkinLayer* layer : {t.group, t.top, t.base}) layer->setParent(nullptr, SkinLayer::LAYER_POSITION_UNDEFINED);
         return t.issued(new AddLayer("first", t.manager->rootLayer, false));
     },
     1, nullptr, false},
    // Undo of the first layer of an empty stack gives the skinCluster its exact weights back, not the
    // first layer's import or its filtered flattening.
    {"AddFirstLayerOntoExactWeights",
     [](ChangeRoundTrip& t) {
         t.emptyStack();
         return t.issued(new AddLayer("first", t.manager->rootLayer, false));
     },
     1, nullptr, false},
    {"AddFirstLayerUnderFilters",
     [](ChangeRoundTrip& t) {
         t.emptyStack();
         // Limit 1 and prune 0.15 make the flattening differ from the import, yet undo must still
         // return the exact emptyStack values.
         t.manager->setInfluenceLimitPerVert(1);
         t.manager->setPruneWeightsFilterThreshold(0.15);
         return t.issued(new AddLayer("first", t.manager->rootLayer, false));
     },
     1, nullptr, false},
    // A skinCluster without blend-weight elements has none again after undo, although the flattening
    // wrote blend weights of 0 for every vertex.
    {"AddFirstLayerWithoutBlendWeights",
     [](ChangeRoundTrip& t) {
         t.emptyStack();
         // With the blend-weight elements removed, undo must leave the skinCluster without any.
         removeBlendElements(t.mesh);
         return t.issued(new AddLayer("first", t.manager->rootLayer, false));
     },
     1, nullptr, false},
    {"AddFirstLayerForcedEmpty",
     [](ChangeRoundTrip& t) {
         t.emptyStack();
         // The true argument asks for a layer that imports nothing; this case keeps the
         // current-layer lines in the comparison.
         return t.issued(new AddLayer("first", t.manager->rootLayer, true));
     },
     1, nullptr, true},
    {"ChangeLayerParentBringsARemovedLayerBack",
     [](ChangeRoundTrip& t) {
         t.emptyStack();
         // emptyStack leaves top out of the tree, and moving it under the root brings it back as
         // the only layer.
         return t.issued(new ChangeLayerParent(*t.top, *t.manager->rootLayer));
     },
     1, nullptr, true},
    {"RemoveLastLayer",
     [](ChangeRoundTrip& t) {
         // base is left as the only layer, so removing it empties the stack.
         for (SkinLayer* layer : {t.group, t.top}) layer->setParent(nullptr, SkinLayer::LAYER_POSITION_UNDEFINED);
         auto* change = new RemoveLayer();
         change->layer = t.base;
         return t.issued(change);
     },
     -1, nullptr, false},
    {"RemoveCurrentLayer",
     [](ChangeRoundTrip& t) {
         auto* change = new RemoveLayer();
         change->layer = t.base;
         return t.issued(change);
     },
     1, nullptr, false},
    {"RemoveGroupOfCurrentLayer",
     [](ChangeRoundTrip& t) {
         // child becomes current, so removing its group also takes the current layer out.
         t.manager->setCurrentLayer(t.child);
         auto* change = new RemoveLayer();
         change->layer = t.group;
         return t.issued(change);
     },
     1, nullptr, false},
    {"ChangeLayerParentUnderGroup", [](ChangeRoundTrip& t) { return t.issued(new ChangeLayerParent(*t.top, *t.group)); },
     1, nullptr, true},
    {"ChangeLayerParentUnderLeaf", [](ChangeRoundTrip& t) { return t.issued(new ChangeLayerParent(*t.child, *t.top)); },
     1, nullptr, true},
    {"ChangeLayerParentToRoot",
     [](ChangeRoundTrip& t) { return t.issued(new ChangeLayerParent(*t.child, *t.manager->rootLayer)); }, 1, nullptr, true},
    {"ChangeLayerIndex", [](ChangeRoundTrip& t) { return t.issued(new ChangeLayerIndex(*t.group, 0)); }, 1, nullptr, true},
    {"ChangeCurrentLayer", [](ChangeRoundTrip& t) { return t.issued(new ChangeCurrentLayer(t.child)); }, 0, nullptr, true},
    {"ChangeCurrentLayerToNone", [](ChangeRoundTrip& t) { return t.issued(new ChangeCurrentLayer(t.manager->rootLayer)); },
     0, nullptr, true},
    {"ChangeCurrentInfluence",
     [](ChangeRoundTrip& t) { return t.issued(new ChangeCurrentInfluence(*t.top, SkinLayer::PAINT_TARGET_DQ)); }, 0, nullptr, true},
    {"ChangeLayerName",
     [](ChangeRoundTrip& t) {
         auto* change = new ChangeLayerName();
         change->layer = t.top;
         // Fields are set directly; the change reads them on execute.
         change->newName = "renamed";
         return t.issued(change);
     },
     0, nullptr, true},
    {"ChangeOpacity",
     [](ChangeRoundTrip& t) {
         auto* change = new ChangeOpacity();
         change->layer = t.top;
         // An opacity change rewrites the skinCluster once per step.
         change->newOpacity = 0.25;
         return t.issued(change);
     },
     1, nullptr, true},
    {"ChangeEnabled",
     [](ChangeRoundTrip& t) {
         auto* change = new ChangeEnabled();
         change->layer = t.group;
         // Disabling group takes child's weights out of the flattening.
         change->newEnabled = false;
         return t.issued(change);
     },
     1, nullptr, true},
    {"SetMaxInfluencesPerVert", [](ChangeRoundTrip& t) { return t.issued(new SetMaxInfluencesPerVert(1)); }, 1, nullptr, true},
    {"SetPruneFilterValue", [](ChangeRoundTrip& t) { return t.issued(new SetPruneFilterValue(0.2)); }, 1, nullptr, true},
    {"AttachData", [](ChangeRoundTrip& t) { return t.issued(new AttachData(t.mesh.shapePath)); }, 0, nullptr, true},
    {"TransparencyToMask", [](ChangeRoundTrip& t) { return t.issued(new TransparencyToMask(*t.top)); }, 1, nullptr, true},
    {"MaskToTransparency", [](ChangeRoundTrip& t) { return t.issued(new MaskToTransparency(*t.top)); }, 1, nullptr, true},
    {"MergeDown", [](ChangeRoundTrip& t) { return t.issued(new MergeLayerChange(*t.top)); }, 1, nullptr, true},
    {"MergeBottomLayer", [](ChangeRoundTrip& t) { return t.issued(new MergeLayerChange(*t.base)); }, 1, nullptr, false},
    {"PruneWeights",
     [](ChangeRoundTrip& t) {
         auto* change = new PruneWeightsChange(*t.top);
         // Threshold 0.3 applies to top's weights.
         change->threshold = 0.3;
         return t.issued(change);
     },
     1, nullptr, true},
    {"SetInfluenceWeights",
     [](ChangeRoundTrip& t) { return t.issued(new SetLayerWeights(*t.top, t.values(0.1, 0.1), 1)); }, 1, nullptr, true},
    {"SetMaskWeights",
     [](ChangeRoundTrip& t) {
         // The mask ramps down from 0.9 by 0.1 per vertex; negative values are kept as given.
         return t.issued(new SetLayerWeights(*t.top, t.values(0.9, -0.1), SkinLayer::PAINT_TARGET_MASK));
     },
     1, nullptr, true},
    {"RemoveMask",
     [](ChangeRoundTrip& t) {
         // An empty array removes the mask. The same input is refused for an influence.
         return t.issued(new SetLayerWeights(*t.top, MDoubleArray(), SkinLayer::PAINT_TARGET_MASK));
     },
     1, nullptr, true},
    {"SetBlendWeights",
     [](ChangeRoundTrip& t) {
         // Blend weights on base ramp down from 1.0 by 0.125 per vertex.
         return t.issued(new SetLayerWeights(*t.base, t.values(1.0, -0.125), SkinLayer::PAINT_TARGET_DQ));
     },
     -1, nullptr, true},
    {"FloodInfluence",
     [](ChangeRoundTrip& t) {
         // Flood reads the static paint globals, so they are set before the change is built.
         SkinLayerPaintGlobals::brushIntensity = 0.5;
         return t.issued(new FloodWeights(*t.top));
     },
     1, nullptr, true},
    {"FloodMaskAdd",
     [](ChangeRoundTrip& t) {
         // Flooding the mask in add mode at intensity 0.25.
         t.top->setCurrPaintTarget(SkinLayer::PAINT_TARGET_MASK);
         SkinLayerPaintGlobals::currentPaintMode = SkinLayerPaintGlobals::PAINT_MODE_ADD;
         SkinLayerPaintGlobals::brushIntensity = 0.25;
         return t.issued(new FloodWeights(*t.top));
     },
     1, nullptr, true},
    {"FloodSmoothWithoutTarget",
     [](ChangeRoundTrip& t) {
         // Smooth mode with no paint target chosen on base.
         t.base->setCurrPaintTarget(SkinLayer::PAINT_TARGET_UNDEFINED);
         SkinLayerPaintGlobals::currentPaintMode = SkinLayerPaintGlobals::PAINT_MODE_SMOOTH;
         SkinLayerPaintGlobals::brushIntensity = 0.5;
         return t.issued(new FloodWeights(*t.base));
     },
     1, nullptr, true},
    {"FloodSelectedVertices",
     [](ChangeRoundTrip& t) {
         // Only vertices 2 and 3 are selected, as in the single flood test.
         run("select -r skinnedPlane.vtx[2:3];");
         return t.issued(new FloodWeights(*t.top));
     },
     1, nullptr, true},
    {"TransferWeights",
     [](ChangeRoundTrip& t) {
         // buildOther provides the target manager and otherMesh. Each of the three influences maps
         // to the same index.
         t.buildOther();
         auto* change = new TransferWeightsChange();
         change->targetManager = t.other.get();
         change->influenceMapping = {{0, 0}, {1, 1}, {2, 2}};
         return t.issued(change);
     },
     1, nullptr, true},
    {"TransferWeightsOntoEmptyStack",
     [](ChangeRoundTrip& t) {
         t.buildOther();
         // The target's first root layer is taken out. Its skinCluster then gets exact weights
         // 0.1, 0.3, 0.6 and blend weights 0.3, which undo must give back.
         t.other->rootLayer->children[0]->setParent(nullptr, SkinLayer::LAYER_POSITION_UNDEFINED);
         testsupport::WeightRows rows(t.verts, std::vector<double>{0.1, 0.3, 0.6});
         EXPECT_TRUE(testsupport::setSkinWeights(t.otherMesh, rows));
         testsupport::setBlendWeights(t.otherMesh, std::vector<double>(t.verts, 0.3));
         auto* change = new TransferWeightsChange();
         change->targetManager = t.other.get();
         change->influenceMapping = {{0, 0}, {1, 1}, {2, 2}};
         return t.issued(change);
     },
     1, nullptr, true},
    // The source's layers carry blend weights; the target's skinCluster has no blend-weight element.
    {"TransferBlendWeightsOntoEmptyStackWithoutBlendWeights",
     [](ChangeRoundTrip& t) {
         t.buildOther();
         t.other->rootLayer->children[0]->setParent(nullptr, SkinLayer::LAYER_POSITION_UNDEFINED);
         // The target has no blend-weight element, while the source's layers carry blend weights.
         removeBlendElements(t.otherMesh);
         auto* change = new TransferWeightsChange();
         change->targetManager = t.other.get();
         change->influenceMapping = {{0, 0}, {1, 1}, {2, 2}};
         return t.issued(change);
     },
     1, nullptr, true},
    {"MirrorLayer",
     [](ChangeRoundTrip& t) {
         // Influences 0 and 2 swap sides, and 1 maps to itself.
         std::map<unsigned, unsigned> pairs = {{0, 2}, {1, 1}, {2, 0}};
         t.manager->configureInfluenceMirror(pairs);
         // dqWeights is edited directly, so wholeLayerChanged is called to report it.
         t.top->dqWeights.resize(t.verts, 0.25);
         t.top->wholeLayerChanged(2);
         MirrorSetup* setup = nullptr;
         std::unique_ptr<SkinLayerChange> change(mirrorLayer(*t.top, &setup));
         // mirrorLayer does not go through issued, so the manager is set here.
         change->manager = t.manager.get();
         setup->flip = true;
         return change;
     },
     1, nullptr, true},
    {"AddDisplay", [](ChangeRoundTrip& t) { return t.issued(new AddDisplay()); }, 0, nullptr, true},
    {"RemoveDisplay",
     [](ChangeRoundTrip& t) {
         // A display node with display colors on gives the removal something to take away.
         t.insertDisplayNode();
         Utils::enableDisplayColors(t.mesh.shape, true);
         return t.issued(new RemoveDisplay());
     },
     0, nullptr, true},
    // An edit without undo record of its own (weights set with undo off) made undoable by a snapshot.
    {"LayerWeightsSnapshot", [](ChangeRoundTrip& t) { return t.issued(new CreateLayerWeightsSnapshot(*t.top)); }, -1,
     [](ChangeRoundTrip& t) {
         // Both edits run with undoEnabled false, after the snapshot's execute. Undo must still
         // take them back, and redo must restore them.
         SetLayerWeights edit(*t.top, t.values(0.5, 0.05), 0);
         edit.undoEnabled = false;
         edit.execute();
         SetLayerWeights dq(*t.top, t.values(0.25, 0.0), SkinLayer::PAINT_TARGET_DQ);
         dq.undoEnabled = false;
         dq.execute();
     },
     true},
};

// The name generator uses each case's name as its test name.
INSTANTIATE_TEST_SUITE_P(EveryChange, ChangeRoundTrip, ::testing::ValuesIn(cases),
                         [](const ::testing::TestParamInfo<ChangeCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace changestest
