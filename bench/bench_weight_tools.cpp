// The weight tools as a rigger runs them: the whole command through the host's command engine (parsing,
// the run, the undo record, the skinCluster write), on a 200k-vertex grid bound to 60 joints with 4 to 8
// non-zero weights per vertex (6 on average). Each next to the host's own read plus write of the same
// weights, measured in the same run:
//   reference_ms  MFnSkinCluster::getWeights of every vertex, then setWeights of those weights (every
//                 influence, not normalised): what any tool over the whole mesh must at least do
//   x_reference   the command's time / reference_ms
// Between iterations (untimed) the command is undone, the undo queue flushed and the meshes evaluated
// (as the viewport's redraw after an undo does), so every run starts from the same weights on a mesh
// that is up to date.
//   BM_LimitCommand/limit:4   qvAssignWeights -lw -la 4: most rows lose weights
//   BM_LimitCommand/limit:8   qvAssignWeights -lw -la 8: no row changes
//   BM_RelaxCommand/steps:1   qvSkinRelax -ns 1 -ss 0.5
// The peer figures (measured separately, same meshes and weights) are constants in targets.tsv.
#include "benchTiming.h"
#include "sceneGenerator.h"
#include "weightsGenerator.h"

#include "host/qvAssignWeightsCmd.h"
#include "host/qvSkinRelaxCmd.h"
#include "layers/SkinLayerManager.h"

#include <maya/MDoubleArray.h>
#include <maya/MFnPlugin.h>
#include <maya/MFnSkinCluster.h>
#include <maya/MGlobal.h>
#include <maya/MIntArray.h>
#include <standin/host.h>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace {

benchsupport::PoolScope pool;

const unsigned VERTS = 200000;
const unsigned JOINTS = 60;

MStatus init(MObject obj) {
    MFnPlugin plugin(obj);
    MStatus s = plugin.registerCommand(qvAssignWeightsCmd::COMMAND_NAME, qvAssignWeightsCmd::creator,
                                       qvAssignWeightsCmd::syntaxCreator);
    if (s) s = plugin.registerCommand(qvSkinRelax::COMMAND_NAME, qvSkinRelax::creator, qvSkinRelax::syntaxCreator);
    return s;
}

MStatus uninit(MObject obj) {
    MFnPlugin plugin(obj);
    plugin.deregisterCommand(qvSkinRelax::COMMAND_NAME);
    return plugin.deregisterCommand(qvAssignWeightsCmd::COMMAND_NAME);
}

struct Scene {
    benchsupport::SkinnedScene skinned;
    MObject everyVertex;
    MIntArray influences;

    // The grid with 4 to 8 non-zero weights per vertex on neighbouring joints around the vertex's home
    // joint (by position along x), rows summing to 1.
    bool build() {
        benchsupport::SceneOptions options(VERTS, JOINTS, 1);
        if (!benchsupport::buildSkinnedScene(options, skinned)) return false;
        skinned.manager.reset();  // a layer stack of the scene generator's own, not the mesh's
        const std::vector<double> dense = benchsupport::neighbourJointWeights(VERTS, JOINTS, options.seed);
        influences.setLength(JOINTS);
        for (unsigned j = 0; j < JOINTS; j++) influences[j] = static_cast<int>(j);
        MDoubleArray values(static_cast<unsigned>(dense.size()));
        for (size_t i = 0; i < dense.size(); i++) values[static_cast<unsigned>(i)] = dense[i];
        everyVertex = benchsupport::allVertices(VERTS);
        MFnSkinCluster skin(skinned.skinCluster);
        if (!skin.setWeights(skinned.shapePath, everyVertex, influences, values, false)) return false;
        return standin::loadLinkedPlugin("quillmarrowToolBench", init, uninit) && standin::runScript("select -cl;");
    }

    // The host's read of every weight and a write of the same weights, in seconds.
    double readAndWrite() {
        MFnSkinCluster skin(skinned.skinCluster);
        const benchsupport::Clock::time_point start = benchsupport::Clock::now();
        MDoubleArray values;
        unsigned count = 0;
        if (!skin.getWeights(skinned.shapePath, everyVertex, values, count)) std::abort();
        if (!skin.setWeights(skinned.shapePath, everyVertex, influences, values, false)) std::abort();
        return benchsupport::seconds(start);
    }
};

std::unique_ptr<Scene> scene;

Scene* theScene(benchmark::State& state) {
    if (!scene) {
        scene.reset(new Scene);
        if (!scene->build()) {
            state.SkipWithError("the skinned scene could not be built");
            scene.reset();
        }
    }
    return scene.get();
}

void commandCase(benchmark::State& state, const std::string& command) {
    Scene* s = theScene(state);
    if (s == nullptr) return;
    double reference = benchsupport::best([&]() { return s->readAndWrite(); });
    const MString text((command + " benchMesh;").c_str());
    for (auto _ : state) {
        const benchsupport::Clock::time_point start = benchsupport::Clock::now();
        if (!MGlobal::executeCommand(text, false, true)) {
            state.SkipWithError("the command failed");
            return;
        }
        state.SetIterationTime(benchsupport::seconds(start));
        state.PauseTiming();
        if (!standin::runScript("undo; flushUndo; refresh;")) {
            state.SkipWithError("undo failed");
            return;
        }
        state.ResumeTiming();
    }
    reference = std::min(reference, benchsupport::best([&]() { return s->readAndWrite(); }));
    state.counters["reference_ms"] = reference * 1e3;
}

void BM_LimitCommand(benchmark::State& state) {
    commandCase(state, "qvAssignWeights -lw -la " + std::to_string(state.range(0)));
}

void BM_RelaxCommand(benchmark::State& state) {
    commandCase(state, "qvSkinRelax -ss 0.5 -ns " + std::to_string(state.range(0)));
}

BENCHMARK(BM_LimitCommand)->ArgName("limit")->Arg(4)->Arg(8)->UseManualTime()->Unit(benchmark::kMillisecond)
    ->MinTime(2.0);
BENCHMARK(BM_RelaxCommand)->ArgName("steps")->Arg(1)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(2.0);

struct Host {
    ~Host() {
        scene.reset();
        standin::runScript("file -f -new; unloadPlugin \"quillmarrowToolBench\";");
    }
} host;

}  // namespace

BENCHMARK_MAIN();
