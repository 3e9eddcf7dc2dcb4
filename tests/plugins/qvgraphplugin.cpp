// A test plug-in for the graph side of the host: a data type, a node type with a computed
// attribute that reads it, and an undoable command that makes such nodes through a modifier.
#include <maya/MArgDatabase.h>
#include <maya/MArgList.h>
#include <maya/MArrayDataHandle.h>
#include <maya/MDGModifier.h>
#include <maya/MDataBlock.h>
#include <maya/MDataHandle.h>
#include <maya/MFnDependencyNode.h>
#include <maya/MFnNumericAttribute.h>
#include <maya/MFnPlugin.h>
#include <maya/MFnPluginData.h>
#include <maya/MFnTypedAttribute.h>
#include <maya/MPxCommand.h>
#include <maya/MPxData.h>
#include <maya/MPxNode.h>
#include <maya/MSyntax.h>
#include <maya/MTypeId.h>

#include <ostream>
#include <vector>

namespace {

// qvGraphBlob: a list of numbers, written "count v0 v1 ...".
class GraphBlob : public MPxData {
public:
    static const MTypeId id;
    static void* creator() { return new GraphBlob; }

    MStatus readASCII(const MArgList& args, unsigned int& index) {
        MStatus s;
        int count = args.asInt(index, &s);
        if (!s || count < 0) return MStatus::kFailure;
        std::vector<double> read;
        for (int i = 0; i < count; ++i) {
            double v = args.asDouble(index + 1 + i, &s);
            if (!s) return MStatus::kFailure;
            read.push_back(v);
        }
        values.swap(read);
        index += 1 + count;
        return MStatus::kSuccess;
    }
    MStatus writeASCII(std::ostream& out) {
        out << values.size();
        for (size_t i = 0; i < values.size(); ++i) out << ' ' << values[i];
        return MStatus::kSuccess;
    }
    void copy(const MPxData& src) { values = static_cast<const GraphBlob&>(src).values; }
    MTypeId typeId() const { return id; }
    MString name() const { return "qvGraphBlob"; }

    double sum() const {
        double t = 0;
        for (size_t i = 0; i < values.size(); ++i) t += values[i];
        return t;
    }

    std::vector<double> values;
};
const MTypeId GraphBlob::id(0x0011FF11);

// qvGraphSum: output = inputA + inputB + the values + the blob's numbers.
class GraphSum : public MPxNode {
public:
    static const MTypeId id;
    static MObject inputA, inputB, values, blob, output;
    static void* creator() { return new GraphSum; }

    static MStatus initialize() {
        MFnNumericAttribute n;
        inputA = n.create("inputA", "a", MFnNumericData::kDouble, 0.0);
        inputB = n.create("inputB", "b", MFnNumericData::kDouble, 0.0);
        values = n.create("values", "vl", MFnNumericData::kDouble, 0.0);
        // setArray acts on the attribute most recently created by this function set, so only
        // values becomes a multi-element array.
        n.setArray(true);
        output = n.create("output", "out", MFnNumericData::kDouble, 0.0);
        // These two flags apply to output, so the attribute is neither saved nor set from outside,
        // and only compute gives it a value.
        n.setStorable(false);
        n.setWritable(false);
        MFnTypedAttribute t;
        blob = t.create("blob", "bl", GraphBlob::id);
        // Every attribute is added before any attributeAffects call. The first addAttribute that
        // fails ends initialize and returns its status.
        MObject* attrs[] = {&inputA, &inputB, &values, &blob, &output};
        for (int i = 0; i < 5; ++i) {
            MStatus s = addAttribute(*attrs[i]);
            if (!s) return s;
        }
        // Changing any of the four inputs marks output dirty. This makes the host call compute
        // again the next time output is read.
        attributeAffects(inputA, output);
        attributeAffects(inputB, output);
        attributeAffects(values, output);
        // Only the status of this last attributeAffects call is returned; the earlier three are
        // not checked.
        return attributeAffects(blob, output);
    }

    MStatus compute(const MPlug& plug, MDataBlock& block) {
        // Returning kUnknownParameter for any other plug leaves it to the host's default handling.
        if (plug != output) return MStatus::kUnknownParameter;
        // Worked example: inputA 1, inputB 2, values [3, 4] and a blob of "2 0.5 0.5" give 1 + 2 +
        // 3 + 4 + 0.5 + 0.5 = 11.
        double v = block.inputValue(inputA).asDouble() + block.inputValue(inputB).asDouble();
        MArrayDataHandle elements = block.inputArrayValue(values);
        // elementCount counts only the elements that exist. next() moves the handle after each
        // read, so sparse indices are summed without gaps.
        for (unsigned i = 0; i < elements.elementCount(); ++i, elements.next()) v += elements.inputValue().asDouble();
        MObject data = block.inputValue(blob).data();
        // When no blob value has been set the data is null, and the blob adds nothing to the
        // total.
        if (!data.isNull()) {
            MFnPluginData fn(data);
            const GraphBlob* b = static_cast<const GraphBlob*>(fn.constData());
            if (b) v += b->sum();
        }
        block.outputValue(output).set(v);
        // Marking the plug clean tells the host that output now holds the newly computed value.
        block.setClean(plug);
        return MStatus::kSuccess;
    }
};
const MTypeId GraphSum::id(0x0011FF10);
MObject GraphSum::inputA, GraphSum::inputB, GraphSum::values, GraphSum::blob, GraphSum::output;

// qvGraphMake [-n name]: a qvGraphSum node made through a modifier; undo removes it, redo brings
// the same node back.
class GraphMake : public MPxCommand {
public:
    static void* creator() { return new GraphMake; }
    static MSyntax syntaxCreator() {
        MSyntax s;
        s.addFlag("-n", "-name", MSyntax::kString);
        return s;
    }
    // The create and the optional rename are only queued on modifier_; nothing happens in the
    // scene until modifier_.doIt runs. If parsing, the create or the rename fails, the command
    // returns before that, so no node is made.
    MStatus doIt(const MArgList& args) {
        MStatus s;
        MArgDatabase db(syntax(), args, &s);
        if (!s) return s;
        MObject node = modifier_.createNode(GraphSum::id, &s);
        if (!s) return s;
        if (db.isFlagSet("-n")) {
            MString name;
            db.getFlagArgument("-n", 0, name);
            s = modifier_.renameNode(node, name);
            if (!s) return s;
        }
        s = modifier_.doIt();
        if (!s) return s;
        // The name is read after the modifier has run, so it reflects the rename when -n was
        // given.
        setResult(MFnDependencyNode(node).name());
        return MStatus::kSuccess;
    }
    // Undo and redo replay the same modifier_. Redo therefore brings back the node that doIt
    // queued rather than making a new one.
    MStatus undoIt() { return modifier_.undoIt(); }
    MStatus redoIt() { return modifier_.doIt(); }
    bool isUndoable() const { return true; }

private:
    // The queued create and rename live here for as long as the host keeps this command object for
    // undo and redo.
    MDGModifier modifier_;
};

}  // namespace

#ifdef __clang__
// The host's entry points are C symbols that return the API's status class; that is the host's contract.
#pragma clang diagnostic ignored "-Wreturn-type-c-linkage"
#endif

// The data type is registered first because the node's blob attribute is created from
// GraphBlob::id. The node comes before the command that creates it. Registration stops at the
// first failure.
PLUGIN_EXPORT MStatus initializePlugin(MObject obj) {
    MFnPlugin plugin(obj, "Quillmarrow tests", "1.0", "Any");
    MStatus s = plugin.registerData("qvGraphBlob", GraphBlob::id, GraphBlob::creator);
    if (!s) return s;
    s = plugin.registerNode("qvGraphSum", GraphSum::id, GraphSum::creator, GraphSum::initialize);
    if (!s) return s;
    return plugin.registerCommand("qvGraphMake", GraphMake::creator, GraphMake::syntaxCreator);
}

// Deregistration runs in the reverse order of initializePlugin and stops at the first failure.
PLUGIN_EXPORT MStatus uninitializePlugin(MObject obj) {
    MFnPlugin plugin(obj);
    MStatus s = plugin.deregisterCommand("qvGraphMake");
    if (!s) return s;
    s = plugin.deregisterNode(GraphSum::id);
    if (!s) return s;
    return plugin.deregisterData(GraphBlob::id);
}
