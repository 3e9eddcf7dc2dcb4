// Tool contexts: the registry, context commands (create, edit, query through makeObj, doEditFlags,
// doQueryFlags), setToolTo, viewport events with a recording draw manager, and the draw log.

#include "support/exceptionBoundary.h"
#include "commands/commands.h"
#include "support/testHooks.h"
#include "support/object.h"
#include "plugins/loader.h"
#include "tools/contexts.h"

#include <maya/MArgDatabase.h>
#include <maya/MEvent.h>
#include <maya/MFrameContext.h>
#include <maya/MPxCommand.h>
#include <maya/MPxContext.h>
#include <maya/MPxContextCommand.h>
#include <maya/MSyntax.h>
#include <maya/MUIDrawManager.h>
#include <standin/testing.h>

#include <algorithm>
#include <climits>

namespace standin {
namespace detail {

// Empty state for MUIDrawManager; each draw manager allocates one in its constructor and deletes
// it in its destructor.
struct DrawManagerImpl {};

namespace {

// Process-wide registry. The contexts vector owns every tool context through unique_ptr. current
// is a non-owning pointer into that vector, or null. drawLog and paintLog collect the lines passed
// to recordDraw and recordPaintCall.
struct Tools {
    std::vector<std::unique_ptr<ToolContext>> contexts;
    // Anything that erases from contexts has to clear this first if it would erase the current
    // tool; deleteContextsOf and resetTools both do.
    ToolContext* current = nullptr;
    std::vector<std::string> drawLog;
    std::vector<std::string> paintLog;
};

// Built on first use, so a static initializer in any translation unit that reaches the registry
// finds it constructed, whatever the order of static initialization.
Tools& tools() {
    static Tools* t = new Tools;  // never destroyed: contexts die with their plug-in's registration
    return *t;
}


// Reports the message through displayError and returns a kFailure status that carries the same
// text, so the caller can report and propagate in one return.
MStatus failure(const std::string& message) {
    displayError(message);
    return Access::status(MStatus::kFailure, message);
}

// An empty script counts as success and runs nothing. Results are not echoed, and the run's status
// is returned to setCurrentTool.
MStatus runToolScript(const std::string& script) {
    if (script.empty()) return MStatus();
    ScriptOptions options;
    options.showResults = false;
    return runScriptText(script, options).status;
}

}  // namespace

// A ToolContext owns both raw plug-in objects, which is why copying is deleted. For paint contexts
// both are null, and deleting null does nothing.
ToolContext::~ToolContext() {
    delete context;
    delete contextCommand;
}

// Linear search by exact name that returns the first match. Creators check this before adding,
// which keeps names unique.
ToolContext* findToolContext(const std::string& name) {
    for (auto& c : tools().contexts)
        if (c->name == name) return c.get();
    return nullptr;
}

ToolContext* currentToolContext() { return tools().current; }

// For example, with base "fooCtx" and fooCtx1 and fooCtx2 taken, this returns fooCtx3. The loop
// ends because the registry holds only finitely many names.
std::string freeToolContextName(const std::string& base) {
    for (unsigned long i = 1;; ++i) {
        std::string candidate = base + std::to_string(i);
        if (!findToolContext(candidate)) return candidate;
    }
}

// Does no duplicate-name check; callers do that. The returned pointer stays valid across later
// push_backs because only the unique_ptr moves when the vector grows.
ToolContext* addToolContext(std::unique_ptr<ToolContext> context) {
    tools().contexts.push_back(std::move(context));
    return tools().contexts.back().get();
}

// Order matters: the old tool is cleaned up, then current is switched, then the new tool is set
// up. Choosing the tool that is already current runs its cleanup and then its setup again.
MStatus setCurrentTool(ToolContext* next) {
    Tools& t = tools();
    MStatus s;
    if (ToolContext* old = t.current) {
        if (old->context) {
            MPxContext* c = old->context;
            // toolOffCleanup's outcome is not checked; only a paint context's cleanup script can
            // change the returned status.
            guardedVoid([c]() { c->toolOffCleanup(); });
        } else if (old->paint) {
            s = runToolScript(old->paint->cleanupScript);
        }
    }
    t.current = next;
    if (next) {
        if (next->context) {
            MPxContext* c = next->context;
            // toolOnSetup receives a default-constructed event, since no viewport input causes the
            // switch.
            MEvent event;
            guardedVoid([&]() { c->toolOnSetup(event); });
        } else if (next->paint) {
            MStatus setup = runToolScript(next->paint->setupScript);
            // A failed cleanup keeps its status; the setup status is returned only when cleanup
            // succeeded, so the first failure wins.
            if (s) s = setup;
        }
    }
    return s;
}

// drawLog is emptied by standinDrawLog -clear, testing::clearDrawLog and resetTools; paintLog is
// emptied only by resetTools.
void recordDraw(const std::string& line) { tools().drawLog.push_back(line); }
void recordPaintCall(const std::string& line) { tools().paintLog.push_back(line); }

// The host side of viewport events: it alone makes draw managers and frame contexts.
struct ToolEvents {
    // Any value other than kPress or kDrag is delivered as a release.
    enum Kind { kPress, kDrag, kRelease };

    // Builds an event at (x, y) plus a draw manager and frame context that live only for this
    // call, so every line the context draws reaches drawLog through recordDraw during the event.
    static MStatus send(MPxContext* context, Kind kind, short x, short y) {
        MEvent event;
        Access::impl(event)->x = x;
        Access::impl(event)->y = y;
        MHWRender::MUIDrawManager drawManager;
        MHWRender::MFrameContext frame;
        return guardedStatus([&]() {
            switch (kind) {
                case kPress: return context->doPress(event, drawManager, frame);
                case kDrag: return context->doDrag(event, drawManager, frame);
                default: return context->doRelease(event, drawManager, frame);
            }
        });
    }
};

namespace {

// ---- context commands

struct ResultScope {
    // RAII frame: while it lives, resultSet calls inside the command write here, and the frame is
    // popped on every exit path.
    ResultFrame frame;
    ResultScope() { pushResultFrame(&frame); }
    ~ResultScope() { popResultFrame(); }
};

// Query and edit modes plus one string argument, the context name. The plug-in's appendSyntax adds
// its own flags on top of this.
MSyntax defaultContextSyntax() {
    MSyntax s;
    s.enableQuery();
    s.enableEdit();
    s.addArg(MSyntax::kString);
    return s;
}

// Every call makes a fresh context command. For create, that object is kept as the new context's
// owner. For edit or query, it only parses the name and is then destroyed by the unique_ptr, and
// the original owner does the work.
MStatus runContextCommand(const CommandEntry& e, const MArgList& args) {
    MCreatorFunction creator = e.creator;
    auto* made = static_cast<MPxContextCommand*>(guarded([creator]() { return creator(); }, (void*)nullptr));
    if (!made) return failure(e.name + ": the creator made no context command");
    std::unique_ptr<MPxContextCommand> command(made);
    ContextCommandImpl& impl = *Access::impl(*command);
    impl.syntax = defaultContextSyntax();
    // appendSyntax has to run before parsing, or the plug-in's own flags would be rejected as
    // unknown.
    MStatus s = guardedStatus([&]() { return command->appendSyntax(); });
    if (!s) return s;
    MArgParser parser(impl.syntax, args, &s);
    if (!s) return s;
    MString given;
    // If no name is given, name stays empty, which means create with a generated name or an error
    // for -edit and -query.
    parser.getCommandArgument(0, given);
    std::string name = text(given);

    if (parser.isEdit() || parser.isQuery()) {
        if (name.empty()) return failure(e.name + ": -edit and -query need a context name");
        ToolContext* t = findToolContext(name);
        // Matching the creating command stops one context command from editing another's context;
        // paint contexts fail here because they have no contextCommand.
        if (!t || t->command != e.name || !t->contextCommand)
            return failure(e.name + ": no tool context named \"" + name + "\" made by " + e.name);
        // The object that made the context answers, with the arguments read by its own syntax.
        MPxContextCommand* owner = t->contextCommand;
        ContextCommandImpl& ownerImpl = *Access::impl(*owner);
        // Arguments are parsed again with the syntax the owner built at creation, so its flags are
        // read exactly as it defined them.
        MArgParser ownParser(ownerImpl.syntax, args, &s);
        if (!s) return s;
        // The parser is stored in the owner's impl before its flag handler runs.
        ownerImpl.parser = ownParser;
        const bool query = parser.isQuery();
        return guardedStatus([&]() { return query ? owner->doQueryFlags() : owner->doEditFlags(); });
    }

    // For example, the first unnamed context of a command called myCtx is named myCtx1.
    if (name.empty()) name = freeToolContextName(e.name);
    // A duplicate name is rejected before makeObj, so no context object is made for it.
    if (findToolContext(name)) return failure(e.name + ": a tool context named \"" + name + "\" exists");
    impl.parser = parser;
    MPxContext* context = guarded([&]() { return command->makeObj(); }, static_cast<MPxContext*>(nullptr));
    if (!context) return failure(e.name + ": makeObj made no context");
    Access::impl(*context)->name = name;
    auto record = std::make_unique<ToolContext>();
    record->name = name;
    record->command = e.name;
    record->plugin = e.plugin;
    record->context = context;
    // Ownership of the command moves to the record; from here the ToolContext destructor deletes
    // both the command and the context.
    record->contextCommand = command.release();
    ToolContext* added = addToolContext(std::move(record));
    // Flags given at creation are applied as an edit.
    if (parser.numberOfFlagsUsed() > 0) {
        MPxContextCommand* owner = added->contextCommand;
        s = guardedStatus([&]() { return owner->doEditFlags(); });
        if (!s) {
            auto& all = tools().contexts;
            // Erasing the record destroys the new context and its command and frees the name
            // again. It cannot be the current tool, having just been made.
            all.erase(std::remove_if(all.begin(), all.end(), [&](const auto& c) { return c.get() == added; }),
                      all.end());
            return s;
        }
    }
    // The command's result is the context name, whether generated or given.
    resultSet(ScriptValue::ofString(name));
    return MStatus();
}

// The frame's result is moved out only on success; on failure it is dropped with the scope.
MStatus invokeContextCommand(const CommandEntry& e, const MArgList& args, ScriptValue* result) {
    ResultScope scope;
    MStatus s = runContextCommand(e, args);
    if (s && result) *result = std::move(scope.frame.result);
    return s;
}

// The current tool is cleared first, with its cleanup, if the command made it. Then only the
// command's non-paint contexts are erased, so paint contexts survive even when their command name
// matches.
void deleteContextsOf(const std::string& command) {
    Tools& t = tools();
    if (t.current && t.current->command == command) setCurrentTool(nullptr);
    t.contexts.erase(std::remove_if(t.contexts.begin(), t.contexts.end(),
                                    [&](const auto& c) { return c->command == command && !c->paint; }),
                     t.contexts.end());
}

// Only deselects the current tool, running its cleanup; the plug-in's contexts stay in the
// registry. The empty check keeps paint contexts, whose plugin is empty, from matching an empty
// plug-in name.
void pluginUnloading(const std::string& plugin) {
    Tools& t = tools();
    if (t.current && !t.current->plugin.empty() && t.current->plugin == plugin) setCurrentTool(nullptr);
}

// current is dropped without running any cleanup. Host paint contexts (empty plugin) are erased
// and plug-in contexts are kept. Both logs are emptied.
void resetTools() {
    Tools& t = tools();
    t.current = nullptr;
    t.contexts.erase(std::remove_if(t.contexts.begin(), t.contexts.end(), [](const auto& c) { return c->plugin.empty(); }),
                     t.contexts.end());
    t.drawLog.clear();
    t.paintLog.clear();
}

struct RegisterHooks {
    // Runs during static initialization through the registerHooks instance, so the hooks are in
    // place before any command runs.
    RegisterHooks() {
        ContextCommandHooks hooks;
        hooks.invoke = &invokeContextCommand;
        hooks.deleteContexts = &deleteContextsOf;
        hooks.pluginUnloading = &pluginUnloading;
        setContextCommandHooks(hooks);
        addResetHook(&resetTools);
    }
} registerHooks;

// ---- setToolTo, standinToolEvent, standinDrawLog

class SetToolToCmd : public MPxCommand {
public:
    static void* creator() { return new SetToolToCmd; }
    static MSyntax syntaxCreator() {
        MSyntax s;
        s.addArg(MSyntax::kString);
        return s;
    }
    // Works for both kinds of context, because setCurrentTool picks toolOnSetup or the setup
    // script by what the record holds.
    MStatus doIt(const MArgList& args) override {
        MStatus s;
        MArgDatabase db(syntax(), args, &s);
        if (!s) return s;
        MString name;
        if (!db.getCommandArgument(0, name)) return failure("setToolTo: a tool context name is needed");
        ToolContext* t = findToolContext(text(name));
        if (!t) return failure("setToolTo: no tool context named \"" + text(name) + "\"");
        return setCurrentTool(t);
    }
};

class ToolEventCmd : public MPxCommand {
public:
    static void* creator() { return new ToolEventCmd; }
    static MSyntax syntaxCreator() {
        MSyntax s;
        s.addFlag("-pr", "-press");
        s.addFlag("-dr", "-drag");
        s.addFlag("-rl", "-release");
        s.addArg(MSyntax::kLong);
        s.addArg(MSyntax::kLong);
        return s;
    }
    MStatus doIt(const MArgList& args) override {
        MStatus s;
        MArgDatabase db(syntax(), args, &s);
        if (!s) return s;
        const bool press = db.isFlagSet("-pr"), drag = db.isFlagSet("-dr"), release = db.isFlagSet("-rl");
        // The booleans sum as 0 or 1 each, so this demands exactly one of the three flags.
        if (press + drag + release != 1) return failure("standinToolEvent: give one of -press, -drag, -release");
        int x = 0, y = 0;
        if (!db.getCommandArgument(0, x) || !db.getCommandArgument(1, y))
            return failure("standinToolEvent: the event needs a position x y");
        // Checked before narrowing to short; for example, x = 40000 is rejected instead of
        // wrapping to a negative value.
        if (x < SHRT_MIN || x > SHRT_MAX || y < SHRT_MIN || y > SHRT_MAX)
            return failure("standinToolEvent: the position is outside the viewport's range");
        ToolContext* t = currentToolContext();
        if (!t) return failure("standinToolEvent: there is no current tool");
        // Paint contexts have no MPxContext; they are driven by standinPaintStroke instead.
        if (!t->context) return failure("standinToolEvent: the current tool " + t->name + " takes no viewport events");
        return ToolEvents::send(t->context, press ? ToolEvents::kPress : drag ? ToolEvents::kDrag : ToolEvents::kRelease,
                                static_cast<short>(x), static_cast<short>(y));
    }
};

class DrawLogCmd : public MPxCommand {
public:
    static void* creator() { return new DrawLogCmd; }
    static MSyntax syntaxCreator() {
        MSyntax s;
        s.addFlag("-cl", "-clear");
        return s;
    }
    MStatus doIt(const MArgList& args) override {
        MStatus s;
        MArgDatabase db(syntax(), args, &s);
        if (!s) return s;
        // -clear empties the log without printing it.
        if (db.isFlagSet("-cl")) {
            tools().drawLog.clear();
            return MStatus();
        }
        // Prints each recorded line as info, oldest first; the log is left as it was.
        for (const std::string& line : tools().drawLog) standin::detail::displayInfo(line);
        return MStatus();
    }
};

BuiltinCommand setToolToCmd("setToolTo", &SetToolToCmd::creator, &SetToolToCmd::syntaxCreator);
BuiltinCommand toolEventCmd("standinToolEvent", &ToolEventCmd::creator, &ToolEventCmd::syntaxCreator);
BuiltinCommand drawLogCmd("standinDrawLog", &DrawLogCmd::creator, &DrawLogCmd::syntaxCreator);

}  // namespace
}  // namespace detail

namespace testing {

// Test access to the same logs that recordDraw and recordPaintCall fill.
const std::vector<std::string>& drawLog() { return detail::tools().drawLog; }
void clearDrawLog() { detail::tools().drawLog.clear(); }
const std::vector<std::string>& paintLog() { return detail::tools().paintLog; }

}  // namespace testing
}  // namespace standin

// ---- MUIDrawManager, MFrameContext

namespace MHWRender {

using standin::detail::formatNumber;
using standin::detail::recordDraw;

MUIDrawManager::MUIDrawManager() : fImpl(new standin::detail::DrawManagerImpl) {}
MUIDrawManager::~MUIDrawManager() { delete fImpl; }

// Records a line such as "beginDrawable(S, 7)", where S is the selectability enum cast to int.
void MUIDrawManager::beginDrawable(Selectability selectability, unsigned int selectionName) {
    recordDraw("beginDrawable(" + std::to_string(static_cast<int>(selectability)) + ", " +
               std::to_string(selectionName) + ")");
}

void MUIDrawManager::endDrawable() { recordDraw("endDrawable()"); }

// The four channels are written in r, g, b, a order through formatNumber.
void MUIDrawManager::setColor(const MColor& color) {
    recordDraw("setColor(" + formatNumber(color.r) + ", " + formatNumber(color.g) + ", " + formatNumber(color.b) +
               ", " + formatNumber(color.a) + ")");
}

// All four homogeneous coordinates of the center are recorded, w included, followed by the radius
// and "true" or "false".
void MUIDrawManager::circle2d(const MPoint& center, double radius, bool filled) {
    recordDraw("circle2d((" + formatNumber(center.x) + ", " + formatNumber(center.y) + ", " + formatNumber(center.z) +
               ", " + formatNumber(center.w) + "), " + formatNumber(radius) + ", " + (filled ? "true" : "false") +
               ")");
}

MFrameContext::MFrameContext() {}
MFrameContext::~MFrameContext() {}

}  // namespace MHWRender
