/*
 * Builds a skinned plane through host script commands, then reads and writes its skin weights
 * through the skin-cluster function set, recording each failed call as a non-fatal test failure
 * with the command and error text. buildSkinnedMesh runs the plane, joint and bind commands and
 * looks the new nodes up by name into a SkinnedMesh; the other functions need that mesh's
 * skinCluster, shapePath, joints and vertexCount filled in. Vertex components list vertices from 0
 * upward, so weight rows map to vertex indices by position.
 */
#include "skinnedMesh.h"

#include <maya/MDagPathArray.h>
#include <maya/MDoubleArray.h>
#include <maya/MFnDependencyNode.h>
#include <maya/MFnSingleIndexedComponent.h>
#include <maya/MFnSkinCluster.h>
#include <maya/MGlobal.h>
#include <maya/MIntArray.h>
#include <maya/MPlug.h>
#include <maya/MSelectionList.h>
#include <maya/MString.h>
#include <standin/host.h>

#include <gtest/gtest.h>

#include <sstream>

namespace testsupport {

namespace {

// Component holding vertices 0..count-1, used to address the first count vertices in one call.
MObject allVertices(unsigned count) {
    MFnSingleIndexedComponent component;
    MObject object = component.create(MFn::kMeshVertComponent);
    for (unsigned v = 0; v < count; v++) {
        component.addElement(static_cast<int>(v));
    }
    return object;
}

// Runs a script through the host, records a non-fatal failure naming the script and its error, and
// returns whether it succeeded.
bool run(const std::string& script) {
    MStatus status = standin::runScript(MString(script.c_str()));
    EXPECT_TRUE(status) << script << ": " << status.errorString().asChar();
    return status;
}

}  // namespace

// Returns a null MObject when the name cannot be added to a selection or yields no node.
MObject nodeNamed(const std::string& name) {
    MSelectionList list;
    MObject node;
    if (list.add(MString(name.c_str())) && list.getDependNode(0, node)) {
        return node;
    }
    return MObject();
}

// Returns a default MDagPath when the name does not resolve; the status of getDagPath is not
// checked, so callers test isValid.
MDagPath pathNamed(const std::string& name) {
    MSelectionList list;
    MDagPath path;
    if (list.add(MString(name.c_str()))) {
        list.getDagPath(0, path);
    }
    return path;
}

bool buildSkinnedMesh(const SkinnedMeshOptions& options, SkinnedMesh& mesh) {
    std::ostringstream script;
    // Depth falls back to height when not positive; width and height serve both as sizes and
    // subdivisions, so faces are one unit square, e.g. width 4 and height 2 give a 4 by 2 grid.
    const double depth = options.depth > 0.0 ? options.depth : options.height;
    script << "polyPlane -w " << options.width << " -h " << depth << " -sx " << options.width
           << " -sy " << options.height << " -n " << options.name << ";\n";
    // The plane is centred; this moves its first vertex to the origin.
    script << "move " << options.width / 2.0 << " 0 " << depth / 2.0 << " " << options.name << ";\n";
    script << "select -cl;\n";
    std::ostringstream jointNames;
    for (int k = 0; k < options.joints; k++) {
        const std::string joint = options.name + "_joint" + std::to_string(k);
        // Joint k is placed at (k, 1, 0).
        script << "joint -p " << k << " 1 0 -n " << joint << ";\n";
        jointNames << joint << " ";
    }
    script << "select -cl;\n";
    if (!run(script.str())) {
        return false;
    }
    MString skinName;
    // Binds every joint to the plane; the command's result gives the skin cluster's name.
    const std::string bind = "skinCluster -tsb " + jointNames.str() + options.name + ";";
    MStatus status = MGlobal::executeCommand(MString(bind.c_str()), skinName);
    EXPECT_TRUE(status) << bind << ": " << status.errorString().asChar();
    if (!status) {
        return false;
    }
    mesh.skinClusterName = skinName.asChar();
    mesh.transform = nodeNamed(options.name);
    mesh.shape = nodeNamed(options.name + "Shape");
    mesh.shapePath = pathNamed(options.name + "Shape");
    mesh.skinCluster = nodeNamed(mesh.skinClusterName);
    mesh.joints.clear();
    mesh.jointPaths.clear();
    for (int k = 0; k < options.joints; k++) {
        const std::string joint = options.name + "_joint" + std::to_string(k);
        mesh.joints.push_back(nodeNamed(joint));
        mesh.jointPaths.push_back(pathNamed(joint));
    }
    // One more vertex than faces along each side: width 4 and height 2 give 5 * 3 = 15.
    mesh.vertexCount = static_cast<unsigned>((options.width + 1) * (options.height + 1));
    EXPECT_FALSE(mesh.skinCluster.isNull());
    EXPECT_TRUE(mesh.shapePath.isValid());
    if (mesh.skinCluster.isNull() || !mesh.shapePath.isValid()) {
        return false;
    }
    // Weights are set only when given; otherwise the bind's own weights stay.
    return options.weights.empty() || setSkinWeights(mesh, options.weights);
}

// Flattens rows vertex by vertex into influence 0..n-1 order, padding a short row with 0 after
// flagging the mismatch and dropping values past the joint count; normalize is false, so the
// values are stored as given.
bool setSkinWeights(const SkinnedMesh& mesh, const WeightRows& weights) {
    MFnSkinCluster skin(mesh.skinCluster);
    const unsigned influences = static_cast<unsigned>(mesh.joints.size());
    MIntArray indices;
    for (unsigned k = 0; k < influences; k++) {
        indices.append(static_cast<int>(k));
    }
    MDoubleArray values;
    for (size_t v = 0; v < weights.size(); v++) {
        EXPECT_EQ(influences, weights[v].size()) << "vertex " << v;
        for (unsigned k = 0; k < influences; k++) {
            values.append(k < weights[v].size() ? weights[v][k] : 0.0);
        }
    }
    MStatus status = skin.setWeights(mesh.shapePath, allVertices(static_cast<unsigned>(weights.size())), indices,
                                     values, false);
    EXPECT_TRUE(status) << status.errorString().asChar();
    return status;
}

void setBlendWeights(const SkinnedMesh& mesh, const std::vector<double>& blendWeights) {
    MFnSkinCluster skin(mesh.skinCluster);
    MDoubleArray values;
    for (double value : blendWeights) {
        values.append(value);
    }
    MStatus status =
        skin.setBlendWeights(mesh.shapePath, allVertices(static_cast<unsigned>(blendWeights.size())), values);
    EXPECT_TRUE(status) << status.errorString().asChar();
}

std::vector<double> skinWeights(const SkinnedMesh& mesh, unsigned vertex) {
    MFnSingleIndexedComponent component;
    MObject object = component.create(MFn::kMeshVertComponent);
    component.addElement(static_cast<int>(vertex));
    MFnSkinCluster skin(mesh.skinCluster);
    MDoubleArray values;
    unsigned count = 0;
    MStatus status = skin.getWeights(mesh.shapePath, object, values, count);
    EXPECT_TRUE(status) << status.errorString().asChar();
    std::vector<double> result;
    for (unsigned i = 0; i < values.length(); i++) {
        result.push_back(values[i]);
    }
    return result;
}

WeightRows allSkinWeights(const SkinnedMesh& mesh) {
    MFnSkinCluster skin(mesh.skinCluster);
    MDoubleArray values;
    unsigned count = 0;
    MStatus status = skin.getWeights(mesh.shapePath, allVertices(mesh.vertexCount), values, count);
    EXPECT_TRUE(status) << status.errorString().asChar();
    WeightRows rows(mesh.vertexCount);
    // values holds count entries per vertex, so vertex v's weights start at v * count; a count of
    // 0 leaves every row empty.
    for (unsigned v = 0; v < mesh.vertexCount && count != 0; v++) {
        for (unsigned k = 0; k < count; k++) {
            rows[v].push_back(values[v * count + k]);
        }
    }
    return rows;
}

std::vector<double> skinPercent(const SkinnedMesh& mesh, unsigned vertex) {
    std::ostringstream command;
    // Queries the weights through the skinPercent command on the shape's partial path, the way a
    // script would see them.
    command << "skinPercent -q -v " << mesh.skinClusterName << " " << mesh.shapePath.partialPathName().asChar()
            << ".vtx[" << vertex << "]";
    MDoubleArray values;
    MStatus status = MGlobal::executeCommand(MString(command.str().c_str()), values);
    EXPECT_TRUE(status) << command.str() << ": " << status.errorString().asChar();
    std::vector<double> result;
    for (unsigned i = 0; i < values.length(); i++) {
        result.push_back(values[i]);
    }
    return result;
}

std::vector<double> blendWeights(const SkinnedMesh& mesh) {
    MFnSkinCluster skin(mesh.skinCluster);
    MDoubleArray values;
    MStatus status = skin.getBlendWeights(mesh.shapePath, allVertices(mesh.vertexCount), values);
    EXPECT_TRUE(status) << status.errorString().asChar();
    std::vector<double> result;
    for (unsigned i = 0; i < values.length(); i++) {
        result.push_back(values[i]);
    }
    return result;
}

std::vector<unsigned> weightElements(const SkinnedMesh& mesh, unsigned vertex) {
    // First child of weightList[vertex] is that vertex's weights array; its existing logical
    // indices are the influences with an entry stored for the vertex.
    MPlug weights = MFnDependencyNode(mesh.skinCluster).findPlug("weightList").elementByLogicalIndex(vertex).child(0);
    MIntArray indices;
    weights.getExistingArrayAttributeIndices(indices);
    std::vector<unsigned> result;
    for (unsigned i = 0; i < indices.length(); i++) {
        result.push_back(static_cast<unsigned>(indices[i]));
    }
    return result;
}

}  // namespace testsupport
