// The scripted paint tool: artUserPaintCtx makes and edits paint contexts; standinPaintStroke plays
// one stroke through a context's callback commands as the viewport tool would.

#include "commands/commands.h"
#include "graph/graph.h"
#include "mesh/data.h"
#include "support/object.h"
#include "plugins/loader.h"
#include "tools/contexts.h"

#include "support/testHooks.h"

#include <maya/MArgDatabase.h>
#include <maya/MDagPath.h>
#include <maya/MFnMesh.h>
#include <maya/MGlobal.h>
#include <maya/MPointArray.h>
#include <maya/MPxCommand.h>
#include <maya/MSelectionList.h>
#include <maya/MStringArray.h>
#include <maya/MSyntax.h>
#include <standin/host.h>

#include <algorithm>
#include <cctype>
#include <climits>
#include <cmath>
#include <cstdlib>

namespace standin {
namespace detail {
namespace {


// Shows the message as an error and returns a kFailure status that carries the same text.
MStatus failure(const std::string& message) {
    displayError(message);
    return Access::status(MStatus::kFailure, message);
}

// ---- artUserPaintCtx

struct StringFlag {
    const char* shortName;
    const char* longName;
    // A pointer to a member lets one table drive the syntax, the assignments in apply and the
    // answers in query.
    std::string PaintSettings::*member;
};

// -stampProfile is stored as text like the callback strings, and apply then checks it.
const StringFlag kStringFlags[] = {
    {"-ic", "-initializeCmd", &PaintSettings::initializeCmd},
    {"-svc", "-setValueCommand", &PaintSettings::setValueCmd},
    {"-gvc", "-getValueCommand", &PaintSettings::getValueCmd},
    {"-fc", "-finalizeCmd", &PaintSettings::finalizeCmd},
    {"-tsc", "-toolSetupCmd", &PaintSettings::setupScript},
    {"-tcc", "-toolCleanupCmd", &PaintSettings::cleanupScript},
    {"-sp", "-stampProfile", &PaintSettings::profile},
};

class PaintCtxCmd : public MPxCommand {
public:
    static void* creator() { return new PaintCtxCmd; }
    static MSyntax syntaxCreator() {
        MSyntax s;
        for (const StringFlag& f : kStringFlags) s.addFlag(f.shortName, f.longName, MSyntax::kString);
        s.addFlag("-r", "-radius", MSyntax::kDouble);
        s.addFlag("-val", "-value", MSyntax::kDouble);
        s.addArg(MSyntax::kString);
        s.enableQuery();
        s.enableEdit();
        return s;
    }

    // Query is handled first, then edit; with neither flag the command creates a context.
    MStatus doIt(const MArgList& args) override {
        MStatus s;
        MArgDatabase db(syntax(), args, &s);
        if (!s) return s;
        MString given;
        db.getCommandArgument(0, given);
        std::string name = text(given);
        if (db.isQuery()) return query(db, name);
        if (db.isEdit()) {
            if (name.empty()) return failure("artUserPaintCtx: -edit needs a context name");
            ToolContext* t = findToolContext(name);
            if (!t || !t->paint) return failure("artUserPaintCtx: no paint context named \"" + name + "\"");
            // The edit goes to a copy and is committed only if every flag passes, so a rejected
            // edit leaves the context as it was.
            PaintSettings changed = *t->paint;
            s = apply(db, changed);
            if (s) *t->paint = changed;
            return s;
        }
        // For example, the first unnamed paint context becomes artUserPaintCtx1.
        if (name.empty()) name = freeToolContextName("artUserPaintCtx");
        if (findToolContext(name)) return failure("artUserPaintCtx: a tool context named \"" + name + "\" exists");
        auto record = std::make_unique<ToolContext>();
        record->name = name;
        record->command = "artUserPaintCtx";
        record->paint = std::make_unique<PaintSettings>();
        // If apply fails, the record is dropped before it is added, so the name stays free.
        s = apply(db, *record->paint);
        if (!s) return s;
        // The new context is not made current, and its plugin stays empty, which marks it as a
        // host paint context.
        addToolContext(std::move(record));
        setResult(MString(name.c_str()));
        return MStatus();
    }

private:
    // May leave p partly changed when it fails, which is why edit works on a copy. The profile
    // check runs after the string flags, so it checks either the new value or the one already
    // held.
    static MStatus apply(const MArgDatabase& db, PaintSettings& p) {
        for (const StringFlag& f : kStringFlags) {
            if (!db.isFlagSet(f.shortName)) continue;
            MString v;
            db.getFlagArgument(f.shortName, 0, v);
            p.*f.member = text(v);
        }
        if (p.profile != "linear" && p.profile != "solid")
            return failure("artUserPaintCtx: the stamp profile is \"linear\" or \"solid\", not \"" + p.profile + "\"");
        if (db.isFlagSet("-r")) {
            db.getFlagArgument("-r", 0, p.radius);
            // The negated test also rejects NaN.
            if (!(p.radius > 0) || !std::isfinite(p.radius)) return failure("artUserPaintCtx: the radius must be above 0");
        }
        if (db.isFlagSet("-val")) {
            db.getFlagArgument("-val", 0, p.value);
            if (!std::isfinite(p.value)) return failure("artUserPaintCtx: the value must be a finite number");
        }
        return MStatus();
    }

    // -radius takes priority, then -value, then a string flag. The first string flag whose
    // argument can be read supplies the name when no positional name was given. If several string
    // flags are set, the last one in table order is answered.
    MStatus query(const MArgDatabase& db, std::string name) {
        // A string flag in query mode takes the context name as its argument when nothing follows.
        const StringFlag* asked = nullptr;
        for (const StringFlag& f : kStringFlags)
            if (db.isFlagSet(f.shortName)) {
                asked = &f;
                MString v;
                if (name.empty() && db.getFlagArgument(f.shortName, 0, v)) name = text(v);
            }
        if (name.empty()) return failure("artUserPaintCtx: -query needs a context name");
        ToolContext* t = findToolContext(name);
        if (!t || !t->paint) return failure("artUserPaintCtx: no paint context named \"" + name + "\"");
        if (db.isFlagSet("-r")) {
            setResult(t->paint->radius);
        } else if (db.isFlagSet("-val")) {
            setResult(t->paint->value);
        } else if (asked) {
            // Answers the string member that the table entry points to.
            setResult(MString((t->paint.get()->*asked->member).c_str()));
        } else {
            return failure("artUserPaintCtx: nothing to query");
        }
        return MStatus();
    }
};

// ---- standinPaintStroke

struct Surface {
    // The mesh shape whose vertices are painted.
    Node* shape;
    MDagPath path;
    // The name passed to the initialize callback.
    std::string fullPath;
    // Set from the initialize callback's "-id N" answer and passed to every later callback for
    // this surface.
    int id = -1;
    // One flag per vertex, so the get-value callback runs at most once per vertex per stroke.
    std::vector<char> touched;
};

// Tally for one callback command: how many of its calls failed and the first error message.
struct CallFailures {
    std::string name;
    unsigned count = 0;
    std::string first;
};

class Stroke {
public:
    // Runs one callback; its call, answer or failure goes to the paint log.
    MStatus call(const std::string& command, std::vector<Arg> args, ScriptValue* answer = nullptr) {
        // The log line is the command plus its arguments in source form, then either the answer or
        // "failed:" with the error. Failures are not reported at the time but tallied for
        // warnFailures. answer is filled even after a failure.
        std::string line = command;
        for (const Arg& a : args) line += " " + argSource(a);
        ScriptValue result;
        InvokeOptions options;
        options.reportFailure = false;
        MStatus s = invokeCommand(command, makeArgList(std::move(args)), options, &result);
        if (s) {
            if (result.kind == ScriptValue::String)
                line += " -> " + argSource(Arg::string(result.strings[0]));
            else if (result.kind != ScriptValue::None)
                line += " -> " + result.text();
        } else {
            std::string why = Access::text(s.errorString());
            line += " failed: " + why;
            // Only the first failure's message is kept; later failures of the same command only
            // raise the count.
            auto it = std::find_if(failures_.begin(), failures_.end(), [&](const CallFailures& f) { return f.name == command; });
            if (it == failures_.end()) {
                failures_.push_back(CallFailures{command, 0, why});
                it = failures_.end() - 1;
            }
            ++it->count;
        }
        recordPaintCall(line);
        if (answer) *answer = std::move(result);
        return s;
    }

    // One warning per failing command, for example "standinPaintStroke: 3 calls of setVal failed:
    // <first error>".
    void warnFailures() const {
        for (const CallFailures& f : failures_)
            displayWarning("standinPaintStroke: " + std::to_string(f.count) + (f.count == 1 ? " call" : " calls") +
                           " of " + f.name + " failed: " + f.first);
    }

private:
    std::vector<CallFailures> failures_;
};

// "-id N" answers of the initialize callback.
bool parseId(const ScriptValue& answer, int& id) {
    if (answer.kind != ScriptValue::String) return false;
    const std::string& t = answer.strings[0];
    // Rejects a bare "-id" or "-id ", both with nothing after the prefix.
    if (t.compare(0, 4, "-id ") != 0 || t.size() == 4) return false;
    char* end = nullptr;
    long v = std::strtol(t.c_str() + 4, &end, 10);
    // strtol skips leading spaces and accepts '+', so the character after the prefix must be a
    // digit or '-'. This rejects "-id  5" and "-id +5". "-id 5x", "-id -" and values outside int's
    // range are also refused.
    if (*end != '\0' || v < INT_MIN || v > INT_MAX || !(std::isdigit(static_cast<unsigned char>(t[4])) || t[4] == '-'))
        return false;
    id = static_cast<int>(v);
    return true;
}

class PaintStrokeCmd : public MPxCommand {
public:
    static void* creator() { return new PaintStrokeCmd; }
    static MSyntax syntaxCreator() {
        MSyntax s;
        s.addFlag("-ctx", "-context", MSyntax::kString);
        s.addFlag("-srf", "-surface", MSyntax::kString);
        s.makeFlagMultiUse("-srf");
        s.addFlag("-p", "-point", MSyntax::kDouble, MSyntax::kDouble, MSyntax::kDouble);
        s.makeFlagMultiUse("-p");
        s.addFlag("-ctrl", "-control", MSyntax::kBoolean);
        s.addFlag("-shift", "-shiftKey", MSyntax::kBoolean);
        s.addFlag("-fin", "-finalize", MSyntax::kString);
        s.addFlag("-rf", "-refresh", MSyntax::kBoolean);
        return s;
    }

    MStatus doIt(const MArgList& args) override {
        MStatus s;
        MArgDatabase db(syntax(), args, &s);
        if (!s) return s;

        // Defaults to the current tool; -ctx chooses any context by name instead.
        ToolContext* t = currentToolContext();
        if (db.isFlagSet("-ctx")) {
            MString name;
            db.getFlagArgument("-ctx", 0, name);
            t = findToolContext(text(name));
            if (!t) return failure("standinPaintStroke: no tool context named \"" + text(name) + "\"");
        }
        if (!t || !t->paint) return failure("standinPaintStroke: no paint context to paint with");
        // A copy, so a callback that edits the context during the stroke does not change this
        // stroke.
        const PaintSettings p = *t->paint;
        if (p.initializeCmd.empty() || p.setValueCmd.empty())
            return failure("standinPaintStroke: the paint context " + t->name + " has no initialize or set-value command");

        // perSurface calls the finalize command for each surface; once calls it a single time.
        std::string finalize = "perSurface";
        if (db.isFlagSet("-fin")) {
            MString f;
            db.getFlagArgument("-fin", 0, f);
            finalize = text(f);
            if (finalize != "perSurface" && finalize != "once")
                return failure("standinPaintStroke: -finalize is \"perSurface\" or \"once\"");
        }
        bool refreshing = true;
        if (db.isFlagSet("-rf")) db.getFlagArgument("-rf", 0, refreshing);
        std::vector<Arg> modifiers;
        // For example, -ctrl true adds "-c true". The modifiers are passed only to the initialize
        // callback.
        for (const char* flag : {"-ctrl", "-shift"}) {
            if (!db.isFlagSet(flag)) continue;
            bool b = false;
            db.getFlagArgument(flag, 0, b);
            modifiers.push_back(Arg::flag(flag[1] == 'c' ? "-c" : "-s"));
            modifiers.push_back(Arg::word(b ? "true" : "false"));
        }

        std::vector<MPoint> samples;
        // Each use of -p adds one sample, in the order given.
        for (unsigned i = 0; i < db.numberOfFlagUses("-p"); ++i) {
            MArgList use;
            db.getFlagArgumentList("-p", i, use);
            samples.push_back(MPoint(use.asDouble(0), use.asDouble(1), use.asDouble(2)));
        }
        if (samples.empty()) return failure("standinPaintStroke: a stroke needs at least one -p sample");

        std::vector<Surface> surfaces;
        s = findSurfaces(db, surfaces);
        if (!s) return s;

        Stroke stroke;
        std::string abort;
        // All callbacks run inside one undo chunk, which is closed even when initialization
        // aborts.
        openUndoChunk();
        // Surfaces are initialized in order. The first unusable answer stops everything: later
        // surfaces are not initialized, and nothing is painted or finalized.
        for (Surface& srf : surfaces) {
            std::vector<Arg> a{Arg::string(srf.fullPath)};
            a.insert(a.end(), modifiers.begin(), modifiers.end());
            ScriptValue answer;
            stroke.call(p.initializeCmd, std::move(a), &answer);
            if (!parseId(answer, srf.id)) {
                abort = p.initializeCmd + " gave " +
                        (answer.kind == ScriptValue::None ? std::string("no answer")
                                                          : "\"" + answer.text() + "\"") +
                        " for " + srf.fullPath + "; expected \"-id N\"";
                break;
            }
        }
        if (abort.empty()) {
            for (const MPoint& sample : samples) {
                // Each sample visits every surface before the next sample, and the viewport
                // refreshes once per sample.
                for (Surface& srf : surfaces) paintSample(stroke, p, srf, sample);
                if (refreshing) standin::refresh();
            }
            if (!p.finalizeCmd.empty()) {
                if (finalize == "once") {
                    // With once, only the first surface's id is passed.
                    stroke.call(p.finalizeCmd, {Arg::integer(surfaces[0].id)});
                } else {
                    std::vector<const Surface*> byId;
                    for (const Surface& srf : surfaces) byId.push_back(&srf);
                    // Surfaces are finalized in rising id order; the stable sort keeps equal ids
                    // in surface order.
                    std::stable_sort(byId.begin(), byId.end(), [](const Surface* a, const Surface* b) { return a->id < b->id; });
                    for (const Surface* srf : byId) stroke.call(p.finalizeCmd, {Arg::integer(srf->id)});
                }
            }
        }
        closeUndoChunk();
        // Warnings are given before any abort error, and also on success.
        stroke.warnFailures();
        if (!abort.empty()) return failure("standinPaintStroke: " + abort);
        return MStatus();
    }

private:
    // Surfaces come from -surface names or, without them, from the active selection. A named
    // non-mesh is an error, while a selected non-mesh is skipped. A shape reached twice, for
    // example through its transform and directly, is kept once. A mesh with no vertices is an
    // error either way.
    static MStatus findSurfaces(const MArgDatabase& db, std::vector<Surface>& out) {
        MSelectionList list;
        const bool named = db.isFlagSet("-srf");
        if (named) {
            for (unsigned i = 0; i < db.numberOfFlagUses("-srf"); ++i) {
                MArgList use;
                db.getFlagArgumentList("-srf", i, use);
                MString name = use.asString(0);
                if (!list.add(name)) return failure("standinPaintStroke: no object named \"" + text(name) + "\"");
            }
        } else {
            MGlobal::getActiveSelectionList(list);
        }
        for (unsigned i = 0; i < list.length(); ++i) {
            MDagPath path;
            Node* shape = list.getDagPath(i, path) ? meshShapeOfPath(path) : nullptr;
            if (!shape) {
                if (!named) continue;
                MStringArray names;
                list.getSelectionStrings(i, names);
                return failure("standinPaintStroke: " + std::string(names.length() ? names[0].asChar() : "?") +
                               " is not a mesh");
            }
            if (std::any_of(out.begin(), out.end(), [&](const Surface& s) { return s.shape == shape; })) continue;
            Surface srf;
            srf.shape = shape;
            // The path is taken from the shape itself, so a transform in the list resolves to its
            // mesh shape's path.
            MDagPath::getAPathTo(shape->mobject(), srf.path);
            srf.fullPath = fullPathName(shape);
            standin::detail::HostCallScope hostCall;
            MFnMesh fn(srf.path);
            if (fn.numVertices() == 0) return failure("standinPaintStroke: " + srf.fullPath + " has no vertices to paint");
            srf.touched.assign(static_cast<size_t>(fn.numVertices()), 0);
            out.push_back(std::move(srf));
        }
        if (out.empty()) return failure("standinPaintStroke: no mesh to paint; select one or give -surface");
        return MStatus();
    }

    // Reads world-space points again for every sample, so it sees any move made by earlier
    // callbacks. If the read fails, this surface is skipped for this sample without a message.
    static void paintSample(Stroke& stroke, const PaintSettings& p, Surface& srf, const MPoint& sample) {
        MPointArray points;
        {
            standin::detail::HostCallScope hostCall;
            MFnMesh fn(srf.path);
            if (!fn.getPoints(points, MSpace::kWorld)) return;
        }
        // touched grows if the mesh gained vertices during the stroke.
        if (points.length() > srf.touched.size()) srf.touched.resize(points.length(), 0);
        for (unsigned v = 0; v < points.length(); ++v) {
            double d = points[v].distanceTo(sample);
            // Only vertices strictly inside the radius are painted; a NaN distance is skipped.
            if (!(d < p.radius)) continue;
            if (!srf.touched[v]) {
                srf.touched[v] = 1;
                if (!p.getValueCmd.empty())
                    stroke.call(p.getValueCmd, {Arg::integer(srf.id), Arg::integer(static_cast<int>(v))});
            }
            // Solid paints value everywhere in the brush. Linear falls off toward the edge: with
            // value 1, radius 2 and distance 0.5, it paints 1 × (1 − 0.25) = 0.75.
            double b = p.profile == "solid" ? p.value : p.value * (1.0 - d / p.radius);
            stroke.call(p.setValueCmd, {Arg::integer(srf.id), Arg::integer(static_cast<int>(v)), Arg::real(b)});
        }
    }
};

// Registers both commands by name with their creator and syntax functions.
BuiltinCommand paintCtxCmd("artUserPaintCtx", &PaintCtxCmd::creator, &PaintCtxCmd::syntaxCreator);
BuiltinCommand paintStrokeCmd("standinPaintStroke", &PaintStrokeCmd::creator, &PaintStrokeCmd::syntaxCreator);

}  // namespace
}  // namespace detail
}  // namespace standin
