// Callbacks for the host's scripted paint tool and a drawing tool context, for the stand-in's own
// tests. Every call is recorded; qvPaintTestCalls answers the record.
//
//   qvPaintTestInit surface [-c b] [-s b]  undoable; answers "-id N" (N: the surface's place in the
//                                          stroke; -1 for surfaces named *noLayers*; "oops" for
//                                          *badAnswer*); its undo takes back the stroke's values
//   qvPaintTestSetValue id vertex value     stores the value ("no layers for surface" for unknown ids)
//   qvPaintTestGetValue id vertex           answers the stored value
//   qvPaintTestFinalize id                  ends the stroke (forgets every surface)
//   qvPaintTestWeight surface vertex        the stored value of a vertex (0 when none)
//   qvPaintTestCalls [-clear]               the recorded calls
//   qvPaintTestContext [-e | -q] [name]     a context that draws a circle at each drag
#include <maya/MArgDatabase.h>
#include <maya/MArgList.h>
#include <maya/MColor.h>
#include <maya/MEvent.h>
#include <maya/MFnPlugin.h>
#include <maya/MFrameContext.h>
#include <maya/MGlobal.h>
#include <maya/MPoint.h>
#include <maya/MPxCommand.h>
#include <maya/MPxContext.h>
#include <maya/MPxContextCommand.h>
#include <maya/MStringArray.h>
#include <maya/MSyntax.h>
#include <maya/MUIDrawManager.h>

#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace {

// A log of every command and tool call, in the order they happened, each with its arguments as
// text. It is emptied by qvPaintTestCalls -clear and on unload.
std::vector<std::string> calls;
// Stored values per surface name, vertex to value. They outlive the stroke, and operator[] lookups
// create an empty map for any name asked about.
std::map<std::string, std::map<int, double> > weights;

class InitCmd;
// One surface of the current stroke, together with the InitCmd whose undo record collects that
// surface's writes.
struct Entry {
    std::string surface;
    InitCmd* owner;
};
// A surface's id is its index in this vector. Finalize empties it, and every id becomes unknown.
std::vector<Entry> stroke;

// Each argument is prefixed with a space; for example, arguments pSphere1 and 3 give " pSphere1
// 3". No arguments give an empty string.
std::string argText(const MArgList& args) {
    std::string t;
    for (unsigned i = 0; i < args.length(); ++i) t += " " + std::string(args.asString(i).asChar());
    return t;
}

MStatus failWith(const char* message) {
    MGlobal::displayError(message);
    return MStatus::kFailure;
}

class InitCmd : public MPxCommand {
public:
    static void* creator() { return new InitCmd; }
    static MSyntax syntaxCreator() {
        MSyntax s;
        s.addFlag("-c", "-control", MSyntax::kBoolean);
        s.addFlag("-s", "-shift", MSyntax::kBoolean);
        s.addArg(MSyntax::kString);
        return s;
    }
    // Ownerless entries make later set calls on that id fail, instead of reaching a destroyed
    // command.
    ~InitCmd() {
        for (size_t i = 0; i < stroke.size(); ++i)
            if (stroke[i].owner == this) stroke[i].owner = NULL;
    }
    MStatus doIt(const MArgList& args) {
        // The call is logged before parsing, so calls with bad arguments are recorded too.
        calls.push_back("init" + argText(args));
        MStatus s;
        MArgDatabase db(syntax(), args, &s);
        if (!s) return s;
        MString name;
        if (!db.getCommandArgument(0, name)) return MStatus::kFailure;
        surface_ = name.asChar();
        // This case answers "oops" and succeeds without adding the surface to the stroke.
        if (surface_.find("badAnswer") != std::string::npos) {
            setResult("oops");
            return MStatus();
        }
        double id = -1;
        // Surfaces named *noLayers* are not added, so the answer carries -1 and any set call with
        // that id fails.
        if (surface_.find("noLayers") == std::string::npos) {
            Entry e;
            e.surface = surface_;
            e.owner = this;
            stroke.push_back(e);
            // The id is the new entry's index: the first surface of a stroke gets 0, the second 1.
            id = static_cast<double>(stroke.size() - 1);
        }
        setResult(MString("-id ") + id);
        return MStatus();
    }
    // For each vertex this command wrote to, undo puts back the value it had before the first
    // write, or erases it if it had none. For example, vertex 5 at 0.3, set to 0.8 then 0.9,
    // undoes to 0.3 and redoes to 0.9.
    MStatus undoIt() {
        calls.push_back("init undo " + surface_);
        std::map<int, double>& w = weights[surface_];
        for (std::map<int, double>::iterator it = old_.begin(); it != old_.end(); ++it) {
            if (absent_.count(it->first))
                w.erase(it->first);
            else
                w[it->first] = it->second;
        }
        return MStatus();
    }
    // Redo writes back only the final values; it does not add the surface to the stroke again.
    MStatus redoIt() {
        calls.push_back("init redo " + surface_);
        std::map<int, double>& w = weights[surface_];
        for (std::map<int, double>::iterator it = new_.begin(); it != new_.end(); ++it) w[it->first] = it->second;
        return MStatus();
    }
    bool isUndoable() const { return true; }

    // Only the first write of a vertex saves its prior value; later writes just update new_. The
    // value goes into weights at once, so get and weight calls see it during the stroke.
    void record(int vertex, double value) {
        std::map<int, double>& w = weights[surface_];
        if (!old_.count(vertex)) {
            std::map<int, double>::iterator it = w.find(vertex);
            // absent_ separates "had no value" from a stored 0.0. This lets undo erase the vertex
            // rather than leave a 0 behind.
            if (it == w.end()) absent_[vertex] = true;
            old_[vertex] = it == w.end() ? 0.0 : it->second;
        }
        new_[vertex] = value;
        w[vertex] = value;
    }

private:
    std::string surface_;
    std::map<int, double> old_, new_;
    std::map<int, bool> absent_;
};

// Gives NULL for any id outside the stroke, including -1 and any id after finalize.
Entry* entry(int id) { return id >= 0 && id < static_cast<int>(stroke.size()) ? &stroke[id] : NULL; }

class SetValueCmd : public MPxCommand {
public:
    static void* creator() { return new SetValueCmd; }
    MStatus doIt(const MArgList& args) {
        calls.push_back("set" + argText(args));
        // The arguments are taken by position: id, vertex, value.
        Entry* e = entry(args.asInt(0));
        // This fails both for unknown ids and for entries whose InitCmd has since been destroyed.
        if (!e || !e->owner) return failWith("no layers for surface");
        e->owner->record(args.asInt(1), args.asDouble(2));
        return MStatus();
    }
};

class GetValueCmd : public MPxCommand {
public:
    static void* creator() { return new GetValueCmd; }
    MStatus doIt(const MArgList& args) {
        calls.push_back("get" + argText(args));
        // An unknown id or a vertex with no stored value answers 0.
        Entry* e = entry(args.asInt(0));
        double v = 0;
        if (e) {
            std::map<int, double>& w = weights[e->surface];
            if (w.count(args.asInt(1))) v = w[args.asInt(1)];
        }
        setResult(v);
        return MStatus();
    }
};

class FinalizeCmd : public MPxCommand {
public:
    static void* creator() { return new FinalizeCmd; }
    MStatus doIt(const MArgList& args) {
        calls.push_back("finalize" + argText(args));
        // Any valid id ends the whole stroke. The stored values and the InitCmd undo records stay.
        if (!entry(args.asInt(0))) return failWith("No manager for shape id");
        stroke.clear();
        return MStatus();
    }
};

class WeightCmd : public MPxCommand {
public:
    static void* creator() { return new WeightCmd; }
    MStatus doIt(const MArgList& args) {
        // This looks up by surface name rather than stroke id, so it works after finalize. It is
        // not logged.
        std::map<int, double>& w = weights[args.asString(0).asChar()];
        int v = args.asInt(1);
        setResult(w.count(v) ? w[v] : 0.0);
        return MStatus();
    }
};

class CallsCmd : public MPxCommand {
public:
    static void* creator() { return new CallsCmd; }
    static MSyntax syntaxCreator() {
        MSyntax s;
        s.addFlag("-cl", "-clear");
        return s;
    }
    MStatus doIt(const MArgList& args) {
        MStatus s;
        MArgDatabase db(syntax(), args, &s);
        if (!s) return s;
        // Clearing resets the log, the stored values and the stroke together, and answers nothing.
        if (db.isFlagSet("-cl")) {
            calls.clear();
            weights.clear();
            stroke.clear();
            return MStatus();
        }
        MStringArray out;
        for (size_t i = 0; i < calls.size(); ++i) out.append(calls[i].c_str());
        setResult(out);
        return MStatus();
    }
};

class TestContext : public MPxContext {
public:
    void toolOnSetup(MEvent&) { calls.push_back("toolOnSetup"); }
    void toolOffCleanup() { calls.push_back("toolOffCleanup"); }
    // The press is logged with the pointer position, for example "press 120 45".
    MStatus doPress(MEvent& event, MHWRender::MUIDrawManager&, const MHWRender::MFrameContext&) {
        short x = 0, y = 0;
        event.getPosition(x, y);
        std::ostringstream t;
        t << "press " << x << " " << y;
        calls.push_back(t.str());
        return MStatus();
    }
    // Each drag draws an unfilled yellow circle of radius 11 at the pointer and is not logged.
    MStatus doDrag(MEvent& event, MHWRender::MUIDrawManager& draw, const MHWRender::MFrameContext&) {
        short x = 0, y = 0;
        event.getPosition(x, y);
        draw.beginDrawable(MHWRender::MUIDrawManager::kAutomatic, 0);
        draw.setColor(MColor(1.0f, 1.0f, 0.0f, 1.0f));
        draw.circle2d(MPoint(x, y, 0.0, 1.0), 11.0, false);
        draw.endDrawable();
        return MStatus();
    }
    MStatus doRelease(MEvent&, MHWRender::MUIDrawManager&, const MHWRender::MFrameContext&) {
        // Release is logged, and the method returns a failure status.
        calls.push_back("release");
        return MStatus::kFailure;
    }
};

class TestContextCmd : public MPxContextCommand {
public:
    static void* creator() { return new TestContextCmd; }
    // Each call is logged and gives a new context.
    MPxContext* makeObj() {
        calls.push_back("makeObj");
        return new TestContext;
    }
    MStatus doEditFlags() {
        calls.push_back("doEditFlags");
        return MStatus();
    }
    MStatus doQueryFlags() {
        calls.push_back("doQueryFlags");
        setResult("queried");
        return MStatus();
    }
};

}  // namespace

#ifdef __clang__
// The host's entry points are C symbols that return the API's status class; that is the host's contract.
#pragma clang diagnostic ignored "-Wreturn-type-c-linkage"
#endif

// The six plain commands are registered in order, then the context command. Registration stops at
// the first failure.
PLUGIN_EXPORT MStatus initializePlugin(MObject obj) {
    MFnPlugin plugin(obj, "tests", "1.0");
    MStatus s;
    if (!(s = plugin.registerCommand("qvPaintTestInit", InitCmd::creator, InitCmd::syntaxCreator))) return s;
    if (!(s = plugin.registerCommand("qvPaintTestSetValue", SetValueCmd::creator))) return s;
    if (!(s = plugin.registerCommand("qvPaintTestGetValue", GetValueCmd::creator))) return s;
    if (!(s = plugin.registerCommand("qvPaintTestFinalize", FinalizeCmd::creator))) return s;
    if (!(s = plugin.registerCommand("qvPaintTestWeight", WeightCmd::creator))) return s;
    if (!(s = plugin.registerCommand("qvPaintTestCalls", CallsCmd::creator, CallsCmd::syntaxCreator))) return s;
    return plugin.registerContextCommand("qvPaintTestContext", TestContextCmd::creator);
}

// Deregistration statuses are ignored. All shared state is emptied so that a reload starts fresh.
PLUGIN_EXPORT MStatus uninitializePlugin(MObject obj) {
    MFnPlugin plugin(obj);
    plugin.deregisterContextCommand("qvPaintTestContext");
    const char* names[] = {"qvPaintTestInit", "qvPaintTestSetValue", "qvPaintTestGetValue", "qvPaintTestFinalize",
                           "qvPaintTestWeight", "qvPaintTestCalls"};
    for (unsigned i = 0; i < sizeof names / sizeof names[0]; ++i) plugin.deregisterCommand(names[i]);
    calls.clear();
    weights.clear();
    stroke.clear();
    return MStatus();
}
