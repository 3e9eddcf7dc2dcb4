#ifndef LAYERS_MIRRORSETUP_H
#define LAYERS_MIRRORSETUP_H
// The options of one mirror of a layer across its manager's mirror plane, and the undo records of what it
// overwrote. Every vertex blends its influence weights, mask and blend weights toward the values found at
// its mirrored position (influences exchanged for their mirror partners) by a fraction that the side of
// the plane, the seam width and the soft selection decide (SkinLayer::mirrorWeights).

#include "layers/SkinLayerUndoRedo.h"

class SkinLayer;

class MirrorSetup {
public:
    explicit MirrorSetup(SkinLayer& layer);
    MirrorSetup(const MirrorSetup&) = delete;
    MirrorSetup& operator=(const MirrorSetup&) = delete;

    // Records every row of the weights and every value of the mask and blend weights that are mirrored
    // (an absent list records nothing).
    void initUndoInfo();
    // Puts back (or again) what the mirror changed; the caller reports the change to the flattener.
    void undo();
    void redo();

    SkinLayerUndoRedo::WeightsChange<SkinLayerUndoRedo::VertexInfluenceData, InfluenceWeightsMap> influenceRecord;
    SkinLayerUndoRedo::WeightsChange<SkinLayerUndoRedo::VertexWeightData, SkinLayerWeightList> maskRecord;
    SkinLayerUndoRedo::WeightsChange<SkinLayerUndoRedo::VertexWeightData, SkinLayerWeightList> dqRecord;
    // Every vertex takes its mirrored values fully: the two sides are exchanged.
    bool flip;
    // The negative side and the plane receive the positive side's values; false: the other way round.
    bool positiveToNegative;
    // The mirror change takes the side of the last paint stroke as the direction.
    bool guessDirection;
    // Width of the blend zone around the plane, in object-space units along the axis (0: a hard cut).
    double seamWidth;
    bool mirrorLayerWeights;
    bool mirrorLayerMask;
    bool mirrorLayerDq;
    SkinLayer* layer;
};

// The fraction (0 to 1) of its mirrored values that a vertex at axisCoordinate takes.
double mirrorBlendWeight(bool flip, bool positiveToNegative, double seamWidth, double axisCoordinate);

#endif
