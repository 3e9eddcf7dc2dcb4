// Command invocation through MGlobal::executeCommand: parse three arguments, create the command,
// run an empty doIt, delete it. Target: a few microseconds per call, nothing scene-wide.
#include <benchmark/benchmark.h>
#include <maya/MArgDatabase.h>
#include <maya/MArgList.h>
#include <maya/MFnPlugin.h>
#include <maya/MGlobal.h>
#include <maya/MPxCommand.h>
#include <maya/MSyntax.h>
#include <standin/host.h>

#include <cstdlib>

namespace {

class EmptyCommand : public MPxCommand {
public:
    static void* creator() { return new EmptyCommand; }
    static MSyntax syntaxCreator() {
        MSyntax s;
        s.addFlag("-i", "-index", MSyntax::kLong);
        s.addFlag("-w", "-weight", MSyntax::kDouble);
        s.addArg(MSyntax::kString);
        return s;
    }
    MStatus doIt(const MArgList&) override { return MStatus(); }
};

// The same command parsing its arguments as plug-in commands do.
class ParsingCommand : public EmptyCommand {
public:
    static void* creator() { return new ParsingCommand; }
    MStatus doIt(const MArgList& args) override {
        MStatus s;
        MArgDatabase db(syntax(), args, &s);
        return s;
    }
};

MStatus init(MObject obj) {
    MFnPlugin plugin(obj);
    MStatus s = plugin.registerCommand("benchEmpty", EmptyCommand::creator, EmptyCommand::syntaxCreator);
    if (!s) return s;
    return plugin.registerCommand("benchParse", ParsingCommand::creator, EmptyCommand::syntaxCreator);
}

MStatus uninit(MObject obj) {
    MFnPlugin plugin(obj);
    plugin.deregisterCommand("benchParse");
    return plugin.deregisterCommand("benchEmpty");
}

void ensureLoaded() {
    static bool loaded = standin::loadLinkedPlugin("bench", init, uninit);
    if (!loaded) std::abort();
}

void BM_ExecuteEmptyCommand(benchmark::State& state) {
    ensureLoaded();
    const MString text("benchEmpty -i 3 -w 0.5 pCube1");
    for (auto _ : state) {
        if (!MGlobal::executeCommand(text)) state.SkipWithError("command failed");
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ExecuteEmptyCommand)->Iterations(100000)->Unit(benchmark::kMicrosecond);

void BM_ExecuteParsingCommand(benchmark::State& state) {
    ensureLoaded();
    const MString text("benchParse -i 3 -w 0.5 pCube1");
    for (auto _ : state) {
        if (!MGlobal::executeCommand(text)) state.SkipWithError("command failed");
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ExecuteParsingCommand)->Iterations(100000)->Unit(benchmark::kMicrosecond);

// Reference: what any host must do per call (argument list and command object), without the
// text, the table lookup or the result handling.
void BM_ReferenceArgListAndObject(benchmark::State& state) {
    for (auto _ : state) {
        MArgList args;
        args.addArg(MString("-i")).addArg(3).addArg(MString("-w")).addArg(0.5).addArg(MString("pCube1"));
        MPxCommand* c = static_cast<MPxCommand*>(EmptyCommand::creator());
        benchmark::DoNotOptimize(c->doIt(args));
        delete c;
    }
}
BENCHMARK(BM_ReferenceArgListAndObject)->Iterations(100000)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
