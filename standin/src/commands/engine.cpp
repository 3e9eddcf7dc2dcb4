// The command table, one invocation of a command, and command results.
#include <maya/MDoubleArray.h>
#include <maya/MIntArray.h>
#include <maya/MPxCommand.h>
#include <maya/MStringArray.h>

#include "support/exceptionBoundary.h"
#include "commands/commands.h"
#include "support/testHooks.h"
#include "support/object.h"
#include "plugins/loader.h"

#include <algorithm>
#include <cstdio>
#include <unordered_map>

namespace standin {
namespace detail {
namespace {

// Engine is the single shared command state. Plain and context commands share one table keyed by
// name, and each entry is owned through its unique_ptr, so erasing a name frees its entry. frames
// is the stack of open result frames, with the innermost invocation's frame at the back.
// contextHooks holds the optional callbacks that run and clean up context commands.
struct Engine {
    std::unordered_map<std::string, std::unique_ptr<CommandEntry>> commands;
    std::vector<ResultFrame*> frames;
    ContextCommandHooks contextHooks;
};

Engine& engine() {
    // The Engine is never deleted, so it is still usable from any static destructor that registers
    // or looks up commands.
    static Engine* e = new Engine;  // built-in commands register during static initialisation
    return *e;
}


// Plain and context commands share one table, so a name must be unused by either kind. For
// example, registering "undo" again fails, while an empty name fails before any lookup.
MStatus checkNewName(const std::string& name) {
    if (name.empty()) return Access::status(MStatus::kFailure, "command name is empty");
    if (engine().commands.count(name))
        return Access::status(MStatus::kFailure, "a command named \"" + name + "\" exists");
    return MStatus();
}

// Builds the label a queued undo entry carries: the command name, then each argument's source text
// after a single space. A command with no arguments is labelled by its bare name.
std::string commandText(const std::string& name, const MArgList& args) {
    std::string t = name;
    for (const Arg& a : argsOf(args)) t += " " + argSource(a);
    return t;
}

std::string statusText(const MStatus& s) { return text(s.errorString()); }

}  // namespace

// ---- values

ScriptValue ScriptValue::ofInt(int v) {
    // Each scalar factory fills only the vector that matches its kind, with exactly one element,
    // and leaves the other two empty. size(), elementText() and resultAppend rely on this.
    ScriptValue r;
    r.kind = Int;
    r.ints.push_back(v);
    return r;
}

ScriptValue ScriptValue::ofDouble(double v) {
    ScriptValue r;
    r.kind = Double;
    r.doubles.push_back(v);
    return r;
}

ScriptValue ScriptValue::ofString(std::string v) {
    ScriptValue r;
    r.kind = String;
    r.strings.push_back(std::move(v));
    return r;
}

// Scalar and array kinds read the same vector, so a scalar reports 1. The default branch covers
// String and StringArray.
size_t ScriptValue::size() const {
    switch (kind) {
        case None: return 0;
        case Int:
        case IntArray: return ints.size();
        case Double:
        case DoubleArray: return doubles.size();
        default: return strings.size();
    }
}

// i must be below size(), and it is not checked here. Numbers go through to_string or
// formatNumber, and None yields an empty string.
std::string ScriptValue::elementText(size_t i) const {
    switch (kind) {
        case Int:
        case IntArray: return std::to_string(ints[i]);
        case Double:
        case DoubleArray: return formatNumber(doubles[i]);
        case String:
        case StringArray: return strings[i];
        default: return std::string();
    }
}

// Joins the elements with single spaces. For example, IntArray {1, 2, 3} gives "1 2 3", and None
// or an empty array gives "".
std::string ScriptValue::text() const {
    std::string t;
    for (size_t i = 0; i < size(); ++i) {
        if (i) t += ' ';
        t += elementText(i);
    }
    return t;
}

// ---- command table

const CommandEntry* findCommand(const std::string& name) {
    // The pointer does not own the entry and stays valid until the entry is erased by
    // deregistration.
    auto& c = engine().commands;
    auto it = c.find(name);
    return it == c.end() ? nullptr : it->second.get();
}

// An unknown command and a built-in command both yield an empty string, because built-ins register
// with an empty plug-in name.
std::string commandPlugin(const std::string& name) {
    const CommandEntry* e = findCommand(name);
    return e ? e->plugin : std::string();
}

// Passing an empty plug-in name lists the built-in commands.
std::vector<std::string> commandsOfPlugin(const std::string& plugin) {
    std::vector<std::string> names;
    for (const auto& kv : engine().commands)
        if (kv.second->plugin == plugin) names.push_back(kv.first);
    std::sort(names.begin(), names.end());  // the table's own order is not fixed
    return names;
}

// Checks run in order: the name, the creator, then the syntax creator. The syntax creator is
// called once here, and its MSyntax is stored on the entry for every later instance of the
// command. Nothing is inserted unless every check passes. counterKey, "command.<name>", is counted
// on each invocation.
MStatus registerCommand(const std::string& plugin, const MString& name, MCreatorFunction creator,
                        MCreateSyntaxFunction syntax) {
    std::string n = text(name);
    MStatus s = checkNewName(n);
    if (!s) return s;
    if (!creator) return Access::status(MStatus::kFailure, "no creator for command \"" + n + "\"");
    auto entry = std::make_unique<CommandEntry>();
    if (syntax) {
        MSyntax made;
        // When the guarded call of the syntax creator reports failure, registration stops and no
        // entry is added.
        if (!guardedVoid([&]() { made = syntax(); }))
            return Access::status(MStatus::kFailure, "the syntax creator of \"" + n + "\" failed");
        entry->syntax = made;
    }
    entry->name = n;
    entry->plugin = plugin;
    entry->creator = creator;
    entry->counterKey = "command." + n;
    engine().commands.emplace(n, std::move(entry));
    return MStatus();
}

// Removes only a plain command that was registered by this same, named plug-in. The undo queue is
// flushed first, even though the command may have nothing queued.
MStatus deregisterCommand(const std::string& plugin, const MString& name) {
    std::string n = text(name);
    auto& c = engine().commands;
    auto it = c.find(n);
    // An empty plug-in name always fails here, so built-in commands can never be deregistered.
    if (it == c.end() || it->second->context || it->second->plugin != plugin || plugin.empty())
        return Access::status(MStatus::kFailure, "\"" + n + "\" is not a command of this plug-in");
    // Queued commands of this kind must go before their code can be unmapped.
    flushUndoQueue();
    c.erase(n);
    return MStatus();
}

// Context commands carry no syntax, and context = true routes their invocations to
// contextHooks.invoke rather than to a created MPxCommand.
MStatus registerContextCommand(const std::string& plugin, const MString& name, MCreatorFunction creator) {
    std::string n = text(name);
    MStatus s = checkNewName(n);
    if (!s) return s;
    if (!creator) return Access::status(MStatus::kFailure, "no creator for context command \"" + n + "\"");
    auto entry = std::make_unique<CommandEntry>();
    entry->name = n;
    entry->plugin = plugin;
    entry->creator = creator;
    entry->context = true;
    entry->counterKey = "command." + n;
    engine().commands.emplace(n, std::move(entry));
    return MStatus();
}

// Unlike plain commands, contexts made by this command are first handed to the optional
// deleteContexts hook. The entry is erased only after that.
MStatus deregisterContextCommand(const std::string& plugin, const MString& name) {
    std::string n = text(name);
    auto& c = engine().commands;
    auto it = c.find(n);
    if (it == c.end() || !it->second->context || it->second->plugin != plugin || plugin.empty())
        return Access::status(MStatus::kFailure, "\"" + n + "\" is not a context command of this plug-in");
    flushUndoQueue();
    if (engine().contextHooks.deleteContexts) engine().contextHooks.deleteContexts(n);
    c.erase(n);
    return MStatus();
}

// Runs during static initialisation, where no caller can receive a status, so a failure such as a
// duplicate name is only printed to stderr. The empty plug-in name marks the command as built-in.
BuiltinCommand::BuiltinCommand(const char* name, MCreatorFunction creator, MCreateSyntaxFunction syntax) {
    MStatus s = registerCommand(std::string(), MString(name), creator, syntax);
    if (!s) std::fprintf(stderr, "standin: built-in command %s: %s\n", name, s.errorString().asChar());
}

// Replaces the whole hook set. A hook left empty makes context invocations fail with
// kNotImplemented, and makes deregistration skip context cleanup.
void setContextCommandHooks(const ContextCommandHooks& hooks) { engine().contextHooks = hooks; }
const ContextCommandHooks& contextCommandHooks() { return engine().contextHooks; }

// ---- invocation

MStatus invokeCommand(const std::string& name, const MArgList& args, const InvokeOptions& options,
                      ScriptValue* result) {
    // When refuseFromPool reports a refusal, s already holds its status and nothing is looked up
    // or run.
    MStatus s;
    if (refuseFromPool("command", &s)) return s;
    const CommandEntry* e = findCommand(name);
    if (!e) {
        s = Access::status(MStatus::kNotFound, "unknown command");
        if (options.reportFailure) displayError(name + ": unknown command");
        return s;
    }
    count(e->counterKey);
    // This error count is compared at the end, so a failure the command already reported through
    // displayError is not reported a second time.
    const unsigned long errorsBefore = errorsShown();
    if (e->context) {
        const ContextCommandHooks& hooks = engine().contextHooks;
        ScriptValue r;
        s = hooks.invoke ? hooks.invoke(*e, args, &r)
                         : Access::status(MStatus::kNotImplemented, "tool contexts are not available");
        if (s && result) *result = std::move(r);
    } else {
        // While this frame is on top of the stack, setResult calls made by the creator or by doIt
        // land in it. A nested invocation pushes its own frame, so an inner command's result never
        // overwrites the outer one.
        ResultFrame frame;
        pushResultFrame(&frame);
        MCreatorFunction creator = e->creator;
        // A creator that throws or returns null leaves command null.
        auto* command = static_cast<MPxCommand*>(guarded([creator]() { return creator(); }, (void*)nullptr));
        if (!command) {
            // Every path that pushed the frame pops it, which keeps the frame stack balanced.
            popResultFrame();
            s = Access::status(MStatus::kFailure, "the creator made no command");
        } else {
            // Links the instance to its table entry, so MPxCommand::syntax() returns the
            // registered syntax.
            Access::impl(*command) = e;
            s = guardedStatus([&]() { return command->doIt(args); });
            bool keep = false;
            // isUndoable is asked only after doIt succeeds, so a failed command is never queued.
            if (s) keep = guarded([&]() { return command->isUndoable(); }, false);
            // The frame is popped before the command is queued or deleted, so the stack is back to
            // its state before the call on every path.
            popResultFrame();
            // Ownership passes to the undo queue only when the command is undoable, the caller
            // allows undo and the queue is on. Otherwise the instance is deleted right here.
            if (keep && options.undoEnabled && undoQueueOn())
                queueCommand(command, commandText(name, args));
            else
                delete command;
            // A failed command's partial result is discarded, and *result is left untouched.
            if (s && result) *result = std::move(frame.result);
        }
    }
    if (!s && options.reportFailure && errorsShown() == errorsBefore) displayError(name + ": " + statusText(s));
    return s;
}

// ---- results

void pushResultFrame(ResultFrame* frame) { engine().frames.push_back(frame); }
// Must pair with pushResultFrame. invokeCommand pops once for each push on every path.
void popResultFrame() { engine().frames.pop_back(); }

namespace {

// The frame a result goes to, or null when it is to be dropped.
ResultFrame* resultTarget() {
    // A result is dropped in three cases: the call is refused, no command is running (which is
    // counted), or the innermost frame has dropResults set.
    if (refuseFromPool("MPxCommand::setResult", nullptr)) return nullptr;
    auto& frames = engine().frames;
    if (frames.empty()) {
        STANDIN_COUNT("resultOutsideCommand");
        return nullptr;
    }
    ResultFrame* f = frames.back();
    return f->dropResults ? nullptr : f;
}

// Maps a scalar kind to its array kind. Any other kind, arrays included, maps to StringArray.
ScriptValue::Kind arrayOf(ScriptValue::Kind k) {
    switch (k) {
        case ScriptValue::Int: return ScriptValue::IntArray;
        case ScriptValue::Double: return ScriptValue::DoubleArray;
        default: return ScriptValue::StringArray;
    }
}

ScriptValue::Kind scalarOf(ScriptValue::Kind k) {
    switch (k) {
        case ScriptValue::Int:
        case ScriptValue::IntArray: return ScriptValue::Int;
        case ScriptValue::Double:
        case ScriptValue::DoubleArray: return ScriptValue::Double;
        default: return ScriptValue::String;
    }
}

}  // namespace

// Resets the innermost frame's result to None, with all three vectors empty.
void resultClear() {
    if (ResultFrame* f = resultTarget()) f->result = ScriptValue();
}

void resultSet(ScriptValue value) {
    if (ResultFrame* f = resultTarget()) f->result = std::move(value);
}

// Appending a scalar whose kind matches the current result grows it as an array, and a mismatch
// turns everything into text. For example, from None, appending int 3 gives IntArray {3}, and then
// int 4 gives {3, 4}. Appending double 1.5 after that gives StringArray {"3", "4",
// formatNumber(1.5)}. A scalar Int 5 set earlier, followed by appending 6, also becomes IntArray
// {5, 6}.
void resultAppend(ScriptValue scalar) {
    ResultFrame* f = resultTarget();
    if (!f) return;
    ScriptValue& r = f->result;
    if (r.kind == ScriptValue::None || scalarOf(r.kind) == scalar.kind) {
        ScriptValue::Kind k = arrayOf(scalar.kind);
        // From None the value is rebuilt first, so that leftover elements in any vector are not
        // merged into the new array.
        if (r.kind == ScriptValue::None) r = ScriptValue();
        r.kind = k;
        r.ints.insert(r.ints.end(), scalar.ints.begin(), scalar.ints.end());
        r.doubles.insert(r.doubles.end(), scalar.doubles.begin(), scalar.doubles.end());
        r.strings.insert(r.strings.end(), scalar.strings.begin(), scalar.strings.end());
        return;
    }
    // Mixed kinds: everything becomes text.
    ScriptValue mixed;
    mixed.kind = ScriptValue::StringArray;
    for (size_t i = 0; i < r.size(); ++i) mixed.strings.push_back(r.elementText(i));
    // The appended value is expected to be a scalar holding exactly one element.
    mixed.strings.push_back(scalar.elementText(0));
    r = std::move(mixed);
}

}  // namespace detail
}  // namespace standin

using standin::detail::ScriptValue;
using standin::detail::text;

namespace {

// An empty MStringArray still yields kind StringArray, with size 0, rather than None.
ScriptValue stringArrayValue(const MStringArray& a) {
    ScriptValue v;
    v.kind = ScriptValue::StringArray;
    for (unsigned i = 0; i < a.length(); ++i) v.strings.push_back(text(a[i]));
    return v;
}

ScriptValue intArrayValue(const MIntArray& a) {
    ScriptValue v;
    v.kind = ScriptValue::IntArray;
    for (unsigned i = 0; i < a.length(); ++i) v.ints.push_back(a[i]);
    return v;
}

ScriptValue doubleArrayValue(const MDoubleArray& a) {
    ScriptValue v;
    v.kind = ScriptValue::DoubleArray;
    for (unsigned i = 0; i < a.length(); ++i) v.doubles.push_back(a[i]);
    return v;
}

}  // namespace

// fImpl stays null until invokeCommand links the instance to its entry, and until then syntax()
// returns an empty MSyntax.
MPxCommand::MPxCommand() : fImpl(nullptr) {}
MPxCommand::~MPxCommand() {}

// The default undoIt and redoIt fail, and the default isUndoable is false. A command that
// overrides none of them is deleted right after doIt.
MStatus MPxCommand::undoIt() {
    return standin::detail::Access::status(MStatus::kFailure, "the command has no undoIt");
}
MStatus MPxCommand::redoIt() {
    return standin::detail::Access::status(MStatus::kFailure, "the command has no redoIt");
}
bool MPxCommand::isUndoable() const { return false; }
bool MPxCommand::hasSyntax() const { return true; }

MSyntax MPxCommand::syntax() const { return fImpl ? fImpl->syntax : MSyntax(); }

void MPxCommand::clearResult() { standin::detail::resultClear(); }
// A bool is stored as int 1 or 0, so true is queried back as 1.
void MPxCommand::setResult(bool result) { standin::detail::resultSet(ScriptValue::ofInt(result ? 1 : 0)); }
void MPxCommand::setResult(int result) { standin::detail::resultSet(ScriptValue::ofInt(result)); }
void MPxCommand::setResult(double result) { standin::detail::resultSet(ScriptValue::ofDouble(result)); }
// A null pointer is stored as an empty string rather than as None.
void MPxCommand::setResult(const char* result) { standin::detail::resultSet(ScriptValue::ofString(result ? result : "")); }
void MPxCommand::setResult(const MString& result) { standin::detail::resultSet(ScriptValue::ofString(text(result))); }
void MPxCommand::setResult(const MIntArray& result) { standin::detail::resultSet(intArrayValue(result)); }
void MPxCommand::setResult(const MDoubleArray& result) { standin::detail::resultSet(doubleArrayValue(result)); }
void MPxCommand::setResult(const MStringArray& result) { standin::detail::resultSet(stringArrayValue(result)); }
// Appending a bool adds int 1 or 0, so it joins an existing Int or IntArray result without turning
// it into text.
void MPxCommand::appendToResult(bool result) { standin::detail::resultAppend(ScriptValue::ofInt(result ? 1 : 0)); }
void MPxCommand::appendToResult(int result) { standin::detail::resultAppend(ScriptValue::ofInt(result)); }
void MPxCommand::appendToResult(double result) { standin::detail::resultAppend(ScriptValue::ofDouble(result)); }
void MPxCommand::appendToResult(const char* result) {
    standin::detail::resultAppend(ScriptValue::ofString(result ? result : ""));
}
void MPxCommand::appendToResult(const MString& result) {
    standin::detail::resultAppend(ScriptValue::ofString(text(result)));
}
