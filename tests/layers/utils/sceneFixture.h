/*
 * Gives each scene test a fresh host: SetUp and TearDown both reset it, so every test starts and
 * ends on an empty scene. Static helpers run script text, find nodes, DAG paths and plugs by name,
 * create DAG nodes, connect plugs and build mesh data that belongs to no node. The lookups go
 * through an MSelectionList and report a bad name with EXPECT, not ASSERT. A failed lookup
 * therefore marks the test failed but still returns an empty path, object or plug, and the test
 * goes on.
 */
#ifndef TESTS_LAYERS_UTILS_SCENEFIXTURE_H
#define TESTS_LAYERS_UTILS_SCENEFIXTURE_H
// A clean host per test, scripts run as a user would, and lookups of scene objects by name.

#include <maya/MDGModifier.h>
#include <maya/MDagPath.h>
#include <maya/MFnDagNode.h>
#include <maya/MFnDependencyNode.h>
#include <maya/MFnMesh.h>
#include <maya/MFnMeshData.h>
#include <maya/MGlobal.h>
#include <maya/MIntArray.h>
#include <maya/MObject.h>
#include <maya/MPlug.h>
#include <maya/MPointArray.h>
#include <maya/MSelectionList.h>
#include <maya/MStringArray.h>
#include <standin/testing.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

class SceneTest : public ::testing::Test {
protected:
    void SetUp() override { standin::testing::reset(); }
    void TearDown() override { standin::testing::reset(); }

    // Runs the script text; a failure fails the test.
    static void run(const std::string& script) {
        MStringArray result;
        // The two false arguments keep the command off the script display and out of the undo
        // queue.
        const MStatus status = MGlobal::executeCommand(script.c_str(), result, false, false);
        // An ASSERT inside a helper only returns from run itself, so the calling test keeps going
        // after a failed script.
        ASSERT_TRUE(status) << script << ": " << status.errorString().asChar();
    }

    static MDagPath pathTo(const char* name) {
        MSelectionList list;
        MDagPath path;
        EXPECT_TRUE(list.add(name)) << name;
        EXPECT_TRUE(list.getDagPath(0, path)) << name;
        return path;
    }

    static MObject node(const char* name) {
        MSelectionList list;
        MObject object;
        EXPECT_TRUE(list.add(name)) << name;
        EXPECT_TRUE(list.getDependNode(0, object)) << name;
        return object;
    }

    static MPlug plug(const char* nodeName, const char* attribute) {
        MStatus status;
        MPlug found = MFnDependencyNode(node(nodeName)).findPlug(attribute, &status);
        EXPECT_TRUE(status) << nodeName << "." << attribute;
        return found;
    }

    // A DAG node of the type under the named transform (under a new transform when parent is empty).
    static MObject addDagNode(const char* type, const char* name, const char* parent = "",
                              bool intermediate = false) {
        MStatus status;
        MFnDagNode dagFn;
        // The check reads only the first character, so an empty parent string passes the null
        // object as the parent.
        MObject made = dagFn.create(type, name, *parent ? node(parent) : MObject::kNullObj, &status);
        EXPECT_TRUE(status) << type << " " << name;
        if (intermediate) {
            EXPECT_TRUE(MFnDagNode(node(name)).setIntermediateObject(true)) << name;
        }
        // The result comes from a lookup by name rather than from create's return value, so the
        // caller gets the node that carries the requested name.
        return node(name);
    }

    static void connect(const MPlug& source, const MPlug& destination) {
        MDGModifier modifier;
        ASSERT_TRUE(modifier.connect(source, destination));
        // The connection is only queued in the modifier until doIt applies it.
        ASSERT_TRUE(modifier.doIt());
    }

    // Mesh data (no node) of the given points and polygons.
    static MObject meshData(const std::vector<MPoint>& points, const std::vector<std::vector<int>>& faces) {
        MFnMeshData dataFn;
        // Creating the mesh with this data object as its owner fills the data and makes no scene
        // node.
        MObject data = dataFn.create();
        MPointArray pointArray;
        for (const MPoint& p : points) {
            pointArray.append(p);
        }
        MIntArray counts;
        MIntArray ids;
        for (const std::vector<int>& face : faces) {
            // Each face adds its vertex count to counts and its ids to ids, in order. For example,
            // {{0, 1, 2}} gives counts {3} and ids {0, 1, 2}.
            counts.append(static_cast<int>(face.size()));
            for (int id : face) {
                ids.append(id);
            }
        }
        MStatus status;
        MFnMesh().create(static_cast<int>(points.size()), static_cast<int>(faces.size()), pointArray, counts,
                         ids, data, &status);
        EXPECT_TRUE(status) << "mesh data";
        return data;
    }
};

#endif
