// Host commands of the command engine: plug-ins, undo, and the test-hook commands of scripts.
#include <maya/MArgDatabase.h>
#include <maya/MPxCommand.h>
#include <maya/MSyntax.h>
#include <standin/testing.h>

#include "commands/commands.h"
#include "support/object.h"
#include "plugins/loader.h"

#include <climits>

namespace standin {
namespace detail {
namespace {


// Builds a kInvalidParameter status with the given detail, used for bad or missing arguments.
MStatus invalid(const std::string& detail) { return Access::status(MStatus::kInvalidParameter, detail); }

// Takes one string argument, a file path. On success, the result is the plug-in name that
// loadPluginFile reports.
class LoadPluginCmd : public MPxCommand {
public:
    static void* creator() { return new LoadPluginCmd; }
    static MSyntax syntaxCreator() {
        MSyntax s;
        s.addArg(MSyntax::kString);
        return s;
    }
    MStatus doIt(const MArgList& args) override {
        MStatus s;
        MArgDatabase db(syntax(), args, &s);
        if (!s) return s;
        MString path;
        // Parsing accepts fewer positional arguments than the syntax declares, so a missing path
        // is only caught at this read.
        if (!db.getCommandArgument(0, path)) return invalid("a plug-in path is needed");
        std::string name;
        s = loadPluginFile(text(path), &name);
        if (s) setResult(MString(name.c_str()));
        return s;
    }
};

// Takes one plug-in name. On success, the result echoes that name back unchanged.
class UnloadPluginCmd : public MPxCommand {
public:
    static void* creator() { return new UnloadPluginCmd; }
    static MSyntax syntaxCreator() {
        MSyntax s;
        s.addArg(MSyntax::kString);
        return s;
    }
    MStatus doIt(const MArgList& args) override {
        MStatus s;
        MArgDatabase db(syntax(), args, &s);
        if (!s) return s;
        MString name;
        if (!db.getCommandArgument(0, name)) return invalid("a plug-in name is needed");
        s = unloadPluginNamed(text(name));
        if (s) setResult(name);
        return s;
    }
};

// Wrapped by ActionCommand as the flushUndo command, and it always reports success.
MStatus flushUndoAction() {
    flushUndoQueue();
    return MStatus();
}

// In query mode, -st returns whether the queue is on and -l returns its limit, with -st winning
// when both are given. Outside query mode the given flags are applied as settings.
class UndoInfoCmd : public MPxCommand {
public:
    static void* creator() { return new UndoInfoCmd; }
    static MSyntax syntaxCreator() {
        MSyntax s;
        s.addFlag("-st", "-state", MSyntax::kBoolean);
        s.addFlag("-l", "-length", MSyntax::kLong);
        s.addFlag("-ock", "-openChunk");
        s.addFlag("-cck", "-closeChunk");
        s.enableQuery();
        return s;
    }
    MStatus doIt(const MArgList& args) override {
        MStatus s;
        MArgDatabase db(syntax(), args, &s);
        if (!s) return s;
        if (db.isQuery()) {
            if (db.isFlagSet("-st")) setResult(undoQueueOn());
            else if (db.isFlagSet("-l")) setResult(static_cast<int>(undoQueueLimit()));
            else return invalid("nothing to query");
            return MStatus();
        }
        // Read everything before changing anything.
        bool state = true;
        int length = 0;
        // An -st flag that is present but unreadable fails before any setting changes.
        if (db.isFlagSet("-st") && !db.getFlagArgument("-st", 0, state)) return invalid("-state needs a boolean");
        if (db.isFlagSet("-l")) {
            // A negative length fails validation, so -l -1 leaves every setting as it was.
            if (!db.getFlagArgument("-l", 0, length) || length < 0)
                return invalid("-length needs a count of 0 or more");
        }
        // Settings apply in a fixed order: state, limit, open chunk, close chunk. Passing both
        // -ock and -cck opens a chunk and then closes it.
        if (db.isFlagSet("-st")) setUndoQueueOn(state);
        if (db.isFlagSet("-l")) setUndoQueueLimit(static_cast<unsigned>(length));
        if (db.isFlagSet("-ock")) openUndoChunk();
        if (db.isFlagSet("-cck")) closeUndoChunk();
        return MStatus();
    }
};

// -cl clears all planned failures and ignores every other flag. Otherwise -fn names the call to
// fail. -n picks which call fails, counting from 1 and defaulting to 1. -st picks the code,
// defaulting to kFailure, and -p is passed on as the persist setting.
class StandinFailCmd : public MPxCommand {
public:
    static void* creator() { return new StandinFailCmd; }
    static MSyntax syntaxCreator() {
        MSyntax s;
        s.addFlag("-fn", "-function", MSyntax::kString);
        s.addFlag("-n", "-nth", MSyntax::kUnsigned);
        s.addFlag("-st", "-status", MSyntax::kLong);
        s.addFlag("-p", "-persist");
        s.addFlag("-cl", "-clear");
        return s;
    }
    MStatus doIt(const MArgList& args) override {
        MStatus s;
        MArgDatabase db(syntax(), args, &s);
        if (!s) return s;
        if (db.isFlagSet("-cl")) {
            testing::clearFailures();
            return MStatus();
        }
        MString fn;
        if (!db.getFlagArgument("-fn", 0, fn) || fn.length() == 0) return invalid("-function names the call to fail");
        unsigned nth = 1;
        // Parsing has already checked that the argument is unsigned, so the read's status goes
        // unchecked, and nth keeps 1 if the read fails.
        if (db.isFlagSet("-n")) db.getFlagArgument("-n", 0, nth);
        if (nth == 0) return invalid("-nth counts from 1");
        int code = MStatus::kFailure;
        if (db.isFlagSet("-st")) db.getFlagArgument("-st", 0, code);
        // Only codes from kFailure to kEndOfFile are accepted. Success and out-of-range values are
        // refused.
        if (code < MStatus::kFailure || code > MStatus::kEndOfFile)
            return invalid("-status is a failure code from 1 to 8");
        testing::failCall(text(fn), nth, static_cast<MStatus::MStatusCode>(code), db.isFlagSet("-p"));
        return MStatus();
    }
};

// -r resets all counters and ignores everything else. Otherwise the command must be in query mode
// and have a counter name, and it returns the counter clamped to int range, so 3000000000 becomes
// INT_MAX.
class StandinCounterCmd : public MPxCommand {
public:
    static void* creator() { return new StandinCounterCmd; }
    static MSyntax syntaxCreator() {
        MSyntax s;
        s.addFlag("-r", "-reset");
        s.addArg(MSyntax::kString);
        s.enableQuery();
        return s;
    }
    MStatus doIt(const MArgList& args) override {
        MStatus s;
        MArgDatabase db(syntax(), args, &s);
        if (!s) return s;
        if (db.isFlagSet("-r")) {
            testing::resetCounters();
            return MStatus();
        }
        MString name;
        if (!db.isQuery() || !db.getCommandArgument(0, name)) return invalid("-q names the counter to read");
        long v = testing::counter(text(name));
        setResult(static_cast<int>(v > INT_MAX ? INT_MAX : v < INT_MIN ? INT_MIN : v));
        return MStatus();
    }
};

// Each of these objects registers its command as a built-in during static initialisation.
BuiltinCommand loadPluginCmd("loadPlugin", &LoadPluginCmd::creator, &LoadPluginCmd::syntaxCreator);
BuiltinCommand unloadPluginCmd("unloadPlugin", &UnloadPluginCmd::creator, &UnloadPluginCmd::syntaxCreator);
BuiltinCommand undoCmd("undo", &ActionCommand<undoStep>::creator, &ActionCommand<undoStep>::syntaxCreator);
BuiltinCommand redoCmd("redo", &ActionCommand<redoStep>::creator, &ActionCommand<redoStep>::syntaxCreator);
BuiltinCommand flushUndoCmd("flushUndo", &ActionCommand<flushUndoAction>::creator,
                            &ActionCommand<flushUndoAction>::syntaxCreator);
BuiltinCommand undoInfoCmd("undoInfo", &UndoInfoCmd::creator, &UndoInfoCmd::syntaxCreator);
BuiltinCommand standinFailCmd("standinFail", &StandinFailCmd::creator, &StandinFailCmd::syntaxCreator);
BuiltinCommand standinCounterCmd("standinCounter", &StandinCounterCmd::creator, &StandinCounterCmd::syntaxCreator);

}  // namespace
}  // namespace detail
}  // namespace standin
