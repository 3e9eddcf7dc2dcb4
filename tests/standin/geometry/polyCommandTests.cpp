// The poly* commands: names, result, geometry, selection, refusals, undo and redo.

#include <maya/MDagPath.h>
#include <maya/MFnDagNode.h>
#include <maya/MFnMesh.h>
#include <maya/MGlobal.h>
#include <maya/MSelectionList.h>
#include <maya/MStringArray.h>
#include <standin/testing.h>

#include <gtest/gtest.h>

namespace {

class PolyCommands : public ::testing::Test {
protected:
    void SetUp() override { standin::testing::reset(); }
    void TearDown() override { standin::testing::reset(); }

    // Runs the command with display off and undo on, so that undo and redo can act on it. Results
    // are copied into std::string.
    static std::vector<std::string> run(const char* command, MStatus* status = nullptr) {
        MStringArray result;
        MStatus s = MGlobal::executeCommand(command, result, false, true);
        if (status) *status = s;
        std::vector<std::string> out;
        for (unsigned i = 0; i < result.length(); ++i) out.push_back(result[i].asChar());
        return out;
    }
    // -1 means the name did not resolve. A transform name works because MFnMesh attaches through
    // the path to its shape.
    static int vertexCount(const char* object) {
        MSelectionList list;
        if (!list.add(object)) return -1;
        MDagPath path;
        list.getDagPath(0, path);
        return MFnMesh(path).numVertices();
    }
    // The active selection as strings, one per item.
    static std::vector<std::string> selected() {
        MSelectionList list;
        MGlobal::getActiveSelectionList(list);
        MStringArray names;
        list.getSelectionStrings(names);
        std::vector<std::string> out;
        for (unsigned i = 0; i < names.length(); ++i) out.push_back(names[i].asChar());
        return out;
    }
};

// Defaults: a 10 x 10 plane gives 11 * 11 = 121. A 20 x 20 sphere gives 20 * 19 + 2 = 382, and 20
// sides by 1 gives 40. The 2 x 3 x 4 cube gives 3*4*5 - 1*2*3 = 54. With -n, "floor" gets the
// shape "floorShape", and "box7" gets "boxShape7". Each command selects only its new transform.
TEST_F(PolyCommands, DefaultsNamesAndSizes) {
    struct Case {
        const char* command;
        std::vector<std::string> result;
        int vertices;
    };
    const Case cases[] = {
        {"polyPlane", {"pPlane1", "pPlaneShape1"}, 121},
        {"polyCube", {"pCube1", "pCubeShape1"}, 8},
        {"polySphere", {"pSphere1", "pSphereShape1"}, 382},
        {"polyCylinder", {"pCylinder1", "pCylinderShape1"}, 40},
        {"polyCube -sx 2 -sy 3 -sz 4 -w 2 -h 3 -d 4", {"pCube2", "pCubeShape2"}, 54},
        {"polyPlane -w 2 -h 3 -sx 1 -sy 2 -n \"floor\"", {"floor", "floorShape"}, 6},
        {"polyCylinder -r 0.5 -h 3 -sx 5 -sy 3 -n box7", {"box7", "boxShape7"}, 20},
        {"polySphere -r 2 -sx 3 -sy 2", {"pSphere2", "pSphereShape2"}, 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.command);
        MStatus s;
        EXPECT_EQ(run(c.command, &s), c.result);
        ASSERT_TRUE(s) << s.errorString().asChar();
        EXPECT_EQ(vertexCount(c.result[0].c_str()), c.vertices);
        EXPECT_EQ(selected(), std::vector<std::string>{c.result[0]});
    }
    // The shape is the transform's child and keeps its geometry in "geometry".
    MSelectionList list;
    list.add("floorShape");
    MDagPath path;
    list.getDagPath(0, path);
    EXPECT_EQ(path.fullPathName(), MString("|floor|floorShape"));
    MPoint corner;
    ASSERT_TRUE(MFnMesh(path).getPoint(5, corner));
    EXPECT_EQ(corner.x, 1.0);
    EXPECT_EQ(corner.z, -1.5);
}

// Zero or too few subdivisions, a negative radius, a name with a space, and a sphere flag it does
// not take. After each one, no node exists and nothing is queued for undo.
TEST_F(PolyCommands, RefusedParametersChangeNothing) {
    for (const char* command : {"polyPlane -sx 0", "polyCube -d 0", "polySphere -sy 1", "polyCylinder -sx 2",
                                "polyCylinder -r -1", "polyCube -n \"bad name\"", "polySphere -sz 2"}) {
        SCOPED_TRACE(command);
        MStatus s;
        run(command, &s);
        EXPECT_FALSE(s);
        MSelectionList list;
        EXPECT_FALSE(list.add("transform1"));
        EXPECT_EQ(standin::testing::undoQueueLength(), 0u);
    }
    EXPECT_EQ(vertexCount("pCube1"), -1);
}

// Undo removes both the cube's transform and its shape and puts the selection back to "first".
// Redo restores the cube and its selection.
TEST_F(PolyCommands, UndoAndRedo) {
    run("polyPlane -n first");
    run("polyCube");
    EXPECT_EQ(selected(), std::vector<std::string>{"pCube1"});
    ASSERT_TRUE(MGlobal::executeCommand("undo"));
    EXPECT_EQ(vertexCount("pCube1"), -1);
    EXPECT_EQ(vertexCount("pCubeShape1"), -1);
    EXPECT_EQ(selected(), std::vector<std::string>{"first"});
    ASSERT_TRUE(MGlobal::executeCommand("redo"));
    EXPECT_EQ(vertexCount("pCube1"), 8);
    EXPECT_EQ(selected(), std::vector<std::string>{"pCube1"});
}

}  // namespace
