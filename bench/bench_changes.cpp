// Memory that the undoable layer changes keep for undo, on a 200k-vertex mesh whose layers hold 100
// columns with 8 weights per row (picked at random, so a few rows get fewer), next to the bytes of the
// layer itself measured in the same run:
//   record_bytes  heap bytes the change holds after execute, undo and redo (the most of the three),
//                 counted by the process's allocator; object_bytes of them are the change object itself
//   layer_bytes   bytes of the edited layer's weight cells
//   x_layer       record_bytes / layer_bytes (target: at most 1)
// BM_SetOneVertex sets an influence column that differs from the layer at one vertex (target: a few
// hundred bytes), on a layer whose rows sum to exactly 1; BM_FloodOneVertex floods with one vertex
// selected. The floods run on a manager with a mesh but no skinCluster, so that the scene's own memory
// (the skinCluster's weight elements) does not count as the change's.

#include "weightsGenerator.h"

#include "layers/SkinLayer.h"
#include "layers/SkinLayerChanges.h"
#include "layers/SkinLayerManager.h"
#include "layers/flattener.h"

#include <maya/MSelectionList.h>
#include <maya/MThreadPool.h>
#include <standin/host.h>

#include <benchmark/benchmark.h>

#include <malloc.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <memory>
#include <new>

namespace {

std::atomic<long long> liveBytes(0);

void* counted(size_t size) {
    void* p = std::malloc(size == 0 ? 1 : size);
    if (p == nullptr) throw std::bad_alloc();
    liveBytes += static_cast<long long>(malloc_usable_size(p));
    return p;
}

void uncounted(void* p) {
    if (p == nullptr) return;
    liveBytes -= static_cast<long long>(malloc_usable_size(p));
    std::free(p);
}

}  // namespace

void* operator new(size_t size) { return counted(size); }
void* operator new[](size_t size) { return counted(size); }
void operator delete(void* p) noexcept { uncounted(p); }
void operator delete[](void* p) noexcept { uncounted(p); }
void operator delete(void* p, size_t) noexcept { uncounted(p); }
void operator delete[](void* p, size_t) noexcept { uncounted(p); }

namespace {

const unsigned VERTS = 200000;
const unsigned COLUMNS = 100;
const unsigned PER_ROW = 8;

struct Scene {
    std::unique_ptr<SkinLayerManager> manager;
    SkinLayer* bottom = nullptr;
    SkinLayer* top = nullptr;

    Scene() : manager(new SkinLayerManager) {
        manager->setMeshVertCount(VERTS);
        {
            Flattener::FlattenerSuspendScope scope(manager->flattener);
            bottom = add(1);
            top = add(2);
        }
        // The flattener's own buffers, sized by a whole-mesh and a one-vertex flattening, are not the
        // changes' records.
        top->wholeLayerChanged(1);
        top->vertexChanged(0, 1);
    }

    SkinLayer* add(uint64_t seed) {
        SkinLayer* layer = manager->createLayer(SkinLayerManager::UNDEFINED_LAYER_ID);
        benchsupport::fillLayerWeights(layer->influenceWeights, VERTS, COLUMNS, PER_ROW, seed);
        layer->setParent(manager->rootLayer, SkinLayer::LAYER_POSITION_LAST);
        return layer;
    }

    static double layerBytes(const SkinLayer& layer) {
        const InfluenceWeightsMap& map = layer.influenceWeights;
        return static_cast<double>(InfluenceWeightsMap::cellCount(map.getNumVerts(), map.getNumInfluences()) *
                                   sizeof(double));
    }
};

// A 200k-vertex grid in the host (500 x 400, centred on the origin, so that it mirrors onto itself
// across x) as the target and input mesh of a manager without skinCluster: layers are flattened but
// nothing is written into the scene, so the heap that changes is the changes' own. Built once; every
// measurement ends with an undo, which gives the next one the same layers.
struct MeshScene {
    std::unique_ptr<SkinLayerManager> manager;
    SkinLayer* top = nullptr;

    static MeshScene& get() {
        static MeshScene* scene = nullptr;
        if (scene == nullptr) {
            scene = new MeshScene;
            if (!standin::runScript("polyPlane -w 499 -h 399 -sx 499 -sy 399 -n benchMesh; select -cl;")) std::abort();
            MSelectionList list;
            list.add("benchMeshShape");
            MObject shape;
            list.getDependNode(0, shape);
            scene->manager.reset(new SkinLayerManager);
            scene->manager->setTargetMesh(shape);
            scene->manager->setInputMesh(shape);
            if (scene->manager->getMeshVertCount() != VERTS) std::abort();
            {
                Flattener::FlattenerSuspendScope suspend(scene->manager->flattener);
                for (uint64_t seed : {1, 2}) {
                    scene->top = scene->manager->createLayer(SkinLayerManager::UNDEFINED_LAYER_ID);
                    benchsupport::fillLayerWeights(scene->top->influenceWeights, VERTS, COLUMNS, PER_ROW, seed);
                    scene->top->setParent(scene->manager->rootLayer, SkinLayer::LAYER_POSITION_LAST);
                }
            }
            // The manager's own buffers (soft-selection list, stroke weights, the flattener's vertex
            // lists) are sized once here and are not the changes' records.
            standin::runScript("select -r benchMesh.vtx[0];");
            scene->manager->selectionWeight.init();
            standin::runScript("select -cl;");
            scene->manager->startPaintStroke();
            scene->manager->endPaintStroke();
            scene->top->wholeLayerChanged(1);
            for (unsigned v = 0; v < VERTS; v += 2) scene->top->vertexChanged(v, 1);
            scene->manager->flattener.applyChangesIfNotSuspended();
        }
        return *scene;
    }
};

// Runs execute, undo and redo of the change, reports the most heap it held across them, and undoes it.
template <class Make>
void measureOn(benchmark::State& state, SkinLayerManager& manager, SkinLayer& edited, Make make) {
    const long long start = liveBytes;
    std::unique_ptr<SkinLayerChanges::SkinLayerChange> change(make());
    change->manager = &manager;
    change->execute();
    const long long afterExecute = liveBytes - start;
    change->undo();
    const long long afterUndo = liveBytes - start;
    change->redo();
    const long long afterRedo = liveBytes - start;
    const long long most = std::max(afterExecute, std::max(afterUndo, afterRedo));

    state.PauseTiming();
    state.counters["record_bytes"] = static_cast<double>(most);
    state.counters["object_bytes"] = static_cast<double>(malloc_usable_size(change.get()));
    state.counters["layer_bytes"] = Scene::layerBytes(edited);
    state.counters["x_layer"] = static_cast<double>(most) / Scene::layerBytes(edited);
    change->undo();
    change.reset();
    state.ResumeTiming();
}

template <class Make>
void measure(benchmark::State& state, Make make) {
    for (auto _ : state) {
        state.PauseTiming();
        Scene scene;
        state.ResumeTiming();
        measureOn(state, *scene.manager, *scene.top, [&]() { return make(scene); });
    }
}

template <class Make>
void measureOnMesh(benchmark::State& state, Make make) {
    for (auto _ : state) {
        state.PauseTiming();
        MeshScene& scene = MeshScene::get();
        state.ResumeTiming();
        measureOn(state, *scene.manager, *scene.top, [&]() { return make(scene); });
    }
}

void BM_Merge(benchmark::State& state) {
    measure(state, [](Scene& scene) { return new SkinLayerChanges::MergeLayerChange(*scene.top); });
}

void BM_Prune(benchmark::State& state) {
    measure(state, [](Scene& scene) {
        auto* prune = new SkinLayerChanges::PruneWeightsChange(*scene.top);
        prune->threshold = 0.1;
        return prune;
    });
}

// Rows of eight weights of 1/8 at distinct columns: every row sums to exactly 1, so that setting a column
// to its own values caps no other row (with rounded sums, capping rescales rows by an ulp, and the record
// rightly keeps them).
void fillEighths(SkinLayer& layer) {
    InfluenceWeightsMap& map = layer.influenceWeights;
    for (unsigned v = 0; v < VERTS; v++) {
        double* row = map.getVertWeights(v);
        std::fill(row, row + map.getNumInfluences(), 0.0);
        for (unsigned k = 0; k < PER_ROW; k++) {
            *map.getLogicalInfluence((v + 12 * k) % COLUMNS, v) = 1.0 / PER_ROW;
        }
    }
}

void BM_SetOneVertex(benchmark::State& state) {
    measure(state, [](Scene& scene) {
        fillEighths(*scene.top);
        MDoubleArray column;
        scene.top->influenceWeights.getLogicalInfluenceWeights(3, column);
        column[VERTS / 2] = 0.0625;
        return new SkinLayerChanges::SetLayerWeights(*scene.top, column, 3);
    });
}

// Replace at half intensity on influence 3: every row changes.
void BM_Flood(benchmark::State& state) {
    standin::runScript("select -cl;");
    SkinLayerPaintGlobals::currentPaintMode = SkinLayerPaintGlobals::PAINT_MODE_REPLACE;
    SkinLayerPaintGlobals::brushIntensity = 0.5;
    measureOnMesh(state, [](MeshScene& scene) {
        scene.top->setCurrPaintTarget(3);
        return new SkinLayerChanges::FloodWeights(*scene.top);
    });
}

// The same with one vertex selected: the flood visits every vertex and changes one.
void BM_FloodOneVertex(benchmark::State& state) {
    standin::runScript("select -r benchMesh.vtx[100];");
    SkinLayerPaintGlobals::currentPaintMode = SkinLayerPaintGlobals::PAINT_MODE_REPLACE;
    SkinLayerPaintGlobals::brushIntensity = 0.5;
    measureOnMesh(state, [](MeshScene& scene) {
        scene.top->setCurrPaintTarget(3);
        return new SkinLayerChanges::FloodWeights(*scene.top);
    });
    standin::runScript("select -cl;");
}

struct Pool {
    Pool() { MThreadPool::init(); }
    ~Pool() { MThreadPool::release(); }
} pool;

}  // namespace

BENCHMARK(BM_Merge)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Prune)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SetOneVertex)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Flood)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FloodOneVertex)->Iterations(1)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
