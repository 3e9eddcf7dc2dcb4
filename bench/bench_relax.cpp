// Relax of every vertex of a 50k-vertex mesh bound to 60 joints (4 to 8 non-zero weights per vertex), one
// step and ten steps, on the skinCluster and on a current layer; and limiting 200k vertices of the same
// kind to 4 influences. Each next to a plain pass measured in the same run:
//   relax:  every vertex reads all its weights and all weights of its edge neighbours (dense rows, the
//           neighbours as a flat list: the least a relax step must touch)
//   limit:  one read of every weight
// Counters, in ms (wall clock, or processor time of the main thread where they end in _cpu):
//   run, run_cpu      the engine's execute (selection, neighbours, tensions, reading, the steps, the blend)
//   write             the first writeSkinWeights (skinCluster: setWeights; layer: the layer rows and the
//                     flattening, partly on the host pool)
//   plain, plain_cpu  the plain pass
//   x_plain           run_cpu / plain_cpu
//   step_cpu          (run_cpu of ten steps - run_cpu of one step) / 9, on the ten-step cases
//   x_plain_step      step_cpu / plain_cpu
//   limit_cpu         limiting every vertex (the tool's own work, its weights already read)
//   x_plain_limit     limit_cpu / plain_cpu
// The reference for scale: about 760 ms for one smoothing pass of a 50k mesh (6.9 s for ten) in a
// widely used open-source suite on this kind of machine.

#include "layerNodes.h"
#include "sceneGenerator.h"
#include "weightsGenerator.h"

#include "layers/SkinLayer.h"
#include "layers/SkinLayerManager.h"
#include "layers/flattener.h"
#include "tools/LimitWeights.h"
#include "tools/RelaxEngine.h"

#include <maya/MDoubleArray.h>
#include <maya/MFnSkinCluster.h>
#include <maya/MIntArray.h>
#include <maya/MItMeshVertex.h>
#include <maya/MThreadPool.h>
#include <standin/host.h>
#include <standin/testing.h>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

typedef std::chrono::steady_clock Clock;

double ms(Clock::time_point start) { return std::chrono::duration<double, std::milli>(Clock::now() - start).count(); }

// Processor time of the calling thread: on a busy machine it stays what the work costs, where the wall
// clock also counts the time other processes had the core.
double threadMs() {
    timespec ts;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return ts.tv_sec * 1e3 + ts.tv_nsec / 1e6;
}

// Wall and thread processor time of one call, in ms.
struct Timing {
    double wall = 0.0;
    double cpu = 0.0;
    Timing& operator+=(const Timing& other) {
        wall += other.wall;
        cpu += other.cpu;
        return *this;
    }
};

template <typename F>
Timing timed(F run) {
    const Clock::time_point start = Clock::now();
    const double cpu = threadMs();
    run();
    Timing t;
    t.cpu = threadMs() - cpu;
    t.wall = ms(start);
    return t;
}

const unsigned JOINTS = 60;

// A skinned grid whose weights were replaced by 4 to 8 non-zero weights per vertex on neighbouring
// joints around the vertex's home joint (by position along x), and the same weights as dense rows with
// the edge neighbours as a flat list for the plain passes.
struct Scene {
    benchsupport::SkinnedScene skinned;
    unsigned verts = 0;
    std::vector<double> dense;  // verts x JOINTS
    std::vector<unsigned> firstNeighbour;
    std::vector<unsigned> neighbours;

    bool build(unsigned count) {
        verts = count;
        benchsupport::SceneOptions options(count, JOINTS, 1);
        if (!benchsupport::buildSkinnedScene(options, skinned)) return false;
        dense = benchsupport::neighbourJointWeights(count, JOINTS, options.seed);
        MIntArray influences(JOINTS);
        for (unsigned j = 0; j < JOINTS; j++) influences[j] = static_cast<int>(j);
        MDoubleArray values(static_cast<unsigned>(dense.size()));
        for (size_t i = 0; i < dense.size(); i++) values[static_cast<unsigned>(i)] = dense[i];
        MFnSkinCluster skin(skinned.skinCluster);
        const MObject every = benchsupport::allVertices(count);
        if (!skin.setWeights(skinned.shapePath, every, influences, values, false)) return false;

        MItMeshVertex it(skinned.shapePath);
        MIntArray connected;
        for (; !it.isDone(); it.next()) {
            firstNeighbour.push_back(static_cast<unsigned>(neighbours.size()));
            it.getConnectedVertices(connected);
            for (unsigned i = 0; i < connected.length(); i++) neighbours.push_back(static_cast<unsigned>(connected[i]));
        }
        firstNeighbour.push_back(static_cast<unsigned>(neighbours.size()));
        return true;
    }

    Timing relaxPlain() const {
        return timed([this]() { benchmark::DoNotOptimize(relaxSum()); });
    }
    double relaxSum() const {
        double total = 0.0;
        for (unsigned v = 0; v < verts; v++) {
            const double* own = &dense[static_cast<size_t>(v) * JOINTS];
            for (unsigned j = 0; j < JOINTS; j++) total += own[j];
            for (unsigned n = firstNeighbour[v]; n < firstNeighbour[v + 1]; n++) {
                const double* theirs = &dense[static_cast<size_t>(neighbours[n]) * JOINTS];
                for (unsigned j = 0; j < JOINTS; j++) total += theirs[j];
            }
        }
        return total;
    }

    Timing weightsPlain() const {
        return timed([this]() {
            double total = 0.0;
            for (double x : dense) total += x;
            benchmark::DoNotOptimize(total);
        });
    }

    // Makes a data node bind a manager whose current layer holds the skinCluster's weights.
    bool addCurrentLayer() {
        static bool loaded = false;
        if (!loaded && !standin::loadLinkedPlugin("quillmarrowRelaxBench", testsupport::registerLayerNodes,
                                                  testsupport::deregisterLayerNodes)) {
            std::fprintf(stderr, "the layer nodes could not be loaded\n");
            return false;
        }
        loaded = true;
        const std::string data = "QuillmarrowData_" + skinned.skinClusterName;
        if (!standin::runScript(MString(("createNode qvSkinLayerData -n \"" + data + "\"; connectAttr " +
                                         skinned.skinClusterName + ".message " + data + ".skinCluster;")
                                            .c_str()))) {
            std::fprintf(stderr, "no data node\n");
            return false;
        }
        MDagPath path = skinned.shapePath;
        SkinLayerManager* manager = SkinLayerManager::findManager(path);
        if (manager == NULL) {
            std::fprintf(stderr, "no manager\n");
            return false;
        }
        Flattener::FlattenerSuspendScope scope(manager->flattener);
        SkinLayer* layer = manager->createLayer(SkinLayerManager::UNDEFINED_LAYER_ID);
        layer->initializeFromSkinCluster();
        layer->setParent(manager->rootLayer, SkinLayer::LAYER_POSITION_LAST);
        manager->setCurrentLayer(layer);
        return true;
    }
};

// The best of a few runs, wall and processor time each: a reference should not look slow because of a
// noisy moment.
template <typename F>
Timing best(F run, int runs = 5) {
    Timing fastest;
    fastest.wall = fastest.cpu = 1e30;
    for (int i = 0; i < runs; i++) {
        const Timing t = run();
        fastest.wall = std::min(fastest.wall, t.wall);
        fastest.cpu = std::min(fastest.cpu, t.cpu);
    }
    return fastest;
}

Timing fastest(Timing a, Timing b) {
    a.wall = std::min(a.wall, b.wall);
    a.cpu = std::min(a.cpu, b.cpu);
    return a;
}

// Engine runs of one kind: execute and the first write, and what undo needs between iterations.
template <typename Engine, typename Setup>
void runEngine(benchmark::State& state, Scene& s, Setup setup, Timing& run, Timing& write) {
    for (auto _ : state) {
        Engine engine;
        engine.objects.add(s.skinned.shapePath);
        setup(engine);
        const Timing r = timed([&]() { engine.execute(); });
        const Timing w = timed([&]() { engine.writeSkinWeights(); });
        state.SetIterationTime((r.wall + w.wall) / 1000.0);
        run += r;
        write += w;
        state.PauseTiming();
        engine.writeOldSkinWeights();
        state.ResumeTiming();
    }
    const double n = static_cast<double>(state.iterations());
    run.wall /= n;
    run.cpu /= n;
    write.wall /= n;
    write.cpu /= n;
}

void report(benchmark::State& state, const Timing& run, const Timing& write, const Timing& plain) {
    state.counters["run"] = run.wall;
    state.counters["run_cpu"] = run.cpu;
    state.counters["write"] = write.wall;
    state.counters["plain"] = plain.wall;
    state.counters["plain_cpu"] = plain.cpu;
    state.counters["x_plain"] = run.cpu / plain.cpu;
}

std::unique_ptr<Scene> scene;
bool layerAdded = false;

Scene* sceneOf(unsigned verts, benchmark::State& state) {
    if (!scene || scene->verts != verts) {
        scene.reset();
        layerAdded = false;
        standin::newScene();
        scene.reset(new Scene);
        if (!scene->build(verts)) {
            state.SkipWithError("the skinned scene could not be built");
            scene.reset();
            return nullptr;
        }
    }
    return scene.get();
}

// Processor time of the one-step runs, by mode, for the per-step figure of the ten-step cases.
std::map<bool, double> oneStepRun;

void relaxCase(benchmark::State& state, bool onLayer, int steps) {
    Scene* s = sceneOf(50000, state);
    if (s == nullptr) return;
    if (onLayer && !layerAdded) {
        if (!s->addCurrentLayer()) {
            state.SkipWithError("no current layer");
            return;
        }
        layerAdded = true;
    }
    Timing plain = best([&]() { return s->relaxPlain(); });
    Timing run, write;
    runEngine<RelaxEngine>(state, *s, [steps](RelaxEngine& e) {
        e.numSteps = steps;
        e.stepSize = 0.5;
    }, run, write);
    plain = fastest(plain, best([&]() { return s->relaxPlain(); }));
    report(state, run, write, plain);
    if (steps == 1) {
        oneStepRun[onLayer] = run.cpu;
    } else if (oneStepRun.count(onLayer) != 0) {
        const double step = (run.cpu - oneStepRun[onLayer]) / (steps - 1);
        state.counters["step_cpu"] = step;
        state.counters["x_plain_step"] = step / plain.cpu;
    }
}

void BM_RelaxSkinCluster(benchmark::State& state) { relaxCase(state, false, static_cast<int>(state.range(0))); }
void BM_RelaxLayer(benchmark::State& state) { relaxCase(state, true, static_cast<int>(state.range(0))); }

void BM_LimitInfluences(benchmark::State& state) {
    Scene* s = sceneOf(static_cast<unsigned>(state.range(0)), state);
    if (s == nullptr) return;
    Timing plain = best([&]() { return s->weightsPlain(); });
    Timing run, write;
    runEngine<LimitWeights>(state, *s, [](LimitWeights& e) { e.limit = 4; }, run, write);

    // The tool's own work alone: the limit of every vertex, after the framework has read the weights, as
    // a run without blends by intensity or selection does it (the rows limited where they lie).
    Timing pass;
    pass.wall = pass.cpu = 1e30;
    for (int i = 0; i < 3; i++) {
        LimitWeights engine;
        engine.objects.add(s->skinned.shapePath);
        engine.initVertList();
        engine.initVertSoftSelection();
        engine.initSkinWeights();
        const std::vector<WeightedVertex*>& list = engine.getVertList();
        pass = fastest(pass, timed([&]() {
            for (WeightedVertex* v : list) static_cast<LimitWeightsVertex*>(v)->applyWeightLimit(4, false);
        }));
    }
    plain = fastest(plain, best([&]() { return s->weightsPlain(); }));
    report(state, run, write, plain);
    state.counters["limit_cpu"] = pass.cpu;
    state.counters["x_plain_limit"] = pass.cpu / plain.cpu;
}

BENCHMARK(BM_RelaxSkinCluster)->ArgName("steps")->Arg(1)->Arg(10)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RelaxLayer)->ArgName("steps")->Arg(1)->Arg(10)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LimitInfluences)->ArgName("verts")->Arg(200000)->UseManualTime()->Unit(benchmark::kMillisecond);

struct Host {
    Host() { MThreadPool::init(); }
    ~Host() {
        scene.reset();
        standin::runScript("file -f -new; unloadPlugin \"quillmarrowRelaxBench\";");
        MThreadPool::release();
    }
} host;

}  // namespace

BENCHMARK_MAIN();
