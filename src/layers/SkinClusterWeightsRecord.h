#ifndef LAYERS_SKINCLUSTERWEIGHTSRECORD_H
#define LAYERS_SKINCLUSTERWEIGHTSRECORD_H
// The skinCluster's own weights and blend weights of every vertex, exactly as they stand, taken by a
// change that gives an empty layer stack its first layers. Once the stack is empty again nothing mixes
// into the skinCluster, so the undo of such a change writes these back: the first layer's import
// (single precision) and its flattening (influence limit, pruning) would otherwise stay in the rig.

#include <vector>

class SkinLayerManager;

class SkinClusterWeightsRecord {
public:
    SkinClusterWeightsRecord() : recorded(false), vertexCount(0), blendRecorded(false) {}

    // Reads the manager's skinCluster; without one nothing is recorded. Raises StatusException when the
    // skinCluster cannot be read, before anything changed.
    void record(SkinLayerManager& manager);
    bool isRecorded() const { return recorded; }
    // Writes the record back, only while the manager's root has no children (a stack with layers owns
    // the skinCluster's weights). A refused write shows the flattener's warning.
    void restoreIfStackEmpty(SkinLayerManager& manager) const;

private:
    bool recorded;
    unsigned vertexCount;
    // The logical index of each recorded influence, in the skinCluster's order at record time.
    std::vector<unsigned> logicals;
    // The non-zero weights, row by row: row v is columns/values[rowStarts[v] .. rowStarts[v + 1]).
    std::vector<unsigned> rowStarts;
    std::vector<unsigned> columns;
    std::vector<double> values;
    // Only when the skinCluster held blend weights.
    bool blendRecorded;
    std::vector<double> blendWeights;
};

#endif
