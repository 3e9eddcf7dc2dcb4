// Memory that the undoable layer changes keep for undo, on a 200k-vertex mesh whose layers hold 100
// columns with 8 weights per row (picked at random, so a few rows get fewer), next to the bytes of the
// layer itself measured in the same run:
//   record_bytes  heap bytes the change holds after execute, undo and redo (the most of the three),
//                 counted by the process's allocator; object_bytes of them are the change object itself
//   layer_bytes   bytes of the edited layer's weight cells
//   x_layer       record_bytes / layer_bytes (target: at most 1)
// BM_SetOneVertex sets an influence column that differs from the layer at one vertex (target: a few
// hundred bytes), on a layer whose rows sum to exactly 1; BM_FloodOneVertex floods with one vertex
// selected (the same target).

#include "sceneGenerator.h"
#include "weightsGenerator.h"

#include "layers/SkinLayer.h"
#include "layers/SkinLayerChanges.h"
#include "layers/SkinLayerManager.h"
#include "layers/flattener.h"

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

// A skinned 200k-vertex grid in the host (centred on the origin, so that it mirrors onto itself across
// x; 100 joints along x, mirrored in pairs) with a bound manager: its bottom layer from the skinCluster and
// `top` above it. Built once; refill() gives the next measurement the same top layer.
struct BoundScene {
    benchsupport::SkinnedScene skinned;
    SkinLayerManager* manager = nullptr;
    SkinLayer* top = nullptr;

    static BoundScene& get() {
        static BoundScene* scene = nullptr;
        if (scene == nullptr) {
            scene = new BoundScene;
            benchsupport::SceneOptions options(VERTS, COLUMNS, 1);
            options.perRow = PER_ROW;
            if (!benchsupport::buildSkinnedScene(options, scene->skinned)) std::abort();
            scene->manager = scene->skinned.manager.get();
            std::map<unsigned, unsigned> pairs;
            for (unsigned k = 0; k < COLUMNS; k++) pairs[k] = COLUMNS - 1 - k;
            scene->manager->configureInfluenceMirror(pairs);
            scene->top = scene->manager->createLayer(SkinLayerManager::UNDEFINED_LAYER_ID);
            scene->top->setParent(scene->manager->rootLayer, SkinLayer::LAYER_POSITION_LAST);
            scene->refill();
        }
        return *scene;
    }

    void refill() {
        benchsupport::fillLayerWeights(top->influenceWeights, VERTS, COLUMNS, PER_ROW, 2);
        top->dqWeights.release();
        top->maskWeights.release();
        top->wholeLayerChanged(3);
    }
};

// The heap a change holds after execute, after execute and undo, and after execute, undo and redo: each
// is what destroying the change then frees, so memory that the scene itself gains on the way (a
// skinCluster storing more weight elements) does not count. `reset` puts the scene back between runs.
template <class Make, class Reset>
void measureOn(benchmark::State& state, double layerBytes, Make make, Reset reset) {
    long long most = 0;
    size_t object = 0;
    for (int steps = 1; steps <= 3; steps++) {
        std::unique_ptr<SkinLayerChanges::SkinLayerChange> change(make());
        change->execute();
        if (steps >= 2) change->undo();
        if (steps >= 3) change->redo();
        state.PauseTiming();
        object = malloc_usable_size(change.get());
        const long long held = liveBytes;
        change.reset();
        most = std::max(most, held - liveBytes);
        reset();
        state.ResumeTiming();
    }
    state.counters["record_bytes"] = static_cast<double>(most);
    state.counters["object_bytes"] = static_cast<double>(object);
    state.counters["layer_bytes"] = layerBytes;
    state.counters["x_layer"] = static_cast<double>(most) / layerBytes;
}

// On the unbound two-layer scene, built again for every run.
template <class Make>
void measure(benchmark::State& state, Make make) {
    for (auto _ : state) {
        state.PauseTiming();
        std::unique_ptr<Scene> scene(new Scene);
        state.ResumeTiming();
        measureOn(state, Scene::layerBytes(*scene->top),
                  [&]() {
                      SkinLayerChanges::SkinLayerChange* change = make(*scene);
                      change->manager = scene->manager.get();
                      return change;
                  },
                  [&]() { scene.reset(new Scene); });
    }
}

template <class Make>
void measureBound(benchmark::State& state, Make make) {
    for (auto _ : state) {
        state.PauseTiming();
        BoundScene& scene = BoundScene::get();
        state.ResumeTiming();
        measureOn(state, Scene::layerBytes(*scene.top),
                  [&]() {
                      SkinLayerChanges::SkinLayerChange* change = make(scene);
                      change->manager = scene.manager;
                      return change;
                  },
                  [&]() { scene.refill(); });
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
    measureBound(state, [](BoundScene& scene) {
        scene.top->setCurrPaintTarget(3);
        return new SkinLayerChanges::FloodWeights(*scene.top);
    });
}

// The same with one vertex selected: the flood visits every vertex and changes one.
void BM_FloodOneVertex(benchmark::State& state) {
    // The mesh must exist before it can be selected (when this runs first).
    BoundScene::get();
    standin::runScript("select -r benchMesh.vtx[100];");
    SkinLayerPaintGlobals::currentPaintMode = SkinLayerPaintGlobals::PAINT_MODE_REPLACE;
    SkinLayerPaintGlobals::brushIntensity = 0.5;
    measureBound(state, [](BoundScene& scene) {
        scene.top->setCurrPaintTarget(3);
        return new SkinLayerChanges::FloodWeights(*scene.top);
    });
    standin::runScript("select -cl;");
}

// The default mirror: the positive side onto the negative side and the plane, hard cut.
void BM_Mirror(benchmark::State& state) {
    standin::runScript("select -cl;");
    measureBound(state, [](BoundScene& scene) {
        // As the layer command does before a mirror.
        scene.manager->selectionWeight.init();
        MirrorSetup* setup = nullptr;
        SkinLayerChanges::SkinLayerChange* change = SkinLayerChanges::mirrorLayer(*scene.top, &setup);
        return change;
    });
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
BENCHMARK(BM_Mirror)->Iterations(1)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
