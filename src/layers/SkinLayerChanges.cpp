#include "layers/SkinLayerChanges.h"

#include "layers/SkinLayer.h"
#include "layers/SkinLayerManager.h"
#include "layers/defs.h"
#include "layers/errors.h"
#include "layers/flattener.h"
#include "layers/qvSkinLayerDataNode.h"

#include <maya/MFnDependencyNode.h>
#include <maya/MFnSkinCluster.h>
#include <maya/MIntArray.h>
#include <maya/MPlug.h>
#include <maya/MPxCommand.h>
#include <maya/MPxNode.h>

namespace SkinLayerChanges {

namespace {

// A leaf that receives its first child becomes a group, and the next flattening replaces its weights by
// the mix of its children: they are recorded so that undo can give them back. The root is always mixed.
bool becomesGroup(const SkinLayer& parent) {
    return &parent != parent.getManager().rootLayer && parent.children.empty();
}

}  // namespace

// AddLayer ---------------------------------------------------------------------------------------------

AddLayer::AddLayer(const MString& name, SkinLayer* parent, bool forceEmpty)
    : createdLayer(NULL), forceEmpty(forceEmpty), parent(parent), name(name), parentRecorded(false) {}

void AddLayer::execute() {
    Flattener::FlattenerSuspendScope suspend(manager->flattener);
    createdLayer = manager->createLayer(SkinLayerManager::UNDEFINED_LAYER_ID);
    // Without a skinCluster there are no weights to take over.
    const bool imported = !forceEmpty && manager->rootLayer->children.empty() && manager->hasSkinCluster();
    if (imported) {
        createdLayer->initializeFromSkinCluster();
    }
    createdLayer->setName(name);
    if (parent != NULL && becomesGroup(*parent)) {
        parent->initializeWeightsChanges(&parentWeightsRecord, NULL);
        parentRecorded = true;
    }
    redo();
    if (imported) {
        manager->findDefaultCurrentLayer();
    }
    MPxCommand::setResult(createdLayer->getID());
}

void AddLayer::undo() {
    Flattener::FlattenerSuspendScope suspend(manager->flattener);
    createdLayer->setParent(NULL, SkinLayer::LAYER_POSITION_UNDEFINED);
    if (parentRecorded) {
        parent->restoreWeights(parentWeightsRecord, NULL);
    }
}

void AddLayer::redo() {
    Flattener::FlattenerSuspendScope suspend(manager->flattener);
    createdLayer->setParent(parent, SkinLayer::LAYER_POSITION_LAST);
}

// RemoveLayer ------------------------------------------------------------------------------------------

void RemoveLayer::execute() {
    oldParent = layer->getParent();
    if (oldParent != NULL) {
        oldIndex = layer->getIndex();
    }
    redo();
}

void RemoveLayer::undo() {
    layer->setParent(oldParent, oldIndex);
    layer->getManager().findDefaultCurrentLayer();
}

void RemoveLayer::redo() {
    layer->setParent(NULL, SkinLayer::LAYER_POSITION_UNDEFINED);
    layer->getManager().findDefaultCurrentLayer();
}

// ChangeLayerParent ------------------------------------------------------------------------------------

ChangeLayerParent::ChangeLayerParent(SkinLayer& layer, SkinLayer& newParent)
    : newParent(&newParent),
      layer(&layer),
      oldParent(NULL),
      parentTargetChange(newParent, SkinLayer::PAINT_TARGET_MASK),
      oldIndex(0),
      parentRecorded(false) {}

void ChangeLayerParent::execute() {
    // Refused before the new parent's paint target is touched: the failed command is never undone.
    if (newParent == layer || newParent->hasParent(layer)) {
        throwStatusException("Can't create circular dependency", MStatus(MStatus::kInvalidParameter));
    }
    oldParent = layer->getParent();
    oldIndex = layer->getIndex();
    if (becomesGroup(*newParent)) {
        newParent->initializeWeightsChanges(&parentWeightsRecord, NULL);
        parentRecorded = true;
    }
    parentTargetChange.execute();
    redo();
}

void ChangeLayerParent::undo() {
    Flattener::FlattenerSuspendScope suspend(layer->getManager().flattener);
    parentTargetChange.undo();
    layer->setParent(oldParent, oldIndex);
    if (parentRecorded) {
        newParent->restoreWeights(parentWeightsRecord, NULL);
    }
}

void ChangeLayerParent::redo() {
    layer->setParent(newParent, SkinLayer::LAYER_POSITION_LAST);
    parentTargetChange.redo();
}

// ChangeLayerIndex -------------------------------------------------------------------------------------

void ChangeLayerIndex::execute() {
    SkinLayer* parent = layer->getParent();
    if (parent != NULL) {
        oldIndex = layer->getIndex();
        // Unsigned, so that a negative request ends on top as well.
        const unsigned top = static_cast<unsigned>(parent->children.size()) - 1;
        newIndex = static_cast<int>(clamp<unsigned>(static_cast<unsigned>(newIndex), 0u, top));
    }
    redo();
}

void ChangeLayerIndex::undo() {
    SkinLayer* parent = layer->getParent();
    if (parent != NULL) {
        Flattener::FlattenerSuspendScope suspend(layer->getManager().flattener);
        layer->setParent(parent, oldIndex);
    }
}

void ChangeLayerIndex::redo() {
    SkinLayer* parent = layer->getParent();
    if (parent != NULL) {
        Flattener::FlattenerSuspendScope suspend(layer->getManager().flattener);
        layer->setParent(parent, newIndex);
    }
}

// Simple settings --------------------------------------------------------------------------------------

void ChangeCurrentLayer::execute() {
    oldLayer = manager->currentLayer;
    redo();
}

void ChangeCurrentLayer::undo() { manager->setCurrentLayer(oldLayer); }

void ChangeCurrentLayer::redo() { manager->setCurrentLayer(newLayer); }

void ChangeCurrentInfluence::execute() {
    oldTarget = layer->getCurrPaintTarget();
    redo();
}

void ChangeCurrentInfluence::undo() { layer->setCurrPaintTarget(oldTarget); }

void ChangeCurrentInfluence::redo() { layer->setCurrPaintTarget(newTarget); }

void ChangeLayerName::execute() {
    oldName = layer->getName();
    redo();
}

void ChangeLayerName::undo() { layer->setName(oldName); }

void ChangeLayerName::redo() { layer->setName(newName); }

void ChangeOpacity::execute() {
    oldOpacity = layer->getOpacity();
    redo();
}

void ChangeOpacity::undo() { layer->setOpacity(oldOpacity); }

void ChangeOpacity::redo() { layer->setOpacity(newOpacity); }

void ChangeEnabled::execute() {
    oldEnabled = layer->isEnabled();
    redo();
}

void ChangeEnabled::undo() { layer->setEnabled(oldEnabled); }

void ChangeEnabled::redo() { layer->setEnabled(newEnabled); }

void SetMaxInfluencesPerVert::execute() {
    oldLimit = manager->getInfluenceLimitPerVert();
    redo();
}

void SetMaxInfluencesPerVert::undo() { manager->setInfluenceLimitPerVert(oldLimit); }

void SetMaxInfluencesPerVert::redo() { manager->setInfluenceLimitPerVert(newLimit); }

void SetPruneFilterValue::execute() {
    oldThreshold = manager->getPruneWeightsFilterThreshold();
    redo();
}

void SetPruneFilterValue::undo() { manager->setPruneWeightsFilterThreshold(oldThreshold); }

void SetPruneFilterValue::redo() { manager->setPruneWeightsFilterThreshold(newThreshold); }

// AttachData -------------------------------------------------------------------------------------------

void AttachData::execute() { redo(); }

void AttachData::undo() { CHECK_STATUS("", modifier.undoIt()); }

void AttachData::redo() {
    if (queued) {
        // The modifier redoes its own edits on the same node; queueing them again would make a second one.
        CHECK_STATUS("", modifier.doIt());
        return;
    }
    MDagPath path(meshPath);
    MObject skinCluster = SkinLayerManager::findManagerAttachPoint(path);
    if (skinCluster.isNull()) {
        return;
    }
    MStatus status;
    MObject dataNode = modifier.createNode(qvSkinLayerDataNode::NODEID, &status);
    CHECK_STATUS("", status);
    const MString skinClusterName = MFnDependencyNode(skinCluster).name();
    CHECK_STATUS("", modifier.renameNode(dataNode, MString("QuillmarrowData_") + skinClusterName));
    CHECK_STATUS("", modifier.connect(skinCluster, MPxNode::message, dataNode, qvSkinLayerDataNode::attrSkinCluster));
    queued = true;
    CHECK_STATUS("", modifier.doIt());
}

// TransparencyToMask, MaskToTransparency ---------------------------------------------------------------

void TransparencyToMask::execute() { redo(); }

void TransparencyToMask::undo() { layer->restoreWeights(maskRecord, &weightsRecord); }

void TransparencyToMask::redo() {
    layer->transparencyToMask(&maskRecord);
    try {
        layer->floodToTransparency(&weightsRecord);
    } catch (...) {
        // Nothing has been reported yet: putting the values back is all there is to undo.
        weightsRecord.restore();
        maskRecord.restore();
        throw;
    }
    layer->wholeLayerChanged(1);
}

void MaskToTransparency::execute() { redo(); }

void MaskToTransparency::undo() { layer->restoreWeights(maskRecord, &weightsRecord); }

void MaskToTransparency::redo() {
    layer->maskToTransparency(&weightsRecord, &maskRecord);
    layer->wholeLayerChanged(1);
}

// MergeLayerChange -------------------------------------------------------------------------------------

void MergeLayerChange::execute() {
    SkinLayer* parent = layer->getParent();
    const int index = layer->getIndex();
    if (parent != NULL && index > 0 && !parent->children[static_cast<size_t>(index - 1)]->children.empty()) {
        throwStatusException("cannot merge onto a layer with children", MStatus(MStatus::kInvalidParameter));
    }
    removal.layer = layer;
    removal.manager = manager;
    redo();
}

void MergeLayerChange::undo() {
    Flattener::FlattenerSuspendScope suspend(layer->getManager().flattener);
    removal.undo();
    // Writes the lower sibling back; reporting the merged layer re-mixes the parent both share.
    layer->restoreWeights(belowRecord, NULL);
}

void MergeLayerChange::redo() {
    Flattener::FlattenerSuspendScope suspend(layer->getManager().flattener);
    layer->mergeDown(belowRecord);
    removal.execute();
}

// PruneWeightsChange -----------------------------------------------------------------------------------

void PruneWeightsChange::execute() { redo(); }

void PruneWeightsChange::undo() { layer->restoreWeights(weightsRecord, &maskRecord); }

void PruneWeightsChange::redo() {
    layer->initializeWeightsChanges(&weightsRecord, &maskRecord);
    if (pruneWeights) {
        layer->influenceWeights.pruneWeights(threshold);
    }
    if (pruneMask && layer->maskWeights.isInitialized()) {
        layer->maskWeights.pruneWeights(threshold);
    }
    layer->wholeLayerChanged(1);
}

// SetLayerWeights --------------------------------------------------------------------------------------

bool skinClusterHasLogicalInfluence(MObject& skinCluster, int logicalIndex) {
    MStatus status;
    MFnSkinCluster skinFn(skinCluster, &status);
    CHECK_STATUS("Failed to initialize skincluster data while checking logical influence index", status);
    MPlug matrix = skinFn.findPlug("matrix");
    MIntArray indices;
    matrix.getExistingArrayAttributeIndices(indices);
    for (unsigned i = 0; i < indices.length(); i++) {
        if (indices[i] == logicalIndex) {
            return true;
        }
    }
    return false;
}

void SetLayerWeights::execute() {
    manager = &layer->getManager();
    const MStatus invalid(MStatus::kInvalidParameter);
    if (weights.length() == 0 && paintTarget >= 0) {
        throwStatusException("Cannot unset weights for an influence", invalid);
    }
    const unsigned count = manager->getMeshVertCount();
    if (weights.length() != 0 && weights.length() != count) {
        throwStatusException("Invalid vertex count", invalid);
    }
    if (paintTarget >= 0 && manager->hasSkinCluster() &&
        !skinClusterHasLogicalInfluence(manager->skinCluster, paintTarget)) {
        throwStatusException("Skin cluster does not have provided logical influence", invalid);
    }

    for (unsigned v = 0; v < weights.length(); v++) {
        if (weights[v] >= 1.0) {
            weights[v] = 1.0;
        }
    }

    if (undoEnabled && count > 0) {
        if (paintTarget == SkinLayer::PAINT_TARGET_MASK) {
            layer->initializeWeightsChanges(NULL, &weightsRecord);
        } else if (paintTarget == SkinLayer::PAINT_TARGET_DQ) {
            weightsRecord.initializeListRange(0, count - 1, layer->dqWeights);
        } else if (paintTarget >= 0) {
            layer->initializeWeightsChanges(&weightsRecord, NULL);
        }
    }
    apply();
}

void SetLayerWeights::undo() { layer->restoreWeights(weightsRecord, NULL); }

void SetLayerWeights::redo() { apply(); }

void SetLayerWeights::apply() {
    if (paintTarget == SkinLayer::PAINT_TARGET_MASK) {
        layer->maskWeights.setWeights(weights);
        layer->wholeLayerChanged(1);
    } else if (paintTarget == SkinLayer::PAINT_TARGET_DQ) {
        layer->dqWeights.setWeights(weights);
        layer->wholeLayerChanged(2);
    } else if (paintTarget >= 0) {
        layer->influenceWeights.setLogicalInfluenceWeights(static_cast<unsigned>(paintTarget), weights);
        layer->wholeLayerChanged(1);
    }
}

// Snapshots --------------------------------------------------------------------------------------------

void LayerWeightsSnapshot::populateFrom(SkinLayer& layer) {
    if (populated) {
        return;
    }
    layer.initializeWeightsChanges(&weightsRecord, &maskRecord);
    const unsigned count = layer.getManager().getMeshVertCount();
    if (count > 0) {
        dqRecord.initializeListRange(0, count - 1, layer.dqWeights);
    }
    populated = true;
}

void LayerWeightsSnapshot::restore(SkinLayer& layer) const {
    if (!populated) {
        return;
    }
    Flattener::FlattenerSuspendScope suspend(layer.getManager().flattener);
    layer.restoreWeights(weightsRecord, &maskRecord);
    layer.restoreWeights(dqRecord, NULL);
}

void CreateLayerWeightsSnapshot::execute() { redo(); }

void CreateLayerWeightsSnapshot::undo() {
    after.populateFrom(*layer);
    before.restore(*layer);
}

void CreateLayerWeightsSnapshot::redo() {
    before.populateFrom(*layer);
    after.restore(*layer);
}

// Factories --------------------------------------------------------------------------------------------

SkinLayerChange* addLayer(MString name, SkinLayer* parent, bool forceEmpty) {
    return new AddLayer(name, parent, forceEmpty);
}

SkinLayerChange* changeLayerParent(SkinLayer& layer, SkinLayer& newParent) {
    return new ChangeLayerParent(layer, newParent);
}

SkinLayerChange* changeLayerIndex(SkinLayer& layer, int newIndex) { return new ChangeLayerIndex(layer, newIndex); }

SkinLayerChange* changeCurrentLayer(SkinLayer* layer) { return new ChangeCurrentLayer(layer); }

SkinLayerChange* setLayerWeights(SkinLayer& layer, const MDoubleArray& weights, int paintTarget) {
    return new SetLayerWeights(layer, weights, paintTarget);
}

SkinLayerChange* createLayerWeightsSnapshot(SkinLayer& layer) { return new CreateLayerWeightsSnapshot(layer); }

}  // namespace SkinLayerChanges
