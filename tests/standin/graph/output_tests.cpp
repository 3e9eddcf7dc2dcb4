// Typed outputs a compute leaves alone, and what counts as a scene write made during a compute.

#include "fixture.h"

#include <maya/MColorArray.h>
#include <maya/MDataHandle.h>
#include <maya/MFnMesh.h>
#include <maya/MFnMeshData.h>
#include <maya/MFnNumericAttribute.h>
#include <maya/MFnSingleIndexedComponent.h>
#include <maya/MFnSkinCluster.h>
#include <maya/MFnTypedAttribute.h>
#include <maya/MGlobal.h>
#include <maya/MIntArray.h>
#include <maya/MPointArray.h>
#include <maya/MSelectionList.h>

using standin::testing::counter;

namespace {

// "testMeshFilter": outMesh from inMesh, as the compute's mode says; `gain` only dirties outMesh.
class TestMeshFilter : public MPxNode {
public:
    // kCopy copies the input mesh into outMesh. kLeaveAlone writes nothing to outMesh but still
    // cleans the plug. kLeaveAloneUnclean writes nothing and leaves the plug dirty. The two
    // leave-alone modes therefore separate "not written" from "not cleaned".
    enum Mode { kCopy, kLeaveAlone, kLeaveAloneUnclean };
    static MObject inMesh, outMesh, gain;
    // Mode and the hook are static, so a test changes what every instance's compute does without
    // reaching the node object. SetUp resets both before each test.
    static Mode mode;
    static std::function<void(MDataBlock&)> during;  // runs after the output is decided
    static void* creator() { return new TestMeshFilter; }
    static MStatus initialize() {
        MFnTypedAttribute t;
        inMesh = t.create("inMesh", "im", MFnData::kMesh);
        outMesh = t.create("outMesh", "om", MFnData::kMesh);
        // The typed attribute function set is still attached to outMesh, the last attribute it
        // created, so only outMesh becomes non-storable.
        t.setStorable(false);
        MFnNumericAttribute n;
        gain = n.create("gain", "g", MFnNumericData::kDouble, 1.0);
        // The attributes are added in order, and the first failing status becomes initialize's
        // result.
        for (MObject* x : {&inMesh, &outMesh, &gain}) {
            MStatus s = addAttribute(*x);
            if (!s) return s;
        }
        // Both inputs affect outMesh. Setting gain therefore dirties outMesh, and the next read of
        // the sink re-runs compute even though compute never reads gain. The tests change gain
        // only to force that recompute.
        attributeAffects(inMesh, outMesh);
        attributeAffects(gain, outMesh);
        return MStatus();
    }
    MStatus compute(const MPlug& plug, MDataBlock& block) override {
        // Only outMesh is computed; a request for any other plug gets kUnknownParameter.
        if (plug != outMesh) return MStatus::kUnknownParameter;
        // The input is pulled in every mode, so upstream evaluates even when the output is left
        // alone.
        MDataHandle in = block.inputValue(inMesh);
        if (mode == kCopy) block.outputValue(outMesh).copy(in);
        // The hook runs after the copy. In kCopy mode, a hook that edits outputValue(outMesh)
        // therefore edits the mesh that was just copied.
        if (during) during(block);
        // Only kLeaveAloneUnclean skips setClean, so the plug is still dirty when compute returns.
        if (mode != kLeaveAloneUnclean) block.setClean(plug);
        return MStatus();
    }
};

MObject TestMeshFilter::inMesh, TestMeshFilter::outMesh, TestMeshFilter::gain;
TestMeshFilter::Mode TestMeshFilter::mode = TestMeshFilter::kCopy;
std::function<void(MDataBlock&)> TestMeshFilter::during;

class OutputTest : public GraphTest {
protected:
    void SetUp() override {
        GraphTest::SetUp();
        // The registered flag is set before the assert, so a failed registration is not retried by
        // later tests in the process.
        static bool registered = false;
        if (!registered) {
            registered = true;
            ASSERT_TRUE(standin::detail::registerNodeType("graphtests", "testMeshFilter", MTypeId(0x0007F120),
                                                          TestMeshFilter::creator, TestMeshFilter::initialize,
                                                          MPxNode::kDependNode));
        }
        TestMeshFilter::mode = TestMeshFilter::kCopy;
        TestMeshFilter::during = nullptr;
        // pCubeShape1 -> filter1 -> sinkShape
        ASSERT_TRUE(standin::runScript("polyCube; createNode testMeshFilter -n filter1; createNode mesh -n sinkShape;"
                                       "connectAttr pCubeShape1.outMesh filter1.inMesh;"
                                       "connectAttr filter1.outMesh sinkShape.inMesh;"));
    }
    // The hook is cleared before the base teardown because hooks capture locals of the finished
    // test by reference. The WritesDuringCompute cases capture `wrote` and `c` that way, so a
    // later compute through the hook would touch a dead stack frame.
    void TearDown() override {
        TestMeshFilter::during = nullptr;
        GraphTest::TearDown();
    }
    // What MFnMesh on the sink shape sees.
    int sinkVertices(MStatus* s) {
        // Any failure to attach to sinkShape reaches the caller only through s.
        MFnMesh fn(nodeNamed("sinkShape"), s);
        return fn.numVertices();
    }
};

// Each pass first establishes the copied 8-vertex cube in kCopy mode. It then switches to a
// leave-alone mode and dirties outMesh again. The sink must still report the same points, one by
// one.
TEST_F(OutputTest, AnOutputLeftAloneKeepsItsLastValue) {
    for (TestMeshFilter::Mode leave : {TestMeshFilter::kLeaveAlone, TestMeshFilter::kLeaveAloneUnclean}) {
        SCOPED_TRACE(leave);
        TestMeshFilter::mode = TestMeshFilter::kCopy;
        // Gain goes 2 then 3 on each pass. The second pass's 2 differs from the first pass's 3, so
        // every setAttr changes the value and dirties outMesh.
        ASSERT_TRUE(standin::runScript("setAttr filter1.gain 2;"));
        MStatus s;
        ASSERT_EQ(8, sinkVertices(&s));
        MPointArray before;
        ASSERT_TRUE(MFnMesh(nodeNamed("sinkShape")).getPoints(before));

        TestMeshFilter::mode = leave;
        ASSERT_TRUE(standin::runScript("setAttr filter1.gain 3;"));
        EXPECT_EQ(8, sinkVertices(&s));
        EXPECT_TRUE(s) << s.errorString().asChar();
        MPointArray after;
        ASSERT_TRUE(MFnMesh(nodeNamed("sinkShape")).getPoints(after));
        ASSERT_EQ(before.length(), after.length());
        for (unsigned i = 0; i < after.length(); ++i) EXPECT_EQ(before[i], after[i]) << i;
        // Read again: the same value, whether the compute cleaned the plug or not.
        EXPECT_EQ(8, sinkVertices(&s));
    }
}

// In a fresh scene whose filter never wrote outMesh, the sink reads 0 vertices without error. The
// node's own output handle holds a non-null mesh object rather than a null one.
TEST_F(OutputTest, AnOutputNeverWrittenReadsAsAnEmptyMesh) {
    for (TestMeshFilter::Mode leave : {TestMeshFilter::kLeaveAlone, TestMeshFilter::kLeaveAloneUnclean}) {
        SCOPED_TRACE(leave);
        // `file -f -new` discards the graph SetUp built, so the same graph is rebuilt inside each
        // pass.
        ASSERT_TRUE(standin::runScript("file -f -new; polyCube; createNode testMeshFilter -n filter1;"
                                       "createNode mesh -n sinkShape;"
                                       "connectAttr pCubeShape1.outMesh filter1.inMesh;"
                                       "connectAttr filter1.outMesh sinkShape.inMesh;"));
        // The mode is set before the first sink read, which is what triggers the compute.
        TestMeshFilter::mode = leave;
        MStatus s;
        EXPECT_EQ(0, sinkVertices(&s));
        EXPECT_TRUE(s) << s.errorString().asChar();
        // forceCache exposes the filter's data block directly, so the output handle is inspected
        // without going through the sink.
        MDataBlock block = MFnDependencyNode(nodeNamed("filter1")).userNode()->forceCache();
        EXPECT_FALSE(block.outputValue(TestMeshFilter::outMesh).asMesh().isNull());
        // The next real value replaces it.
        TestMeshFilter::mode = TestMeshFilter::kCopy;
        // Gain 2 dirties outMesh and kCopy writes the cube, so the empty mesh is replaced by 8
        // vertices.
        ASSERT_TRUE(standin::runScript("setAttr filter1.gain 2;"));
        EXPECT_EQ(8, sinkVertices(&s));
    }
}

// Colours for every vertex of the mesh data an MFnMesh on `data` sees.
MStatus paint(const MObject& data) {
    // If MFnMesh cannot attach to `data`, its status is returned before any colours are built.
    MStatus s;
    MFnMesh fn(data, &s);
    if (!s) return s;
    MIntArray ids;
    MColorArray colours;
    // One red entry is built per vertex, with ids 0..n-1. On a mesh with no vertices, both arrays
    // stay empty when they are passed to setVertexColors.
    for (int v = 0; v < fn.numVertices(); ++v) {
        ids.append(v);
        colours.append(MColor(1, 0, 0));
    }
    return fn.setVertexColors(colours, ids);
}

// Each case performs one write from inside compute through the hook, then checks the
// writeDuringCompute counter. The expected count is 1 for writes to scene state outside the node's
// own output and 0 otherwise. Upstream input data, skin weights and a plug on skin1 count; the
// output's copy and freshly created data do not.
TEST_F(OutputTest, WritesDuringComputeCountWhenTheyReachTheScene) {
    // Two joints bound to pCube1 give a skinCluster named skin1, whose weights and plugs serve as
    // scene targets.
    ASSERT_TRUE(standin::runScript("joint -p 0 -1 0; joint -p 0 1 0; skinCluster -n skin1 joint1 pCube1;"));
    MObject skin = nodeNamed("skin1");
    MDagPath cube;
    {
        MSelectionList list;
        ASSERT_TRUE(list.add("pCubeShape1"));
        ASSERT_TRUE(list.getDagPath(0, cube));
    }
    // Each call builds a fresh component that holds only vertex 0.
    auto vertex0 = []() {
        MFnSingleIndexedComponent fn;
        MObject c = fn.create(MFn::kMeshVertComponent);
        fn.addElement(0);
        return c;
    };
    struct Case {
        const char* what;
        std::function<MStatus(MDataBlock&)> write;
        // The value expected from counter("writeDuringCompute") after one compute.
        long counted;
    } cases[] = {
        {"colours on the output's own copy", [](MDataBlock& b) { return paint(b.outputValue(TestMeshFilter::outMesh).asMesh()); }, 0},
        {"colours on the input's data, which upstream holds",
         [](MDataBlock& b) { return paint(b.inputValue(TestMeshFilter::inMesh).asMesh()); }, 1},
        {"a mesh made in new data",
         [](MDataBlock&) {
             MFnMeshData dataFn;
             MObject data = dataFn.create();
             MPointArray points;
             points.append(MPoint(0, 0, 0));
             points.append(MPoint(1, 0, 0));
             points.append(MPoint(0, 1, 0));
             // counts(1, 3) describes one polygon with 3 vertices, and ids 0,1,2 make it a single
             // triangle. The mesh is created with `data` as its parent, so it belongs to no node
             // in the scene.
             MIntArray counts(1, 3), ids;
             for (int v : {0, 1, 2}) ids.append(v);
             MStatus s;
             MFnMesh().create(3, 1, points, counts, ids, data, &s);
             // Painting runs only if mesh creation succeeded; otherwise the creation status is the
             // case's result.
             return s.error() ? s : paint(data);
         },
         0},
        {"skin weights",
         [&](MDataBlock&) {
             // One influence, index 0, receives weight 1.0. The final true asks for normalisation.
             MIntArray influence(1, 0);
             MDoubleArray value(1, 1.0);
             return MFnSkinCluster(skin).setWeights(cube, vertex0(), influence, value, true);
         },
         1},
        {"blend weights",
         [&](MDataBlock&) { return MFnSkinCluster(skin).setBlendWeights(cube, vertex0(), MDoubleArray(1, 0.5)); }, 1},
        {"a plug", [&](MDataBlock&) { return MFnDependencyNode(skin).findPlug("skinningMethod").setInt(1); }, 1},
    };
    // Round is pre-incremented, so gain takes the values 1, 2, 3... Each case sets a value
    // different from the previous case's, which dirties outMesh before the read.
    int round = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // `wrote` starts as kNotFound, so the check after the read fails if the hook never ran,
        // meaning no compute happened.
        MStatus wrote(MStatus::kNotFound);
        TestMeshFilter::during = [&](MDataBlock& b) { wrote = c.write(b); };
        ASSERT_TRUE(MFnDependencyNode(nodeNamed("filter1")).findPlug("gain").setDouble(++round));
        // Counters are reset after the gain write, so only what happens during the outMesh read is
        // counted.
        standin::testing::resetCounters();
        (void)MFnDependencyNode(nodeNamed("filter1")).findPlug("outMesh").asMObject();
        // The outMesh read on the line above pulls compute, and with it the hook.
        EXPECT_TRUE(wrote) << wrote.errorString().asChar();
        EXPECT_EQ(c.counted, counter("writeDuringCompute"));
    }
    // Outside a compute nothing counts.
    TestMeshFilter::during = nullptr;
    // The same setWeights call made outside any compute must leave the counter at 0.
    standin::testing::resetCounters();
    MIntArray influence(1, 0);
    MDoubleArray value(1, 1.0);
    ASSERT_TRUE(MFnSkinCluster(skin).setWeights(cube, vertex0(), influence, value, true));
    EXPECT_EQ(0, counter("writeDuringCompute"));
}

}  // namespace
