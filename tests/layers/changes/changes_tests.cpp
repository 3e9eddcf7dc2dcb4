// Results of single changes: exact merge and reorder results, the current layer around adding and
// removing, and refused changes that leave the model and the scene as they were.

#include "changesSupport.h"

#include "layers/errors.h"

#include <maya/MFnDependencyNode.h>

namespace changestest {
namespace {

using namespace SkinLayerChanges;

// Checks single changes against exact outcomes. Each test edits the fixture's layers (base, top,
// group, child), runs a change's execute and often its undo or redo, then compares weights, layer
// order, the current layer or the scene's node listing. A snapshot from now(), compared with
// samePicture, shows that a refused or empty change left model and scene untouched. Most refusal
// tests go through expectRefused, so the status code, the message and the unchanged snapshot are
// checked together. Host failures are forced with standin::testing::failCall, and skinCluster
// writes are counted through setWeightsCalls and standin::testing::counter.
class Changes : public ChangesFixture {
protected:
    // Keeps the given order; values({0.5, 0.5, 0.5}) gives a three-element array, shorter than the
    // fixture's vertex count.
    MDoubleArray values(std::initializer_list<double> list) {
        MDoubleArray array;
        for (double v : list) array.append(v);
        return array;
    }
    // constant(8, 0.5) passes the length check in the refusal cases below and constant(9, 0.5) is
    // refused, so 8 matches the fixture's vertex count.
    MDoubleArray constant(unsigned count, double value) { return MDoubleArray(count, value); }

    // Runs execute and requires a StatusException of status 3 with the message, and no change at all.
    void expectRefused(SkinLayerChange& change, const std::string& message) {
        // Taken before execute so the comparison after the try covers both the thrown and the
        // returned path.
        const std::vector<std::string> before = now();
        try {
            change.execute();
            // Reached only when execute returns normally; the snapshot check below still runs.
            ADD_FAILURE() << "no error; expected \"" << message << "\"";
        } catch (const StatusException& e) {
            // Only StatusException is caught; any other exception leaves the helper and gtest
            // fails the test.
            EXPECT_EQ(MStatus::kInvalidParameter, e.getStatus().statusCode());
            EXPECT_EQ(message, e.message.asChar());
        }
        // Runs whether or not execute threw, so a change that edits part of the model and then
        // throws still fails.
        EXPECT_TRUE(samePicture(before, now()));
    }
};

TEST_F(Changes, MergeDownMixesIntoTheLayerBelowAndLeavesTheSkinClusterAsItWas) {
    // Taking group out leaves base at index 0 and top at index 1 under the root; the undo check
    // further down relies on that index.
    group->setParent(nullptr, SkinLayer::LAYER_POSITION_UNDEFINED);
    // Without a mask, top's weights mix in at full strength. That is what gives the exact numbers
    // checked below.
    top->maskWeights.release();
    for (unsigned v = 0; v < verts; v++) {
        setRow(*base, v, {{0, 0.6}, {2, 0.4}});
        setRow(*top, v, {{1, 0.5}});
    }
    // The flattened stack shows the same weights before and after the merge, so the skinCluster
    // must not change at all.
    const WeightRows skinBefore = testsupport::allSkinWeights(mesh);

    auto merge = issued(new MergeLayerChange(*top));
    merge->execute();
    for (unsigned v = 0; v < verts; v++) {
        SCOPED_TRACE(v);
        // With top giving influence 1 a weight of 0.5, base's own weights are scaled by 1 − 0.5:
        // 0.6 → 0.3 and 0.4 → 0.2. Influence 1 then takes 0.5. EXPECT_EQ compares the doubles
        // exactly.
        EXPECT_EQ(0.3, weightOf(*base, 0, v));
        EXPECT_EQ(0.2, weightOf(*base, 2, v));
        EXPECT_EQ(0.5, weightOf(*base, 1, v));
    }
    EXPECT_EQ(nullptr, top->getParent());
    EXPECT_EQ(std::vector<SkinLayer*>({base}), manager->rootLayer->children);
    const WeightRows skinAfter = testsupport::allSkinWeights(mesh);
    // Each of the three influences per vertex is compared through bits, not with floating
    // equality.
    for (unsigned v = 0; v < verts; v++)
        for (size_t j = 0; j < 3; j++) EXPECT_EQ(bits(skinBefore[v][j]), bits(skinAfter[v][j])) << v << ", " << j;

    // Undo puts top back as a sibling at index 1 and restores base's row, with influence 1
    // expected back at 0.0.
    merge->undo();
    EXPECT_EQ(1, top->getIndex());
    expectWeights(*base, 0, {{0, 0.6}, {2, 0.4}}, 0.0);
}

TEST_F(Changes, MergingOntoAGroupIsRefused) {
    // The layer below the new one is a group with children, so merging down has to be refused.
    SkinLayer* above = addLayer("above");
    setRow(*above, 0, {{2, 0.5}});
    MergeLayerChange merge(*above);
    // This change is not built through issued, so its manager is set by hand.
    merge.manager = manager.get();
    expectRefused(merge, "cannot merge onto a layer with children");
}

TEST_F(Changes, ReorderingClampsTheRequestedIndexToTheSiblings) {
    addLayer("fourth");
    const struct {
        int requested;
        int result;
    } requests[] = {{-1, 3}, {10, 3}, {0, 0}, {2, 2}};
    for (const auto& r : requests) {
        SCOPED_TRACE(r.requested);
        // Every round starts from index 1, which holds only because the previous round's undo
        // restored it.
        ASSERT_EQ(1, top->getIndex());
        ChangeLayerIndex change(*top, r.requested);
        change.manager = manager.get();
        change.execute();
        EXPECT_EQ(r.result, top->getIndex());
        EXPECT_EQ(4u, manager->rootLayer->children.size());
        change.undo();
        EXPECT_EQ(1, top->getIndex());
    }

    // The layer has no parent, and the change has no manager set. Execute, undo and redo must all
    // leave it parentless.
    SkinLayer* loose = manager->createLayer(SkinLayerManager::UNDEFINED_LAYER_ID);
    ChangeLayerIndex detached(*loose, 0);
    detached.execute();
    detached.undo();
    detached.redo();
    EXPECT_EQ(nullptr, loose->getParent());
}

TEST_F(Changes, ReparentingUnderItsOwnChildIsRefusedWithoutTouchingThePaintTarget) {
    // Paint target set first to show that the refusal leaves it alone. Group is child's parent, so
    // moving group under child would form a cycle.
    child->setCurrPaintTarget(1);
    ChangeLayerParent change(*group, *child);
    expectRefused(change, "Can't create circular dependency");
    EXPECT_EQ(1, child->getCurrPaintTarget());

    ChangeLayerParent underItself(*group, *group);
    expectRefused(underItself, "Can't create circular dependency");

    // Under a removed layer no cycle stops it: the root would leave the tree with every layer.
    top->setParent(nullptr, SkinLayer::LAYER_POSITION_UNDEFINED);
    // The root gets its own refusal even though top is out of the tree and no cycle check applies.
    ChangeLayerParent root(*manager->rootLayer, *top);
    expectRefused(root, "cannot move the root layer");
}

TEST_F(Changes, SetLayerWeightsRefusesUnusableInputBeforeChangingAnything) {
    const struct {
        const char* what;
        MDoubleArray weights;
        int target;
        const char* message;
    } refused[] = {
        {"empty for an influence", MDoubleArray(), 0, "Cannot unset weights for an influence"},
        {"too few values", values({0.5, 0.5, 0.5}), 1, "Invalid vertex count"},
        {"too many values for the mask", constant(9, 0.5), SkinLayer::PAINT_TARGET_MASK, "Invalid vertex count"},
        {"unknown influence", constant(8, 0.5), 7, "Skin cluster does not have provided logical influence"},
    };
    // Refusals cover an empty array for an influence, 3 values where every vertex needs one, 9
    // values for the mask, and influence 7 on a three-influence skinCluster. expectRefused shows
    // none of them wrote anything.
    for (const auto& r : refused) {
        SCOPED_TRACE(r.what);
        SetLayerWeights change(*top, r.weights, r.target);
        expectRefused(change, r.message);
    }
}

TEST_F(Changes, SetLayerWeightsCapsValuesAtOneAndKeepsNegativeOnes) {
    MDoubleArray weights = constant(8, 0.0);
    weights[0] = 0.2;
    // 1.5 is stored as 1.0, while -0.1 below passes unchanged; only the upper bound is capped.
    weights[1] = 1.5;
    weights[2] = -0.1;
    SetLayerWeights change(*top, weights, SkinLayer::PAINT_TARGET_MASK);
    change.execute();
    EXPECT_EQ(0.2, top->maskWeights.getWeight(0));
    EXPECT_EQ(1.0, top->maskWeights.getWeight(1));
    EXPECT_EQ(-0.1, top->maskWeights.getWeight(2));
}

TEST_F(Changes, SetLayerWeightsWithoutSkinClusterTakesAnyInfluence) {
    SkinLayerManager unbound;
    // Without a skinCluster the vertex count comes from setMeshVertCount, so exactly three values
    // fit. Influence 7 is accepted because there is nothing to check it against.
    unbound.setMeshVertCount(3);
    SkinLayer* layer = unbound.createLayer(SkinLayerManager::UNDEFINED_LAYER_ID);
    layer->setParent(unbound.rootLayer, SkinLayer::LAYER_POSITION_LAST);
    SetLayerWeights change(*layer, values({0.25, 0.5, 1.0}), 7);
    change.execute();
    EXPECT_EQ(0.5, weightOf(*layer, 7, 1));
    change.undo();
    EXPECT_EQ(0.0, weightOf(*layer, 7, 1));
}

TEST_F(Changes, EditsOfAnAbsentMaskLeaveItAbsent) {
    const std::vector<std::string> before = now();
    // base has no mask, and neither change may create one, on execute or on undo.
    auto toTransparency = issued(new MaskToTransparency(*base));
    toTransparency->execute();
    EXPECT_TRUE(samePicture(before, now()));
    toTransparency->undo();
    EXPECT_TRUE(samePicture(before, now()));

    auto prune = issued(new PruneWeightsChange(*base));
    // issued returns the base type, so the cast is needed to reach threshold.
    static_cast<PruneWeightsChange&>(*prune).threshold = 0.25;
    prune->execute();
    EXPECT_FALSE(base->maskWeights.isInitialized());
    prune->undo();
    EXPECT_FALSE(base->maskWeights.isInitialized());
    EXPECT_TRUE(samePicture(before, now()));
}

TEST_F(Changes, TheFirstLayerBecomesCurrentButNotAgainOnRedo) {
    // With all three layers out the stack is empty, so the next AddLayer imports the skinCluster's
    // weights and becomes current.
    for (SkinLayer* layer : {group, top, base}) layer->setParent(nullptr, SkinLayer::LAYER_POSITION_UNDEFINED);
    ASSERT_EQ(nullptr, manager->currentLayer);
    auto add = issued(new AddLayer("first", manager->rootLayer, false));
    add->execute();
    SkinLayer* first = static_cast<AddLayer&>(*add).createdLayer;
    EXPECT_EQ(first, manager->currentLayer);
    EXPECT_EQ("first", std::string(first->getName().asChar()));
    // The expected value is 0.7, narrowed to float and widened back. An import that kept full
    // double precision would differ in the last bits.
    EXPECT_EQ(static_cast<double>(static_cast<float>(1.0 - 3 / 10.0)), weightOf(*first, 0, 3))
        << "the skinCluster's weights, read in single precision";
    add->undo();
    EXPECT_EQ(nullptr, manager->currentLayer);
    // Redo puts the layer back at index 0 but leaves no current layer.
    add->redo();
    EXPECT_EQ(0, first->getIndex());
    EXPECT_EQ(nullptr, manager->currentLayer);

    // The stack is no longer empty, so this second layer imports nothing even though the
    // forced-empty flag is false.
    auto empty = issued(new AddLayer("empty", manager->rootLayer, false));
    empty->execute();
    EXPECT_FALSE(static_cast<AddLayer&>(*empty).createdLayer->influenceWeights.isLogicalInfluenceUsed(0))
        << "only the first layer takes the skinCluster's weights";
}

// With no layer left nothing is mixed: the skinCluster keeps the weights and blend weights it shows,
// and the filters set meanwhile write nothing, neither on execute nor on undo or redo.
TEST_F(Changes, AnEmptyStackLeavesTheSkinClusterAsItShows) {
    for (SkinLayer* layer : {group, top}) layer->setParent(nullptr, SkinLayer::LAYER_POSITION_UNDEFINED);
    // Keeps only the snapshot lines that start with "skin ", so the model lines changed by the
    // removal are not compared.
    auto skin = [this]() {
        std::vector<std::string> lines = now();
        lines.erase(std::remove_if(lines.begin(), lines.end(),
                                   [](const std::string& l) { return l.compare(0, 5, "skin ") != 0; }),
                    lines.end());
        return lines;
    };
    const std::vector<std::string> shown = skin();
    // Counters are reset so the counts checked below cover only the removal and the two filter
    // changes.
    standin::testing::resetCounters();
    RemoveLayer remove;
    remove.layer = base;
    remove.execute();
    std::unique_ptr<SkinLayerChange> limit = issued(new SetMaxInfluencesPerVert(1));
    std::unique_ptr<SkinLayerChange> prune = issued(new SetPruneFilterValue(0.4));
    // Each filter ends in its redone state, so limit 1 and prune 0.4 are active once base returns.
    for (SkinLayerChange* change : {limit.get(), prune.get()}) {
        change->execute();
        change->undo();
        change->redo();
    }
    EXPECT_TRUE(samePicture(shown, skin()));
    EXPECT_EQ(0, setWeightsCalls());
    EXPECT_EQ(0, standin::testing::counter("setBlendWeights"));

    // The filters apply once the layer is back.
    remove.undo();
    EXPECT_EQ(std::vector<double>({1.0, 0.0, 0.0}), testsupport::skinWeights(mesh, 3)) << "one influence, no pruning";
}

TEST_F(Changes, AFirstLayerIsRefusedWhenTheSkinClusterCannotBeRead) {
    for (SkinLayer* layer : {group, top, base}) layer->setParent(nullptr, SkinLayer::LAYER_POSITION_UNDEFINED);
    const std::vector<std::string> before = now();
    // getWeights is made to fail, and the first layer cannot import without reading the
    // skinCluster.
    standin::testing::failCall("MFnSkinCluster::getWeights", 1);
    auto add = issued(new AddLayer("first", manager->rootLayer, false));
    EXPECT_THROW(add->execute(), StatusException) << "its undo could not give the weights back";
    EXPECT_TRUE(samePicture(before, now()));
    // createdLayer stays null, so no half-built layer is left behind.
    EXPECT_EQ(nullptr, static_cast<AddLayer&>(*add).createdLayer);
}

TEST_F(Changes, RemovingTheCurrentLayerMakesTheBottomLayerCurrent) {
    RemoveLayer removeBase;
    removeBase.layer = base;
    // base was the current layer. After it leaves, top sits at index 0 and becomes current.
    removeBase.execute();
    EXPECT_EQ(top, manager->currentLayer);
    removeBase.undo();
    EXPECT_EQ(0, base->getIndex());

    // Removing an already removed layer changes nothing, also on undo and redo.
    RemoveLayer again;
    again.layer = base;
    // Redo takes base out again, so again acts on a layer that is already removed.
    removeBase.redo();
    const std::vector<std::string> removed = now();
    again.execute();
    again.undo();
    again.redo();
    EXPECT_TRUE(samePicture(removed, now()));
}

TEST_F(Changes, AttachDataLinksANewDataNodeToTheSkinCluster) {
    AttachData attach(mesh.shapePath);
    // Execute creates one data node named after the skinCluster and connects the skinCluster's
    // message plug to the node's skinCluster input.
    attach.execute();
    const std::string name = "QuillmarrowData_" + mesh.skinClusterName;
    EXPECT_EQ(std::vector<std::string>({name}), query("ls -type \"qvSkinLayerData\""));
    EXPECT_EQ(std::vector<std::string>({mesh.skinClusterName + ".message"}),
              query("listConnections -s 1 -d 0 -p 1 " + name + ".skinCluster"));
    attach.undo();
    EXPECT_TRUE(query("ls -type \"qvSkinLayerData\"").empty());

    ASSERT_TRUE(run("polyPlane -n \"bare\";"));
    AttachData bare(testsupport::pathNamed("bare"));
    // A mesh without a skinCluster gets no node, and execute does not throw.
    bare.execute();
    EXPECT_TRUE(query("ls -type \"qvSkinLayerData\"").empty()) << "a mesh without skinCluster gets nothing";
}

TEST_F(Changes, AttachDataThatTheHostRefusesLeavesNoNode) {
    // The modifier's doIt fails, and execute has to throw without leaving a node.
    standin::testing::failCall("MDGModifier::doIt", 1);
    AttachData attach(mesh.shapePath);
    EXPECT_THROW(attach.execute(), StatusException);
    EXPECT_TRUE(query("ls -type \"qvSkinLayerData\"").empty());
}

TEST_F(Changes, FloodFollowsTheSelectionAndKeepsRecordsOfWhatItChanged) {
    // The selection limits the flood to vertices 2 and 3. Vertex 5 is the unselected control
    // checked below.
    ASSERT_TRUE(run("select -r skinnedPlane.vtx[2:3];"));
    const double before = weightOf(*top, 2, 5);
    auto flood = issued(new FloodWeights(*top));
    flood->execute();
    for (unsigned v : {2u, 3u}) {
        SCOPED_TRACE(v);
        EXPECT_EQ(1.0, weightOf(*top, 2, v));
        EXPECT_EQ(0.0, weightOf(*top, 0, v)) << "capped to make room";
    }
    EXPECT_EQ(before, weightOf(*top, 2, 5));
    std::vector<unsigned> recorded;
    for (const auto& r : static_cast<FloodWeights&>(*flood).strokeRecord.influenceRecord.undoRecords)
        recorded.push_back(r.vertex);
    // The records come out in the order 3 then 2, not in selection order, and the test pins that
    // order.
    EXPECT_EQ(std::vector<unsigned>({3, 2}), recorded);
}

TEST_F(Changes, MirroringNeedsAValidInfluenceConfigurationAndGuessesTheSideOfTheLastStroke) {
    MirrorSetup* setup = nullptr;
    // No influence mirror is configured yet, so the mirror is refused. mirrorLayer hands back its
    // setup through the pointer.
    std::unique_ptr<SkinLayerChange> refused(mirrorLayer(*top, &setup));
    expectRefused(*refused, "failed to mirror (mirror configuration is invalid)");

    // Influences 0 and 2 swap sides, and 1 maps to itself.
    std::map<unsigned, unsigned> pairs = {{0, 2}, {1, 1}, {2, 0}};
    manager->configureInfluenceMirror(pairs);
    std::unique_ptr<SkinLayerChange> noStroke(mirrorLayer(*top, &setup));
    setup->guessDirection = true;
    noStroke->execute();
    EXPECT_FALSE(setup->positiveToNegative) << "no stroke with a clear side yet";
    noStroke->undo();

    // A stroke on the plane's positive side (the plane lies at x >= 0, so vertex 7 is at x = 3).
    LayerWeightsChange stroke;
    // The stroke is bracketed by start and end so the manager holds it as the last stroke for the
    // direction guess.
    manager->startPaintStroke();
    top->setPaintValue(SkinLayerPaintGlobals::PAINT_MODE_REPLACE, false, 0.5, 1.0, 7, stroke);
    manager->endPaintStroke();
    std::unique_ptr<SkinLayerChange> guessed(mirrorLayer(*top, &setup));
    setup->guessDirection = true;
    // Reset to false first, so the true that follows can only come from the guess.
    setup->positiveToNegative = false;
    guessed->execute();
    EXPECT_TRUE(setup->positiveToNegative);
}

TEST_F(Changes, ADisplayNodeBroughtBackByUndoIsRemovedAgain) {
    insertDisplayNode();
    ASSERT_EQ(1u, query("ls -type \"qvSkinLayerDisplay\"").size());
    auto remove = issued(new RemoveDisplay());
    remove->execute();
    EXPECT_TRUE(query("ls -type \"qvSkinLayerDisplay\"").empty());
    // Undo brings the node back, and the next RemoveDisplay must delete it again.
    remove->undo();
    ASSERT_EQ(1u, query("ls -type \"qvSkinLayerDisplay\"").size());
    auto again = issued(new RemoveDisplay());
    again->execute();
    EXPECT_TRUE(query("ls -type \"qvSkinLayerDisplay\"").empty());

    // An undone insertion is not deleted by a later removal.
    again->undo();
    // After these two steps no display node exists, and AddDisplay's undo below leaves none
    // either.
    remove->redo();
    auto add = issued(new AddDisplay());
    add->execute();
    add->undo();
    auto last = issued(new RemoveDisplay());
    // A removal with no display node present must not throw, and it must not affect the undone
    // insertion, which the redo below brings back as the only node.
    EXPECT_NO_THROW(last->execute());
    add->redo();
    EXPECT_EQ(1u, query("ls -type \"qvSkinLayerDisplay\"").size());
}

}  // namespace
}  // namespace changestest
