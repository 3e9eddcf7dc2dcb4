#ifndef STANDIN_COMMANDS_COMMANDS_H
#define STANDIN_COMMANDS_COMMANDS_H
// The command engine: argument lists, syntax and parse results, command table and invocation,
// results, the undo queue, messages, the script interpreter and the plug-in loader.

#include <maya/MArgDatabase.h>
#include <maya/MArgList.h>
#include <maya/MArgParser.h>
#include <maya/MPxCommand.h>
#include <maya/MStatus.h>
#include <maya/MString.h>
#include <maya/MSyntax.h>
#include <maya/MTypes.h>
#include <standin/testing.h>

#include <climits>
#include <memory>
#include <string>
#include <vector>

namespace standin {
namespace detail {

// ---- argument lists

enum class ArgKind : unsigned char { Flag, String, Word, Number, Array };

struct Arg {
    ArgKind kind = ArgKind::Word;
    bool integral = false;  // Number: written without fraction or exponent
    double number = 0;      // Number
    std::string text;       // scalars: the text as written (numbers too), unless shared
    // A string element of a data value's {...} list: its text, handed to MStrings without a copy (text
    // is then empty). Readers take a scalar's text from str().
    std::shared_ptr<const std::string> shared;
    std::vector<Arg> elements;  // Array

    const std::string& str() const { return shared ? *shared : text; }

    static Arg flag(std::string text);
    static Arg string(std::string text);
    static Arg word(std::string text);
    static Arg integer(long long value);
    static Arg real(double value);
    // Bare text: a number, a flag ("-" and a letter) or a word.
    static Arg bare(std::string text);
};

struct ArgListImpl {
    std::vector<Arg> args;
};

// Exact conversions used by MArgList readers and the parser alike.
bool argToBool(const Arg& a, bool& out);
bool argToInt(const Arg& a, int& out);
bool argToUnsigned(const Arg& a, unsigned& out);
bool argToDouble(const Arg& a, double& out);
bool argToText(const Arg& a, std::string& out);
// Quoted form for command texts shown in undo messages.
std::string argSource(const Arg& a);

// Numbers as MString::set(double) prints them.
std::string formatNumber(double value);
// Shortest text that reads back as the same double.
std::string exactNumber(double value);

MArgList makeArgList(std::vector<Arg> args);
// The string elements of the {...} lists in `args` keep their texts shared: asStringArray then hands
// them over without copying each (a scene's data value may hold hundreds of thousands of chunks).
void shareListStrings(std::vector<Arg>& args);
const std::vector<Arg>& argsOf(const MArgList& list);

// ---- syntax and parse results

struct FlagDef {
    std::string shortName;
    std::string longName;
    std::vector<MSyntax::MArgType> args;
    bool multiUse = false;
};

struct SyntaxData {
    std::vector<FlagDef> flags;
    std::vector<MSyntax::MArgType> commandArgs;
    MSyntax::MObjectFormat objectFormat = MSyntax::kNone;
    unsigned minObjects = 0;
    unsigned maxObjects = UINT_MAX;
    bool selectionAsDefault = false;
    bool query = false;
    bool edit = false;

    // Index of the flag with that short or long name ("-x"; the dash may be omitted), or -1.
    int find(const std::string& name) const;
};

struct ParserImpl {
    std::shared_ptr<const SyntaxData> syntax;
    // Per declared flag, its uses, each with the arguments taken.
    std::vector<std::vector<std::vector<Arg>>> uses;
    std::vector<Arg> commandArgs;
    std::vector<std::string> objects;
    bool objectsFromSelection = false;
    bool query = false;
    bool edit = false;
};

MStatus parseArguments(const MSyntax& syntax, const MArgList& args, ParserImpl& out);

// Object names against the scene (selection-list rules); the selection is the graph's.
bool namesObject(const std::string& text);
unsigned activeSelectionLength();

// ---- values: results and script variables

struct ScriptValue {
    enum Kind { None, Int, Double, String, IntArray, DoubleArray, StringArray };
    Kind kind = None;
    std::vector<int> ints;
    std::vector<double> doubles;
    std::vector<std::string> strings;

    static ScriptValue ofInt(int v);
    static ScriptValue ofDouble(double v);
    static ScriptValue ofString(std::string v);
    bool isArray() const { return kind >= IntArray; }
    size_t size() const;
    std::string elementText(size_t i) const;
    // "// Result:" form: elements space-separated.
    std::string text() const;
};

// ---- commands

struct CommandEntry {
    std::string name;
    std::string plugin;  // empty for built-in commands
    MCreatorFunction creator = nullptr;
    MSyntax syntax;
    bool context = false;
    std::string counterKey;  // "command.<name>"
};

const CommandEntry* findCommand(const std::string& name);
// Owning plug-in of a command ("" for built-in ones or unknown names).
std::string commandPlugin(const std::string& name);
// Commands and context commands of a plug-in, by name.
std::vector<std::string> commandsOfPlugin(const std::string& plugin);

struct InvokeOptions {
    bool undoEnabled = true;     // false: undoable commands run and are deleted
    bool reportFailure = true;   // print "// Error: <command>: <errorString> //" when nothing was shown
};

// Runs one command: creator, doIt, isUndoable, queue or delete. The result is the command's.
MStatus invokeCommand(const std::string& name, const MArgList& args, const InvokeOptions& options,
                      ScriptValue* result);

// A built-in command without arguments that runs one host action (undo, redo, flushUndo, refresh).
template <MStatus (*action)()>
class ActionCommand : public MPxCommand {
public:
    static void* creator() { return new ActionCommand; }
    static MSyntax syntaxCreator() { return MSyntax(); }
    MStatus doIt(const MArgList& args) override {
        MStatus s;
        MArgDatabase db(syntax(), args, &s);
        return s ? action() : s;
    }
};

// Context commands: their behaviour is provided by the tool-context code through these hooks.
struct ContextCommandHooks {
    MStatus (*invoke)(const CommandEntry& entry, const MArgList& args, ScriptValue* result) = nullptr;
    void (*deleteContexts)(const std::string& contextCommand) = nullptr;
    void (*pluginUnloading)(const std::string& plugin) = nullptr;
};
void setContextCommandHooks(const ContextCommandHooks& hooks);

// State of the tool-context classes, filled in by the tool-context code.
struct ContextCommandImpl {
    MSyntax syntax;    // the default syntax plus what appendSyntax added
    MArgParser parser; // the running invocation's arguments
};
struct ContextImpl {
    std::string name;
};
struct EventImpl {
    short x = 0;
    short y = 0;
};
const ContextCommandHooks& contextCommandHooks();

// ---- results

// Frames of running invocations; results go to the innermost. A frame that drops results stands
// for undoIt/redoIt.
struct ResultFrame {
    ScriptValue result;
    bool dropResults = false;
};
void pushResultFrame(ResultFrame* frame);
void popResultFrame();

void resultClear();
void resultSet(ScriptValue value);
void resultAppend(ScriptValue scalar);

// ---- undo queue

MStatus undoStep();
MStatus redoStep();
void openUndoChunk();
void closeUndoChunk();
bool undoQueueOn();
void setUndoQueueOn(bool on);
unsigned undoQueueLimit();
void setUndoQueueLimit(unsigned limit);
// Takes ownership; text is the command text shown by "// Undo: ... //".
void queueCommand(MPxCommand* command, std::string text);
void flushUndoQueue();

// ---- messages

void emitMessage(standin::testing::MessageKind kind, const std::string& text, bool newline = true);
void displayInfo(const std::string& text);
void displayWarning(const std::string& text);
void displayError(const std::string& text);
// Number of error messages shown so far (a failing command that showed none gets the host's).
unsigned long errorsShown();
// Uncaught plug-in exceptions since start (not cleared by resets).
unsigned long uncaughtExceptionTotal();

// ---- scripts

struct ScriptOptions {
    bool echo = false;         // show each statement before running it
    bool showResults = true;   // "// Result: ... //" of top-level statements
    bool keepGoing = false;    // go on after a failing statement
    bool undoEnabled = true;
};

struct ScriptOutcome {
    MStatus status;            // first failing statement's
    bool syntaxError = false;
    bool incomplete = false;   // the text ended inside a statement (REPL reads on)
    unsigned failures = 0;
    ScriptValue lastResult;
};

ScriptOutcome runScriptText(const std::string& text, const ScriptOptions& options);
// Parses without running: incomplete is set when more text could complete it.
bool scriptIsIncomplete(const std::string& text);

// ---- plug-ins

void setKeepPluginsMapped(bool keep);
MStatus loadPluginFile(const std::string& path, std::string* name);
MStatus unloadPluginNamed(const std::string& name);
// Loaded plug-ins, in load order.
std::vector<std::string> loadedPlugins();

}  // namespace detail
}  // namespace standin

#endif
