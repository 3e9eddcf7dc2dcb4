#ifndef STANDIN_SKIN_SKIN_H
#define STANDIN_SKIN_SKIN_H
// The deformer node types (the abstract geometryFilter, skinCluster, blendShape), the skinCluster's
// weight storage and influence list, and the walks from a deformer to the meshes around it. Shared
// by the function sets, the skinning commands and their tests. Main thread only.

#include "graph/graph.h"
#include "mesh/bvh.h"

#include <maya/MMatrix.h>
#include <maya/MObject.h>
#include <maya/MStatus.h>

#include <cstdint>
#include <vector>

namespace standin {
namespace detail {

const unsigned kGeometryFilterTypeId = 0x7F000020;
const unsigned kSkinClusterTypeId = 0x7F000021;
const unsigned kBlendShapeTypeId = 0x7F000022;

// Attribute objects of the deformer types (valid once the built-in types are built).
struct SkinAttributes {
    Attribute* input;          // ip[], compound
    Attribute* inputGeometry;  // ip[i].ig, mesh
    Attribute* outputGeometry; // og[], mesh output
    Attribute* weightList;     // wl[v], compound
    Attribute* weights;        // wl[v].w[l], double
    Attribute* matrix;         // ma[l]
    Attribute* bindPreMatrix;  // pm[l]
    Attribute* geomMatrix;     // gm
    Attribute* blendWeights;   // bw[v]
    Attribute* skinningMethod; // skm
    Attribute* maxInfluences;  // mi
    Attribute* lockWeights;    // lw[l]
};
const SkinAttributes& skinAttributes();

bool isSkinClusterNode(const Node* node);
bool isGeometryFilterNode(const Node* node);  // skinCluster or blendShape

PlugPath elementPath(Attribute* arrayAttr, uint32_t index);
// ip[index].ig
PlugPath inputGeometryPath(uint32_t index);

// An influence: a "matrix" element driven by a transform's worldMatrix[0].
struct Influence {
    uint32_t logical;
    Node* transform;
};
// Ascending logical index; the position is the local index.
void skinInfluences(Node* skin, std::vector<Influence>& out);

// The first mesh node downstream of the deformer's og[index], through other deformers and nodes
// whose outputs the reached inputs affect; null when none.
Node* meshDownstream(Node* filter, uint32_t outputIndex);
// The first mesh node upstream of ip[index].ig; null when none.
Node* meshUpstream(Node* filter, uint32_t inputIndex);
// The og index whose downstream mesh is `shape`; false when none.
bool outputIndexOfShape(Node* filter, Node* shape, uint32_t& index);
// Existing elements of an array attribute at the top level, ascending.
void existingIndices(Node* node, Attribute* arrayAttr, std::vector<uint32_t>& out);
// A skinCluster feeding the node, directly or through other nodes; null when none.
Node* skinClusterUpstream(Node* node);

// The weights of wl[vertex] (null when the element is missing); elements ascend by logical index.
const Slot* weightSlot(Node* skin, uint32_t vertex);

// The deformation of og from ig: q = p x gm; per vertex the weighted sum of q x (pm[l] x ma[l]) over
// the "matrix" elements (linear), their blended dual quaternions (rigid part only), or a mix by
// bw[v] (weight blended); p' = q' x gm^-1. Weights of indices without a "matrix" element and
// wl elements past the vertex count are ignored; weights are not normalised.
struct SkinDeformer {
    MMatrix geom;                     // gm
    int method = 0;                   // skm: 0 linear, 1 dual quaternion, 2 weight blended
    std::vector<uint32_t> logical;    // "matrix" elements, ascending
    std::vector<MMatrix> transforms;  // pm[l] x ma[l] for each
};
// weightList: the wl array's slot (null: no weights); blendWeights: bw's (null: all 0).
void deformPoints(const SkinDeformer& d, const std::vector<Vec3>& in, const Slot* weightList,
                  const Slot* blendWeights, std::vector<Vec3>& out);

}  // namespace detail
}  // namespace standin

#endif
