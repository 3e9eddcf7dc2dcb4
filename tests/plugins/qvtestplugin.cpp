// A small plug-in for the stand-in's own tests: commands that set results, fail, throw and undo, a
// node with a computed attribute and a data type.
#include <maya/MArgDatabase.h>
#include <maya/MArgList.h>
#include <maya/MDataBlock.h>
#include <maya/MDataHandle.h>
#include <maya/MFnNumericAttribute.h>
#include <maya/MFnPlugin.h>
#include <maya/MGlobal.h>
#include <maya/MPxCommand.h>
#include <maya/MPxData.h>
#include <maya/MPxNode.h>
#include <maya/MStringArray.h>
#include <maya/MSyntax.h>
#include <maya/MTypeId.h>

#include <ostream>
#include <stdexcept>

namespace {

// qvTestCommand [-r text] [-a n]... [-i text] [-u] [-f] [-t text] [-nse]
class TestCommand : public MPxCommand {
public:
    // undoable_ starts false, so the command reports itself not undoable until a doIt call has
    // seen -u.
    TestCommand() : undoable_(false) {}
    static void* creator() { return new TestCommand; }
    // The flags -r, -i and -t each take one string, -a takes one integer and may repeat, and -u,
    // -f and -nse take none; the MArgDatabase built in doIt refuses arguments that do not fit this
    // syntax.
    static MSyntax syntaxCreator() {
        MSyntax s;
        s.addFlag("-r", "-result", MSyntax::kString);
        s.addFlag("-a", "-append", MSyntax::kLong);
        s.addFlag("-i", "-info", MSyntax::kString);
        s.addFlag("-u", "-undoable");
        s.addFlag("-f", "-fail");
        s.addFlag("-t", "-throw", MSyntax::kString);
        s.addFlag("-nse", "-nonStandardException");
        s.makeFlagMultiUse("-a");
        return s;
    }

    // The order of the steps is what the tests rely on. The two throws come first, so a throwing
    // call prints no info and sets no result. Failure with -f comes last, so "qvTestCommand -r hi
    // -u -f" has already set "hi" and recorded undoability before it returns kInvalidParameter.
    MStatus doIt(const MArgList& args) {
        MStatus status;
        MArgDatabase db(syntax(), args, &status);
        // A parse failure, such as an unknown flag or a non-integer after -a, returns the parser's
        // status before any flag takes effect.
        if (!status) return status;
        if (db.isFlagSet("-t")) {
            MString what;
            db.getFlagArgument("-t", 0, what);
            // -t is tested before -nse, so when both are given the exception derived from
            // std::runtime_error is the one thrown.
            throw std::runtime_error(what.asChar());
        }
        // This throws a plain int, which derives from no exception class.
        if (db.isFlagSet("-nse")) throw 42;
        if (db.isFlagSet("-i")) {
            MString info;
            db.getFlagArgument("-i", 0, info);
            MGlobal::displayInfo(info);
        }
        if (db.isFlagSet("-r")) {
            MString r;
            db.getFlagArgument("-r", 0, r);
            setResult(r);
        }
        // Each use of -a appends its integer in command-line order, so "-a 1 -a 2" appends 1 and
        // then 2.
        for (unsigned use = 0; use < db.numberOfFlagUses("-a"); ++use) {
            MArgList list;
            db.getFlagArgumentList("-a", use, list);
            appendToResult(list.asInt(0));
        }
        // This is recorded before the -f check, so a failing call with -u still reports itself
        // undoable.
        undoable_ = db.isFlagSet("-u");
        if (db.isFlagSet("-f")) return MStatus::kInvalidParameter;
        return MStatus::kSuccess;
    }
    // undoIt and redoIt change nothing; they only print a fixed line, so a test can see from the
    // messages when each one was called.
    MStatus undoIt() {
        MGlobal::displayInfo("qvTestCommand: undoIt");
        return MStatus::kSuccess;
    }
    MStatus redoIt() {
        MGlobal::displayInfo("qvTestCommand: redoIt");
        return MStatus::kSuccess;
    }
    // This returns whatever the most recent doIt recorded.
    bool isUndoable() const { return undoable_; }

private:
    bool undoable_;
};

// qvTestSum x y z: the sum of three numbers.
class SumCommand : public MPxCommand {
public:
    static void* creator() { return new SumCommand; }
    // The command takes exactly three double arguments and no flags.
    static MSyntax syntaxCreator() {
        MSyntax s;
        s.addArg(MSyntax::kDouble);
        s.addArg(MSyntax::kDouble);
        s.addArg(MSyntax::kDouble);
        return s;
    }
    // The result is the sum of the three parsed arguments, so "qvTestSum 1 2 3.5" gives 6.5. The
    // first argument that fails to read returns its status, and no result is set.
    MStatus doIt(const MArgList& args) {
        MStatus status;
        MArgDatabase db(syntax(), args, &status);
        if (!status) return status;
        double sum = 0;
        for (unsigned i = 0; i < 3; ++i) {
            double v = 0;
            status = db.getCommandArgument(i, v);
            if (!status) return status;
            sum += v;
        }
        setResult(sum);
        return MStatus::kSuccess;
    }
};

// qvTestEcho args...: how each argument reads, as "int:", "double:", "text:" or "array:".
class EchoCommand : public MPxCommand {
public:
    // No syntax creator is registered for this command, so doIt receives the arguments unparsed.
    static void* creator() { return new EchoCommand; }
    // Each argument is tried as an int, then as a double, then as a string, then as a string
    // array, and the first reading that succeeds is used. The result holds one entry per argument,
    // in argument order.
    MStatus doIt(const MArgList& args) {
        MStringArray out;
        for (unsigned i = 0; i < args.length(); ++i) {
            MStatus s;
            int n = args.asInt(i, &s);
            if (s) {
                out.append(MString("int:") + n);
                continue;
            }
            double d = args.asDouble(i, &s);
            if (s) {
                out.append(MString("double:") + d);
                continue;
            }
            MString t = args.asString(i, &s);
            if (s) {
                out.append(MString("text:") + t);
                continue;
            }
            // asStringArray takes its index by reference, so it is given a copy; the loop's i
            // still advances by exactly one per argument.
            unsigned index = i;
            MStringArray elements = args.asStringArray(index, &s);
            MString joined("array:");
            // Elements are joined by commas with none before the first, so the elements a and b
            // give "array:a,b".
            for (unsigned k = 0; k < elements.length(); ++k) joined += (k ? "," : "") + elements[k];
            out.append(joined);
        }
        setResult(out);
        return MStatus::kSuccess;
    }
};

// qvTestNode: output = 2 x input.
class TestNode : public MPxNode {
public:
    static void* creator() { return new TestNode; }
    // Both attributes are doubles that default to 0, and the function set ends up holding output
    // when its flags are set. Declaring that input affects output makes a change to input mark
    // output dirty.
    static MStatus initialize() {
        MFnNumericAttribute numeric;
        MStatus s;
        input = numeric.create("input", "in", MFnNumericData::kDouble, 0.0, &s);
        if (!s) return s;
        output = numeric.create("output", "out", MFnNumericData::kDouble, 0.0, &s);
        if (!s) return s;
        // At this point the function set refers to output, which was created last, so these flags
        // apply only to output.
        numeric.setWritable(false);
        numeric.setStorable(false);
        if (!(s = addAttribute(input))) return s;
        if (!(s = addAttribute(output))) return s;
        return attributeAffects(input, output);
    }
    MStatus compute(const MPlug& plug, MDataBlock& block) {
        // Any plug other than output gets kUnknownParameter.
        if (plug != output) return MStatus::kUnknownParameter;
        MStatus s;
        double in = block.inputValue(input, &s).asDouble();
        if (!s) return s;
        MDataHandle out = block.outputValue(output, &s);
        if (!s) return s;
        // The output is twice the input, so an input of 1.5 gives 3.
        out.set(2 * in);
        // Marking the handle clean records the value as current for the plug being computed.
        out.setClean();
        return MStatus::kSuccess;
    }
    // These static attributes are shared by every instance and are filled in by initialize.
    static MObject input;
    static MObject output;
    static const MTypeId id;
};
MObject TestNode::input;
MObject TestNode::output;
const MTypeId TestNode::id(0x7f100);

// qvTestData: one integer, written and read as one token.
class TestData : public MPxData {
public:
    TestData() : value_(0) {}
    static void* creator() { return new TestData; }
    // One integer token is read at index, and index is advanced by one. If the token is not an
    // integer, the status is returned with value_ and index unchanged; the token "7" sets value_
    // to 7.
    MStatus readASCII(const MArgList& args, unsigned int& index) {
        MStatus s;
        int v = args.asInt(index, &s);
        if (!s) return s;
        value_ = v;
        ++index;
        return MStatus::kSuccess;
    }
    MStatus writeASCII(std::ostream& out) {
        // The value is written as a single number with nothing around it, which is the one token
        // readASCII expects.
        out << value_;
        return MStatus::kSuccess;
    }
    // src is cast to TestData and its integer is copied.
    void copy(const MPxData& src) { value_ = static_cast<const TestData&>(src).value_; }
    MTypeId typeId() const { return id; }
    MString name() const { return typeName; }
    static const MTypeId id;
    static const char* const typeName;

private:
    int value_;
};
const MTypeId TestData::id(0x7f101);
const char* const TestData::typeName = "qvTestData";

// initializePlugin registers these commands by index 0 to 2, and uninitializePlugin removes them
// from 2 down to 0.
const char* const kCommands[] = {"qvTestCommand", "qvTestSum", "qvTestEcho"};

}  // namespace

#ifdef __clang__
// The host's entry points are C symbols that return the API's status class; that is the host's contract.
#pragma clang diagnostic ignored "-Wreturn-type-c-linkage"
#endif

// Registration goes in order: the three commands, then the data type, then the node. The first
// failure returns its status at once, and items already registered stay registered.
PLUGIN_EXPORT MStatus initializePlugin(MObject obj) {
    MFnPlugin plugin(obj, "Quillmarrow tests", "1.0", "Any");
    MStatus s = plugin.registerCommand(kCommands[0], TestCommand::creator, TestCommand::syntaxCreator);
    if (!s) return s;
    s = plugin.registerCommand(kCommands[1], SumCommand::creator, SumCommand::syntaxCreator);
    if (!s) return s;
    s = plugin.registerCommand(kCommands[2], EchoCommand::creator);
    if (!s) return s;
    s = plugin.registerData(TestData::typeName, TestData::id, TestData::creator);
    if (!s) return s;
    return plugin.registerNode("qvTestNode", TestNode::id, TestNode::creator, TestNode::initialize);
}

// Items are deregistered in the reverse of registration order. Every item is attempted even after
// a failure, and the status returned is the first failure met, or success if there was none.
PLUGIN_EXPORT MStatus uninitializePlugin(MObject obj) {
    MFnPlugin plugin(obj);
    MStatus result = plugin.deregisterNode(TestNode::id);
    MStatus s = plugin.deregisterData(TestData::id);
    // A failure replaces result only while result still holds success, so the earliest failure is
    // the one reported.
    if (!s && result) result = s;
    for (int i = 2; i >= 0; --i) {
        MStatus s = plugin.deregisterCommand(kCommands[i]);
        if (!s && result) result = s;
    }
    return result;
}
