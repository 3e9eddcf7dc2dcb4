#ifndef LAYERS_SKINCLUSTERWEIGHTSRECORD_H
#define LAYERS_SKINCLUSTERWEIGHTSRECORD_H
// The skinCluster's own weights and blend weights of every vertex, exactly as they stand, taken by a
// change that gives an empty layer stack its first layers. Once the stack is empty again nothing mixes
// into the skinCluster, so the undo of such a change writes these back: the first layer's import
// (single precision) and its flattening (influence limit, pruning) would otherwise stay in the rig.

#include "layers/NonZeroRows.h"
#include "layers/StrayElements.h"

#include <maya/MDoubleArray.h>

#include <set>
#include <vector>

class MFnSkinCluster;
class SkinLayerManager;

// One read of a skinCluster's weights and blend weights for every vertex of the manager's mesh, in one
// host call each, with what a first layer's import reports: weightList elements of vertices the mesh does
// not have and weights of logical indices that are no influence. A first layer and the record of the
// change that adds it are both filled from the same read.
struct SkinClusterWeightsRead {
    SkinClusterWeightsRead() : vertexCount(0), cells(NULL), width(0), elementsRead(false), hasBlendElements(false) {}

    // Raises StatusException ("could not read the skinCluster's weights") when the host refuses a read or
    // cannot name an influence's logical index; nothing is changed. Without elements, the weightList's
    // elements are not looked at (outsideVertices and unknownInfluences stay empty).
    void read(SkinLayerManager& manager, bool elements);

    unsigned vertexCount;
    // The logical index of each influence, in the skinCluster's (local) order.
    std::vector<unsigned> logicals;
    // Vertex-major: cells[v * width + k] is influence k's weight at vertex v (0 without an element); NULL
    // when nothing was read. The cells are read into the flattener's write buffer, which a whole-mesh
    // write fills next anyway: they stay valid until the manager's next flattening.
    const double* cells;
    unsigned width;
    // Whether the weightList's elements were looked at.
    bool elementsRead;
    // Logical indices of the weightList elements at or past the vertex count, ascending.
    std::vector<unsigned> outsideVertices;
    // Logical weight indices of the other elements that are no influence.
    std::set<unsigned> unknownInfluences;
    // Those elements of the mesh's vertices one by one (vertex, logical index, value), in weightList
    // order. The elements are also looked at for them, whatever `elements` says, while a "matrix" element
    // has no influence: the writers set such elements, and a record must be able to give them back.
    StrayElements strays;
    // The "blendWeights" elements (their logical indices, ascending) and the value of every vertex (0
    // without an element); blend is empty without elements.
    bool hasBlendElements;
    std::vector<unsigned> blendElements;
    MDoubleArray blend;

private:
    void readElements(SkinLayerManager& manager, MFnSkinCluster& skinFn);
};

class SkinClusterWeightsRecord {
public:
    SkinClusterWeightsRecord() : recorded(false), vertexCount(0) {}

    // Reads the manager's skinCluster; without one nothing is recorded. Raises StatusException when the
    // skinCluster cannot be read, before anything changed.
    void record(SkinLayerManager& manager);
    // Keeps what a read made already gives.
    void record(const SkinClusterWeightsRead& read);
    bool isRecorded() const { return recorded; }
    // Writes the record back, only while the manager's root has no children (a stack with layers owns
    // the skinCluster's weights): the weights, the blend weights of the elements that existed, and no
    // blend-weight element where there was none. A refused write shows the flattener's warning.
    void restoreIfStackEmpty(SkinLayerManager& manager) const;

private:
    bool recorded;
    unsigned vertexCount;
    // The logical index of each recorded influence, in the skinCluster's order at record time.
    std::vector<unsigned> logicals;
    // The non-zero weights, row by row; columns are places in logicals.
    NonZeroRows rows;
    // The "blendWeights" elements that existed (ascending logical indices, none when there were none) and
    // the values of those below the vertex count.
    std::vector<unsigned> blendElements;
    std::vector<double> blendValues;
    // The weight elements of logical indices that were no influence (see SkinClusterWeightsRead).
    StrayElements strays;
};

#endif
