// Allocation failures inside the plug-in, through the host with the real quillmarrow.so loaded: for each
// step of a small scene (layer edits, weight tools, painting, files, the colour display), the plug-in's
// first, second, third ... allocation is made to fail until the step gets through. Every time the host
// gets a status and never an exception, a failed step leaves the scene as it was, and undo, redo, a
// whole flatten and a save still work afterwards. The edits that change layers are also failed in their
// undo and their redo: a failed phase leaves layers, weights, blend weights, colours and the undo queue
// as they were, doing it again gives what a clean run gives, and the skinCluster holds the mix of the
// layers unless a deferred flattening said so. The plug-in's load is failed the same way.
#include "pluginAllocations.h"
#include "pluginPath.h"

#include <maya/MGlobal.h>
#include <maya/MStatus.h>
#include <maya/MString.h>
#include <maya/MStringArray.h>
#include <standin/host.h>
#include <standin/testing.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <map>
#include <ostream>
#include <string>
#include <tuple>
#include <vector>

namespace {

typedef std::vector<std::string> Strings;

using testsupport::pluginPath;

MStatus run(const std::string& script) { return standin::runScript(script.c_str()); }

Strings result(const std::string& command) {
    MStringArray out;
    MStatus status = MGlobal::executeCommand(command.c_str(), out);
    Strings strings(1, command + ": status " + std::to_string(static_cast<int>(status.statusCode())));
    for (unsigned i = 0; i < out.length(); i++) strings.push_back(command + ": " + out[i].asChar());
    return strings;
}

void append(Strings& to, const Strings& more) { to.insert(to.end(), more.begin(), more.end()); }

// The answers with the layer's id in the query replaced by its place in the list.
Strings renamed(Strings answers, const std::string& of, const std::string& named) {
    for (std::string& answer : answers) {
        const size_t at = answer.find(of);
        if (at != std::string::npos) answer.replace(at, of.size(), named);
    }
    return answers;
}

// A weight column: a column of zeros and an influence the layer does not map read the same (maps
// only gain columns, and undo keeps them).
Strings column(const Strings& answers) {
    bool zeros = true;
    for (size_t i = 1; i < answers.size() && zeros; i++) {
        const std::string& answer = answers[i];
        zeros = answer.compare(answer.size() - 3, 3, ": 0") == 0;
    }
    if (!zeros) return answers;
    return Strings(1, answers[0] + ", zeros");
}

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

// The plug-in loaded and watched, and what the sweeps compare.
class WatchedPlugin : public ::testing::Test {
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
            const std::string list = std::string("qvSkinLayer -q -ll ") + mesh;
            // Triples of id, name and parent id. Layers are named by their place in the list: a failed
            // edit may use up ids (its layers stay detached), which only names differently.
            MStringArray layers;
            const bool listed = MGlobal::executeCommand(list.c_str(), layers);
            out.push_back(list + (listed ? "" : ": failed"));
            std::map<std::string, std::string> place = {{"0", "root"}};
            for (unsigned i = 0; i + 2 < layers.length(); i += 3) {
                place[layers[i].asChar()] = "#" + std::to_string(i / 3);
            }
            for (unsigned i = 0; i + 2 < layers.length(); i += 3) {
                out.push_back(list + ": " + place[layers[i].asChar()] + " " + layers[i + 1].asChar() + " under " +
                              place[layers[i + 2].asChar()]);
            }
            MString current;
            if (MGlobal::executeCommand((std::string("qvSkinLayer -q -cl ") + mesh).c_str(), current)) {
                out.push_back(std::string("current layer of ") + mesh + ": " + place[current.asChar()]);
            }
            append(out, result(std::string("qvSkinLayer -q -il ") + mesh));
            append(out, result(std::string("qvSkinLayer -q -pft ") + mesh));
            for (unsigned i = 0; i + 2 < layers.length(); i += 3) {
                const std::string of = std::string(" -id ") + layers[i].asChar() + " " + mesh;
                const std::string named = " of " + place[layers[i].asChar()] + " " + mesh;
                for (const char* query : {"-o", "-e"}) {
                    append(out, renamed(result(std::string("qvSkinLayer -q ") + query + of), of, named));
                }
                for (const char* target : {"0", "1", "2", "mask", "dq"}) {
                    const Strings weights = result(std::string("qvSkinLayer -q -w -pt ") + target + of);
                    append(out, column(renamed(weights, of, named)));
                }
            }
        }
        append(out, result("getAttr skin.blendWeights"));
        if (two) append(out, result("getAttr skin2.blendWeights"));
        out.push_back("undo queue " + std::to_string(standin::testing::undoQueueLength()) + ", redo " +
                      std::to_string(standin::testing::redoQueueLength()));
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

class AllocationSweep : public WatchedPlugin, public ::testing::WithParamInterface<Scenario> {};

bool errorShown() {
    for (const standin::testing::Message& message : standin::testing::messages()) {
        if (message.kind == standin::testing::MessageKind::error) return true;
    }
    return false;
}

// A state without the host's queue lengths.
Strings layersAndWeights(const Strings& state) {
    Strings kept;
    for (const std::string& line : state) {
        if (line.compare(0, 11, "undo queue ") != 0) kept.push_back(line);
    }
    return kept;
}

// A script run with the nth allocation of the plug-in failing.
struct FailedRun {
    MStatus status;
    bool escaped;   // an exception left the host
    bool injected;  // the nth allocation was reached and failed
};

FailedRun runFailing(size_t nth, const std::string& script) {
    FailedRun outcome = {MStatus(), false, false};
    pluginallocations::failNth(nth);
    try {
        outcome.status = run(script);
    } catch (...) {
        outcome.escaped = true;
    }
    outcome.injected = pluginallocations::failed();
    pluginallocations::failNth(0);
    return outcome;
}

class AllocationSweepCounting : public WatchedPlugin {};

TEST_P(AllocationSweep, EveryFailedAllocationGivesAStatusAndLeavesTheSceneAsItWas) {
    const Scenario& scenario = GetParam();
    build(scenario);
    size_t failures = 0;
    for (size_t nth = 1;; nth++) {
        ASSERT_LE(nth, MOST_ALLOCATIONS) << "the step never got through";
        SCOPED_TRACE("allocation " + std::to_string(nth));
        const Strings before = state();
        standin::testing::clearMessages();

        const FailedRun failed = runFailing(nth, std::string(scenario.step) + ";");
        const MStatus status = failed.status;
        const bool injected = failed.injected;

        ASSERT_FALSE(failed.escaped) << "an exception left the host";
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

// Edits whose failure half way was seen to change the layers, each failed as its step, its undo and
// its redo. A group ("group", 2, with "inner", 3) over "base" (1); a leaf "top" (2) over "base" with a
// mask; an open paint stroke on the plane (surface 0) with mirror painting, or smoothing; the plane's
// layers moved onto the second plane, which has none, by UV space.
const std::string GROUPED = WITH_DATA +
                            "qvSkinLayer -add -n base; qvSkinLayer -add -n group; qvSkinLayer -add -n inner -p 2;"
                            "qvSkinLayer -w \"0.6,0.6,0.6,0.6,0.6,0,0,0,0\" -pt 1 -id 3;"
                            "qvSkinLayer -w \"0.2,0.2,0.2,0.2,0.2,0,0,0,0\" -pt 2 -id 3;"
                            "qvSkinLayer -w \"1,0.5,0.1,1,0.5,0.1,1,0.5,0.1\" -pt mask -id 2; qvSkinLayer -cl 3;";
const std::string MASKED = LAYERED +
                           "qvSkinLayer -w \"0.2,0.2,0.2,0.05,0.05,0,0,0,0\" -pt 2 -id 2;"
                           "qvSkinLayer -w \"1,0.5,0.1,1,0.5,0.1,1,0.5,0.1\" -pt mask -id 2;";
const std::string STROKE_OPEN = "qvLayerPaintCtxInitialize plane;";
const std::string STROKE_END = "qvLayerPaintCtxFinalize 0;";
const std::string SOFT = "softSelect -sse 1 -ssd 1.5; select plane.vtx[4];";
// A layer value of a 1 x 1 plane: one layer "replaced" with j0 at 1 on its four vertices.
const std::string REPLACEABLE =
    "polyPlane -w 1 -h 1 -sx 1 -sy 1 -n plane; select -cl; joint -p 0 0 0 -n j0; joint -p 1 0 0 -n j1;"
    "select -cl; skinCluster -n skin j0 j1 plane; select plane; qvSkinLayer -lda;"
    "qvSkinLayer -add -n base; qvSkinLayer -il 1;";
const std::string REPLACED_VALUE =
    "setAttr \"QuillmarrowData_skin.ld\" -type \"qvSkinLayerDataStorage\" 7 100 {"
    "\"AQAAAAgAAAByZXBsYWNlZAEAAAAAAAAAAADwPwAAAAAAAAAABAAAAAEAAAABAAAAAAAAAAAA8D8AAAAAAADwPwAAAAAAAPA/"
    "AAAAAAAA8D8AAAAAAAAAAAAAAAAAAAAAAAAAAA==\"}";

struct PhasedScenario {
    const char* name;
    std::string setup;
    std::string step;
    // Run after the step and before its undo (the end of a stroke).
    std::string after;
    // A host command that a node cannot fail (setAttr of the layer value): a value the node cannot take
    // is refused with an error while the host's command, its undo or redo, goes on in the queue.
    bool hostGoesOn = false;
};

enum Phase { STEP, UNDO, REDO };

const std::vector<PhasedScenario> PHASED = {
    {"merge a group", GROUPED, "qvSkinLayer -edit -lmd -id 2", ""},
    {"merge a leaf", MASKED, "qvSkinLayer -edit -lmd -id 2", ""},
    {"prune a leafs weights", MASKED, "qvSkinLayer -edit -pw -pwt 0.3 -id 2", ""},
    {"prune a leafs mask", MASKED, "qvSkinLayer -edit -plm -pwt 0.3 -id 2", ""},
    {"prune a leafs weights and mask", MASKED, "qvSkinLayer -edit -pw -plm -pwt 0.3 -id 2", ""},
    // A group's weights are its children's mix and are not pruned; its mask is.
    {"prune a groups mask", GROUPED, "qvSkinLayer -edit -plm -pwt 0.3 -id 2", ""},
    {"prune filter", MASKED, "qvSkinLayer -pft 0.3", ""},
    {"relax with soft selection", LAYERED + SOFT, "qvSkinRelax -ns 2 -ss 0.5", ""},
    {"make rigid with soft selection", LAYERED + SOFT, "qvAssignWeights -mr", ""},
    {"closest joint with soft selection", LAYERED + SOFT, "qvAssignWeights -bnj", ""},
    {"replaced layer value", REPLACEABLE, REPLACED_VALUE, "", true},
    {"mirror paint sample", MIRRORED + "qvSkinLayer -pt 1 -po 1 -pi 0.5 -pmi true;" + STROKE_OPEN,
     "qvLayerPaintCtxSetValue 0 3 1.0", STROKE_END},
    {"smooth paint sample", LAYERED + "qvSkinLayer -pt 1 -po 4 -pi 0.5;" + STROKE_OPEN,
     "qvLayerPaintCtxSetValue 0 4 1.0", STROKE_END},
    {"transfer by UV space", TWO_MESHES, "qvSkinLayer -tsd -vtm uvSpace -im \"0,0,1,1,2,2\" plane other", ""},
    {"mirror a layer", MIRRORED + "qvSkinLayer -w \"1,0.5,0.1,1,0.5,0.1,1,0.5,0.1\" -pt mask -id 2;",
     "qvSkinLayer -mlw true -mlm true -md 0 -id 2", ""},
    {"flood", LAYERED + "qvSkinLayer -pt 1 -po 1 -pi 0.5;", "qvSkinLayer -pf", ""},
    {"transparency to mask", MASKED, "qvSkinLayer -edit -ttm -id 2", ""},
    {"mask to transparency", MASKED, "qvSkinLayer -edit -mtt -id 2", ""},
    {"set weights", MASKED, "qvSkinLayer -w \"0,0,0,0,1,1,1,1,1\" -pt 1 -id 2", ""},
    {"remove a group", GROUPED, "qvSkinLayer -rm -id 2", ""},
    {"influence limit", MASKED, "qvSkinLayer -il 1", ""},
    {"add a layer into a group", GROUPED, "qvSkinLayer -add -n more -p 2", ""},
    {"reparent", MASKED, "qvSkinLayer -p 2 -id 1", ""},
    {"transfer by closest point", TWO_MESHES, "qvSkinLayer -tsd -im \"0,0,1,1,2,2\" plane other", ""},
    {"limit on a layer", MASKED, "qvAssignWeights -lw -la 1 plane", ""},
    {"relax on the skinCluster", BOUND + SOFT, "qvSkinRelax -ns 2 -ss 0.5", ""},
};

typedef std::tuple<PhasedScenario, Phase> PhasedParam;

void PrintTo(const PhasedScenario& scenario, std::ostream* out) { *out << scenario.name; }

const char* const DEFERRED = "the skinCluster was not updated";

class AllocationPhases : public WatchedPlugin, public ::testing::WithParamInterface<PhasedParam> {
protected:
    static bool deferredFlattening() {
        for (const standin::testing::Message& message : standin::testing::messages()) {
            if (message.text.find(DEFERRED) != std::string::npos) return true;
        }
        return false;
    }

    // The scene right before the phase: the step done for its undo, and undone for its redo.
    static void prepare(const PhasedScenario& scenario, Phase phase) {
        standin::testing::clearFailures();
        // A stroke left open by the last run ends, so that the next one numbers its surfaces from 0.
        run("qvLayerPaintCtxFinalize 0;");
        ASSERT_TRUE(run("file -f -new;"));
        ASSERT_TRUE(run(scenario.setup));
        if (phase == STEP) return;
        ASSERT_TRUE(run(scenario.step + ";"));
        ASSERT_TRUE(run(scenario.after));
        if (phase == REDO) ASSERT_TRUE(run("undo;"));
    }

    // The skinCluster holds the mix of the layers: flattening the whole stack again changes nothing.
    static std::string staleSkinCluster() {
        const Strings now = state();
        run("qvSkinLayer -edit -e false -ue false -id 1 plane; qvSkinLayer -edit -e true -ue false -id 1 plane;");
        return differences(now, state());
    }
};

TEST_P(AllocationPhases, AFailedPhaseChangesNothingAndDoingItAgainGivesTheCleanResult) {
    const PhasedScenario& scenario = std::get<0>(GetParam());
    const Phase phase = std::get<1>(GetParam());
    const std::string action = phase == STEP ? scenario.step + ";" : phase == UNDO ? "undo;" : "redo;";

    prepare(scenario, phase);
    ASSERT_TRUE(run(action));
    const Strings clean = state();
    ASSERT_EQ(staleSkinCluster(), "") << "the clean phase left the skinCluster stale";

    size_t failures = 0;
    for (size_t nth = 1;; nth++) {
        ASSERT_LE(nth, MOST_ALLOCATIONS) << "the phase never got through";
        SCOPED_TRACE("allocation " + std::to_string(nth));
        prepare(scenario, phase);
        if (HasFatalFailure()) return;
        const Strings before = state();
        standin::testing::clearMessages();

        const FailedRun failed = runFailing(nth, action);
        const MStatus status = failed.status;
        const bool injected = failed.injected;

        ASSERT_FALSE(failed.escaped) << "an exception left the host";
        ASSERT_EQ(standin::testing::counter("uncaughtException"), 0) << "the host saw an exception";
        if (!injected) {
            EXPECT_TRUE(status) << "the phase fails without an allocation failure";
            break;
        }
        failures++;
        const bool deferred = deferredFlattening();
        if (scenario.hostGoesOn && errorShown()) {
            // Refused by the node: nothing of the layers changed; the host's entry moved on all the same,
            // so the phase is done again only where that entry is still the one to run.
            const Strings after = layersAndWeights(state());
            EXPECT_TRUE(after == layersAndWeights(before))
                << "a refused phase changed the scene:" << differences(layersAndWeights(before), after);
            if (phase == STEP) {
                EXPECT_TRUE(run(action)) << "doing it again fails";
                EXPECT_TRUE(layersAndWeights(state()) == layersAndWeights(clean))
                    << "doing it again differs from the clean result";
            }
            if (HasFailure()) break;
            continue;
        }
        if (!status) {
            const Strings after = state();
            EXPECT_TRUE(after == before) << "a failed phase changed the scene:" << differences(before, after);
            EXPECT_TRUE(run(action)) << "doing it again fails";
        }
        if (!deferred) {
            const Strings after = state();
            EXPECT_TRUE(after == clean) << "the result differs from the clean one:" << differences(clean, after);
            EXPECT_EQ(staleSkinCluster(), "") << "the skinCluster is stale without a warning";
        }
        ASSERT_EQ(standin::testing::counter("uncaughtException"), 0)
            << "the host saw an exception afterwards";
        if (HasFailure()) break;
    }
    RecordProperty("failedAllocations", static_cast<int>(failures));
}

// A replaced layer value is loaded when it is set: a load that fails leaves the old layers and the old
// value in place, with an error; setting it again takes it, and undo and redo then exchange the two.
TEST_F(AllocationSweepCounting, AFailedLoadOfAReplacedValueLeavesBothValuesToUndoAndRedo) {
    ASSERT_TRUE(run(REPLACEABLE));
    const Strings old = layersAndWeights(state());
    ASSERT_TRUE(run(REPLACED_VALUE + ";"));
    const Strings replaced = layersAndWeights(state());
    ASSERT_TRUE(old != replaced);
    size_t failures = 0;
    for (size_t nth = 1;; nth++) {
        ASSERT_LE(nth, MOST_ALLOCATIONS) << "the load never got through";
        SCOPED_TRACE("allocation " + std::to_string(nth));
        ASSERT_TRUE(run("file -f -new;"));
        ASSERT_TRUE(run(REPLACEABLE));
        standin::testing::clearMessages();
        const FailedRun failed = runFailing(nth, REPLACED_VALUE + ";");
        const bool injected = failed.injected;
        ASSERT_FALSE(failed.escaped) << "an exception left the host";
        ASSERT_EQ(standin::testing::counter("uncaughtException"), 0) << "the host saw an exception";
        if (!injected) break;
        failures++;
        const bool refused = errorShown();
        Strings now = layersAndWeights(state());
        if (refused) {
            EXPECT_TRUE(now == old) << "a refused value changed the layers:" << differences(old, now);
            EXPECT_TRUE(run(REPLACED_VALUE + ";"));
            now = layersAndWeights(state());
        }
        EXPECT_TRUE(now == replaced) << "the value set:" << differences(replaced, now);
        EXPECT_TRUE(run("undo;"));
        now = layersAndWeights(state());
        EXPECT_TRUE(now == old) << "after undo:" << differences(old, now);
        EXPECT_TRUE(run("redo;"));
        now = layersAndWeights(state());
        EXPECT_TRUE(now == replaced) << "after redo:" << differences(replaced, now);
        if (HasFailure()) break;
    }
    RecordProperty("failedAllocations", static_cast<int>(failures));
}

// A stroke's start that fails leaves nothing to paint into: the set-value calls of that surface change
// nothing, and no undo entry appears.
TEST_F(AllocationSweepCounting, AFailedStrokeStartPaintsNothing) {
    const std::string setup = MIRRORED + "qvSkinLayer -pt 1 -po 1 -pi 0.5 -pmi true;";
    size_t failures = 0;
    for (size_t nth = 1;; nth++) {
        ASSERT_LE(nth, MOST_ALLOCATIONS) << "the stroke never started";
        SCOPED_TRACE("allocation " + std::to_string(nth));
        run("qvLayerPaintCtxFinalize 0;");
        ASSERT_TRUE(run("file -f -new;"));
        ASSERT_TRUE(run(setup));
        const Strings before = state();
        const FailedRun failed = runFailing(nth, STROKE_OPEN);
        const MStatus status = failed.status;
        const bool injected = failed.injected;
        ASSERT_FALSE(failed.escaped) << "an exception left the host";
        ASSERT_EQ(standin::testing::counter("uncaughtException"), 0) << "the host saw an exception";
        if (!injected) break;
        failures++;
        if (status) continue;
        run("qvLayerPaintCtxSetValue 0 3 1.0;");
        const Strings after = state();
        EXPECT_TRUE(after == before) << "the failed start painted:" << differences(before, after);
        if (HasFailure()) break;
    }
    RecordProperty("failedAllocations", static_cast<int>(failures));
}

// The colour display's first evaluation (here asked for by a query of the colours), which also reads the
// node's tints: a failure is reported as an error, and the next evaluation gives the colours a clean one
// gives.
TEST_F(AllocationSweepCounting, AFailedFirstDisplayEvaluationIsReportedAndTheNextOneColours) {
    const std::string colours = "polyColorPerVertex -q -rgb plane.vtx[0:8]";
    // j1 tinted by its object colour.
    const std::string displayed = LAYERED +
                                  "qvSkinLayer -ici 27 -icv \"0.25,0.5,0.75\";"
                                  "setAttr j1.useObjectColor 1; setAttr j1.objectColor 3; qvSkinLayer -pt 0;"
                                  "qvSkinLayer -cdn true;";
    ASSERT_TRUE(run(displayed));
    const Strings clean = result(colours);
    size_t failures = 0;
    for (size_t nth = 1;; nth++) {
        ASSERT_LE(nth, MOST_ALLOCATIONS) << "the evaluation never got through";
        SCOPED_TRACE("allocation " + std::to_string(nth));
        ASSERT_TRUE(run("file -f -new;"));
        ASSERT_TRUE(run(displayed));
        standin::testing::clearMessages();
        pluginallocations::failNth(nth);
        const Strings first = result(colours);
        const bool injected = pluginallocations::failed();
        pluginallocations::failNth(0);
        ASSERT_EQ(standin::testing::counter("uncaughtException"), 0) << "the host saw an exception";
        if (!injected) {
            EXPECT_EQ(first, clean);
            break;
        }
        failures++;
        bool reported = false;
        for (const standin::testing::Message& message : standin::testing::messages()) {
            reported = reported || message.kind == standin::testing::MessageKind::error;
        }
        EXPECT_TRUE(reported) << "a failed evaluation said nothing";
        EXPECT_EQ(result(colours), clean) << "the next evaluation";
        if (HasFailure()) break;
    }
    EXPECT_GT(failures, 0u);
    RecordProperty("failedAllocations", static_cast<int>(failures));
}

// Loading the plug-in, its static initialisers included, with its Nth allocation failing: the host goes
// on, a load that fails says "Insufficient memory", and the next load works and gives the scene a clean
// load gives.
TEST(PluginLoadSweep, AFailedLoadReportsInsufficientMemoryAndTheNextLoadWorks) {
    standin::testing::reset();
    standin::testing::resetCounters();
    standin::testing::setWorkerThreads(0);
    const std::string load = "loadPlugin \"" + pluginPath() + "\";";
    const std::string unload = "file -f -new; unloadPlugin \"quillmarrow\";";
    ASSERT_TRUE(run(load));
    ASSERT_TRUE(run(LAYERED));
    const Strings clean = result("qvSkinLayer -q -w -pt 1 -id 2 plane");
    ASSERT_TRUE(run(unload));
    size_t failures = 0;
    for (size_t nth = 1;; nth++) {
        ASSERT_LE(nth, MOST_ALLOCATIONS) << "the load never got through";
        SCOPED_TRACE("allocation " + std::to_string(nth));
        standin::testing::clearMessages();
        pluginallocations::watchWhenLoaded("/quillmarrow.so");
        const FailedRun failed = runFailing(nth, load);
        const MStatus status = failed.status;
        const bool injected = failed.injected;
        ASSERT_FALSE(failed.escaped) << "an exception left the host";
        ASSERT_EQ(standin::testing::counter("uncaughtException"), 0) << "the host saw an exception";
        // A load may also get through: what the library's static initialisers could not make, the
        // load makes again. Either way the plug-in then works as after a clean load.
        if (injected && !status) {
            failures++;
            bool reported = false;
            for (const standin::testing::Message& message : standin::testing::messages()) {
                reported = reported || message.text.find("Insufficient memory") != std::string::npos;
            }
            EXPECT_TRUE(reported) << "the failed load does not say why";
            ASSERT_TRUE(run(load)) << "the next load fails";
        } else {
            ASSERT_TRUE(status);
        }
        EXPECT_TRUE(run(LAYERED));
        EXPECT_EQ(result("qvSkinLayer -q -w -pt 1 -id 2 plane"), clean);
        ASSERT_TRUE(run(unload));
        if (!injected || HasFailure()) break;
    }
    EXPECT_GT(failures, 0u);
    RecordProperty("failedAllocations", static_cast<int>(failures));
}

std::string phasedName(const ::testing::TestParamInfo<PhasedParam>& info) {
    static const char* const PHASES[] = {"step", "undo", "redo"};
    std::string name;
    for (const char* c = std::get<0>(info.param).name; *c != '\0'; c++) {
        name += std::isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
    }
    return name + "_" + PHASES[std::get<1>(info.param)];
}

INSTANTIATE_TEST_SUITE_P(Edits, AllocationPhases,
                         ::testing::Combine(::testing::ValuesIn(PHASED), ::testing::Values(STEP, UNDO, REDO)),
                         phasedName);

std::string nameOf(const ::testing::TestParamInfo<Scenario>& info) {
    std::string name;
    for (const char* c = info.param.name; *c != '\0'; c++) {
        name += std::isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
    }
    return name;
}

INSTANTIATE_TEST_SUITE_P(Steps, AllocationSweep, ::testing::ValuesIn(SCENARIOS), nameOf);

}  // namespace
