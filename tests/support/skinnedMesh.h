#ifndef TESTS_SUPPORT_SKINNEDMESH_H
#define TESTS_SUPPORT_SKINNEDMESH_H
// A small skinned scene for tests of every area: a plane mesh, a chain of joints, and a skinCluster
// binding them, with the weights the test gives. Built through the host's own commands and API, so the
// scene is what a user's scene would be.
//
// The plane has (width + 1) x (height + 1) vertices in rows along x (vertex j (width + 1) + i at
// x = i, z = j, before any transform). Joint k is at x = k (y = 1), child of joint k - 1; all joints are
// influences of the skinCluster at logical index k, which is also their local index.

#include <maya/MDagPath.h>
#include <maya/MObject.h>

#include <string>
#include <vector>

namespace testsupport {

// One row per vertex, one weight per joint (local order).
typedef std::vector<std::vector<double> > WeightRows;

struct SkinnedMeshOptions {
    SkinnedMeshOptions() : width(3), height(1), depth(0.0), joints(3), name("skinnedPlane") {}

    int width;
    int height;
    // The plane's size along z when above 0 (rows then lie depth / height apart); else height.
    double depth;
    int joints;
    // The transform's name; the shape is name + "Shape", the joints name + "_joint" + k.
    std::string name;
    // Replaces the skinCluster's own weights when not empty (one row per vertex); zeros remove
    // elements.
    WeightRows weights;
};

struct SkinnedMesh {
    MObject transform;
    MObject shape;
    MDagPath shapePath;
    MObject skinCluster;
    std::string skinClusterName;
    std::vector<MObject> joints;
    std::vector<MDagPath> jointPaths;
    unsigned vertexCount;

    SkinnedMesh() : vertexCount(0) {}
};

// Builds the scene (in the current host scene; names must be free). Test failures are recorded with
// gtest; returns false when the scene could not be built.
bool buildSkinnedMesh(const SkinnedMeshOptions& options, SkinnedMesh& mesh);

// Every vertex's weights through MFnSkinCluster::setWeights (not normalised).
bool setSkinWeights(const SkinnedMesh& mesh, const WeightRows& weights);
void setBlendWeights(const SkinnedMesh& mesh, const std::vector<double>& blendWeights);

// Weights of one vertex, or of all, in local order, through MFnSkinCluster::getWeights.
std::vector<double> skinWeights(const SkinnedMesh& mesh, unsigned vertex);
WeightRows allSkinWeights(const SkinnedMesh& mesh);
// The same through the skinPercent command, as a script would read them.
std::vector<double> skinPercent(const SkinnedMesh& mesh, unsigned vertex);
std::vector<double> blendWeights(const SkinnedMesh& mesh);

// The logical influence indices that hold a "weights" element for the vertex (zeros included).
std::vector<unsigned> weightElements(const SkinnedMesh& mesh, unsigned vertex);

// The dependency node or DAG path with that name (null or invalid when none).
MObject nodeNamed(const std::string& name);
MDagPath pathNamed(const std::string& name);

}  // namespace testsupport

#endif
