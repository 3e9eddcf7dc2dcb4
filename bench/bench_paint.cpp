// Painting single vertices of the current (top) layer of a 50k-vertex x 100-influence x 10-layer stack
// through SkinLayer::setPaintValue and the flattener, next to one whole-mesh flatten of the same stack
// measured in the same run:
//   x_faster_than_flatten  whole-mesh flatten time / one painted sample
// With mirror painting (mirror:1) every sample also rewrites the painted vertex's mirror dependents
// (dependents: their mean number per sample, the painted vertex itself included).
// And the colour display's refresh on a 200k-vertex skinned mesh: the display node's compute after a
// 16-vertex brush (a 4 x 4 patch of the grid, whose hull spans a few rows) and after a whole-mesh update;
// BM_DisplayRefresh/brush reports
//   x_faster_than_whole    whole-mesh refresh time / brush refresh time (both measured in the same run)

#include "layerNodes.h"
#include "sceneGenerator.h"

#include "layers/SkinLayer.h"
#include "layers/SkinLayerManager.h"
#include "layers/SkinLayerUndoRedo.h"
#include "layers/WeightTransferAssociation.h"
#include "layers/qvLayerColorDisplayNode.h"

#include <maya/MDGModifier.h>
#include <maya/MDataBlock.h>
#include <maya/MFnDependencyNode.h>
#include <maya/MGlobal.h>
#include <maya/MMatrix.h>
#include <maya/MPlug.h>
#include <maya/MSelectionList.h>
#include <maya/MStringArray.h>
#include <maya/MThreadPool.h>
#include <maya/MVector.h>
#include <standin/host.h>
#include <standin/testing.h>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <memory>
#include <thread>

namespace {

typedef std::chrono::steady_clock Clock;

double seconds(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

unsigned poolThreads() { return std::max(2u, std::min(16u, std::thread::hardware_concurrency())); }

template <typename F>
double best(F run, int runs) {
    double fastest = 1e9;
    for (int i = 0; i < runs; i++) fastest = std::min(fastest, run());
    return fastest;
}

// The painted stack ------------------------------------------------------------------------------------

struct PaintScene {
    std::unique_ptr<SkinLayerManager> manager;
    SkinLayer* bottom = nullptr;
    SkinLayer* top = nullptr;
    MObject meshOwner;

    PaintScene() : manager(new SkinLayerManager) {
        benchsupport::SceneOptions options(50000, 100, 10);
        options.influencesPerLayer = 20;
        bottom = manager->getLayerByID(benchsupport::fillLayerStack(*manager, options));
        top = manager->rootLayer->children.back();
        MObject mesh = benchsupport::gridMesh(options.verts, meshOwner, true);
        manager->neighbourInfo.initialize(mesh);
        // The grid mirrored across x = 0 onto itself; joint k mirrors joint 99 - k.
        manager->mirrorAssociation.vertices.initVertexTransferFrom(mesh, mesh, true, MMatrix(), MMatrix(),
                                                                   MarrowkitGlobal::AXIS_X,
                                                                   VERTEX_TRANSFER_CLOSEST_POINT);
        std::map<unsigned, unsigned> pairs;
        for (unsigned k = 0; k < options.joints; k++) {
            manager->mirrorAssociation.addInfluence(k, MVector(), MString());
            pairs[k] = options.joints - 1 - k;
        }
        manager->mirrorAssociation.setInfluencesMap(pairs);
        // A joint of the top layer's band, so that painting moves weight between its columns.
        top->currPaintTarget = static_cast<int>(top->influenceWeights.physicalToLogical.front());
        manager->setCurrentLayer(top);
        manager->startPaintStroke();
    }

    double flatten() {
        const Clock::time_point start = Clock::now();
        bottom->wholeLayerChanged(1);
        return seconds(start);
    }
};

PaintScene& paintScene() {
    static std::unique_ptr<PaintScene> scene;
    if (!scene) {
        standin::testing::setWorkerThreads(poolThreads());
        scene.reset(new PaintScene);
    }
    return *scene;
}

void BM_PaintVertex(benchmark::State& state) {
    PaintScene& scene = paintScene();
    const bool mirror = state.range(0) != 0;
    const double flatten = best([&]() { return scene.flatten(); }, 3);
    std::unique_ptr<LayerWeightsChange> change(new LayerWeightsChange);
    unsigned vertex = 12345;
    unsigned samples = 0;
    double total = 0.0;
    double dependents = 0.0;
    for (auto _ : state) {
        // A stroke's record grows with every sample; a fresh one now and then keeps memory flat.
        if (++samples % 4096 == 0) change.reset(new LayerWeightsChange);
        vertex = (vertex * 2654435761u + 7u) % scene.manager->getMeshVertCount();
        const Clock::time_point start = Clock::now();
        scene.top->setPaintValue(SkinLayerPaintGlobals::PAINT_MODE_REPLACE, mirror, (samples & 1) ? 0.8 : 0.3, 1.0,
                                 vertex, *change);
        const double elapsed = seconds(start);
        state.SetIterationTime(elapsed);
        total += elapsed;
        dependents += scene.manager->mirrorAssociation.vertices.getVertexTransferInfo(vertex).dependents.size();
    }
    if (mirror) state.counters["dependents"] = dependents / static_cast<double>(state.iterations());
    const double perSample = total / static_cast<double>(state.iterations());
    state.counters["x_faster_than_flatten"] = flatten / perSample;
    state.counters["flatten_ms"] = flatten * 1e3;
}

BENCHMARK(BM_PaintVertex)->ArgName("mirror")->Arg(0)->Arg(1)->UseManualTime()->Unit(benchmark::kMicrosecond)->MinTime(1.0);

// The display refresh ------------------------------------------------------------------------------------

// A 400 x 500 grid (200k vertices) bound to 20 joints, its data node's manager with one layer from the
// skinCluster, current and tinted, and a display node between the skinCluster and the mesh.
struct DisplayScene {
    SkinLayerManager* manager = nullptr;
    MObject node;
    qvLayerColorDisplayNode* display = nullptr;
    MDGModifier modifier;
    unsigned width = 400;
    bool ok = false;

    DisplayScene() {
        if (!standin::loadLinkedPlugin("quillmarrowPaintBench", testsupport::registerLayerNodes,
                                       testsupport::deregisterLayerNodes)) {
            return;
        }
        std::string script = "polyPlane -w 399 -h 499 -sx 399 -sy 499 -n displayMesh; select -cl;";
        std::string joints;
        for (int k = 0; k < 20; k++) {
            const std::string name = "displayJoint" + std::to_string(k);
            script += "joint -p " + std::to_string(-200 + 20 * k) + " 0.5 0 -n " + name + ";";
            joints += name + " ";
        }
        script += "select -cl;";
        MStringArray skin;
        if (!standin::runScript(MString(script.c_str())) ||
            !MGlobal::executeCommand(MString(("skinCluster -tsb -mi 4 " + joints + "displayMesh").c_str()), skin))
            return;
        const MString skinName = skin.length() == 1 ? skin[0] : MString("skinCluster1");
        if (!standin::runScript(MString(("createNode qvSkinLayerData -n displayData; connectAttr " +
                                         std::string(skinName.asChar()) + ".message displayData.skinCluster;")
                                            .c_str())))
            return;
        MSelectionList list;
        list.add("displayMeshShape");
        MDagPath path;
        list.getDagPath(0, path);
        manager = SkinLayerManager::findManager(path);
        if (manager == nullptr) return;
        SkinLayer* layer = manager->createLayer(SkinLayerManager::UNDEFINED_LAYER_ID);
        layer->initializeFromSkinCluster();
        layer->setParent(manager->rootLayer, SkinLayer::LAYER_POSITION_LAST);
        layer->currPaintTarget = 3;
        manager->setCurrentLayer(layer);
        node = manager->insertDisplayNode(modifier);
        if (node.isNull()) return;
        display = static_cast<qvLayerColorDisplayNode*>(MFnDependencyNode(node).userNode());
        ok = display != nullptr && refresh() > 0.0;
    }

    // The display node's compute of its output mesh.
    double refresh() {
        MPlug outMesh(node, qvLayerColorDisplayNode::attrOutMesh);
        MDataBlock block = display->forceCache();
        const Clock::time_point start = Clock::now();
        display->compute(outMesh, block);
        return seconds(start);
    }

    // A 4 x 4 patch of the grid around vertex `centre`, as a brush reports it, then the refresh.
    double brush(unsigned centre) {
        for (unsigned j = 0; j < 4; j++)
            for (unsigned i = 0; i < 4; i++) manager->displayUpdater.updateVertex(centre + j * width + i);
        return refresh();
    }
    double whole() {
        manager->displayUpdater.updateWholeMesh();
        return refresh();
    }
};

DisplayScene& displayScene() {
    static std::unique_ptr<DisplayScene> scene;
    if (!scene) {
        standin::testing::setWorkerThreads(poolThreads());
        scene.reset(new DisplayScene);
    }
    return *scene;
}

void BM_DisplayRefresh(benchmark::State& state) {
    DisplayScene& scene = displayScene();
    if (!scene.ok) {
        state.SkipWithError("the display scene could not be built");
        return;
    }
    const bool wholeMesh = state.range(0) != 0;
    const double whole = best([&]() { return scene.whole(); }, 3);
    unsigned centre = 1000;
    double total = 0.0;
    for (auto _ : state) {
        centre = (centre * 2654435761u + 11u) % (200000 - 4 * scene.width);
        const double elapsed = wholeMesh ? scene.whole() : scene.brush(centre);
        state.SetIterationTime(elapsed);
        total += elapsed;
    }
    if (!wholeMesh) state.counters["x_faster_than_whole"] = whole / (total / static_cast<double>(state.iterations()));
    state.counters["whole_ms"] = whole * 1e3;
}

BENCHMARK(BM_DisplayRefresh)->ArgName("whole")->Arg(0)->Arg(1)->UseManualTime()->Unit(benchmark::kMicrosecond)->MinTime(1.0);

struct Pool {
    Pool() { MThreadPool::init(); }
    ~Pool() { MThreadPool::release(); }
} pool;

}  // namespace

BENCHMARK_MAIN();
