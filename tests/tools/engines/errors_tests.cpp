// Every host failure a weight-tool run can meet, provoked through the stand-in's failure injection: the
// run ends with the mesh record's message and the host's status, is not undoable, and nothing is written.

#include "engineSupport.h"
#include "layers/errors.h"
#include "tools/RelaxEngine.h"

namespace {

using namespace enginetest;

const MStatus::MStatusCode kInjected = MStatus::kInsufficientMemory;

SkinnedMeshOptions errorStrip() {
    SkinnedMeshOptions options;
    options.name = "strip";
    options.joints = 2;
    options.weights = {{1.0, 0.0}, {0.7, 0.3}, {0.4, 0.6}, {0.1, 0.9},
                       {0.9, 0.1}, {0.6, 0.4}, {0.3, 0.7}, {0.0, 1.0}};
    return options;
}

void configure(RelaxEngine& engine) {
    engine.objects = selection("strip");
    engine.preserveLockedInfluences = true;  // the locks are read too
    engine.numSteps = 2;
}

struct Attempt {
    bool raised = false;
    std::string message;
    MStatus::MStatusCode code = MStatus::kSuccess;
};

// One run on a fresh strip with the nth call of `call` from now failing (0: none).
Attempt runFailing(const std::string& call, unsigned nth, unsigned long* calls = nullptr) {
    standin::testing::reset();
    SkinnedMesh mesh = buildStrip(errorStrip());
    const WeightRows before = testsupport::allSkinWeights(mesh);
    const unsigned long start = standin::testing::callCount(call);
    if (nth > 0) standin::testing::failCall(call, nth, kInjected);
    Attempt attempt;
    RelaxEngine engine;
    configure(engine);
    try {
        engine.execute();
    } catch (const StatusException& e) {
        attempt.raised = true;
        attempt.message = e.message.asChar();
        attempt.code = e.getStatus().statusCode();
    }
    if (calls != nullptr) *calls = standin::testing::callCount(call) - start;
    standin::testing::clearFailures();
    if (attempt.raised) {
        EXPECT_FALSE(engine.canUndo()) << attempt.message;
        standin::testing::resetCounters();
        engine.writeSkinWeights();
        engine.writeOldSkinWeights();
        EXPECT_EQ(0, standin::testing::counter("setWeights")) << attempt.message;
        EXPECT_EQ(before, testsupport::allSkinWeights(mesh)) << attempt.message;
    }
    return attempt;
}

TEST(EngineErrors, EveryFailedHostCallOfTheSetUpEndsTheRun) {
    struct Row {
        const char* message;
        const char* call;
        MStatus::MStatusCode code;
    } rows[] = {
        {"find input plug", "MFnDependencyNode::findPlug", kInjected},
        {"first child of geom plug", "MPlug::elementByPhysicalIndex", kInjected},
        {"find input geom plug", "MPlug::child", kInjected},
        {"MFnMesh creation in geomInfo init()", "MFnMesh::setObject", kInjected},
        // The input geometry object is not tested itself: a failed read leaves nothing to attach to,
        // and the attach fails with its own status.
        {"MFnMesh creation in geomInfo init()", "MPlug::asMObject", MStatus::kInvalidParameter},
        {"retreiving points in geomInfo init()", "MFnMesh::getPoints", kInjected},
        {"skinCluster FN in geomInfo init()", "MFnSkinCluster::setObject", kInjected},
        {"skin influences in geomInfo init()", "MFnSkinCluster::influenceObjects", kInjected},
        {"skin fn get weights in initSkinWeights()", "MFnSkinCluster::getWeights", kInjected},
        {"get lockWeights", "MFnDependencyNode::findPlug", kInjected},
        {"get plug by logical index", "MPlug::elementByLogicalIndex", kInjected},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.message) + " <- " + row.call);
        unsigned long calls = 0;
        const Attempt clean = runFailing(row.call, 0, &calls);
        ASSERT_FALSE(clean.raised) << clean.message;
        ASSERT_GT(calls, 0u) << "the run does not make this call";
        // The call may be made elsewhere first (finding the skinCluster, the layer manager): some nth
        // call must be the one of this step.
        bool found = false;
        for (unsigned nth = 1; nth <= calls && !found; nth++) {
            const Attempt failed = runFailing(row.call, nth);
            if (failed.raised && failed.message == row.message) {
                found = true;
                EXPECT_EQ(row.code, failed.code) << "the host's status is handed on";
            }
        }
        EXPECT_TRUE(found) << "no failure of " << row.call << " gave this message";
    }
}

TEST(EngineErrors, RefusedWritesAreReported) {
    SkinnedMesh mesh = buildStrip(errorStrip());
    const WeightRows before = testsupport::allSkinWeights(mesh);
    RelaxEngine engine;
    configure(engine);
    engine.execute();
    ASSERT_TRUE(engine.canUndo());

    struct Row {
        const char* message;
        void (WeightsModifierEngine::*write)();
    } rows[] = {
        {"skinfn set weights in writeSkinWeights()", &WeightsModifierEngine::writeSkinWeights},
        {"skinfn set weights in writeOldSkinWeights()", &WeightsModifierEngine::writeOldSkinWeights},
    };
    WeightRows written;
    for (const Row& row : rows) {
        const WeightRows state = testsupport::allSkinWeights(mesh);
        standin::testing::failCall("MFnSkinCluster::setWeights", 1, kInjected);
        try {
            (engine.*row.write)();
            ADD_FAILURE() << row.message << ": not reported";
        } catch (const StatusException& e) {
            EXPECT_STREQ(row.message, e.message.asChar());
            EXPECT_EQ(kInjected, e.getStatus().statusCode()) << row.message;
        }
        EXPECT_EQ(state, testsupport::allSkinWeights(mesh)) << row.message << ": nothing changed";
        if (written.empty()) {
            engine.writeSkinWeights();  // now the undo has something to put back
            written = testsupport::allSkinWeights(mesh);
            EXPECT_NE(before, written);
        }
    }
    engine.writeOldSkinWeights();
    EXPECT_EQ(before, testsupport::allSkinWeights(mesh)) << "a later undo still restores";
}

}  // namespace
