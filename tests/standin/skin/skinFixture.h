/*
 * Builds the skinned-cylinder scene that the skin tests share, and adds helpers that look up
 * nodes, DAG paths and plugs by name and build vertex components from index lists. SetUp resets
 * the host, builds the cylinder and the joint chain, and binds them with the skinCluster command
 * unless a subclass's bindOnSetUp returns false. It then sets the skin and shapePath members for
 * the tests. The plug helpers reach deformer inputs, outputs and weightList rows by logical index.
 * TearDown resets the host again so no scene is left for the next test.
 */
#ifndef TESTS_STANDIN_SKIN_SKINFIXTURE_H
#define TESTS_STANDIN_SKIN_SKINFIXTURE_H
// A cylinder of height 6 standing on the y axis, moved to x = 1, with a chain of three joints along
// its axis (y = -3, 0, 3), bound by the skinCluster command. Built through scripts and the API.

#include <maya/MDagPath.h>
#include <maya/MDoubleArray.h>
#include <maya/MFnDagNode.h>
#include <maya/MFnDependencyNode.h>
#include <maya/MFnMesh.h>
#include <maya/MFnSingleIndexedComponent.h>
#include <maya/MFnSkinCluster.h>
#include <maya/MGlobal.h>
#include <maya/MIntArray.h>
#include <maya/MMatrix.h>
#include <maya/MObject.h>
#include <maya/MPlug.h>
#include <maya/MPointArray.h>
#include <maya/MSelectionList.h>
#include <standin/host.h>
#include <standin/testing.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace skin_tests {

// Returns a null MObject when the name does not resolve, so callers test isNull instead of a
// status.
inline MObject nodeNamed(const char* name) {
    MSelectionList list;
    MObject o;
    if (list.add(name) && list.getDependNode(0, o)) return o;
    return MObject();
}

// Left invalid when the name does not resolve; callers check isValid.
inline MDagPath pathNamed(const char* name) {
    MSelectionList list;
    MDagPath p;
    if (list.add(name)) list.getDagPath(0, p);
    return p;
}

// Asks for the networked plug. A failed lookup is recorded as a non-fatal failure naming the plug,
// and the plug is still returned.
inline MPlug plugNamed(const MObject& node, const std::string& name) {
    MStatus s;
    MFnDependencyNode fn(node);
    MPlug p = fn.findPlug(MString(name.c_str()), true, &s);
    EXPECT_TRUE(s) << name;
    return p;
}

// Child 0 of input[index] is inputGeometry, the compound's only child.
inline MPlug inputGeometryPlug(const MObject& filter, unsigned index = 0) {
    return plugNamed(filter, "input").elementByLogicalIndex(index).child(0);
}

// outputGeometry is a plain array, so its element is the geometry plug itself.
inline MPlug outputGeometryPlug(const MObject& filter, unsigned index = 0) {
    return plugNamed(filter, "outputGeometry").elementByLogicalIndex(index);
}

// weightList[vertex].weights, and its element of a logical influence index.
inline MPlug weightsPlug(const MObject& skin, unsigned vertex) {
    // Child 0 of a weightList element is its weights array.
    return plugNamed(skin, "weightList").elementByLogicalIndex(vertex).child(0);
}
inline MPlug weightPlug(const MObject& skin, unsigned vertex, unsigned logical) {
    return weightsPlug(skin, vertex).elementByLogicalIndex(logical);
}

inline MStatus run(const std::string& script) { return standin::runScript(MString(script.c_str())); }

// A failing command records a non-fatal failure with its error text, and the array is still
// returned.
inline MDoubleArray doubles(const std::string& command) {
    MDoubleArray out;
    MStatus s = MGlobal::executeCommand(MString(command.c_str()), out);
    EXPECT_TRUE(s) << command << ": " << s.errorString().asChar();
    return out;
}

// Elements are added in the given order, which the ordering tests depend on.
inline MObject vertexComponent(const std::vector<int>& ids) {
    MFnSingleIndexedComponent fn;
    MObject c = fn.create(MFn::kMeshVertComponent);
    for (int v : ids) fn.addElement(v);
    return c;
}

inline MObject allVertices(int count) {
    std::vector<int> ids;
    for (int v = 0; v < count; ++v) ids.push_back(v);
    return vertexComponent(ids);
}

// joint1 at the world origin's y = -3, joint2 and joint3 3 units above their parents.
inline void makeJointChain(MObject joints[3]) {
    MFnDagNode fn;
    MObject parent = MObject::kNullObj;
    const char* names[3] = {"joint1", "joint2", "joint3"};
    for (int i = 0; i < 3; ++i) {
        MStatus s;
        joints[i] = fn.create("joint", names[i], parent, &s);
        ASSERT_TRUE(s) << s.errorString().asChar();
        // The root gets ty -3 and each child +3 relative to its parent, giving world y of -3, 0
        // and 3.
        ASSERT_TRUE(plugNamed(joints[i], "ty").setDouble(i == 0 ? -3.0 : 3.0));
        parent = joints[i];
    }
}

class SkinnedCylinder : public ::testing::Test {
protected:
    // 8 around, 6 rings of faces: vertices k * 8 + i on ring k at y = -3 + k.
    static constexpr int kAround = 8;
    // Seven vertex rings bound six rows of faces, giving 8 * 7 = 56 vertices.
    static constexpr int kRings = 7;
    static constexpr int kVertices = kAround * kRings;

    void SetUp() override {
        standin::testing::reset();
        ASSERT_TRUE(run("polyCylinder -r 1 -h 6 -sx 8 -sy 6;"));
        ASSERT_TRUE(plugNamed(nodeNamed("pCylinder1"), "tx").setDouble(1.0));
        makeJointChain(joints);
        // Subclasses return false to skip binding; skin then stays null.
        if (bindOnSetUp()) {
            // Binding the root joint makes all three joints influences, so the weight tests see
            // three columns.
            ASSERT_TRUE(run("skinCluster joint1 pCylinder1;"));
            skin = nodeNamed("skinCluster1");
            ASSERT_FALSE(skin.isNull());
        }
        shapePath = pathNamed("pCylinderShape1");
        ASSERT_TRUE(shapePath.isValid());
    }
    void TearDown() override { standin::testing::reset(); }

    virtual bool bindOnSetUp() const { return true; }

    // The deformed points in object space.
    MPointArray deformedPoints() const {
        // getPoints with no space argument gives object space, so the transform's tx of 1 is not
        // included.
        MFnMesh mesh(shapePath);
        MPointArray points;
        EXPECT_TRUE(mesh.getPoints(points));
        return points;
    }

    MObject joints[3];
    MObject skin;
    MDagPath shapePath;
};

}  // namespace skin_tests

#endif
