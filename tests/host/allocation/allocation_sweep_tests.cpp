// Allocation failures inside the plug-in, through the host with the real quillmarrow.so loaded: for each
// step of a small scene (layer edits, weight tools, painting, files, the colour display), the plug-in's
// first, second, third ... allocation is made to fail until the step gets through. Every time the host
// gets a status and never an exception, a failed step leaves the scene as it was, and undo, redo, a
// whole flatten and a save still work afterwards.
#include "pluginAllocations.h"

#include <maya/MGlobal.h>
#include <maya/MStatus.h>
#include <maya/MString.h>
#include <maya/MStringArray.h>
#include <standin/host.h>
#include <standin/testing.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <ostream>
#include <string>
#include <vector>

namespace {

typedef std::vector<std::string> Strings;

std::string pluginPath() {
    const char* dir = std::getenv("QV_BUILD_DIR");
    return std::string(dir != nullptr ? dir : ".") + "/quillmarrow.so";
}

MStatus run(const std::string& script) { return standin::runScript(script.c_str()); }

Strings result(const std::string& command) {
    MStringArray out;
    MStatus status = MGlobal::executeCommand(command.c_str(), out);
    Strings strings(1, command + ": status " + std::to_string(static_cast<int>(status.statusCode())));
    for (unsigned i = 0; i < out.length(); i++) strings.push_back(command + ": " + out[i].asChar());
    return strings;
}

void append(Strings& to, const Strings& more) { to.insert(to.end(), more.begin(), more.end()); }

// The entries that differ, with the queries they answer.
std::string differences(const Strings& before, const Strings& after) {
    std::string out;
    for (size_t i = 0; i < std::max(before.size(), after.size()); i++) {
        const std::string a = i < before.size() ? before[i] : "<none>";
        const std::string b = i < after.size() ? after[i] : "<none>";
        if (a != b) out += "\n  [" + std::to_string(i) + "] " + a + " -> " + b;
    }
    return out;
}

// A 2 x 2 plane (9 vertices) bound to three joints along x; a second plane of 3 x 3 (16 vertices)
// bound to the same joints for transfers.
const std::string BOUND =
    "polyPlane -w 2 -h 2 -sx 2 -sy 2 -n plane;"
    "select -cl; joint -p -1 0 0 -n j0; select -cl; joint -p 0 0 0 -n j1; select -cl; joint -p 1 0 0 -n j2;"
    "select -cl; skinCluster -n skin j0 j1 j2 plane; select plane;";
const std::string WITH_DATA = BOUND + "qvSkinLayer -lda;";
// Two layers, "base" (1) and "top" (2, current) with j1 on the first five vertices.
const std::string LAYERED = WITH_DATA +
                            "qvSkinLayer -add -n base; qvSkinLayer -add -n top;"
                            "qvSkinLayer -w \"1,1,1,1,1,0,0,0,0\" -pt 1 -id 2; qvSkinLayer -cl 2;";
const std::string MIRRORED = LAYERED + "qvSkinLayer -cmm -ma x -im \"0,2,2,0,1,1\";";
const std::string TWO_MESHES = LAYERED +
                               "polyPlane -w 2 -h 2 -sx 3 -sy 3 -n other; skinCluster -n skin2 j0 j1 j2 other;"
                               "select other; qvSkinLayer -lda; select plane;";
const std::string PAINTING = LAYERED +
                             "qvSkinLayer -pt 1 -po 1 -pi 0.5;"
                             "setToolTo `artUserPaintCtx -ic \"qvLayerPaintCtxInitialize\" -svc "
                             "\"qvLayerPaintCtxSetValue\" -gvc \"qvLayerPaintCtxGetValue\" -fc "
                             "\"qvLayerPaintCtxFinalize\" -r 0.6 -sp \"solid\"`;";

struct Scenario {
    const char* name;
    std::string setup;
    const char* step;
    // The scene has layer 1 on the plane: the follow-up flattens the whole stack.
    bool layered;
};

const std::string DISPLAYED = LAYERED + "qvSkinLayer -cdn true; qvSkinLayer -pm true; refresh;";

const std::vector<Scenario> SCENARIOS = {
    {"attach layer data", BOUND, "qvSkinLayer -lda", false},
    {"add the first layer", WITH_DATA, "qvSkinLayer -add -n first", false},
    {"add a layer into another", LAYERED, "qvSkinLayer -add -n more -p 2", true},
    {"remove", LAYERED, "qvSkinLayer -rm -id 2", true},
    {"reparent", LAYERED, "qvSkinLayer -p 2 -id 1", true},
    {"merge down", LAYERED, "qvSkinLayer -edit -lmd -id 2", true},
    {"flood", LAYERED + "qvSkinLayer -pt 1 -po 1 -pi 0.5;", "qvSkinLayer -pf", true},
    {"configure mirror", LAYERED, "qvSkinLayer -cmm -ma x -im \"0,2,2,0,1,1\"", true},
    {"mirror", MIRRORED, "qvSkinLayer -mlw true -md 0 -id 2", true},
    {"transfer", TWO_MESHES, "qvSkinLayer -tsd -im \"0,0,1,1,2,2\" plane other", true},
    {"transfer in UV space", TWO_MESHES, "qvSkinLayer -tsd -vtm uvSpace -im \"0,0,1,1,2,2\" plane other", true},
    {"relax on the skinCluster", BOUND, "qvSkinRelax -ns 2 -ss 0.5 plane.vtx[3:5]", false},
    {"relax on a layer", LAYERED, "qvSkinRelax -ns 2 -ss 0.5 plane.vtx[3:5]", true},
    {"assign on the skinCluster", BOUND, "qvAssignWeights -bnj plane", false},
    {"assign on a layer", LAYERED, "qvAssignWeights -bnj plane", true},
    {"limit on the skinCluster", BOUND, "qvAssignWeights -lw -la 1 plane", false},
    {"limit on a layer", LAYERED, "qvAssignWeights -lw -la 1 plane", true},
    {"influence limit", LAYERED, "qvSkinLayer -il 1", true},
    {"paint stroke", PAINTING, "standinPaintStroke -p 0 0 0 -p 0.5 0 0", true},
    {"paint tool setting", LAYERED, "QuillmarrowPaintToolCmd -rrw true", true},
    {"paint context", LAYERED, "QuillmarrowPaintContext \"sweepBrush\"", true},
    {"save ASCII", LAYERED + "file -rename \"sweep_save.ma\";", "file -s -type \"mayaAscii\"", true},
    {"save binary", LAYERED + "file -rename \"sweep_save.mb\";", "file -s -type \"mayaBinary\"", true},
    {"open ASCII",
     LAYERED + "file -rename \"sweep_open.ma\"; file -s -type \"mayaAscii\"; file -f -new;",
     "file -f -o \"sweep_open.ma\"", false},
    {"open binary",
     LAYERED + "file -rename \"sweep_open.mb\"; file -s -type \"mayaBinary\"; file -f -new;",
     "file -f -o \"sweep_open.mb\"", false},
    {"display node", LAYERED, "qvSkinLayer -cdn true", true},
    {"set weights under the display", DISPLAYED, "qvSkinLayer -w \"0,0,0,0,1,1,1,1,1\" -pt 1 -id 2", true},
};

void PrintTo(const Scenario& scenario, std::ostream* out) { *out << scenario.name; }

// Far above what any step of these scenes allocates.
const size_t MOST_ALLOCATIONS = 20000;

class AllocationSweep : public ::testing::TestWithParam<Scenario> {
protected:
    void SetUp() override {
        standin::testing::reset();
        standin::testing::resetCounters();
        standin::testing::setWorkerThreads(0);
        ASSERT_TRUE(run("loadPlugin \"" + pluginPath() + "\";"));
        ASSERT_TRUE(pluginallocations::watch("/quillmarrow.so"));
    }
    void TearDown() override {
        pluginallocations::failNth(0);
        standin::testing::reset();
        run("unloadPlugin \"quillmarrow\";");
    }

    // Everything a step may change: the nodes, the skinClusters' weights, the layers with their weights,
    // the display colours and the undo queue.
    static Strings state() {
        Strings out = result("ls");
        append(out, result("skinPercent -q -v skin plane.vtx[0:8]"));
        append(out, result("polyColorPerVertex -q -rgb plane.vtx[0:8]"));
        int exists = 0;
        const bool two = MGlobal::executeCommand("objExists other", exists) && exists != 0;
        if (two) append(out, result("skinPercent -q -v skin2 other.vtx[0:15]"));
        for (const char* mesh : {"plane", "other"}) {
            if (std::string(mesh) == "other" && !two) continue;
            const Strings layers = result(std::string("qvSkinLayer -q -ll ") + mesh);
            append(out, layers);
            append(out, result(std::string("qvSkinLayer -q -cl ") + mesh));
            append(out, result(std::string("qvSkinLayer -q -il ") + mesh));
            for (size_t i = 1; i + 2 < layers.size(); i += 3) {
                const std::string of = " -id " + layers[i] + " " + mesh;
                for (const char* query : {"-o", "-e"}) {
                    append(out, result(std::string("qvSkinLayer -q ") + query + of));
                }
                for (const char* target : {"0", "1", "2", "mask", "dq"}) {
                    append(out, result(std::string("qvSkinLayer -q -w -pt ") + target + of));
                }
            }
        }
        out.push_back("undo queue " + std::to_string(standin::testing::undoQueueLength()));
        return out;
    }

    // Undo and redo, a whole flatten (the bottom layer off and on again, not queued) and a save.
    static void followUp(const Scenario& scenario) {
        run("undo;");
        run("redo;");
        if (scenario.layered) {
            EXPECT_TRUE(run("qvSkinLayer -edit -e false -ue false -id 1 plane;"));
            EXPECT_TRUE(run("qvSkinLayer -edit -e true -ue false -id 1 plane;"));
        }
        EXPECT_TRUE(run("file -rename \"sweep_followup.ma\"; file -s -type \"mayaAscii\";"));
    }

    static void build(const Scenario& scenario) {
        standin::testing::clearFailures();
        ASSERT_TRUE(run("file -f -new;"));
        ASSERT_TRUE(run(scenario.setup));
    }
};

class AllocationSweepCounting : public AllocationSweep {};

TEST_P(AllocationSweep, EveryFailedAllocationGivesAStatusAndLeavesTheSceneAsItWas) {
    const Scenario& scenario = GetParam();
    build(scenario);
    size_t failures = 0;
    for (size_t nth = 1;; nth++) {
        ASSERT_LE(nth, MOST_ALLOCATIONS) << "the step never got through";
        SCOPED_TRACE("allocation " + std::to_string(nth));
        const Strings before = state();
        standin::testing::clearMessages();

        pluginallocations::failNth(nth);
        bool escaped = false;
        MStatus status;
        try {
            status = run(std::string(scenario.step) + ";");
        } catch (...) {
            escaped = true;
        }
        const bool injected = pluginallocations::failed();
        pluginallocations::failNth(0);

        ASSERT_FALSE(escaped) << "an exception left the host";
        ASSERT_EQ(standin::testing::counter("uncaughtException"), 0) << "the host saw an exception";
        if (!injected) {
            // Also at once for a step whose plug-in code allocates only through the standard library's
            // or the host's compiled code (a save, in some builds).
            EXPECT_TRUE(status) << "the step fails without an allocation failure";
            break;
        }
        failures++;
        if (!status) {
            const Strings after = state();
            EXPECT_TRUE(after == before) << "a failed step changed the scene:" << differences(before, after);
        }
        followUp(scenario);
        ASSERT_EQ(standin::testing::counter("uncaughtException"), 0)
            << "the host saw an exception afterwards";
        if (HasFailure()) break;
        // A step that got through despite the failure changed the scene: the next allocation starts from
        // the scene made anew.
        if (state() != before) build(scenario);
    }
    RecordProperty("failedAllocations", static_cast<int>(failures));
}

// The counting sees the plug-in's own allocations and only those: a layer cannot be added when the
// plug-in's first allocation fails, and the host's work around the command is never failed.
TEST_F(AllocationSweepCounting, SeesThePluginsOwnAllocationsOnly) {
    ASSERT_TRUE(run(WITH_DATA));
    pluginallocations::failNth(1);
    const MStatus status = run("qvSkinLayer -add -n first;");
    EXPECT_TRUE(pluginallocations::failed());
    pluginallocations::failNth(0);
    EXPECT_FALSE(status);
    EXPECT_EQ(standin::testing::counter("uncaughtException"), 0);

    pluginallocations::failNth(1);
    EXPECT_TRUE(run("polyPlane -n untouched; select -cl; joint -n j9;"));
    EXPECT_FALSE(pluginallocations::failed()) << "host commands never reach the plug-in";
    pluginallocations::failNth(0);
}

std::string nameOf(const ::testing::TestParamInfo<Scenario>& info) {
    std::string name;
    for (const char* c = info.param.name; *c != '\0'; c++) {
        name += std::isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
    }
    return name;
}

INSTANTIATE_TEST_SUITE_P(Steps, AllocationSweep, ::testing::ValuesIn(SCENARIOS), nameOf);

}  // namespace
