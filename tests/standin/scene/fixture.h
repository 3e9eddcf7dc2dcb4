#ifndef TESTS_STANDIN_SCENE_FIXTURE_H
#define TESTS_STANDIN_SCENE_FIXTURE_H
// Scene file tests: a linked plug-in "scenetests" with a node type holding every attribute kind and
// a data type with ASCII and binary readers and writers, a temporary folder per test, and a text
// dump of the scene that shows every stored value bit for bit.

#include "../../../standin/src/graph/graph.h"
#include "../../../standin/src/scene/files.h"

#include <maya/MObject.h>
#include <maya/MPlug.h>
#include <maya/MPxData.h>
#include <maya/MPxNode.h>
#include <maya/MTypeId.h>
#include <standin/host.h>
#include <standin/testing.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace scenetest {

// "sceneBlob": a version, string chunks and a tail number. ASCII: `version n {"chunk", ...} tail`;
// binary: u32 version, u32 n, chunks as u32 length + bytes, i32 tail.
class BlobData : public MPxData {
public:
    static const MTypeId id;
    // Test knobs, reset per test.
    static bool failWrite;        // writers fail
    static bool asciiStopsEarly;  // readASCII leaves the tail token
    static bool binaryStopsEarly; // readBinary leaves the tail bytes
    static int reads;
    static int copies;

    int version = 2;
    std::vector<std::string> chunks;
    int tail = -1;

    static void* creator() { return new BlobData; }
    MStatus readASCII(const MArgList& args, unsigned int& index) override;
    MStatus readBinary(std::istream& in, unsigned int length) override;
    MStatus writeASCII(std::ostream& out) override;
    MStatus writeBinary(std::ostream& out) override;
    void copy(const MPxData& src) override;
    MTypeId typeId() const override { return id; }
    MString name() const override { return "sceneBlob"; }
};

// "sceneKinds": one attribute of each kind, arrays, a nested array, a message link, a non-storable
// value and an output.
class KindsNode : public MPxNode {
public:
    static const MTypeId id;
    static MObject flag, count, small, ratio, amount, offset, tint, xform, label, typedMatrix, shape, blob, link,
        values, switches, ids, rows, cells, tag, scratch, result;
    static void* creator() { return new KindsNode; }
    static MStatus initialize();
    MStatus compute(const MPlug& plug, MDataBlock& block) override;
};

void loadScenePlugin();

class SceneTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // A node made as createNode makes it (DAG nodes under `parent`).
    MObject create(const std::string& type, const std::string& name, const MObject& parent = MObject());
    MPlug plug(const std::string& text) const;
    void set(const std::string& plugText, double v) const;
    // Runs script text; true on success.
    bool run(const std::string& script) const;
    std::string path(const std::string& file) const { return dir_ + "/" + file; }
    std::string readFile(const std::string& file) const;
    void writeFile(const std::string& file, const std::string& bytes) const;
    // Nodes by name, their stored values bit for bit, then connections in order.
    std::string dump() const;
    std::vector<std::string> errors() const;
    std::vector<std::string> warnings() const;

    // A scene with every kind of value, on the plug-in's node type and on transforms and joints.
    void buildRichScene();

    std::string dir_;
};

}  // namespace scenetest

#endif
