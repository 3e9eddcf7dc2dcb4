// Whole layer commands through the host (MGlobal::executeCommand with the text a script gives, undo
// recording on) on a skinned 200k-vertex grid with 60 joints, at most 6 weights per vertex, as a rig has:
//   BM_MirrorLayer  "qvSkinLayer -mlw true -md 3" (flip across x) of the mesh's first layer, after one
//                   "-cmm -ma x -im" made the mirror association (its closest-point queries, once per
//                   configuration, are outside the figure; cmm_ms gives that command alone, with_cmm_ms
//                   the two together, the set-up once and the mirror's mean, as a peer that sets up
//                   within its mirror is timed). Undone between runs, untimed.
//   BM_FirstAdd     "qvSkinLayer -add -n base" on the mesh without layers: the layer filled from the
//                   skinCluster and the record its undo keeps, and the flattening into the skinCluster.
//                   Undone between runs, untimed. host_ms: the host's own read of every vertex's weights
//                   (MFnSkinCluster::getWeights) plus one write of them (setWeights), alternated with the
//                   command.
//   BM_Transfer     "qvSkinLayer -tsd -im" (each joint onto itself) of that first layer onto a second
//                   skinned grid of other subdivisions (about 200k vertices, the same joints) without
//                   layers, by closest point.
//                   Undone between runs, untimed.
// The peer's figures and the earlier ones are constants in targets.tsv.
#include "benchTiming.h"
#include "layerNodes.h"
#include "sceneGenerator.h"

#include "host/qvSkinLayerCmd.h"
#include "layers/SkinLayer.h"
#include "layers/SkinLayerManager.h"

#include <maya/MDagPath.h>
#include <maya/MDoubleArray.h>
#include <maya/MFnPlugin.h>
#include <maya/MFnSingleIndexedComponent.h>
#include <maya/MFnSkinCluster.h>
#include <maya/MGlobal.h>
#include <maya/MIntArray.h>
#include <maya/MSelectionList.h>
#include <standin/host.h>
#include <standin/testing.h>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

using benchsupport::Clock;
using benchsupport::seconds;

const unsigned VERTS = 200000;
const unsigned JOINTS = 60;
const unsigned PER_ROW = 6;

// The layer command beside the layer data type and nodes the tests register.
MStatus init(MObject obj) {
    MFnPlugin plugin(obj);
    MStatus s = plugin.registerCommand(qvSkinLayerCmd::COMMAND_NAME, qvSkinLayerCmd::creator,
                                       qvSkinLayerCmd::syntaxCreator);
    return s ? testsupport::registerLayerNodes(obj) : s;
}

MStatus uninit(MObject obj) {
    testsupport::deregisterLayerNodes(obj);
    return MFnPlugin(obj).deregisterCommand(qvSkinLayerCmd::COMMAND_NAME);
}

// The "-im" text pairing joint k with joint k (same) or with its mirror 59 - k: the joints stand
// symmetric about x = 0.
std::string jointPairs(bool mirrored) {
    std::string pairs;
    for (unsigned k = 0; k < JOINTS; k++) {
        pairs += (k == 0 ? "" : ",") + std::to_string(k) + "," + std::to_string(mirrored ? JOINTS - 1 - k : k);
    }
    return pairs;
}

bool run(const std::string& text) { return MGlobal::executeCommand(MString(text.c_str()), false, true); }

// The grid "benchMesh" with its skinCluster and data node, and "otherMesh" (520 x 385 vertices over the
// same area, bound to the same joints) with its own; built once for the program.
struct Scene {
    benchsupport::SkinnedScene skinned;
    SkinLayerManager* manager = nullptr;
    SkinLayerManager* other = nullptr;
    bool ok = false;

    static Scene& get() {
        static Scene* scene = nullptr;
        if (scene == nullptr) {
            scene = new Scene;
            scene->build();
        }
        return *scene;
    }

    void build() {
        if (!standin::loadLinkedPlugin("quillmarrow", init, uninit)) return;
        standin::newScene();
        benchsupport::SceneOptions options(VERTS, JOINTS, 0);
        options.perRow = PER_ROW;
        if (!benchsupport::buildSkinnedScene(options, skinned)) return;
        std::string joints;
        for (unsigned k = 0; k < JOINTS; k++) joints += "benchJoint" + std::to_string(k) + " ";
        // benchMesh is 500 x 400 vertices over 499 x 399 units.
        const std::string script =
            "polyPlane -w 499 -h 399 -sx 519 -sy 384 -n otherMesh; select -cl;"
            "skinCluster -tsb -mi 6 -n otherSkin " + joints + "otherMesh;"
            "createNode qvSkinLayerData -n QuillmarrowData_bench; connectAttr " + skinned.skinClusterName +
            ".message QuillmarrowData_bench.skinCluster;"
            "createNode qvSkinLayerData -n QuillmarrowData_other; connectAttr otherSkin.message "
            "QuillmarrowData_other.skinCluster; select benchMesh;";
        if (!standin::runScript(script.c_str())) return;
        manager = SkinLayerManager::findManager(skinned.shapePath);
        MDagPath otherPath;
        MSelectionList list;
        list.add("otherMeshShape");
        list.getDagPath(0, otherPath);
        other = SkinLayerManager::findManager(otherPath);
        ok = manager != nullptr && other != nullptr;
    }

    // benchMesh gets its first layer once (kept for the rest of the program).
    bool ensureLayer() {
        if (!manager->rootLayer->children.empty()) return true;
        return MGlobal::executeCommand("select benchMesh; qvSkinLayer -add -n base", false, false) &&
               !manager->rootLayer->children.empty();
    }
};

void BM_MirrorLayer(benchmark::State& state) {
    Scene& scene = Scene::get();
    if (!scene.ok || !scene.ensureLayer()) {
        state.SkipWithError("scene");
        return;
    }
    Clock::time_point start = Clock::now();
    if (!run("select benchMesh; qvSkinLayer -cmm -ma x -im \"" + jointPairs(true) + "\"")) {
        state.SkipWithError("-cmm failed");
        return;
    }
    const double cmm = seconds(start);
    const std::string mirror =
        "qvSkinLayer -mlw true -md 3 -id " + std::to_string(scene.manager->rootLayer->children[0]->getID());
    double mirrors = 0.0;
    for (auto _ : state) {
        const Clock::time_point began = Clock::now();
        if (!run(mirror)) {
            state.SkipWithError("mirror failed");
            return;
        }
        mirrors += seconds(began);
        state.PauseTiming();
        run("undo");
        state.ResumeTiming();
    }
    state.counters["cmm_ms"] = 1e3 * cmm;
    state.counters["with_cmm_ms"] = 1e3 * (cmm + mirrors / static_cast<double>(state.iterations()));
}

// The host's read of every vertex's weights and one write of them, as one command would do it.
double hostReadWrite(const Scene& scene) {
    MIntArray ids(VERTS);
    for (unsigned v = 0; v < VERTS; v++) ids[v] = static_cast<int>(v);
    const Clock::time_point start = Clock::now();
    MFnSingleIndexedComponent componentFn;
    MObject component = componentFn.create(MFn::kMeshVertComponent);
    componentFn.addElements(ids);
    MFnSkinCluster skinFn(scene.skinned.skinCluster);
    MDoubleArray weights;
    unsigned count = 0;
    skinFn.getWeights(scene.skinned.shapePath, component, weights, count);
    MIntArray influences(count);
    for (unsigned i = 0; i < count; i++) influences[i] = static_cast<int>(i);
    skinFn.setWeights(scene.skinned.shapePath, component, influences, weights, false);
    return seconds(start);
}

void BM_FirstAdd(benchmark::State& state) {
    Scene& scene = Scene::get();
    if (!scene.ok || !scene.manager->rootLayer->children.empty()) {
        state.SkipWithError("scene");
        return;
    }
    double command = 0.0;
    double host = 0.0;
    for (auto _ : state) {
        Clock::time_point start = Clock::now();
        if (!run("select benchMesh; qvSkinLayer -add -n base")) {
            state.SkipWithError("-add failed");
            return;
        }
        command += seconds(start);
        state.PauseTiming();
        run("undo");
        host += hostReadWrite(scene);
        state.ResumeTiming();
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["command_ms"] = 1e3 * command / n;
    state.counters["host_ms"] = 1e3 * host / n;
    state.counters["x_host"] = command / host;
}

void BM_Transfer(benchmark::State& state) {
    Scene& scene = Scene::get();
    if (!scene.ok || !scene.ensureLayer() || !scene.other->rootLayer->children.empty()) {
        state.SkipWithError("scene");
        return;
    }
    // Each joint onto itself: a transfer that pairs no influence is refused.
    const std::string transfer = "qvSkinLayer -tsd -im \"" + jointPairs(false) + "\" benchMesh otherMesh";
    for (auto _ : state) {
        if (!run(transfer)) {
            state.SkipWithError("transfer failed");
            return;
        }
        state.PauseTiming();
        run("undo");
        state.ResumeTiming();
    }
}

BENCHMARK(BM_FirstAdd)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_MirrorLayer)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_Transfer)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
