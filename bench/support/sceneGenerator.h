#ifndef BENCH_SUPPORT_SCENEGENERATOR_H
#define BENCH_SUPPORT_SCENEGENERATOR_H
// Deterministic production-sized scenes for benchmarks: a grid mesh of N vertices, J joints, and a layer
// stack of L layers whose rows carry a few non-zero weights each. The same options give the same scene on
// every machine.
//
// Layer 0 (the bottom) is given every joint, as a layer filled from the skinCluster is, and its rows
// sum to 1. Each layer above is given `influencesPerLayer` joints (a band, wrapping around, that moves
// up the joint list layer by layer; all J when 0), as a rigger's correction layer is, and its rows sum
// to a value between 0.2 and 1, so that the layers below show through. Non-zero columns of a row lie
// near the vertex's "home" joint, as weights of a real mesh do.

#include <maya/MDagPath.h>
#include <maya/MObject.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class SkinLayerManager;

namespace benchsupport {

struct SceneOptions {
    SceneOptions(unsigned verts, unsigned joints, unsigned layers)
        : verts(verts), joints(joints), layers(layers), perRow(4), influencesPerLayer(0), seed(20170101) {}

    unsigned verts;
    unsigned joints;
    unsigned layers;
    // Non-zero weights per row.
    unsigned perRow;
    // Influences given to each layer above the bottom one; 0: all joints.
    unsigned influencesPerLayer;
    uint64_t seed;

    std::string name() const;
};

// Fills the manager's tree with options.layers layers on top of each other under the root (bottom first),
// sized to options.verts vertices, and flattens the stack once. An unbound manager gets options.verts as its
// vertex count; a bound one must already have it, and its bottom layer is filled from the skinCluster.
// Returns the bottom layer's id.
int fillLayerStack(SkinLayerManager& manager, const SceneOptions& options);

// Bytes of weight cells held by the layers below the root (their allocated columns).
size_t layerStackBytes(const SkinLayerManager& manager);

// A flat grid mesh of exactly `verts` vertices (w x h with w the largest divisor of verts not above its
// square root; spacing 1) as mesh data owned by `owner`. Returns the geometry object. Centred, the grid is
// symmetric about x = 0 (vertex j w + i mirrors j w + w - 1 - i).
MObject gridMesh(unsigned verts, MObject& owner, bool centred = false);

// A skinned scene in the host: the grid mesh (a polyPlane of exactly options.verts vertices, which needs a
// vertex count with a divisor of at least 2), options.joints joints in a chain along the mesh's x axis,
// a skinCluster binding them (at most options.perRow influences per vertex), and a manager bound to it
// whose layer stack fillLayerStack made.
struct SkinnedScene {
    MObject shape;
    MDagPath shapePath;
    MObject skinCluster;
    std::string skinClusterName;
    std::unique_ptr<SkinLayerManager> manager;
    int bottomLayerId = -1;
};

// Builds the scene in the current host scene (which should be empty); false when a host step failed.
// The host thread pool must be initialised.
bool buildSkinnedScene(const SceneOptions& options, SkinnedScene& scene);

// Every vertex of a mesh of `count` vertices, as one vertex component.
MObject allVertices(unsigned count);

// Weights of the grid of `verts` vertices as dense rows (verts x joints): 4 to 8 non-zero weights per
// vertex on neighbouring joints around the vertex's home joint (by position along x), rows summing to 1.
std::vector<double> neighbourJointWeights(unsigned verts, unsigned joints, uint64_t seed);

}  // namespace benchsupport

#endif
