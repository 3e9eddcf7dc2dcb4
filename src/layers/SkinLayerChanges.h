#ifndef LAYERS_SKINLAYERCHANGES_H
#define LAYERS_SKINLAYERCHANGES_H
// The undoable edits of the layer command. The command builds one change, gives it its manager, itself and
// its undo-enabled flag, and calls execute() once; the host's undo and redo of the command then call
// undo() and redo() in turn, starting with undo().
//
// execute() remembers what undo() needs and, unless a class says otherwise, calls redo() to do the edit;
// redo() repeats the edit from the stored inputs; undo() puts back what execute() remembered. Changes
// never delete layers: a layer they detach stays registered in its manager and comes back with a later
// undo or redo. Changes keep plain pointers, so the manager and its layers outlive every change the host
// keeps. Edits of several steps hold a flattener suspend scope, so that the skinCluster is written once
// per execute, undo or redo.
//
// An execute() that raises leaves the layers as they were: inputs are checked and records taken before
// the first write, and an edit that fails after writing is rolled back before the error leaves.

#include "layers/MirrorSetup.h"
#include "layers/SkinClusterWeightsRecord.h"
#include "layers/SkinLayerPaintGlobals.h"
#include "layers/SkinLayerUndoRedo.h"
#include "layers/WeightTransferAssociation.h"
#include "layers/WeightsChange.h"

#include <maya/MDGModifier.h>
#include <maya/MDagPath.h>
#include <maya/MDoubleArray.h>
#include <maya/MObject.h>
#include <maya/MObjectHandle.h>
#include <maya/MString.h>

#include <map>
#include <vector>

class MPxCommand;
class SkinLayer;
class SkinLayerManager;

namespace SkinLayerChanges {

class SkinLayerChange {
public:
    SkinLayerChange() : manager(NULL), command(NULL), undoEnabled(true) {}
    virtual void execute() = 0;
    virtual void undo() = 0;
    virtual void redo() = 0;
    virtual ~SkinLayerChange() {}

    // Not owned.
    SkinLayerManager* manager;
    // The issuing command; set by it, read by no change.
    MPxCommand* command;
    // While false the command is not undoable and undo() and redo() are never called.
    bool undoEnabled;

    SkinLayerChange(const SkinLayerChange&) = delete;
    SkinLayerChange& operator=(const SkinLayerChange&) = delete;
};

// Tree structure ----------------------------------------------------------------------------------------

// A new layer on top of `parent`. The first layer of an empty tree takes the skinCluster's weights (unless
// forceEmpty) and becomes current; others start empty, fully transparent. The command's result is the new
// layer's id. Undo of the first layer gives the skinCluster back the exact weights it had before.
class AddLayer : public SkinLayerChange {
public:
    AddLayer(const MString& name, SkinLayer* parent, bool forceEmpty);
    void execute() override;
    void undo() override;
    void redo() override;

    SkinLayer* createdLayer;
    bool forceEmpty;
    SkinLayer* parent;
    MString name;
    // The weights of a leaf parent that the new child turns into a group (its mix would overwrite them).
    WeightsChange parentWeightsRecord;
    bool parentRecorded;
    // The skinCluster before the first layer of an empty stack.
    SkinClusterWeightsRecord skinClusterRecord;
};

// Takes `layer` out of the tree; the manager then picks a default current layer. Undo and redo give the
// current layer back as it was before and after the removal: a tool run next must write where it did.
class RemoveLayer : public SkinLayerChange {
public:
    RemoveLayer() : oldParent(NULL), oldIndex(-2), layer(NULL), currentBefore(NULL), currentAfter(NULL) {}
    void execute() override;
    void undo() override;
    void redo() override;

    SkinLayer* oldParent;
    int oldIndex;
    SkinLayer* layer;

private:
    void detach();

    SkinLayer* currentBefore;
    SkinLayer* currentAfter;
};

// A new paint target for `layer`; refreshes the display.
class ChangeCurrentInfluence : public SkinLayerChange {
public:
    ChangeCurrentInfluence(SkinLayer& layer, int target) : oldTarget(0), layer(&layer), newTarget(target) {}
    void execute() override;
    void undo() override;
    void redo() override;

    int oldTarget;
    SkinLayer* layer;
    int newTarget;
};

// Moves `layer` on top of the children of `newParent`, whose paint target becomes its mask (a layer with
// children is mixed from them). Moving a layer under itself or below itself, or moving the root, is
// refused before anything changes.
class ChangeLayerParent : public SkinLayerChange {
public:
    ChangeLayerParent(SkinLayer& layer, SkinLayer& newParent);
    void execute() override;
    void undo() override;
    void redo() override;

    SkinLayer* newParent;
    SkinLayer* layer;
    SkinLayer* oldParent;
    ChangeCurrentInfluence parentTargetChange;
    int oldIndex;
    // As AddLayer's: the new parent's own weights when it had no children.
    WeightsChange parentWeightsRecord;
    bool parentRecorded;
    // As AddLayer's: the skinCluster before a removed layer came back onto an empty stack.
    SkinClusterWeightsRecord skinClusterRecord;
};

// Moves `layer` to `newIndex` among its siblings (0 = bottom); requests past either end, negative ones
// included, end on top. A layer without parent is left alone.
class ChangeLayerIndex : public SkinLayerChange {
public:
    ChangeLayerIndex(SkinLayer& layer, int newIndex) : oldIndex(-2), layer(&layer), newIndex(newIndex) {}
    void execute() override;
    void undo() override;
    void redo() override;

    int oldIndex;
    SkinLayer* layer;
    int newIndex;
};

// Layer and manager settings -----------------------------------------------------------------------------

// NULL or the root: no current layer.
class ChangeCurrentLayer : public SkinLayerChange {
public:
    explicit ChangeCurrentLayer(SkinLayer* layer) : oldLayer(NULL), newLayer(layer) {}
    void execute() override;
    void undo() override;
    void redo() override;

    SkinLayer* oldLayer;
    SkinLayer* newLayer;
};

class ChangeLayerName : public SkinLayerChange {
public:
    ChangeLayerName() : layer(NULL) {}
    void execute() override;
    void undo() override;
    void redo() override;

    MString oldName;
    SkinLayer* layer;
    MString newName;
};

class ChangeOpacity : public SkinLayerChange {
public:
    ChangeOpacity() : oldOpacity(1.0), layer(NULL), newOpacity(1.0) {}
    void execute() override;
    void undo() override;
    void redo() override;

    double oldOpacity;
    SkinLayer* layer;
    double newOpacity;
};

class ChangeEnabled : public SkinLayerChange {
public:
    ChangeEnabled() : oldEnabled(true), layer(NULL), newEnabled(true) {}
    void execute() override;
    void undo() override;
    void redo() override;

    bool oldEnabled;
    SkinLayer* layer;
    bool newEnabled;
};

// 0 = no limit.
class SetMaxInfluencesPerVert : public SkinLayerChange {
public:
    explicit SetMaxInfluencesPerVert(unsigned limit) : oldLimit(0), newLimit(limit) {}
    void execute() override;
    void undo() override;
    void redo() override;

    unsigned oldLimit;
    unsigned newLimit;
};

// 0 = off.
class SetPruneFilterValue : public SkinLayerChange {
public:
    explicit SetPruneFilterValue(double threshold) : oldThreshold(0.0), newThreshold(threshold) {}
    void execute() override;
    void undo() override;
    void redo() override;

    double oldThreshold;
    double newThreshold;
};

// Scene nodes --------------------------------------------------------------------------------------------

// A layer data node for the skinCluster that deforms the mesh, named "QuillmarrowData_" + the
// skinCluster's name and linked from its message plug. A mesh without skinCluster gets nothing, without
// error. Redo replays the modifier's own edits, so it gives back the same node, not a second one.
class AttachData : public SkinLayerChange {
public:
    explicit AttachData(const MDagPath& mesh) : meshPath(mesh), queued(false) {}
    void execute() override;
    void undo() override;
    void redo() override;

    MDGModifier modifier;
    MDagPath meshPath;

private:
    // True once the modifier holds the edits.
    bool queued;
};

// The mesh's colour display node, inserted between the skinCluster and the mesh when it has none; the
// node's name is the command's result.
class AddDisplay : public SkinLayerChange {
public:
    AddDisplay() : inserted(false), listed(false) {}
    void execute() override;
    void undo() override;
    void redo() override;

    MDGModifier modifier;

private:
    bool inserted;
    // True when the node is new: the plug-in lists it among the display nodes it inserted.
    bool listed;
    MObject node;
};

// Deletes every colour display node the plug-in inserted, for all managers. Undo brings them back as the
// plug-in's own (a later removal deletes them again) with the meshes' colour display as it was.
class RemoveDisplay : public SkinLayerChange {
public:
    RemoveDisplay() : deleted(false) {}
    void execute() override;
    void undo() override;
    void redo() override;

    MDGModifier modifier;

private:
    // A deleted node, the mesh it fed and that mesh's colour display settings before the removal.
    struct Removed {
        MObjectHandle node;
        MObject mesh;
        bool displayColors;
        MString displayColorChannel;
    };
    bool deleted;
    std::vector<Removed> removed;
};

// The whole layer tree of this change's manager, recreated on top of the target manager's layers with
// weights resampled through a vertex association of the type and the influence mapping (source logical
// index to target logical index). Undo takes the new top-level layers out, redo puts them back on top; a
// target that had no layers gets its skinCluster's exact weights back.
class TransferWeightsChange : public SkinLayerChange {
public:
    TransferWeightsChange() : targetManager(NULL), associationType(VERTEX_TRANSFER_CLOSEST_POINT) {}
    void execute() override;
    void undo() override;
    void redo() override;

    SkinLayerManager* targetManager;
    std::map<unsigned, unsigned> influenceMapping;
    std::vector<SkinLayer*> createdLayers;
    VertexTransferAssociationType associationType;
    SkinClusterWeightsRecord skinClusterRecord;

private:
    // Takes the created layers that sit under the target's root out of the tree.
    void detachCreatedLayers();
};

// Weight edits -------------------------------------------------------------------------------------------

// Paints every vertex of `layer`'s paint target once with a full brush, in the paint mode and at the
// brush intensity of the moment of execute, following the soft selection of the moment of each run.
// Redo floods again from the restored state; undo returns to the state before the first flood.
class FloodWeights : public SkinLayerChange {
public:
    explicit FloodWeights(SkinLayer& layer)
        : layer(&layer), intensity(0.0), paintMode(SkinLayerPaintGlobals::PAINT_MODE_REPLACE) {}
    void execute() override;
    void undo() override;
    void redo() override;

    LayerWeightsChange strokeRecord;
    SkinLayer* layer;
    double intensity;
    SkinLayerPaintGlobals::PaintMode paintMode;
};

// A change of a layer's mask and weights together: undo puts both back.
class MaskAndWeightsChange : public SkinLayerChange {
public:
    explicit MaskAndWeightsChange(SkinLayer& layer) : layer(&layer) {}
    void execute() override;
    void undo() override;

    WeightsChange maskRecord;
    WeightsChange weightsRecord;
    SkinLayer* layer;

protected:
    // Keeps only the rows the change altered and reports the whole layer changed.
    void finishRedo();
};

// The mask becomes each vertex's weight sum and the weights are made full (normalised, empty rows filled
// from their neighbours).
class TransparencyToMask : public MaskAndWeightsChange {
public:
    explicit TransparencyToMask(SkinLayer& layer) : MaskAndWeightsChange(layer) {}
    void redo() override;
};

// Every row is multiplied by its mask value and the mask removed; nothing without a mask.
class MaskToTransparency : public MaskAndWeightsChange {
public:
    explicit MaskToTransparency(SkinLayer& layer) : MaskAndWeightsChange(layer) {}
    void redo() override;
};

// Mixes `layer` into its sibling below and removes it. Merging onto a layer with children is refused (its
// weights are only a cache of their mix, so the merged weights would be lost).
class MergeLayerChange : public SkinLayerChange {
public:
    explicit MergeLayerChange(SkinLayer& layer) : layer(&layer) {}
    void execute() override;
    void undo() override;
    void redo() override;

    SkinLayer* layer;
    RemoveLayer removal;
    WeightsChange belowRecord;
};

// Weights (and the mask) at or below the threshold become 0; the weights' rows keep their sums.
class PruneWeightsChange : public MaskAndWeightsChange {
public:
    explicit PruneWeightsChange(SkinLayer& layer)
        : MaskAndWeightsChange(layer), threshold(0.0), pruneWeights(true), pruneMask(true) {}
    void redo() override;

    double threshold;
    bool pruneWeights;
    bool pruneMask;
};

// One value per vertex for a logical influence (the other influences of each row are capped to leave
// room), for the mask (-2; an empty array removes it) or for the blend weights (-3). Values of 1 and more
// are stored as 1. Refused with status 3 before anything changes: an empty array for an influence, a
// length other than the vertex count, an influence the skinCluster does not have.
//
// With undo, execute keeps records of the rows the edit changed, before and after, and lets go of the
// array: redo puts the second record back, which is what applying the array again would give.
class SetLayerWeights : public SkinLayerChange {
public:
    SetLayerWeights(SkinLayer& layer, const MDoubleArray& weights, int paintTarget)
        : layer(&layer), weights(weights), paintTarget(paintTarget), recorded(false) {}
    void execute() override;
    void undo() override;
    void redo() override;

    WeightsChange weightsRecord;
    SkinLayer* layer;
    MDoubleArray weights;
    int paintTarget;

private:
    void apply();
    // Beside paintTarget, where the object has room for it.
    bool recorded;

public:
    WeightsChange afterRecord;
};

// The whole weight state of one layer: weights, mask and blend weights.
class LayerWeightsSnapshot {
public:
    LayerWeightsSnapshot() : populated(false) {}
    // Records the layer the first time; later calls do nothing.
    void populateFrom(SkinLayer& layer);
    // Puts the recorded state back (nothing before populateFrom).
    void restore(SkinLayer& layer) const;
    // Keeps of each record only what differs from the layer's present state.
    void dropUnchanged();

    WeightsChange weightsRecord;
    WeightsChange maskRecord;
    WeightsChange dqRecord;
    bool populated;

    LayerWeightsSnapshot(const LayerWeightsSnapshot&) = delete;
    LayerWeightsSnapshot& operator=(const LayerWeightsSnapshot&) = delete;
};

// Makes undoable the edits of `layer` that follow it and keep no record of their own: execute records
// the layer; the first undo records it as those edits left it and goes back to the first record; redo
// goes forward to the second.
class CreateLayerWeightsSnapshot : public SkinLayerChange {
public:
    explicit CreateLayerWeightsSnapshot(SkinLayer& layer) : layer(&layer) {}
    void execute() override;
    void undo() override;
    void redo() override;

    LayerWeightsSnapshot before;
    LayerWeightsSnapshot after;
    SkinLayer* layer;
};

// Mirrors `layer` across its manager's mirror plane with the options of `setup`, which the command fills
// in through the address mirrorLayer() hands out. Refused with status 3 before anything changes while the
// manager's influence mirror configuration does not match its skinCluster.
class MirrorLayer : public SkinLayerChange {
public:
    explicit MirrorLayer(SkinLayer& layer) : layer(&layer), setup(layer) {}
    void execute() override;
    void undo() override;
    void redo() override;

    SkinLayer* layer;
    MirrorSetup setup;

private:
    // The layer changed as a whole: re-flattened, and the display of the whole mesh refreshed.
    void reportWholeLayer();
};

// True when the skinCluster's "matrix" array has an element with the logical index. Raises StatusException
// when the object is no skinCluster.
bool skinClusterHasLogicalInfluence(MObject& skinCluster, int logicalIndex);

// Factories: the caller owns the change.
SkinLayerChange* addLayer(MString name, SkinLayer* parent, bool forceEmpty);
SkinLayerChange* changeLayerParent(SkinLayer& layer, SkinLayer& newParent);
SkinLayerChange* changeLayerIndex(SkinLayer& layer, int newIndex);
SkinLayerChange* changeCurrentLayer(SkinLayer* layer);
SkinLayerChange* setLayerWeights(SkinLayer& layer, const MDoubleArray& weights, int paintTarget);
SkinLayerChange* createLayerWeightsSnapshot(SkinLayer& layer);
// Also hands out, through setupOut, the change's mirror options to fill in before execute.
SkinLayerChange* mirrorLayer(SkinLayer& layer, MirrorSetup** setupOut);

}  // namespace SkinLayerChanges

#endif
