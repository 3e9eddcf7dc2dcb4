// The layer command through the host's command engine, with the real quillmarrow.so loaded: queries of a
// stored layer tree, the statuses of unusable arguments (each leaving the layers and the skinCluster as
// they were), and the settings the command applies without a change.
#include "pluginPath.h"
#include "sanitizers.h"

#include <maya/MGlobal.h>
#include <maya/MStatus.h>
#include <maya/MString.h>
#include <maya/MStringArray.h>
#include <standin/host.h>
#include <standin/testing.h>

#include <gtest/gtest.h>

#include <cctype>
#include <string>
#include <vector>

namespace {

typedef std::vector<std::string> Strings;

using testsupport::pluginPath;

MStatus run(const std::string& script) { return standin::runScript(script.c_str()); }

// The command's result as text, one string per element (numbers in the host's print form).
Strings result(const std::string& command, MStatus* status = nullptr) {
    MStringArray out;
    MStatus s = MGlobal::executeCommand(command.c_str(), out);
    if (status != nullptr) *status = s;
    Strings strings;
    for (unsigned i = 0; i < out.length(); i++) strings.push_back(out[i].asChar());
    return strings;
}

// Runs the command as a script statement, so that the host queues it for undo as it would a user's.
int statusOf(const std::string& command) { return static_cast<int>(run(command + ";").statusCode()); }

// A 1 x 1 plane (4 vertices) bound to the joints root and tip, with stored layers: "base" (id 1) and the
// group "group" (id 2, disabled, opacity 0.5, with a mask) under the root, "child" (id 3, with blend
// weights) in the group;
// mirror pairs 0-3 and 3-0, influence limit 2, prune threshold 0.05.
const char* const SCENE =
    "polyPlane -w 1 -h 1 -sx 1 -sy 1 -n \"plane\";"
    "select -cl; joint -p 0 0 0 -n \"root\"; joint -p 1 0 0 -n \"tip\"; select -cl;"
    "skinCluster -n \"skinCluster1\" root plane;"
    "createNode qvSkinLayerData -n \"QuillmarrowData_skinCluster1\";"
    "connectAttr \"skinCluster1.message\" \"QuillmarrowData_skinCluster1.skinCluster\";"
    "setAttr \"QuillmarrowData_skinCluster1.ld\" -type \"qvSkinLayerDataStorage\" 7 330 {"
    "\"AgAAAAQAAABiYXNlAQAAAAAAAAAAAPA/AAAAAAAAAAAEAAAAAgAAAAAAAAAAAAAAAADwPwAAAAAAAOg/AAAAAAAA4D8AAAAAAADQPwMA"
    "AAAAAAAAAAAAAAAAAAAAANA/AAAAAAAA4D8AAAAAAADoPwAAAAAFAAAAZ3JvdXAAAAAAAAAAAAAA4D8EAAAAAAAAAAAAAABVVVVVVVXVP1V"
    "VVVVVVeU/AAAAAAAA8D8AAAAAAAAAAAAAAAABAAAABQAAAGNoaWxkAQAAAAAAAAAAAPA/AAAAAAQAAAAAAAAAAAAAAAAAAAAAANA/AAAAAA"
    "AA4D8AAAAAAADoPwQAAAABAAAAAQAAAAAAAAAAAOA/AAAAAAAA4D8AAAAAAADgPwAAAAAAAOA/AAAAAAIAAAAAAAAAAwAAAAMAAAAAAAAAAg"
    "AAAJqZmZmZmak/\"};"
    "select plane;";

const Strings LAYERS = {"2", "group", "0", "3", "child", "2", "1", "base", "0"};

class LayerCommandTest : public ::testing::Test {
protected:
    void SetUp() override {
        standin::testing::reset();
        standin::testing::resetCounters();
        ASSERT_TRUE(run("loadPlugin \"" + pluginPath() + "\";"));
        ASSERT_TRUE(run(SCENE));
    }
    void TearDown() override {
        standin::testing::clearFailures();
        EXPECT_EQ(standin::testing::counter("uncaughtException"), 0);
        standin::testing::reset();
        run("unloadPlugin \"quillmarrow\";");
    }

    Strings weights() { return result("skinPercent -q -v skinCluster1 plane.vtx[0:3]"); }
    Strings layerState(bool withCurrentLayer = true) {
        Strings state = result("qvSkinLayer -q -ll");
        for (const char* query : {"-cl", "-il", "-pft", "-mim"}) {
            if (!withCurrentLayer && std::string(query) == "-cl") continue;
            Strings more = result(std::string("qvSkinLayer -q ") + query);
            state.insert(state.end(), more.begin(), more.end());
        }
        for (int id = 1; id <= 3; id++) {
            for (const char* query : {"-o", "-e", "-pt", "-nch", "-li"}) {
                Strings more = result("qvSkinLayer -q " + std::string(query) + " -id " + std::to_string(id));
                state.insert(state.end(), more.begin(), more.end());
            }
            for (const char* target : {"0", "1", "mask", "dq"}) {
                Strings more =
                    result("qvSkinLayer -q -w -pt " + std::string(target) + " -id " + std::to_string(id));
                // A layer without a column of an influence holds 0 for it; absent masks and blend weights
                // differ from zeros and stay empty.
                if (more.empty() && std::isdigit(target[0])) more.assign(4, "0");
                state.insert(state.end(), more.begin(), more.end());
            }
        }
        return state;
    }
};

TEST_F(LayerCommandTest, QueriesAnswerFromTheStoredLayers) {
    struct Case {
        const char* command;
        Strings expected;
    };
    const std::vector<Case> cases = {
        {"qvSkinLayer -q -ll", LAYERS},
        {"qvSkinLayer -q -ll -cl", LAYERS},  // only the first query in the order is answered
        {"qvSkinLayer -q -cl", {"1"}},
        {"qvSkinLayer -q -vc", {"4"}},
        {"qvSkinLayer -q -n -id 3", {"child"}},
        {"qvSkinLayer -q -n -id 0", {"<root layer>"}},
        {"qvSkinLayer -q -p -id 3", {"2"}},
        {"qvSkinLayer -q -p -id 1", {"0"}},
        {"qvSkinLayer -q -p -id 0", {"-1"}},
        {"qvSkinLayer -q -o -id 2", {"0.5"}},
        {"qvSkinLayer -q -e -id 2", {"0"}},
        {"qvSkinLayer -q -e", {"1"}},
        {"qvSkinLayer -q -nch -id 2", {"1"}},
        {"qvSkinLayer -q -li -id 2", {"1"}},
        {"qvSkinLayer -q -li -id 1", {"0"}},
        {"qvSkinLayer -q -lli -id 1", {"root", "0", "tip", "1"}},
        {"qvSkinLayer -q -lli -id 2", {}},  // a group lists nothing
        {"qvSkinLayer -q -w -pt 0 -id 1", {"1", "0.75", "0.5", "0.25"}},
        {"qvSkinLayer -q -w -pt mask -id 2", {"0", "0.333333", "0.666667", "1"}},
        {"qvSkinLayer -q -w -pt 1 -id 3", {"0.5", "0.5", "0.5", "0.5"}},
        {"qvSkinLayer -q -w -pt dq -id 3", {"0", "0.25", "0.5", "0.75"}},
        {"qvSkinLayer -q -w -pt mask -id 1", {}},  // no mask
        {"qvSkinLayer -q -w -pt 1 -id 1", {}},     // no such column
        {"qvSkinLayer -q -pt -id 1", {}},          // no paint target
        {"qvSkinLayer -q -ptp -id 1", {}},
        {"qvSkinLayer -q -hi -pt mask -id 1", {"1"}},
        {"qvSkinLayer -q -hi -pt dq -id 3", {"0"}},  // linear skinning
        {"qvSkinLayer -q -hi -pt 5 -id 1", {"1"}},
        {"qvSkinLayer -q -mim", {"0", "3", "3", "0"}},
        {"qvSkinLayer -q -il", {"2"}},
        {"qvSkinLayer -q -pft", {"0.05"}},
        {"qvSkinLayer -q -lda", {"1"}},
        {"qvSkinLayer -q -ldt", {"planeShape", "skinCluster1"}},
        {"qvSkinLayer -q -ldt plane", {"planeShape", "skinCluster1"}},
    };
    for (const Case& c : cases) {
        MStatus status;
        EXPECT_EQ(result(c.command, &status), c.expected) << c.command;
        EXPECT_TRUE(status) << c.command;
    }
}

// "-lli" on a leaf answers a string array, also when it lists nothing; a group answers nothing. The
// script editor shows the difference: an empty result line, or none.
TEST_F(LayerCommandTest, TheInfluencesOfALeafAreAListEvenWhenEmpty) {
    ASSERT_TRUE(run("qvSkinLayer -w \"0,0,0,0\" -pt 1 -id 3;"));
    const std::vector<std::pair<const char*, Strings>> cases = {
        {"qvSkinLayer -q -lli -ai -id 3", {"// Result:  //"}},  // a leaf whose only column is all zeros
        {"qvSkinLayer -q -lli -ai -id 1", {"// Result: root 0 //"}},
        {"qvSkinLayer -q -lli -id 2", {}},  // a group
    };
    for (const auto& c : cases) {
        standin::testing::clearMessages();
        ASSERT_TRUE(run(std::string(c.first) + ";")) << c.first;
        Strings shown;
        for (const auto& m : standin::testing::messages())
            if (m.kind == standin::testing::MessageKind::result) shown.push_back(m.text);
        EXPECT_EQ(shown, c.second) << c.first;
    }
}

TEST_F(LayerCommandTest, QueriesWithoutALayerManager) {
    ASSERT_TRUE(run("select -cl;"));
    MStatus status;
    EXPECT_EQ(result("qvSkinLayer -q -lda", &status), Strings({"0"}));
    EXPECT_TRUE(status);
    EXPECT_EQ(result("qvSkinLayer -q -ldt", &status), Strings());
    EXPECT_TRUE(status);
    EXPECT_EQ(result("qvSkinLayer -q -ma", &status), Strings());
    EXPECT_TRUE(status);

    // A joint has no skinCluster: an empty target.
    EXPECT_EQ(result("qvSkinLayer -q -ldt root", &status), Strings());
    EXPECT_TRUE(status);
}

TEST_F(LayerCommandTest, QueryFailuresHaveThePartsStatus) {
    struct Case {
        const char* setUp;
        const char* command;
        int status;
    };
    const std::vector<Case> cases = {
        {"", "qvSkinLayer -q -fe", 3},  // no query flag
        {"", "qvSkinLayer -q -add", 3},
        {"", "qvSkinLayer -q -n", 3},  // "-id" required
        {"", "qvSkinLayer -q -n -id 99", 3},
        {"", "qvSkinLayer -q -o -id 99", 3},
        {"", "qvSkinLayer -q -hi -id 1", 1},  // no paint target
        {"", "qvSkinLayer -q -hi -pt bone -id 1", 1},
        {"", "qvSkinLayer -q -w -pt Mask -id 1", 1},  // the words are case-sensitive
        {"select -cl;", "qvSkinLayer -q -ll", 1},
        {"select -cl;", "qvSkinLayer -q -cl", 1},
        {"select -cl;", "qvSkinLayer -q -w -pt mask", 1},  // reaches "-pt", which needs a manager
        {"select -cl;", "qvSkinLayer -q -vc", 1},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(run(std::string("select plane;") + c.setUp));
        EXPECT_EQ(statusOf(c.command), c.status) << c.command;
    }
}

TEST_F(LayerCommandTest, UnusableArgumentsFailAndChangeNothing) {
    const Strings state = layerState();
    const Strings skin = weights();
    const unsigned queued = standin::testing::undoQueueLength();
    struct Case {
        const char* command;
        int status;
    };
    const std::vector<Case> cases = {
        {"qvSkinLayer -add", 3},  // a name is required
        {"qvSkinLayer -add -n x -p 99", 3},
        {"qvSkinLayer -p 1 -id 99", 3},
        {"qvSkinLayer -p 99 -id 1", 3},
        {"qvSkinLayer -rm -id 99", 3},
        {"qvSkinLayer -edit -o 0.3 -id 99", 3},
        {"qvSkinLayer -cl 99", 3},
        {"qvSkinLayer -w \"0.5,0.5,0.5,0.5\" -pt nothing -id 1", 1},
        {"qvSkinLayer -w \"0.5,nan,1,0\" -pt 0 -id 1", 3},
        {"qvSkinLayer -w \"0.5,inf,1,0\" -pt 0 -id 1", 3},
        {"qvSkinLayer -pt 999 -id 1", 3},  // no such influence
        {"qvSkinLayer -pt -7 -id 1", 3},
        {"qvSkinLayer -pt bone -id 1", 1},
        {"qvSkinLayer -li 0 -id 99", 3},
        {"qvSkinLayer -tsd", 1},  // one mesh only
        {"qvSkinLayer -tsd plane planeShape", 1},  // two paths to one skinned mesh
        {"qvSkinLayer -tsd planeShape plane", 1},
        {"qvSkinLayer -edit -pw -id 1", 3},  // threshold required
        {"qvSkinLayer -mim \"3,x,5\"", 3},
        {"qvSkinLayer -im \"1,x\" -cmm", 3},
        {"qvSkinLayer -rmv \"0,0,0,1,0,0,0,1,0\" -rmt \"0,1,3\"", 3},  // no vertex 3
        {"qvSkinLayer -rmv \"0,0,0,1,0,0,0,1\" -rmt \"0,1,2\"", 3},
        {"qvSkinLayer -rmv \"0,0,0,1,0,0,0,nan,0\" -rmt \"0,1,2\"", 3},
        {"qvSkinLayer -cmm -vtm UVSpace", 1},  // case-sensitive
        {"qvSkinLayer -cmm -vtm closest", 1},
        {"qvSkinLayer -mlw true -id 1", 3},  // no influence mirror configured
        {"qvSkinLayer -rmt \"0,1,2\"", 3},  // vertices required first
        {"qvSkinLayer -rmv \"0,0,0,1,0,0,0,1,0\"", 3},
        {"qvSkinLayer -ici 2 -icv \"1,0.5\"", 3},
        {"qvSkinLayer -ici 2", 3},
        {"qvSkinLayer -edu", 3},  // not suspended
        {"qvSkinLayer -p 3 -id 2", 3},  // under its own child
        {"qvSkinLayer -p 2 -id 2", 3},
        {"qvSkinLayer -w \"0.5,0.5\" -pt 0 -id 1", 3},  // not one value per vertex
        {"qvSkinLayer -w \"0.5,0.5,0.5,0.5\" -pt 9 -id 1", 3},  // no such influence
        {"qvSkinLayer -w \"\" -pt 0 -id 1", 3},  // an influence cannot be unset
    };
    for (const Case& c : cases) {
        EXPECT_EQ(statusOf(c.command), c.status) << c.command;
        EXPECT_EQ(layerState(), state) << c.command;
        EXPECT_EQ(weights(), skin) << c.command;
    }
    EXPECT_EQ(standin::testing::undoQueueLength(), queued);
}

// The root (any id below 1) is only the mix of the tree, and a removed layer (here the group, and its
// child with it) reaches neither the skinCluster nor a saved scene: every edit of either is refused with
// status 3 and changes nothing, and so are new layers or moves under a removed layer. A removed layer
// brought back into the tree is a layer again.
TEST_F(LayerCommandTest, EditsOfTheRootAndOfRemovedLayersAreRefused) {
    ASSERT_EQ(statusOf("qvSkinLayer -rm -id 2"), 0);
    ASSERT_EQ(statusOf("qvSkinLayer -cmm -im \"0,1,1,0\""), 0);
    const Strings state = layerState();
    const Strings skin = weights();
    const unsigned queued = standin::testing::undoQueueLength();
    for (const char* layer : {"0", "-4", "2", "3"}) {
        const std::string id = std::string(" -id ") + layer;
        for (const std::string& edit :
             {"-rm", "-edit -n \"renamed\"", "-edit -o 0.3", "-edit -e false", "-w \"1,1,1,1\" -pt 0",
              "-w \"0.5,0.5,0.5,0.5\" -pt mask", "-ws", "-pt 1", "-mlw true", "-pf", "-ttm", "-mtt", "-li 0",
              "-edit -lmd", "-edit -pw -pwt 0.1", "-wbs 8"}) {
            const std::string command = "qvSkinLayer " + edit + id;
            EXPECT_EQ(statusOf(command), 3) << command;
            EXPECT_EQ(layerState(), state) << command;
            EXPECT_EQ(weights(), skin) << command;
        }
    }
    for (const char* command : {"qvSkinLayer -cl 2", "qvSkinLayer -cl 3", "qvSkinLayer -add -n \"lost\" -p 3",
                                "qvSkinLayer -p 2 -id 1", "qvSkinLayer -p 3 -id 1"}) {
        EXPECT_EQ(statusOf(command), 3) << command;
        EXPECT_EQ(layerState(), state) << command;
        EXPECT_EQ(weights(), skin) << command;
    }
    EXPECT_EQ(standin::testing::undoQueueLength(), queued);
    // The child comes back on top of the tree and can be edited and made current again.
    ASSERT_EQ(statusOf("qvSkinLayer -p 0 -id 3"), 0);
    EXPECT_EQ(result("qvSkinLayer -q -ll"), Strings({"3", "child", "0", "1", "base", "0"}));
    EXPECT_EQ(statusOf("qvSkinLayer -cl 3"), 0);
    EXPECT_EQ(statusOf("qvSkinLayer -w \"1,1,1,1\" -pt 0"), 0);
    EXPECT_EQ(result("qvSkinLayer -q -w -pt 0 -id 3"), Strings({"1", "1", "1", "1"}));
    // "-cl 0" still clears the current layer.
    EXPECT_EQ(statusOf("qvSkinLayer -cl 0"), 0);
    EXPECT_EQ(result("qvSkinLayer -q -cl"), Strings({"-1"}));
}

// A negative mirror width would turn the blend ramp around (the receiving side would overwrite the
// painted one): refused with status 3 before anything changes.
TEST_F(LayerCommandTest, ANegativeMirrorWidthIsRefused) {
    ASSERT_EQ(statusOf("qvSkinLayer -cmm -im \"0,1,1,0\""), 0);
    const Strings state = layerState();
    const unsigned queued = standin::testing::undoQueueLength();
    for (const char* command : {"qvSkinLayer -mlw true -mw -4 -id 1", "qvSkinLayer -mlm true -mw -0.001 -id 2",
                                "qvSkinLayer -mld true -mw -1 -md 3 -id 3"}) {
        EXPECT_EQ(statusOf(command), 3) << command;
        EXPECT_EQ(layerState(), state) << command;
    }
    EXPECT_EQ(standin::testing::undoQueueLength(), queued);
    EXPECT_EQ(statusOf("qvSkinLayer -mlw true -mw 0 -id 1"), 0);
    EXPECT_EQ(standin::testing::undoQueueLength(), queued + 1);
}

// A transfer whose influence mapping pairs no influence of the source with one of the destination (no
// "-im", or pairs naming an influence missing on either side) would write 0 into every weight of the
// target; a mirror set-up pairing no two influences would empty the mirror's receiving side. Both are
// refused with status 3 and change nothing on either mesh.
TEST_F(LayerCommandTest, MappingsThatPairNoInfluenceAreRefused) {
    ASSERT_TRUE(run("polyPlane -w 1 -h 1 -sx 1 -sy 1 -n \"second\"; select -cl;"
                    "skinCluster -n \"skin2\" root tip second; qvSkinLayer -lda second; select plane;"));
    const Strings state = layerState();
    const Strings secondWeights = result("skinPercent -q -v skin2 second.vtx[0:3]");
    const unsigned queued = standin::testing::undoQueueLength();
    for (const char* command :
         {"qvSkinLayer -tsd plane second", "qvSkinLayer -tsd -im \"\" plane second",
          "qvSkinLayer -tsd -im \"5,0\" plane second", "qvSkinLayer -tsd -im \"0,5,-1,1\" plane second",
          "qvSkinLayer -tsd -im \"3\" plane second", "qvSkinLayer -cmm -ma y -im \"5,6\" plane",
          "qvSkinLayer -cmm -im \"0,9,9,0\" plane",
          // One pair that names a missing influence is enough: its weights would go nowhere.
          "qvSkinLayer -tsd -im \"5,0,1,1\" plane second", "qvSkinLayer -tsd -im \"0,0,1,7\" plane second",
          "qvSkinLayer -cmm -ma y -im \"5,6,0,1\" plane", "qvSkinLayer -cmm -ma y -im \"0,1,1,6\" plane"}) {
        EXPECT_EQ(statusOf(command), 3) << command;
        EXPECT_EQ(layerState(), state) << command;
        EXPECT_EQ(result("qvSkinLayer -q -ll second"), Strings()) << command;
        EXPECT_EQ(result("skinPercent -q -v skin2 second.vtx[0:3]"), secondWeights) << command;
        EXPECT_EQ(result("qvSkinLayer -q -ma plane"), Strings({"x"})) << command;
    }
    EXPECT_EQ(standin::testing::undoQueueLength(), queued);
    // A mapping whose every pair names influences of both is taken, even when it pairs some only.
    EXPECT_EQ(statusOf("qvSkinLayer -tsd -im \"1,1\" plane second"), 0);
    EXPECT_EQ(result("qvSkinLayer -q -ll second"), LAYERS);
    EXPECT_EQ(statusOf("qvSkinLayer -cmm -ma y -im \"0,1\" plane"), 0);
    EXPECT_EQ(result("qvSkinLayer -q -ma plane"), Strings({"y"}));
}

TEST_F(LayerCommandTest, CallsThatBuildNothingSucceedAndAreNotQueued) {
    const Strings state = layerState();
    const unsigned queued = standin::testing::undoQueueLength();
    for (const char* command : {"qvSkinLayer", "qvSkinLayer -e true -id 1", "qvSkinLayer -w \"1,1,1,1\" -id 1",
                                "qvSkinLayer -pw -pwt 0.1 -id 1", "qvSkinLayer -lmd -id 1", "qvSkinLayer -du",
                                "qvSkinLayer -pm true", "qvSkinLayer -pm false", "qvSkinLayer -cmm",
                                "qvSkinLayer -cmm -add -n x", "qvSkinLayer -ici 2 -icv \"1,0.5,0\"",
                                "qvSkinLayer -po 3 -pi 0.5", "qvSkinLayer -pi 0.5 -po 3 -pmi false"}) {
        EXPECT_EQ(statusOf(command), 0) << command;
    }
    EXPECT_EQ(standin::testing::undoQueueLength(), queued);
    ASSERT_TRUE(run("select -cl;"));
    EXPECT_EQ(statusOf("qvSkinLayer -du"), 0);
    EXPECT_EQ(statusOf("qvSkinLayer -edit -e true"), 0);
    EXPECT_EQ(statusOf("qvSkinLayer -cdn true"), 0);
    EXPECT_EQ(statusOf("qvSkinLayer -lda"), 3);  // nothing selected to attach to
    ::testing::internal::CaptureStdout();
    EXPECT_EQ(statusOf("qvSkinLayer -pft 0.5"), 1);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "Setting prune weights filter threshold\n");
    ASSERT_TRUE(run("select plane;"));
    EXPECT_EQ(layerState(), state);
}

TEST_F(LayerCommandTest, WeightsBufferOnlyGrowsAndKeepsTheWeights) {
    const Strings before = result("qvSkinLayer -q -w -pt 0 -id 1");
    ASSERT_EQ(before, Strings({"1", "0.75", "0.5", "0.25"}));
    for (const char* command : {"qvSkinLayer -wbs 1 -id 1", "qvSkinLayer -wbs -1 -id 1", "qvSkinLayer -wbs 8 -id 1",
                                "qvSkinLayer -wbs 3 -id 1"}) {
        ASSERT_EQ(statusOf(command), 0) << command;
        EXPECT_EQ(result("qvSkinLayer -q -w -pt 0 -id 1"), before) << command;
        EXPECT_EQ(result("qvSkinLayer -q -lli -id 1"), Strings({"root", "0", "tip", "1"})) << command;
    }
    EXPECT_EQ(statusOf("qvSkinLayer -wbs 4"), 0);  // the current layer
    EXPECT_EQ(statusOf("qvSkinLayer -wbs 4 -id 99"), 3);
}

// A buffer that cannot be allocated (10,201 rows of 2^31 - 1 columns: beyond any address space) fails with
// the memory status and leaves the layer as it was.
TEST_F(LayerCommandTest, AWeightsBufferThatCannotBeAllocatedChangesNothing) {
#if QV_ADDRESS_SANITIZER
    GTEST_SKIP() << "the address checker's allocator aborts instead of failing the allocation";
#endif
    ASSERT_TRUE(run("polyPlane -w 1 -h 1 -sx 100 -sy 100 -n big; select -cl; joint -p 0 0 0 -n bigJoint;"
                    "select -cl; skinCluster -n bigSkin bigJoint big; select big;"));
    ASSERT_EQ(statusOf("qvSkinLayer -lda"), 0);
    ASSERT_EQ(statusOf("qvSkinLayer -add -n base"), 0);
    const Strings weights = result("qvSkinLayer -q -w -pt 0 -id 1");
    ASSERT_EQ(weights.size(), 10201u);
    EXPECT_EQ(statusOf("qvSkinLayer -wbs 2147483647 -id 1"), static_cast<int>(MStatus::kInsufficientMemory));
    EXPECT_EQ(result("qvSkinLayer -q -w -pt 0 -id 1"), weights);
    EXPECT_EQ(result("qvSkinLayer -q -lli -id 1"), Strings({"bigJoint", "0"}));
}

TEST_F(LayerCommandTest, BatchedDataUpdateNests) {
    EXPECT_EQ(statusOf("qvSkinLayer -edu"), 3);
    EXPECT_EQ(statusOf("qvSkinLayer -bdu"), 0);
    EXPECT_EQ(statusOf("qvSkinLayer -bdu"), 0);
    EXPECT_EQ(statusOf("qvSkinLayer -edu"), 0);
    EXPECT_EQ(statusOf("qvSkinLayer -edu"), 0);
    EXPECT_EQ(statusOf("qvSkinLayer -edu"), 3);
    ASSERT_TRUE(run("select -cl;"));
    EXPECT_EQ(statusOf("qvSkinLayer -bdu"), 1);  // no manager
}

TEST_F(LayerCommandTest, FailuresOfTheHostReachTheCaller) {
    standin::testing::failCall("MArgDatabase::getObjects", 1, MStatus::kNotFound);
    EXPECT_EQ(statusOf("qvSkinLayer -q -ll"), static_cast<int>(MStatus::kNotFound));
    standin::testing::failCall("MArgDatabase::MArgDatabase", 1, MStatus::kUnknownParameter);
    EXPECT_EQ(statusOf("qvSkinLayer -q -ll"), static_cast<int>(MStatus::kUnknownParameter));
    EXPECT_EQ(result("qvSkinLayer -q -ll"), LAYERS);
}

TEST_F(LayerCommandTest, EveryEditIsUndoneAndRedoneThroughTheHost) {
    // Removing the current layer (also by merging it) lets the manager pick a default current layer;
    // undo gives the removed one back as current, redo the default again.
    struct Edit {
        const char* command;
        bool removesCurrent;  // layer 2 is made current first
    };
    const Edit edits[] = {
        {"qvSkinLayer -add -n \"new\"", false},
        {"qvSkinLayer -add -n \"inner\" -p 1", false},
        {"qvSkinLayer -add -n \"empty\" -fe true -p 3", false},
        {"qvSkinLayer -rm -id 2", false},
        {"qvSkinLayer -rm", true},  // the current layer
        {"qvSkinLayer -p 0 -id 3", false},
        {"qvSkinLayer -p 1 -id 3", false},
        {"qvSkinLayer -li 1 -id 1", false},
        {"qvSkinLayer -li -1 -id 1", false},
        {"qvSkinLayer -edit -n \"renamed\" -id 3", false},
        {"qvSkinLayer -edit -o 0.3 -id 1", false},
        {"qvSkinLayer -edit -o 1.5 -id 2", false},
        {"qvSkinLayer -edit -e true -id 2", false},
        {"qvSkinLayer -edit -e false -id 1", false},
        {"qvSkinLayer -cl 3", false},
        {"qvSkinLayer -cl 0", false},
        {"qvSkinLayer -pt 1 -id 1", false},
        {"qvSkinLayer -pt mask -id 3", false},
        {"qvSkinLayer -pt -3", false},
        {"qvSkinLayer -w \"0.1,0.2,0.3,1.5\" -pt 1 -id 1", false},
        {"qvSkinLayer -w \"0.5,0.5,0,1\" -pt mask -id 1", false},
        {"qvSkinLayer -w \"\" -pt mask -id 2", false},
        {"qvSkinLayer -w \"1,1,0,0\" -pt dq -id 1", false},
        {"qvSkinLayer -mtt -id 3", false},
        {"qvSkinLayer -ttm -id 1", false},
        {"qvSkinLayer -il 1", false},
        {"qvSkinLayer -pft 0.3", false},
        {"qvSkinLayer -edit -lmd -id 2", true},
        {"qvSkinLayer -edit -pw -pwt 0.6 -id 1", false},
        {"qvSkinLayer -edit -plm -pwt 0.5 -id 2", false},
    };
    for (const Edit& e : edits) {
        const char* edit = e.command;
        SCOPED_TRACE(edit);
        if (e.removesCurrent) ASSERT_EQ(statusOf("qvSkinLayer -cl 2"), 0);
        const Strings before = layerState();
        const Strings skinBefore = weights();
        const unsigned queued = standin::testing::undoQueueLength();
        ASSERT_EQ(statusOf(edit), 0);
        EXPECT_EQ(standin::testing::undoQueueLength(), queued + 1);
        const Strings after = layerState();
        const Strings skinAfter = weights();
        ASSERT_TRUE(run("undo;"));
        EXPECT_EQ(layerState(), before);
        EXPECT_EQ(weights(), skinBefore);
        ASSERT_TRUE(run("redo;"));
        EXPECT_EQ(layerState(), after);
        EXPECT_EQ(weights(), skinAfter);
        ASSERT_TRUE(run("undo;"));
        EXPECT_EQ(layerState(), before);
    }
}

TEST_F(LayerCommandTest, ChangesBuiltFromTheirFlags) {
    // "-add" wins over "-rm" and gives the new layer's id; ids below 1 and no "-p" put it under the root.
    EXPECT_EQ(result("qvSkinLayer -add -rm -n \"a\""), Strings({"4"}));
    EXPECT_EQ(result("qvSkinLayer -add -n \"b\" -p -5"), Strings({"5"}));
    EXPECT_EQ(result("qvSkinLayer -add -n \"c\" -fe false -p 0"), Strings({"6"}));
    EXPECT_EQ(result("qvSkinLayer -q -ll"),
              Strings({"6", "c", "0", "5", "b", "0", "4", "a", "0", "2", "group", "0", "3", "child", "2", "1", "base", "0"}));
    // Opacity is stored as given; the written weights stay within 0..1 and rows sum to at most 1.
    ASSERT_EQ(statusOf("qvSkinLayer -w \"1,1,1,1\" -pt 1 -id 6"), 0);
    ASSERT_EQ(statusOf("qvSkinLayer -edit -o 1.5 -id 6"), 0);
    EXPECT_EQ(result("qvSkinLayer -q -o -id 6"), Strings({"1.5"}));
    const Strings skin = weights();
    for (size_t v = 0; v + 1 < skin.size(); v += 2) {
        const double a = std::stod(skin[v]), b = std::stod(skin[v + 1]);
        EXPECT_TRUE(a >= 0 && a <= 1 && b >= 0 && b <= 1 && a + b <= 1 + 1e-9) << a << " " << b;
    }
    // An edit with undo switched off is done and not queued.
    const unsigned queued = standin::testing::undoQueueLength();
    ASSERT_EQ(statusOf("qvSkinLayer -ue false -edit -n \"quiet\" -id 6"), 0);
    EXPECT_EQ(result("qvSkinLayer -q -n -id 6"), Strings({"quiet"}));
    EXPECT_EQ(standin::testing::undoQueueLength(), queued);
    // A snapshot makes such an edit undoable.
    const Strings before = result("qvSkinLayer -q -w -pt 0 -id 1");
    ASSERT_EQ(statusOf("qvSkinLayer -ws -id 1"), 0);
    ASSERT_EQ(statusOf("qvSkinLayer -ue false -w \"0,0,0,0\" -pt 0 -id 1"), 0);
    EXPECT_EQ(result("qvSkinLayer -q -w -pt 0 -id 1"), Strings({"0", "0", "0", "0"}));
    ASSERT_TRUE(run("undo;"));
    EXPECT_EQ(result("qvSkinLayer -q -w -pt 0 -id 1"), before);
    ASSERT_TRUE(run("redo;"));
    EXPECT_EQ(result("qvSkinLayer -q -w -pt 0 -id 1"), Strings({"0", "0", "0", "0"}));
    // Merging onto a group is refused and changes nothing.
    const Strings state = layerState();
    ASSERT_EQ(statusOf("qvSkinLayer -li 2 -id 4"), 0);
    ASSERT_EQ(statusOf("qvSkinLayer -edit -lmd -id 4"), 3);
    ASSERT_TRUE(run("undo;"));
    EXPECT_EQ(layerState(), state);
}

TEST_F(LayerCommandTest, DataNodeAttachedToASkinnedMesh) {
    ASSERT_TRUE(run("polyPlane -w 1 -h 1 -sx 1 -sy 1 -n \"second\"; select -cl; joint -p 0 0 0 -n \"j\";"
                    "select -cl; skinCluster -n \"skin2\" j second; select second;"));
    EXPECT_EQ(result("qvSkinLayer -q -lda"), Strings({"0"}));
    EXPECT_EQ(result("qvSkinLayer -q -ldt"), Strings({"secondShape", "skin2"}));
    ASSERT_EQ(statusOf("qvSkinLayer -lda"), 0);
    EXPECT_EQ(result("qvSkinLayer -q -lda"), Strings({"1"}));
    EXPECT_EQ(result("listConnections -d 1 skin2.message"), Strings({"QuillmarrowData_skin2"}));
    ASSERT_TRUE(run("undo;"));
    EXPECT_EQ(result("qvSkinLayer -q -lda"), Strings({"0"}));
    ASSERT_TRUE(run("redo;"));
    EXPECT_EQ(result("listConnections -d 1 skin2.message"), Strings({"QuillmarrowData_skin2"}));
    // Transfer: the first mesh's layers onto the second's; the matching mode is checked first.
    ASSERT_EQ(statusOf("qvSkinLayer -tsd -vtm Bogus plane second"), 1);
    EXPECT_EQ(statusOf("qvSkinLayer -tsd -im \"0,0,1,0\" plane second"), 0);
    EXPECT_EQ(result("qvSkinLayer -q -ll second"), LAYERS);
    ASSERT_TRUE(run("undo;"));
    EXPECT_EQ(result("qvSkinLayer -q -ll second"), Strings());
    // A joint has no skinCluster to attach layer data to: refused, nothing is built.
    ASSERT_TRUE(run("select -cl; joint -p 0 0 0 -n \"k\"; select -cl;"));
    EXPECT_EQ(statusOf("qvSkinLayer -lda k"), 3);
    EXPECT_EQ(result("ls -type qvSkinLayerData"), Strings({"QuillmarrowData_skinCluster1", "QuillmarrowData_skin2"}));
}

}  // namespace
