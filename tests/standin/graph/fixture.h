#ifndef TESTS_STANDIN_GRAPH_FIXTURE_H
#define TESTS_STANDIN_GRAPH_FIXTURE_H
// Shared by the graph tests: a clean host per test and small plug-in node types registered through
// the host's registry ("testPassThrough" is PassThroughNode).

#include "../../../standin/src/graph/graph.h"
#include "../../../standin/src/plugins/loader.h"
#include "../shared/passThroughNode.h"

#include <maya/MDataBlock.h>
#include <maya/MFnDependencyNode.h>
#include <maya/MObject.h>
#include <maya/MPlug.h>
#include <maya/MPxData.h>
#include <maya/MPxNode.h>
#include <maya/MStatus.h>
#include <standin/host.h>
#include <standin/testing.h>

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

// "testAdder": sum = a + b; total = sum of the `values` array; `pair` is a compound array of
// (weight, tag); `link` is a message attribute; `label` a string.
class TestAdder : public MPxNode {
public:
    static MObject a, b, sum, values, total, pair, weight, tag, link, label;
    static const MTypeId id;
    // Test knobs, reset per test.
    static bool skipSetClean;
    static MStatus result;
    static std::function<void(TestAdder&, const MPlug&)> during;
    static std::vector<std::string> destroyed;  // names, in destruction order

    ~TestAdder() override { destroyed.push_back(name().asChar()); }

    static void* creator() { return new TestAdder; }
    static MStatus initialize();
    MStatus compute(const MPlug& plug, MDataBlock& block) override;
};

// "testData": a plug-in data type holding one int; counts copy() calls.
class TestData : public MPxData {
public:
    static const MTypeId id;
    static int copies;
    int value = 0;
    static void* creator() { return new TestData; }
    void copy(const MPxData& src) override {
        ++copies;
        value = static_cast<const TestData&>(src).value;
    }
    MTypeId typeId() const override { return id; }
    MString name() const override { return "testData"; }
};

// "testHolder": `data` holds a testData value, `matrixIn` a matrix, `color` a colour array.
class TestHolder : public MPxNode {
public:
    static MObject data, matrixIn, color;
    static const MTypeId id;
    static void* creator() { return new TestHolder; }
    static MStatus initialize();
};

void registerTestTypes();

// The node of a name in the scene; null when there is none.
MObject nodeNamed(const char* name);

class GraphTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    MObject create(const std::string& type, const std::string& name = "");
    MPlug plug(const MObject& node, const std::string& attr) const;
    MPlug plug(const std::string& text) const;
    std::string nameOf(const MObject& node) const;
};

#endif
