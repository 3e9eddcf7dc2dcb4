// A plug-in data type and a node holding it, for scene-file scripts of the stand-in's own tests.
//
//   qvSceneTestSet node n...   sets node.data to a new value holding the integers
//   qvSceneTestGet node        answers the integers of node.data
//
// The value's ASCII form is "<count> <n>..."; its binary form a u32 count and i32 values.
#include <maya/MArgList.h>
#include <maya/MFnDependencyNode.h>
#include <maya/MFnPlugin.h>
#include <maya/MFnPluginData.h>
#include <maya/MFnTypedAttribute.h>
#include <maya/MIntArray.h>
#include <maya/MPlug.h>
#include <maya/MPxCommand.h>
#include <maya/MPxData.h>
#include <maya/MPxNode.h>
#include <maya/MSelectionList.h>
#include <maya/MTypeId.h>

#include <istream>
#include <ostream>
#include <vector>

namespace {

class SceneTestData : public MPxData {
public:
    static const MTypeId id;
    std::vector<int> values;
    static void* creator() { return new SceneTestData; }
    // Reads a count and then that many integers, moving index past each one. For example, "3 4 5
    // 6" at index 0 gives {4, 5, 6} and leaves index at 4. A negative count fails.
    MStatus readASCII(const MArgList& args, unsigned int& index) {
        MStatus s;
        int n = args.asInt(index++, &s);
        if (!s || n < 0) return MStatus::kFailure;
        values.clear();
        for (int i = 0; i < n; ++i) {
            values.push_back(args.asInt(index++, &s));
            if (!s) return s;
        }
        return MStatus();
    }
    // The layout is a 4-byte little-endian count followed by that many 4-byte little-endian
    // values; the size argument is not used. For example, {7} is read from the bytes 01 00 00 00
    // 07 00 00 00.
    MStatus readBinary(std::istream& in, unsigned int) {
        unsigned char b[4];
        if (!in.read(reinterpret_cast<char*>(b), 4)) return MStatus::kFailure;
        // b[3] is made unsigned before its 24-bit shift, so a high byte fills the top bit of an
        // unsigned value rather than a signed int.
        unsigned n = b[0] | (b[1] << 8) | (b[2] << 16) | (static_cast<unsigned>(b[3]) << 24);
        values.clear();
        for (unsigned i = 0; i < n; ++i) {
            if (!in.read(reinterpret_cast<char*>(b), 4)) return MStatus::kFailure;
            // Converting back to int restores negative values written by writeBinary.
            values.push_back(static_cast<int>(b[0] | (b[1] << 8) | (b[2] << 16) | (static_cast<unsigned>(b[3]) << 24)));
        }
        return MStatus();
    }
    // Writes the same form readASCII reads, e.g. {4, 5, 6} as "3 4 5 6" and an empty list as "0".
    MStatus writeASCII(std::ostream& out) {
        out << values.size();
        for (size_t i = 0; i < values.size(); ++i) out << " " << values[i];
        return MStatus();
    }
    // Negative values keep their bit pattern through the cast to unsigned, and are written as four
    // bytes like the count.
    MStatus writeBinary(std::ostream& out) {
        put(out, static_cast<unsigned>(values.size()));
        for (size_t i = 0; i < values.size(); ++i) put(out, static_cast<unsigned>(values[i]));
        return MStatus();
    }
    void copy(const MPxData& src) { values = static_cast<const SceneTestData&>(src).values; }
    MTypeId typeId() const { return id; }
    MString name() const { return "qvSceneTestData"; }

private:
    // Writes the low byte first, matching the order readBinary reassembles.
    static void put(std::ostream& out, unsigned v) {
        char b[4] = {static_cast<char>(v), static_cast<char>(v >> 8), static_cast<char>(v >> 16), static_cast<char>(v >> 24)};
        out.write(b, 4);
    }
};
const MTypeId SceneTestData::id(0x0007F401);

class SceneTestNode : public MPxNode {
public:
    static const MTypeId id;
    static MObject data;
    static void* creator() { return new SceneTestNode; }
    static MStatus initialize() {
        MFnTypedAttribute t;
        // The node's single attribute holds values of the registered SceneTestData type.
        data = t.create("data", "d", SceneTestData::id);
        return addAttribute(data);
    }
};
const MTypeId SceneTestNode::id(0x0007F402);
MObject SceneTestNode::data;

// Resolves the name through a selection list to a node and finds its "data" plug. It fails if the
// name matches nothing or the node has no such plug.
MStatus dataPlug(const MString& name, MPlug& plug) {
    MSelectionList list;
    MStatus s = list.add(name);
    MObject node;
    if (s) s = list.getDependNode(0, node);
    if (!s) return s;
    plug = MFnDependencyNode(node).findPlug("data", &s);
    return s;
}

class SetCmd : public MPxCommand {
public:
    static void* creator() { return new SetCmd; }
    // The first argument names the node, and every later argument becomes one integer. A call with
    // only the node name stores an empty list.
    MStatus doIt(const MArgList& args) {
        MPlug plug;
        MStatus s = dataPlug(args.asString(0), plug);
        if (!s) return s;
        MFnPluginData fn;
        // create makes a new value of the registered type; fn.data() then gives the SceneTestData
        // to fill before the plug is set.
        MObject value = fn.create(SceneTestData::id, &s);
        if (!s) return s;
        SceneTestData* d = static_cast<SceneTestData*>(fn.data());
        for (unsigned i = 1; i < args.length(); ++i) d->values.push_back(args.asInt(i));
        return plug.setValue(value);
    }
};

class GetCmd : public MPxCommand {
public:
    static void* creator() { return new GetCmd; }
    MStatus doIt(const MArgList& args) {
        MPlug plug;
        MStatus s = dataPlug(args.asString(0), plug);
        if (!s) return s;
        MObject value;
        // The plug's value comes back as a data object, which the function set opens as
        // SceneTestData.
        s = plug.getValue(value);
        if (!s) return s;
        MFnPluginData fn(value, &s);
        if (!s) return s;
        const SceneTestData* d = static_cast<const SceneTestData*>(fn.constData());
        MIntArray out;
        for (size_t i = 0; i < d->values.size(); ++i) out.append(d->values[i]);
        setResult(out);
        return MStatus();
    }
};

}  // namespace

#ifdef __clang__
// The host's entry points are C symbols that return the API's status class; that is the host's contract.
#pragma clang diagnostic ignored "-Wreturn-type-c-linkage"
#endif

// The data type is registered before the node whose attribute uses its id, and both come before
// the commands.
PLUGIN_EXPORT MStatus initializePlugin(MObject obj) {
    MFnPlugin plugin(obj, "tests", "3.2");
    MStatus s;
    if (!(s = plugin.registerData("qvSceneTestData", SceneTestData::id, SceneTestData::creator))) return s;
    if (!(s = plugin.registerNode("qvSceneTestNode", SceneTestNode::id, SceneTestNode::creator, SceneTestNode::initialize)))
        return s;
    if (!(s = plugin.registerCommand("qvSceneTestSet", SetCmd::creator))) return s;
    return plugin.registerCommand("qvSceneTestGet", GetCmd::creator);
}

// Deregistration runs in the reverse order of initializePlugin. Only the status of the last step
// is returned.
PLUGIN_EXPORT MStatus uninitializePlugin(MObject obj) {
    MFnPlugin plugin(obj);
    plugin.deregisterCommand("qvSceneTestGet");
    plugin.deregisterCommand("qvSceneTestSet");
    plugin.deregisterNode(SceneTestNode::id);
    return plugin.deregisterData(SceneTestData::id);
}
