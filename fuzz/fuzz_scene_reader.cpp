// Arbitrary bytes through both scene readers and the scene build, as `file -open` runs them but
// without replacing the current scene. Each input is read as it is, and again behind the other
// form's header, so that the fuzzer need not find the headers itself.
//
// Built and run with the other fuzz targets: ./build.sh fuzz [seconds], or fuzz/run.

#include "scene/files.h"

#include <maya/MArgList.h>
#include <maya/MFnNumericAttribute.h>
#include <maya/MFnPlugin.h>
#include <maya/MFnTypedAttribute.h>
#include <maya/MPxData.h>
#include <maya/MPxNode.h>
#include <maya/MStringArray.h>
#include <standin/host.h>
#include <standin/testing.h>

#include <cstdint>
#include <istream>
#include <ostream>
#include <string>
#include <vector>

namespace {

// A data type whose readers trust nothing: a count, then that many numbers (ASCII) or bytes.
class FuzzData : public MPxData {
public:
    static const MTypeId id;
    std::vector<double> values;
    static void* creator() { return new FuzzData; }
    MStatus readASCII(const MArgList& args, unsigned int& index) override {
        MStatus s;
        int n = args.asInt(index++, &s);
        if (!s || n < 0 || static_cast<unsigned>(n) > args.length()) return MStatus::kFailure;
        values.clear();
        for (int i = 0; i < n; ++i) {
            values.push_back(args.asDouble(index++, &s));
            if (!s) return s;
        }
        if (index < args.length()) {
            unsigned at = index;
            MStringArray extra = args.asStringArray(at, &s);
            if (s) index = at;
        }
        return MStatus();
    }
    MStatus readBinary(std::istream& in, unsigned int length) override {
        unsigned char n = 0;
        if (length == 0 || !in.read(reinterpret_cast<char*>(&n), 1)) return MStatus::kFailure;
        values.clear();
        for (unsigned i = 0; i < n; ++i) {
            double d;
            if (!in.read(reinterpret_cast<char*>(&d), sizeof d)) return MStatus::kFailure;
            values.push_back(d);
        }
        return MStatus();
    }
    MStatus writeASCII(std::ostream& out) override {
        out << values.size();
        for (double v : values) out << " " << v;
        return MStatus();
    }
    MStatus writeBinary(std::ostream& out) override {
        unsigned char n = static_cast<unsigned char>(values.size());
        out.write(reinterpret_cast<const char*>(&n), 1);
        out.write(reinterpret_cast<const char*>(values.data()), static_cast<std::streamsize>(n * sizeof(double)));
        return MStatus();
    }
    void copy(const MPxData& src) override { values = static_cast<const FuzzData&>(src).values; }
    MTypeId typeId() const override { return id; }
    MString name() const override { return "fuzzData"; }
};
const MTypeId FuzzData::id(0x0007F301);

class FuzzNode : public MPxNode {
public:
    static const MTypeId id;
    static MObject data, number, list;
    static void* creator() { return new FuzzNode; }
    static MStatus initialize() {
        MFnTypedAttribute t;
        data = t.create("data", "d", FuzzData::id);
        MFnNumericAttribute n;
        number = n.create("number", "n", MFnNumericData::kDouble, 0);
        list = n.create("list", "l", MFnNumericData::kInt, 0);
        n.setArray(true);
        addAttribute(data);
        addAttribute(number);
        return addAttribute(list);
    }
};
const MTypeId FuzzNode::id(0x0007F302);
MObject FuzzNode::data, FuzzNode::number, FuzzNode::list;

MStatus initializeFuzz(MObject obj) {
    MFnPlugin plugin(obj, "fuzz", "1.0");
    MStatus s = plugin.registerData("fuzzData", FuzzData::id, FuzzData::creator);
    if (!s) return s;
    return plugin.registerNode("fuzzNode", FuzzNode::id, FuzzNode::creator, FuzzNode::initialize);
}

MStatus uninitializeFuzz(MObject obj) {
    MFnPlugin plugin(obj);
    plugin.deregisterNode(FuzzNode::id);
    return plugin.deregisterData(FuzzData::id);
}

void read(const std::string& bytes) {
    using namespace standin::detail;
    SceneError error;
    loadSceneBytes(bytes, "fuzz", false, error);
    // Both structure readers see every input, whatever its first bytes.
    SceneDoc doc;
    if (parseAsciiScene(bytes, doc, error)) buildScene(doc, "fuzz", false, error);
    if (parseBinaryScene(bytes, doc, error)) buildScene(doc, "fuzz", false, error);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool ready = [] {
        standin::loadLinkedPlugin("fuzzscene", initializeFuzz, uninitializeFuzz);
        return true;
    }();
    (void)ready;
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    read(bytes);
    read(std::string(standin::detail::kAsciiSceneHeader) + "\n" + bytes);
    read(std::string("STBS\1\0\0\0", 8) + bytes);
    // Warnings of readers that left bytes pile up otherwise.
    standin::testing::clearMessages();
    return 0;
}
