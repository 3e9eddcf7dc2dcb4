// Whole-mesh flattening of a production layer stack (10 layers, 100 joints; 50k and 200k vertices), on
// one thread and on the host pool, each next to a plain pass over the same layer bytes (the sum of every
// cell of every layer) measured in the same run:
//   x_plain   flatten time / plain pass time
//   speedup   single-threaded flatten time / this flatten time (pool runs)
//   layer_MB  bytes of the layers' weight cells; maxrss_MB the process's peak resident size so far
// BM_FlattenIntoSkinCluster adds the write of the result into a bound skinCluster (50k only).
// Two stacks: "band", where each layer above the bottom one is given 20 of the 100 joints, and "full",
// where every layer is given all 100.
// Run one size per process (--benchmark_filter=200000) to read the peak memory of that case alone.

#include "benchTiming.h"
#include "sceneGenerator.h"

#include "layers/SkinLayer.h"
#include "layers/SkinLayerManager.h"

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

double plainPass(const SkinLayerManager& manager) {
    double sum = 0.0;
    for (const SkinLayer* layer : manager.rootLayer->children) {
        const InfluenceWeightsMap& map = layer->influenceWeights;
        const double* cells = map.getVertWeights();
        const size_t count = InfluenceWeightsMap::cellCount(map.getNumVerts(), map.getNumInfluences());
        for (size_t i = 0; i < count; i++) {
            sum += cells[i];
        }
    }
    return sum;
}

struct Scene {
    std::unique_ptr<SkinLayerManager> manager;
    SkinLayer* bottom = nullptr;

    explicit Scene(const benchsupport::SceneSpec& spec) : manager(new SkinLayerManager) {
        bottom = manager->getLayerByID(benchsupport::fillLayerStack(*manager, spec));
    }

    // The bottom layer reports a whole-mesh change: the root is re-mixed from every layer.
    double flatten() {
        const Clock::time_point start = Clock::now();
        bottom->wholeLayerChanged(1);
        return seconds(start);
    }

    double plain() const {
        const Clock::time_point start = Clock::now();
        benchmark::DoNotOptimize(plainPass(*manager));
        return seconds(start);
    }
};

benchsupport::SceneSpec specOf(const benchmark::State& state) {
    benchsupport::SceneSpec spec(static_cast<unsigned>(state.range(0)), 100, 10);
    spec.influencesPerLayer = static_cast<unsigned>(state.range(1));
    return spec;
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
}

void flattenOn(benchmark::State& state, unsigned threads) {
    Scene& scene = sceneFor(state);
    standin::testing::setWorkerThreads(0);
    const double single = best([&]() { return scene.flatten(); }, 3);
    standin::testing::setWorkerThreads(threads);
    double plain = best([&]() { return scene.plain(); }, 5);
    double total = 0.0;
    for (auto _ : state) {
        const double elapsed = scene.flatten();
        state.SetIterationTime(elapsed);
        total += elapsed;
    }
    plain = std::min(plain, best([&]() { return scene.plain(); }, 5));
    const double perRun = total / static_cast<double>(state.iterations());
    state.counters["x_plain"] = perRun / plain;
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
void BM_FlattenIntoSkinCluster(benchmark::State& state) {
    static std::unique_ptr<benchsupport::SkinnedScene> scene;
    if (!scene) {
        standin::testing::setWorkerThreads(poolThreads());
        benchsupport::SceneSpec spec(static_cast<unsigned>(state.range(0)), 100, 10);
        spec.influencesPerLayer = static_cast<unsigned>(state.range(1));
        scene.reset(new benchsupport::SkinnedScene);
        if (!benchsupport::buildSkinnedScene(spec, *scene)) {
            state.SkipWithError("the skinned scene could not be built");
            return;
        }
    }
    standin::testing::setWorkerThreads(poolThreads());
    SkinLayer* bottom = scene->manager->getLayerByID(scene->bottomLayerId);
    for (auto _ : state) {
        const Clock::time_point start = Clock::now();
        bottom->wholeLayerChanged(1);
        state.SetIterationTime(seconds(start));
    }
    state.counters["maxrss_MB"] = maxRssMB();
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

benchsupport::PoolScope pool;

}  // namespace

BENCHMARK_MAIN();
