#ifndef LAYERS_SKINLAYER_H
#define LAYERS_SKINLAYER_H
// One node of a skinCluster's layer tree: the layer's weights (#vertices by #columns), its optional mask
// and blend weights (one value per vertex each), name, opacity, enabled flag, paint target, parent and
// ordered children (index 0 is the bottom of the stack). The manager creates, owns and deletes every
// layer; a layer deletes no other layer.
//
// Every change of weights, mask, blend weights, opacity, enabled flag or place in the tree is reported
// to the manager's flattener, which blends the affected vertices into the skinCluster.

#include "layers/InfluenceWeightsMap.h"
#include "layers/SkinLayerPaintGlobals.h"
#include "layers/SkinLayerWeightList.h"

#include <maya/MString.h>

#include <vector>

class MDagPathArray;
class LayerWeightsChange;
class MirrorSetup;
class MIntArray;
class SkinLayerManager;
struct SkinClusterWeightsRead;
class WeightsChange;

class SkinLayer {
public:
    static const int PAINT_TARGET_UNDEFINED = -1;
    static const int PAINT_TARGET_MASK = -2;
    static const int PAINT_TARGET_DQ = -3;
    static const int LAYER_POSITION_LAST = -1;
    static const int LAYER_POSITION_UNDEFINED = -2;

    SkinLayer(int id, SkinLayerManager& manager);
    ~SkinLayer();
    SkinLayer(const SkinLayer&) = delete;
    SkinLayer& operator=(const SkinLayer&) = delete;

    // Properties ---------------------------------------------------------------------------------------

    const MString& getName() const { return name; }
    void setName(const MString& newName) { name = newName; }
    int getID() const { return id; }
    SkinLayerManager& getManager() { return manager; }
    const SkinLayerManager& getManager() const { return manager; }

    double getOpacity() const { return opacity; }
    // Stored as given; reports the whole layer changed (skin and blend weights).
    void setOpacity(double newOpacity);
    bool isEnabled() const { return enabled; }
    void setEnabled(bool enable);

    int getCurrPaintTarget() const { return currPaintTarget; }
    // Stores the target and asks for a display refresh of the whole mesh; no weights change.
    void setCurrPaintTarget(int target);
    bool currTargetIsInfluence() const { return currPaintTarget >= 0; }
    bool currTargetIsDefined() const { return currPaintTarget != PAINT_TARGET_UNDEFINED; }

    // Opacity times mask value v, clamped into 0..1 (NaN counts as 0), so that an over-unity or broken
    // opacity or mask can never push the mix outside 0..1. The stored values stay as given.
    double getVertexOpacity(unsigned v) const;

    // Tree ---------------------------------------------------------------------------------------------

    SkinLayer* getParent() const { return parent; }
    // True when layer is this layer's parent or any ancestor further up.
    bool hasParent(const SkinLayer* layer) const;
    // Position of child among the children (0 = bottom), or LAYER_POSITION_UNDEFINED.
    int getChildIndex(const SkinLayer* child) const;
    int getIndex() const;
    // Moves the layer under newParent at position (negative or past the end: on top; within the same
    // parent the position counts the siblings without this layer); NULL takes it out of the tree.
    // Raises StatusException (invalid parameter, "Can't create circular dependency") before anything
    // changes when newParent is this layer or lies below it. The reports of the move are flattened once.
    void setParent(SkinLayer* newParent, int position);

    // Change reporting ---------------------------------------------------------------------------------

    // changeKind: VertexRange::ChangeKind bits.
    void wholeLayerChanged(unsigned changeKind);
    void vertexChanged(unsigned vertex, unsigned changeKind);

    // Weight operations --------------------------------------------------------------------------------

    // One column per skinCluster influence (in the skinCluster's order) filled from its "weightList",
    // blend weights from its "blendWeights". Vertices beyond the mesh and unknown influences are skipped
    // with a warning each. Reports the whole layer. The weights come in one host call (in single
    // precision, as the plugs give them); a skinCluster that cannot be read so is read element by element.
    // Values that are not finite become 0, with one warning that counts them. exact: the values as the
    // skinCluster holds them, not narrowed (a layer that must give the skinCluster's weights back as
    // they are).
    void initializeFromSkinCluster(bool exact = false);
    // The same from a read of every vertex made already (the first change's undo record shares it). A
    // read of another vertex count than the layer's rows, or without its elements looked at, is not used:
    // the layer is then filled as above.
    void initializeFromSkinCluster(const SkinClusterWeightsRead& read, bool exact = false);
    // Appends influence paths and logical indices (only those with a weight above 0 when onlyUsed). With
    // a skinCluster bound, its influences in its order; without one, the layer's columns, paths untouched.
    void listInfluences(MDagPathArray& paths, MIntArray& logicalIndices, bool onlyUsed);
    // Mixes this layer into the sibling directly below it, recording that sibling's weights in change
    // first. Nothing happens for the bottom child, a layer without parent or a layer without rows.
    void mergeDown(WeightsChange& change);
    // The mask becomes each vertex's weight sum (recorded in maskChange when given).
    void transparencyToMask(WeightsChange* maskChange);
    // Makes every row of the weights full (normalised, empty rows filled from their neighbours).
    void floodToTransparency(WeightsChange* weightsChange);
    // Multiplies every row by its mask value and removes the mask; nothing without a mask.
    void maskToTransparency(WeightsChange* weightsChange, WeightsChange* maskChange);
    // Snapshots all rows of the weights into the first record and the whole mask into the second.
    void initializeWeightsChanges(WeightsChange* weightsChange, WeightsChange* maskChange);
    // Replays one or two records and reports what changed: the listed vertices of a list record, else
    // (or when the mask appeared or vanished) the whole layer.
    void restoreWeights(const WeightsChange& change, const WeightsChange* second);

    // Painting ------------------------------------------------------------------------------------------

    // One brush sample at the vertex into the current paint target (an influence, the mask or the blend
    // weights) under the paint mode, recorded in change first; with mirror (influence targets only) the
    // vertex's mirror dependents are rewritten too. Smooth and sharpen also act without a target, on all
    // columns. Raises StatusException ("vertex index out of range") for a vertex the mesh does not have.
    void setPaintValue(SkinLayerPaintGlobals::PaintMode mode, bool mirror, double intensity, double brushValue,
                       unsigned vertex, LayerWeightsChange& change);

    // Blends every vertex toward its values at the mirrored position of the manager's mirror association
    // as the setup says, recording the mirrored parts in the setup first; flattened once at the end.
    void mirrorWeights(MirrorSetup& setup);

    // Fields in the order the other parts of the model rely on ----------------------------------------

private:
    double opacity;
    bool enabled;
    SkinLayerManager& manager;
    MString name;
    int id;
    SkinLayer* parent;

public:
    int currPaintTarget;
    InfluenceWeightsMap influenceWeights;
    // Set and cleared by the flattener.
    bool dirty;
    SkinLayerWeightList maskWeights;
    SkinLayerWeightList dqWeights;
    // Not owned; index 0 is the bottom of the stack.
    std::vector<SkinLayer*> children;
};

#endif
