// Whole-mesh flattening of a production layer stack (10 layers, 100 joints; 50k and 200k vertices), on
// one thread and on the host pool, each next to a plain pass over the same layer bytes (the sum of every
// cell of every layer) measured in the same run:
//   x_plain   flatten time / plain pass time
//   speedup   single-threaded flatten time / this flatten time (pool runs)
//   layer_MB  bytes of the layers' weight cells; maxrss_MB the process's peak resident size so far
// BM_FlattenIntoSkinCluster adds the write of the result into a bound skinCluster (50k only), next to
// the flattening alone plus the host's own setWeights of the same values (x_flatten_plus_setWeights).
// BM_OneVertexIntoSkinCluster: a one-vertex edit of that bound stack, against its whole-mesh write.
// GB_s: the layers' bytes over the time; plain_GB_s the reference kernel's (on the pool's thread count
// for pool runs); mt_GB_s the reference on every thread.
// Two stacks: "band", where each layer above the bottom one is given 20 of the 100 joints, and "full",
// where every layer is given all 100.
// Run one size per process (--benchmark_filter=200000) to read the peak memory of that case alone.

#include "benchTiming.h"
#include "plainPass.h"
#include "sceneGenerator.h"

#include "layers/SkinLayer.h"
#include "layers/SkinLayerManager.h"

#include <maya/MDagPathArray.h>
#include <maya/MDoubleArray.h>
#include <maya/MFnSingleIndexedComponent.h>
#include <maya/MFnSkinCluster.h>
#include <maya/MIntArray.h>
#include <maya/MThreadPool.h>
#include <standin/testing.h>

#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <thread>

namespace {

using benchsupport::Clock;
using benchsupport::best;
using benchsupport::poolThreads;
using benchsupport::seconds;

double maxRssMB() {
    rusage usage;
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss / 1024.0;
}

// The reference kernel over every layer's cells, on `threads` threads (0: the calling one).
uint64_t plainPass(const SkinLayerManager& manager, unsigned threads) {
    uint64_t sum = 0;
    for (const SkinLayer* layer : manager.rootLayer->children) {
        const InfluenceWeightsMap& map = layer->influenceWeights;
        const size_t bytes = InfluenceWeightsMap::cellCount(map.getNumVerts(), map.getNumInfluences()) * sizeof(double);
        sum += benchsupport::plainPassParallel(map.getVertWeights(), bytes, threads);
    }
    return sum;
}

struct Scene {
    std::unique_ptr<SkinLayerManager> manager;
    SkinLayer* bottom = nullptr;

    explicit Scene(const benchsupport::SceneOptions& options) : manager(new SkinLayerManager) {
        bottom = manager->getLayerByID(benchsupport::fillLayerStack(*manager, options));
    }

    // The bottom layer reports a whole-mesh change: the root is re-mixed from every layer.
    double flatten() {
        const Clock::time_point start = Clock::now();
        bottom->wholeLayerChanged(1);
        return seconds(start);
    }

    double plain(unsigned threads = 0) const {
        const Clock::time_point start = Clock::now();
        benchmark::DoNotOptimize(plainPass(*manager, threads));
        return seconds(start);
    }
};

benchsupport::SceneOptions specOf(const benchmark::State& state) {
    benchsupport::SceneOptions options(static_cast<unsigned>(state.range(0)), 100, 10);
    options.influencesPerLayer = static_cast<unsigned>(state.range(1));
    return options;
}

// One scene in memory at a time, so that maxrss shows one case.
Scene& sceneFor(const benchmark::State& state) {
    static std::pair<int64_t, int64_t> key(-1, -1);
    static std::unique_ptr<Scene> scene;
    if (!scene || key != std::make_pair(state.range(0), state.range(1))) {
        scene.reset();
        key = std::make_pair(state.range(0), state.range(1));
        standin::testing::setWorkerThreads(poolThreads());
        scene.reset(new Scene(specOf(state)));
    }
    return *scene;
}

void BM_PlainPass(benchmark::State& state) {
    Scene& scene = sceneFor(state);
    for (auto _ : state) {
        state.SetIterationTime(scene.plain());
    }
    state.counters["layer_MB"] = benchsupport::layerStackBytes(*scene.manager) / 1048576.0;
    state.counters["GB_s"] = benchsupport::gbPerSecond(benchsupport::layerStackBytes(*scene.manager),
                                                       best([&]() { return scene.plain(); }, 5));
    state.counters["mt_GB_s"] = benchsupport::gbPerSecond(
        benchsupport::layerStackBytes(*scene.manager), best([&]() { return scene.plain(benchsupport::referenceThreads()); }, 5));
}

void flattenOn(benchmark::State& state, unsigned threads) {
    Scene& scene = sceneFor(state);
    standin::testing::setWorkerThreads(0);
    const double single = best([&]() { return scene.flatten(); }, 3);
    standin::testing::setWorkerThreads(threads);
    // The reference runs on as many threads as the flattening.
    const unsigned plainThreads = threads == 0 ? 0 : benchsupport::referenceThreads();
    double plain = best([&]() { return scene.plain(plainThreads); }, 5);
    double total = 0.0;
    for (auto _ : state) {
        const double elapsed = scene.flatten();
        state.SetIterationTime(elapsed);
        total += elapsed;
    }
    plain = std::min(plain, best([&]() { return scene.plain(plainThreads); }, 5));
    const double perRun = total / static_cast<double>(state.iterations());
    const double bytes = static_cast<double>(benchsupport::layerStackBytes(*scene.manager));
    state.counters["x_plain"] = perRun / plain;
    state.counters["GB_s"] = benchsupport::gbPerSecond(bytes, perRun);
    state.counters["plain_GB_s"] = benchsupport::gbPerSecond(bytes, plain);
    state.counters["speedup"] = single / perRun;
    state.counters["layer_MB"] = benchsupport::layerStackBytes(*scene.manager) / 1048576.0;
    state.counters["maxrss_MB"] = maxRssMB();
}

void BM_FlattenSingleThread(benchmark::State& state) { flattenOn(state, 0); }
void BM_FlattenPool(benchmark::State& state) { flattenOn(state, poolThreads()); }

void cases(benchmark::internal::Benchmark* b) {
    b->ArgNames({"verts", "cols"});
    for (int64_t verts : {50000, 200000}) {
        for (int64_t cols : {20, 100}) {
            b->Args({verts, cols});
        }
    }
    b->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(1.0);
}

// The same flattening on a manager bound to a skinCluster (its bottom layer filled from the skinCluster's
// own weights), so that the time includes writing 50k x 100 weights through MFnSkinCluster::setWeights.
std::unique_ptr<benchsupport::SkinnedScene> skinned;
double wholeMeshWrite = 1.0;

void BM_FlattenIntoSkinCluster(benchmark::State& state) {
    std::unique_ptr<benchsupport::SkinnedScene>& scene = skinned;
    if (!scene) {
        standin::testing::setWorkerThreads(poolThreads());
        benchsupport::SceneOptions options(static_cast<unsigned>(state.range(0)), 100, 10);
        options.influencesPerLayer = static_cast<unsigned>(state.range(1));
        scene.reset(new benchsupport::SkinnedScene);
        if (!benchsupport::buildSkinnedScene(options, *scene)) {
            state.SkipWithError("the skinned scene could not be built");
            return;
        }
    }
    standin::testing::setWorkerThreads(poolThreads());
    SkinLayerManager& manager = *scene->manager;
    SkinLayer* bottom = manager.getLayerByID(scene->bottomLayerId);

    // The reference: the flattening alone (the same stack, unbound) plus the host's own setWeights of
    // the root's values, each the fastest of a few runs made next to the timed ones.
    Scene unbound(specOf(state));
    const unsigned verts = manager.getMeshVertCount();
    MFnSkinCluster skinFn(scene->skinCluster);
    MDagPathArray influences;
    const unsigned count = skinFn.influenceObjects(influences);
    MIntArray indices(count);
    MDoubleArray values(verts * count, 0.0);
    const InfluenceWeightsMap& root = manager.rootLayer->influenceWeights;
    for (unsigned k = 0; k < count; k++) {
        indices[k] = static_cast<int>(k);
        const unsigned logical = skinFn.indexForInfluenceObject(influences[k]);
        for (unsigned v = 0; v < verts && root.hasLogicalInfluence(logical); v++) {
            values[v * count + k] = *root.getLogicalInfluence(logical, v);
        }
    }
    MFnSingleIndexedComponent componentFn;
    MObject component = componentFn.create(MFn::kMeshVertComponent);
    MIntArray ids(verts);
    for (unsigned v = 0; v < verts; v++) ids[v] = static_cast<int>(v);
    componentFn.addElements(ids);
    auto setWeights = [&]() {
        const Clock::time_point start = Clock::now();
        skinFn.setWeights(scene->shapePath, component, indices, values, false);
        return seconds(start);
    };
    auto reference = [&]() { return best([&]() { return unbound.flatten(); }, 3) + best(setWeights, 3); };

    double ref = reference();
    double total = 0.0;
    for (auto _ : state) {
        const Clock::time_point start = Clock::now();
        bottom->wholeLayerChanged(1);
        const double elapsed = seconds(start);
        state.SetIterationTime(elapsed);
        total += elapsed;
    }
    ref = std::min(ref, reference());
    const double perRun = total / static_cast<double>(state.iterations());
    wholeMeshWrite = perRun;
    state.counters["x_flatten_plus_setWeights"] = perRun / ref;
    state.counters["reference_ms"] = ref * 1e3;
    state.counters["GB_s"] = benchsupport::gbPerSecond(static_cast<double>(benchsupport::layerStackBytes(manager)), perRun);
    state.counters["maxrss_MB"] = maxRssMB();
}

// One vertex edited on the same bound stack: mixed and written through the vertex's own plugs, so its
// time must be far below anything that touches the mesh's rows (x_whole: this / the whole-mesh write of
// the run before).
void BM_OneVertexIntoSkinCluster(benchmark::State& state) {
    if (!skinned) {
        state.SkipWithError("runs after BM_FlattenIntoSkinCluster");
        return;
    }
    SkinLayer* bottom = skinned->manager->getLayerByID(skinned->bottomLayerId);
    const unsigned verts = skinned->manager->getMeshVertCount();
    double total = 0.0;
    unsigned v = 0;
    for (auto _ : state) {
        v = (v + 7919) % verts;
        const Clock::time_point start = Clock::now();
        bottom->vertexChanged(v, 1);
        const double t = seconds(start);
        state.SetIterationTime(t);
        total += t;
    }
    state.counters["x_whole"] = total / static_cast<double>(state.iterations()) / wholeMeshWrite;
}

BENCHMARK(BM_PlainPass)->Apply(cases);
BENCHMARK(BM_FlattenSingleThread)->Apply(cases);
BENCHMARK(BM_FlattenPool)->Apply(cases);
BENCHMARK(BM_FlattenIntoSkinCluster)
    ->ArgNames({"verts", "cols"})
    ->Args({50000, 20})
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->MinTime(1.0);
BENCHMARK(BM_OneVertexIntoSkinCluster)->UseManualTime()->Unit(benchmark::kMicrosecond)->Iterations(2000);

benchsupport::PoolScope pool;

}  // namespace

BENCHMARK_MAIN();
