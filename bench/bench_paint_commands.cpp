// A brush stroke through the host's command engine (MGlobal::executeCommand with the text a paint tool's
// callback gets): qvLayerPaintCtxInitialize, 10k qvLayerPaintCtxSetValue calls on the top layer of a
// 50k-vertex x 100-influence x 10-layer stack with the colour display node inserted and painting mode
// on, then qvLayerPaintCtxFinalize; next to the same number of calls of an empty registered command
// with the same arguments, in the same run. The stroke paints 100 samples of 100 vertices each; after
// every sample the host refreshes (untimed), so the display node recolours as in a viewport.
// Counters:
//   setvalue_us  mean time of one set-value call
//   empty_us     mean time of one empty command call
//   x_empty      setvalue_us / empty_us (target: within 20x)
#include "benchTiming.h"
#include "sceneGenerator.h"

#include "host/SkinLayerPaintContextCmds.h"
#include "host/qvSkinLayerCmd.h"
#include "layerNodes.h"
#include "layers/SkinLayer.h"
#include "layers/SkinLayerManager.h"

#include <maya/MFnPlugin.h>
#include <maya/MGlobal.h>
#include <maya/MPxCommand.h>
#include <standin/host.h>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

benchsupport::PoolScope pool;

class EmptyCmd : public MPxCommand {
public:
    static void* creator() { return new EmptyCmd(); }
    MStatus doIt(const MArgList&) override { return MStatus::kSuccess; }
};

const char* const EMPTY_COMMAND = "qvBenchEmpty";

MStatus init(MObject obj) {
    MFnPlugin plugin(obj);
    MStatus s = plugin.registerCommand(qvSkinLayerCmd::COMMAND_NAME, qvSkinLayerCmd::creator,
                                       qvSkinLayerCmd::syntaxCreator);
    if (s) s = plugin.registerCommand(LayerPaintCmds::SetValueCmd::COMMAND_NAME, LayerPaintCmds::SetValueCmd::creator,
                                      LayerPaintCmds::SetValueCmd::syntaxCreator);
    if (s) s = plugin.registerCommand(LayerPaintCmds::InitializeCmd::COMMAND_NAME,
                                      LayerPaintCmds::InitializeCmd::creator,
                                      LayerPaintCmds::InitializeCmd::syntaxCreator);
    if (s) s = plugin.registerCommand(LayerPaintCmds::FinalizeCmd::COMMAND_NAME, LayerPaintCmds::FinalizeCmd::creator,
                                      LayerPaintCmds::FinalizeCmd::syntaxCreator);
    if (s) s = plugin.registerCommand(EMPTY_COMMAND, EmptyCmd::creator);
    if (s) s = testsupport::registerLayerNodes(obj);
    return s;
}

MStatus uninit(MObject obj) {
    testsupport::deregisterLayerNodes(obj);
    MFnPlugin plugin(obj);
    plugin.deregisterCommand(EMPTY_COMMAND);
    plugin.deregisterCommand(LayerPaintCmds::FinalizeCmd::COMMAND_NAME);
    plugin.deregisterCommand(LayerPaintCmds::InitializeCmd::COMMAND_NAME);
    plugin.deregisterCommand(LayerPaintCmds::SetValueCmd::COMMAND_NAME);
    return plugin.deregisterCommand(qvSkinLayerCmd::COMMAND_NAME);
}

// The skinned grid with a data node whose manager holds the stack, the display node inserted and
// painting mode on; the top layer is current and paints influence 3.
void buildScene(const benchsupport::SceneOptions& options) {
    static bool built = false;
    if (built) return;
    built = true;
    if (!standin::loadLinkedPlugin("quillmarrow", init, uninit)) std::abort();
    standin::newScene();
    static benchsupport::SkinnedScene scene;
    benchsupport::SceneOptions hostOptions = options;
    hostOptions.layers = 1;
    if (!benchsupport::buildSkinnedScene(hostOptions, scene)) std::abort();
    const std::string attach = "createNode qvSkinLayerData -n QuillmarrowData_bench; connectAttr " +
                               scene.skinClusterName + ".message QuillmarrowData_bench.skinCluster;" +
                               " select benchMesh;";
    if (!standin::runScript(attach.c_str())) std::abort();
    SkinLayerManager* manager = SkinLayerManager::findManager(scene.shapePath);
    if (manager == nullptr) std::abort();
    benchsupport::fillLayerStack(*manager, options);
    manager->setCurrentLayer(manager->rootLayer->children.back());
    manager->currentLayer->setCurrPaintTarget(3);
    if (!standin::runScript("qvSkinLayer -cdn true; qvSkinLayer -pm true; qvSkinLayer -po 1 -pi 0.5; refresh;"))
        std::abort();
}

const unsigned CALLS = 10000;
const unsigned PER_SAMPLE = 100;

// Vertices of the stroke: 100 samples along the grid, each a patch of 100 vertices.
std::vector<MString> setValueTexts(unsigned verts) {
    std::vector<MString> texts;
    for (unsigned i = 0; i < CALLS; i++) {
        const unsigned sample = i / PER_SAMPLE;
        const unsigned vertex = (sample * 491 + (i % PER_SAMPLE) * 7) % verts;
        char text[96];
        std::snprintf(text, sizeof text, "qvLayerPaintCtxSetValue 0 %u 0.5", vertex);
        texts.push_back(text);
    }
    return texts;
}

void BM_PaintStroke(benchmark::State& state) {
    benchsupport::SceneOptions options(static_cast<unsigned>(state.range(0)), 100, 10);
    options.influencesPerLayer = 20;
    buildScene(options);
    const std::vector<MString> texts = setValueTexts(options.verts);
    std::vector<MString> emptyTexts;
    for (const MString& t : texts) {
        std::string s(t.asChar());
        emptyTexts.push_back((EMPTY_COMMAND + s.substr(s.find(' '))).c_str());
    }

    double setValueTime = 0.0;
    double emptyTime = 0.0;
    for (auto _ : state) {
        if (!MGlobal::executeCommand("qvLayerPaintCtxInitialize \"benchMesh\"")) {
            state.SkipWithError("initialize failed");
            return;
        }
        for (unsigned i = 0; i < CALLS; i += PER_SAMPLE) {
            benchsupport::Clock::time_point start = benchsupport::Clock::now();
            for (unsigned k = i; k < i + PER_SAMPLE; k++) {
                if (!MGlobal::executeCommand(texts[k])) {
                    state.SkipWithError("set-value failed");
                    return;
                }
            }
            setValueTime += benchsupport::seconds(start);
            state.PauseTiming();
            if (!getenv("NOREFRESH")) MGlobal::executeCommand("refresh");
            state.ResumeTiming();
        }
        MGlobal::executeCommand("qvLayerPaintCtxFinalize 0");

        benchsupport::Clock::time_point start = benchsupport::Clock::now();
        for (unsigned k = 0; k < CALLS; k++) MGlobal::executeCommand(emptyTexts[k]);
        emptyTime += benchsupport::seconds(start);
    }
    const double calls = static_cast<double>(state.iterations()) * CALLS;
    state.counters["setvalue_us"] = 1e6 * setValueTime / calls;
    state.counters["empty_us"] = 1e6 * emptyTime / calls;
    state.counters["x_empty"] = setValueTime / emptyTime;
}

BENCHMARK(BM_PaintStroke)->Arg(50000)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
