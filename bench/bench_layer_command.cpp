// The layer command through the host's command engine (MGlobal::executeCommand with the text a script
// would give), each next to the same operation called on the library directly in the same run:
//   BM_ListLayers        "-q -ll" on 30 layers           / SkinLayerManager::listLayers
//   BM_QueryWeights      "-q -w -pt" of a 50k layer      / InfluenceWeightsMap::getLogicalInfluenceWeights
//   BM_SetWeights        "-w" text of a whole 50k layer  / the same SetLayerWeights change on a parsed array
//   BM_Opacity           "-edit -o" on 50k x 100 x 10    / the same ChangeOpacity change
//   BM_ParseWeightsText  the number-list reader on a 50k x 100 text (MB/s; target at least 50 MB/s),
//                        next to a plain strtod pass over the same text
// Counters: x_direct = command time / direct time (target: within 2x for whole-layer operations).
#include "sceneGenerator.h"

#include "host/qvSkinLayerCmd.h"
#include "layers/SkinLayer.h"
#include "layers/SkinLayerChanges.h"
#include "layers/SkinLayerData.h"
#include "layers/SkinLayerManager.h"
#include "layers/qvSkinLayerDataNode.h"
#include "layers/utils.h"

#include <maya/MDoubleArray.h>
#include <maya/MFnPlugin.h>
#include <maya/MGlobal.h>
#include <maya/MPxData.h>
#include <maya/MPxNode.h>
#include <maya/MSelectionList.h>
#include <maya/MStringArray.h>
#include <maya/MThreadPool.h>
#include <standin/host.h>
#include <standin/testing.h>

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

typedef std::chrono::steady_clock Clock;

double seconds(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

MStatus init(MObject obj) {
    MFnPlugin plugin(obj);
    MStatus s = plugin.registerCommand(qvSkinLayerCmd::COMMAND_NAME, qvSkinLayerCmd::creator,
                                       qvSkinLayerCmd::syntaxCreator);
    if (!s) return s;
    s = plugin.registerData(SkinLayerData::typeName, SkinLayerData::id, SkinLayerData::creator, MPxData::kData);
    if (!s) return s;
    return plugin.registerNode(qvSkinLayerDataNode::NODENAME, qvSkinLayerDataNode::NODEID,
                               qvSkinLayerDataNode::creator, qvSkinLayerDataNode::initialize,
                               MPxNode::kDependNode);
}

MStatus uninit(MObject obj) {
    MFnPlugin plugin(obj);
    plugin.deregisterNode(qvSkinLayerDataNode::NODEID);
    plugin.deregisterData(SkinLayerData::id);
    return plugin.deregisterCommand(qvSkinLayerCmd::COMMAND_NAME);
}

// One skinned grid in the host with a data node whose manager holds the layer stack fillLayerStack builds
// for the scene description; built once per scene description and kept for the run.
struct CommandScene {
    benchsupport::SkinnedScene scene;
    SkinLayerManager* manager = nullptr;
    int bottomLayerId = -1;
};

CommandScene& commandScene(const benchsupport::SceneOptions& options) {
    static std::string built;
    static CommandScene current;
    if (built == options.name()) return current;
    static bool loaded = (MThreadPool::init(), standin::loadLinkedPlugin("quillmarrow", init, uninit));
    if (!loaded) std::abort();
    standin::newScene();
    current = CommandScene();
    // The scene's own stand-alone manager stays small; the command works on the data node's manager.
    benchsupport::SceneOptions hostOptions = options;
    hostOptions.layers = 1;
    if (!benchsupport::buildSkinnedScene(hostOptions, current.scene)) std::abort();
    const std::string attach = "createNode qvSkinLayerData -n QuillmarrowData_bench; connectAttr " +
                               current.scene.skinClusterName + ".message QuillmarrowData_bench.skinCluster;" +
                               " select benchMesh;";
    if (!standin::runScript(attach.c_str())) std::abort();
    current.manager = SkinLayerManager::findManager(current.scene.shapePath);
    if (current.manager == nullptr) std::abort();
    current.bottomLayerId = benchsupport::fillLayerStack(*current.manager, options);
    built = options.name();
    return current;
}

void nothing() {}

// Runs the command text and the direct call alternately, one timing each per iteration; reset runs
// untimed after each of them.
template <class Direct, class Reset = void (*)()>
void compare(benchmark::State& state, const MString& command, Direct direct, Reset reset = nothing) {
    double commandTime = 0.0;
    double directTime = 0.0;
    for (auto _ : state) {
        Clock::time_point start = Clock::now();
        MStatus status = MGlobal::executeCommand(command);
        commandTime += seconds(start);
        if (!status) {
            state.SkipWithError("command failed");
            return;
        }
        state.PauseTiming();
        reset();
        state.ResumeTiming();
        start = Clock::now();
        direct();
        directTime += seconds(start);
        state.PauseTiming();
        reset();
        state.ResumeTiming();
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["command_ms"] = 1e3 * commandTime / n;
    state.counters["direct_ms"] = 1e3 * directTime / n;
    state.counters["x_direct"] = commandTime / directTime;
}

void BM_ListLayers(benchmark::State& state) {
    benchsupport::SceneOptions options(static_cast<unsigned>(state.range(0)), 100, 30);
    options.influencesPerLayer = 20;
    CommandScene& scene = commandScene(options);
    compare(state, "qvSkinLayer -q -ll", [&]() {
        MStringArray layers;
        scene.manager->listLayers(layers);
        benchmark::DoNotOptimize(layers.length());
    });
}

void BM_QueryWeights(benchmark::State& state) {
    benchsupport::SceneOptions options(static_cast<unsigned>(state.range(0)), 100, 10);
    options.influencesPerLayer = 20;
    CommandScene& scene = commandScene(options);
    SkinLayer* layer = scene.manager->getLayerByID(scene.bottomLayerId);
    char text[96];
    std::snprintf(text, sizeof text, "qvSkinLayer -q -w -pt 3 -id %d", scene.bottomLayerId);
    compare(state, text, [&]() {
        MDoubleArray weights;
        layer->influenceWeights.getLogicalInfluenceWeights(3, weights);
        benchmark::DoNotOptimize(weights.length());
    });
}

// Runs a change as the command does, with undo recording on.
void executeChange(SkinLayerChanges::SkinLayerChange* change, SkinLayerManager* manager) {
    change->manager = manager;
    change->execute();
    delete change;
}

void BM_SetWeights(benchmark::State& state) {
    benchsupport::SceneOptions options(static_cast<unsigned>(state.range(0)), 100, 10);
    options.influencesPerLayer = 20;
    CommandScene& scene = commandScene(options);
    const int layerId = scene.manager->rootLayer->children.back()->getID();
    SkinLayer* layer = scene.manager->getLayerByID(layerId);
    MDoubleArray weights(options.verts, 0.0);
    std::string text;
    for (unsigned v = 0; v < options.verts; v++) {
        weights[v] = (v % 1000) / 1000.0;
        char number[32];
        std::snprintf(number, sizeof number, v == 0 ? "%.6g" : ",%.6g", weights[v]);
        text += number;
    }
    const std::string command = "qvSkinLayer -w \"" + text + "\" -pt 3 -id " + std::to_string(layerId);
    compare(state, command.c_str(), [&]() {
        executeChange(SkinLayerChanges::setLayerWeights(*layer, weights, 3), scene.manager);
    });
    state.counters["text_kB"] = text.size() / 1e3;
}

void BM_Opacity(benchmark::State& state) {
    benchsupport::SceneOptions options(static_cast<unsigned>(state.range(0)), 100, 10);
    options.influencesPerLayer = 20;
    CommandScene& scene = commandScene(options);
    const int layerId = scene.manager->rootLayer->children[5]->getID();
    SkinLayer* layer = scene.manager->getLayerByID(layerId);
    const std::string command = "qvSkinLayer -edit -o 0.5 -id " + std::to_string(layerId);
    compare(
        state, command.c_str(),
        [&]() {
            SkinLayerChanges::ChangeOpacity* change = new SkinLayerChanges::ChangeOpacity();
            change->layer = layer;
            change->newOpacity = 0.5;
            executeChange(change, scene.manager);
        },
        [&]() { layer->setOpacity(1.0); });
}

// The text of a whole layer of 50k vertices x 100 influences as "-w" lists carry it, numbers of six
// decimals, as scripts print them.
const std::string& weightsText() {
    static std::string text;
    if (text.empty()) {
        const unsigned count = 50000 * 100;
        text.reserve(count * 9);
        unsigned seed = 12345;
        char number[32];
        for (unsigned i = 0; i < count; i++) {
            seed = seed * 1103515245u + 12345u;
            const double value = (seed >> 8) / static_cast<double>(1u << 24);
            std::snprintf(number, sizeof number, i == 0 ? "%.6g" : ",%.6g", value);
            text += number;
        }
    }
    return text;
}

void BM_ParseWeightsText(benchmark::State& state) {
    const std::string& text = weightsText();
    const MString list(text.c_str());
    double parseTime = 0.0;
    double plainTime = 0.0;
    for (auto _ : state) {
        Clock::time_point start = Clock::now();
        MDoubleArray values;
        mStringToDoubleArray(list, values);
        parseTime += seconds(start);
        if (values.length() != 50000u * 100u) {
            state.SkipWithError("wrong count");
            return;
        }
        start = Clock::now();
        const char* p = text.c_str();
        double sum = 0.0;
        while (*p != '\0') {
            char* end = nullptr;
            sum += std::strtod(p, &end);
            p = *end == ',' ? end + 1 : end;
        }
        benchmark::DoNotOptimize(sum);
        plainTime += seconds(start);
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["parse_MBps"] = text.size() * n / parseTime / 1e6;
    state.counters["strtod_MBps"] = text.size() * n / plainTime / 1e6;
    state.counters["text_MB"] = text.size() / 1e6;
}

BENCHMARK(BM_ListLayers)->Arg(50000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_QueryWeights)->Arg(50000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SetWeights)->Arg(50000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Opacity)->Arg(50000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ParseWeightsText)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
