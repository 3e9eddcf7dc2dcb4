#include "layers/SkinLayerChanges.h"

#include "layers/LayerTreeLimits.h"
#include "layers/SkinLayer.h"
#include "layers/SkinLayerData.h"
#include "layers/SkinLayerManager.h"
#include "layers/VertexRange.h"
#include "layers/defs.h"
#include "layers/errors.h"
#include "layers/flattener.h"
#include "layers/qvLayerColorDisplayNode.h"
#include "layers/qvSkinLayerDataNode.h"
#include "layers/utils.h"

#include <maya/MFnDependencyNode.h>
#include <maya/MFnSkinCluster.h>
#include <maya/MIntArray.h>
#include <maya/MPlug.h>
#include <maya/MPxCommand.h>
#include <maya/MPxNode.h>

#include <algorithm>
#include <memory>
#include <new>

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
    if (parent != NULL) {
        checkStorableTree(*parent, 1, 1);
    }
    // The first layer and the record of the skinCluster for its undo come from one read.
    std::unique_ptr<SkinClusterWeightsRead> read;
    if (parent == manager->rootLayer && parent->children.empty() && manager->hasSkinCluster()) {
        read.reset(new SkinClusterWeightsRead);
        read->read(*manager, !forceEmpty);
        skinClusterRecord.record(*read);
    }
    Flattener::FlattenerSuspendScope suspend(manager->flattener);
    createdLayer = manager->createLayer(SkinLayerManager::UNDEFINED_LAYER_ID);
    // Without a skinCluster there are no weights to take over.
    const bool imported = !forceEmpty && manager->rootLayer->children.empty() && manager->hasSkinCluster();
    if (imported && read) {
        createdLayer->initializeFromSkinCluster(*read);
    } else if (imported) {
        createdLayer->initializeFromSkinCluster();
    }
    // Used up: its cells lie in the flattener's write buffer, which the flattening fills next.
    read.reset();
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
    {
        Flattener::FlattenerSuspendScope suspend(manager->flattener);
        createdLayer->setParent(NULL, SkinLayer::LAYER_POSITION_UNDEFINED);
        if (parentRecorded) {
            parent->restoreWeights(parentWeightsRecord, NULL);
        }
    }
    skinClusterRecord.restoreIfStackEmpty(*manager);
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
    currentBefore = layer->getManager().currentLayer;
    detach();
    currentAfter = layer->getManager().currentLayer;
}

void RemoveLayer::undo() {
    layer->setParent(oldParent, oldIndex);
    layer->getManager().setCurrentLayer(currentBefore);
}

void RemoveLayer::redo() {
    detach();
    layer->getManager().setCurrentLayer(currentAfter);
}

void RemoveLayer::detach() {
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
    SkinLayerManager& owner = layer->getManager();
    // The root holds the tree: under a detached layer it would take every layer out of the scene, and a
    // root with a parent cannot be saved.
    if (layer == owner.rootLayer) {
        throwStatusException("cannot move the root layer", MStatus(MStatus::kInvalidParameter));
    }
    checkStorableTree(*newParent, *layer);
    if (newParent == owner.rootLayer && newParent->children.empty()) {
        // A removed layer brought back onto an empty stack: as for a first layer added.
        skinClusterRecord.record(owner);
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
    SkinLayerManager& owner = layer->getManager();
    {
        Flattener::FlattenerSuspendScope suspend(owner.flattener);
        parentTargetChange.undo();
        layer->setParent(oldParent, oldIndex);
        if (parentRecorded) {
            newParent->restoreWeights(parentWeightsRecord, NULL);
        }
    }
    skinClusterRecord.restoreIfStackEmpty(owner);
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

// Flattened at the end of a scope, which reports a failed flattening and keeps it pending: the limit
// then stays set, as the undo queue has it, instead of the error leaving it set without an undo.
void SetMaxInfluencesPerVert::undo() {
    Flattener::FlattenerSuspendScope suspend(manager->flattener);
    manager->setInfluenceLimitPerVert(oldLimit);
}

void SetMaxInfluencesPerVert::redo() {
    Flattener::FlattenerSuspendScope suspend(manager->flattener);
    manager->setInfluenceLimitPerVert(newLimit);
}

void SetPruneFilterValue::execute() {
    oldThreshold = manager->getPruneWeightsFilterThreshold();
    redo();
}

// As the influence limit: a flattening that fails at the scope's end stays pending with its warning,
// and the threshold stays set, as the undo queue has it.
void SetPruneFilterValue::undo() {
    Flattener::FlattenerSuspendScope suspend(manager->flattener);
    manager->setPruneWeightsFilterThreshold(oldThreshold);
}

void SetPruneFilterValue::redo() {
    Flattener::FlattenerSuspendScope suspend(manager->flattener);
    manager->setPruneWeightsFilterThreshold(newThreshold);
}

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

// AddDisplay, RemoveDisplay ----------------------------------------------------------------------------

void AddDisplay::execute() {
    redo();
    // The mesh's display node was there already: the answer names it, and there is nothing to undo.
    if (!listed) {
        undoEnabled = false;
    }
}

void AddDisplay::undo() {
    CHECK_STATUS("", modifier.undoIt());
    // An undone node is no display node of the scene: a later removal must not try to delete it.
    if (listed) {
        std::vector<MObjectHandle>& nodes = SkinLayerManager::autoDisplayNodes;
        nodes.erase(std::remove(nodes.begin(), nodes.end(), MObjectHandle(node)), nodes.end());
    }
}

void AddDisplay::redo() {
    std::vector<MObjectHandle>& nodes = SkinLayerManager::autoDisplayNodes;
    if (inserted) {
        // The modifier redoes its own edits on the same node; inserting again would make a second one.
        CHECK_STATUS("", modifier.doIt());
        if (listed) {
            nodes.push_back(MObjectHandle(node));
        }
    } else {
        const size_t before = nodes.size();
        node = manager->insertDisplayNode(modifier);
        inserted = true;
        listed = nodes.size() > before;
        // Nothing was changed (no skinCluster, or nothing feeds the mesh): a success would be queued empty.
        if (node.isNull()) {
            throwStatusException("no colour display node can be inserted: nothing feeds the mesh from a skinCluster",
                                 MStatus(MStatus::kFailure));
        }
    }
    if (!node.isNull()) {
        MPxCommand::setResult(MFnDependencyNode(node).name());
    }
}

void RemoveDisplay::execute() { redo(); }

void RemoveDisplay::undo() {
    CHECK_STATUS("", modifier.undoIt());
    for (size_t i = 0; i < removed.size(); i++) {
        SkinLayerManager::autoDisplayNodes.push_back(removed[i].node);
        if (!removed[i].mesh.isNull()) {
            MFnDependencyNode mesh(removed[i].mesh);
            mesh.findPlug("displayColors").setValue(removed[i].displayColors);
            mesh.findPlug("displayColorChannel").setValue(removed[i].displayColorChannel);
        }
    }
}

void RemoveDisplay::redo() {
    if (deleted) {
        // The nodes first: a step the host refuses leaves the meshes' colour display as it was.
        CHECK_STATUS("could not delete the colour display nodes", modifier.doIt());
        for (size_t i = 0; i < removed.size(); i++) {
            if (!removed[i].mesh.isNull()) {
                Utils::enableDisplayColors(removed[i].mesh, false);
            }
        }
        std::vector<MObjectHandle>& listed = SkinLayerManager::autoDisplayNodes;
        for (size_t i = 0; i < removed.size(); i++) {
            listed.erase(std::remove(listed.begin(), listed.end(), removed[i].node), listed.end());
        }
        return;
    }
    SkinLayerManager::adoptSceneDisplayNodes();
    const std::vector<MObjectHandle>& listed = SkinLayerManager::autoDisplayNodes;
    for (size_t i = 0; i < listed.size(); i++) {
        if (!listed[i].isValid()) {
            continue;
        }
        Removed entry;
        entry.node = listed[i];
        MPlug outMesh(listed[i].object(), qvLayerColorDisplayNode::attrOutMesh);
        if (Utils::findOutputMesh(outMesh, entry.mesh)) {
            MFnDependencyNode mesh(entry.mesh);
            entry.displayColors = mesh.findPlug("displayColors").asBool();
            entry.displayColorChannel = mesh.findPlug("displayColorChannel").asString();
        } else {
            entry.mesh = MObject::kNullObj;
            entry.displayColors = false;
        }
        removed.push_back(entry);
    }
    SkinLayerManager::deleteDisplayNodes(modifier);
    deleted = true;
}

// TransferWeightsChange --------------------------------------------------------------------------------

void TransferWeightsChange::execute() {
    checkStorableCopy(*targetManager->rootLayer, *manager->rootLayer);
    if (targetManager->rootLayer->children.empty() && !manager->rootLayer->children.empty()) {
        skinClusterRecord.record(*targetManager);
    }
    try {
        targetManager->transferWeights(*manager, influenceMapping, createdLayers, associationType);
    } catch (...) {
        // Layers made before the error are attached already: the target is left as it was.
        detachCreatedLayers();
        skinClusterRecord.restoreIfStackEmpty(*targetManager);
        throw;
    }
}

// Layers nested under other new layers keep their parent and leave and come back with it. Each direction
// flattens the target once.
void TransferWeightsChange::undo() {
    detachCreatedLayers();
    try {
        skinClusterRecord.restoreIfStackEmpty(*targetManager);
    } catch (...) {
        // The skinCluster's own weights could not be put back: the layers come back too, so that the
        // mesh is not left with the transferred weights and no layers.
        redo();
        throw;
    }
}

void TransferWeightsChange::detachCreatedLayers() {
    Flattener::FlattenerSuspendScope suspend(targetManager->flattener);
    for (size_t i = 0; i < createdLayers.size(); i++) {
        if (createdLayers[i]->getParent() == targetManager->rootLayer) {
            createdLayers[i]->setParent(NULL, SkinLayer::LAYER_POSITION_UNDEFINED);
        }
    }
}

void TransferWeightsChange::redo() {
    Flattener::FlattenerSuspendScope suspend(targetManager->flattener);
    for (size_t i = 0; i < createdLayers.size(); i++) {
        if (createdLayers[i]->getParent() == NULL) {
            createdLayers[i]->setParent(targetManager->rootLayer, SkinLayer::LAYER_POSITION_LAST);
        }
    }
}

// FloodWeights -----------------------------------------------------------------------------------------

void FloodWeights::execute() {
    intensity = SkinLayerPaintGlobals::brushIntensity;
    paintMode = SkinLayerPaintGlobals::currentPaintMode;
    redo();
}

void FloodWeights::undo() {
    strokeRecord.undo(*layer);
    // Redo floods again rather than replaying the record: the state after the flood need not be kept.
    strokeRecord.influenceRecord.redoRecords.clear();
    strokeRecord.maskRecord.redoRecords.clear();
    strokeRecord.dqRecord.redoRecords.clear();
}

void FloodWeights::redo() {
    SkinLayerManager& owner = layer->getManager();
    owner.selectionWeight.init();
    owner.startPaintStroke();
    try {
        Flattener::FlattenerSuspendScope suspend(owner.flattener);
        const unsigned count = owner.getMeshVertCount();
        for (unsigned v = 0; v < count; v++) {
            layer->setPaintValue(paintMode, false, intensity, 1.0, v, strokeRecord);
        }
    } catch (...) {
        // Back to where this flood started; the records of earlier floods stay as they were.
        owner.endPaintStroke();
        strokeRecord.undo(*layer);
        throw;
    }
    owner.endPaintStroke();
    // Every vertex was recorded as it was visited; the record keeps those the flood changed. Dropping
    // allocates before it touches a record, so a failure leaves the whole record to take the flood back.
    try {
        strokeRecord.influenceRecord.dropUnchanged(layer->influenceWeights);
        strokeRecord.maskRecord.dropUnchanged(layer->maskWeights);
        strokeRecord.dqRecord.dropUnchanged(layer->dqWeights);
    } catch (...) {
        strokeRecord.undo(*layer);
        throw;
    }
}

// MaskAndWeightsChange, TransparencyToMask, MaskToTransparency ------------------------------------------

namespace {

// Runs an edit of a layer's values that the records took before it: when the edit fails part way (an
// allocation), the records put the values back before the error goes on, so that a failed edit, and the
// failed redo of one, changes nothing. A record the edit had not filled yet holds the state of an
// earlier run, which is the state now, or nothing.
template <class Edit>
void restoringOnFailure(const WeightsChange& first, const WeightsChange* second, Edit edit) {
    try {
        edit();
    } catch (...) {
        if (second != NULL) {
            second->restore();
        }
        first.restore();
        throw;
    }
}

}  // namespace

void MaskAndWeightsChange::execute() { redo(); }

// The mask record first: a range record makes the layer report all of itself, which the mask needs.
void MaskAndWeightsChange::undo() { layer->restoreWeights(maskRecord, &weightsRecord); }

void MaskAndWeightsChange::finishRedo() {
    maskRecord.dropUnchangedRows();
    weightsRecord.dropUnchangedRows();
    layer->wholeLayerChanged(VertexRange::CHANGE_ALL);
}

void TransparencyToMask::redo() {
    Flattener::FlattenerSuspendScope suspend(layer->getManager().flattener);
    restoringOnFailure(maskRecord, &weightsRecord, [&]() {
        layer->transparencyToMask(&maskRecord);
        layer->floodToTransparency(&weightsRecord);
        finishRedo();
    });
}

void MaskToTransparency::redo() {
    Flattener::FlattenerSuspendScope suspend(layer->getManager().flattener);
    restoringOnFailure(maskRecord, &weightsRecord, [&]() {
        layer->maskToTransparency(&weightsRecord, &maskRecord);
        finishRedo();
    });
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
    // The merged layer leaves last, so that a failure before leaves it where it was.
    restoringOnFailure(belowRecord, NULL, [&]() {
        layer->mergeDown(belowRecord);
        belowRecord.dropUnchangedRows();
        removal.execute();
    });
}

// PruneWeightsChange -----------------------------------------------------------------------------------

void PruneWeightsChange::redo() {
    Flattener::FlattenerSuspendScope suspend(layer->getManager().flattener);
    restoringOnFailure(weightsRecord, &maskRecord, [&]() {
        layer->initializeWeightsChanges(&weightsRecord, &maskRecord);
        if (pruneWeights) {
            layer->influenceWeights.pruneWeights(threshold);
        }
        if (pruneMask && layer->maskWeights.isInitialized()) {
            layer->maskWeights.pruneWeights(threshold);
        }
        finishRedo();
    });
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

    SkinLayerWeightList* list = paintTarget == SkinLayer::PAINT_TARGET_MASK ? &layer->maskWeights
                                : paintTarget == SkinLayer::PAINT_TARGET_DQ ? &layer->dqWeights
                                                                            : NULL;
    recorded = undoEnabled && count > 0 && (list != NULL || paintTarget >= 0);
    if (recorded) {
        if (list != NULL) {
            weightsRecord.initializeListRange(0, count - 1, *list);
        } else {
            layer->initializeWeightsChanges(&weightsRecord, NULL);
        }
    }
    try {
        apply();
    } catch (...) {
        // A column that could not be written (a layer of another row count) may leave earlier rows set.
        if (recorded) {
            weightsRecord.restore();
        }
        throw;
    }
    if (!recorded) {
        return;
    }
    // Both records are rebuilt before they are replaced, so a failure here leaves the whole record to
    // take the weights back.
    try {
        weightsRecord.dropUnchangedRows();
        if (weightsRecord.isEmpty()) {
            // Nothing changed: afterRecord stays empty too.
        } else if (list != NULL) {
            afterRecord.initializeListRange(weightsRecord.getFirstVert(), weightsRecord.getLastVert(), *list);
        } else {
            afterRecord.initializeMapRowsOf(weightsRecord, layer->influenceWeights);
        }
    } catch (...) {
        undo();
        throw;
    }
    // Rebuilt rather than cleared: clear() may keep the array's memory, a vertex count of doubles.
    weights.~MDoubleArray();
    new (&weights) MDoubleArray();
}

void SetLayerWeights::undo() { layer->restoreWeights(weightsRecord, NULL); }

void SetLayerWeights::redo() {
    if (recorded) {
        layer->restoreWeights(afterRecord, NULL);
    } else {
        apply();
    }
}

void SetLayerWeights::apply() {
    if (paintTarget == SkinLayer::PAINT_TARGET_MASK) {
        layer->maskWeights.setWeights(weights);
        // The mask weighs the layer's blend weights too: both results change.
        layer->wholeLayerChanged(VertexRange::CHANGE_ALL);
    } else if (paintTarget == SkinLayer::PAINT_TARGET_DQ) {
        layer->dqWeights.setWeights(weights);
        layer->wholeLayerChanged(VertexRange::CHANGE_BLEND_WEIGHTS);
    } else if (paintTarget >= 0) {
        layer->influenceWeights.setLogicalInfluenceWeights(static_cast<unsigned>(paintTarget), weights);
        layer->wholeLayerChanged(VertexRange::CHANGE_WEIGHTS);
    }
}

// MirrorLayer ------------------------------------------------------------------------------------------

void MirrorLayer::execute() {
    SkinLayerManager& owner = layer->getManager();
    if (setup.guessDirection) {
        setup.positiveToNegative = owner.paintStroke.getLastSide() > 0.0;
    }
    if (!owner.isInfluenceMirrorMapValid()) {
        throwStatusException("failed to mirror (mirror configuration is invalid)", MStatus(MStatus::kInvalidParameter));
    }
    {
        // Flattened after the catch below: a mirror that fails part way is taken back before anything of
        // it reaches the skinCluster.
        Flattener::FlattenerSuspendScope suspend(owner.flattener);
        try {
            layer->mirrorWeights(setup);
        } catch (...) {
            setup.influenceRecord.takeBackTo(layer->influenceWeights, 0);
            setup.maskRecord.takeBackTo(layer->maskWeights, 0);
            setup.dqRecord.takeBackTo(layer->dqWeights, 0);
            throw;
        }
    }
    // Every row and value was recorded before the mirror; the records keep those it changed. Dropping
    // allocates before it touches a record, so a failure leaves the whole record to take the mirror back.
    try {
        setup.influenceRecord.dropUnchanged(layer->influenceWeights);
        setup.maskRecord.dropUnchanged(layer->maskWeights);
        setup.dqRecord.dropUnchanged(layer->dqWeights);
    } catch (...) {
        undo();
        throw;
    }
}

// Flattened when the scope ends: a flattening that fails there stays pending with its warning, and the
// restored values stay, as the undo queue has them.
void MirrorLayer::undo() {
    Flattener::FlattenerSuspendScope suspend(layer->getManager().flattener);
    setup.undo();
    reportWholeLayer();
}

void MirrorLayer::redo() {
    Flattener::FlattenerSuspendScope suspend(layer->getManager().flattener);
    setup.redo();
    reportWholeLayer();
}

void MirrorLayer::reportWholeLayer() {
    SkinLayerManager& owner = layer->getManager();
    owner.flattener.wholeLayerChanged(*layer, VertexRange::CHANGE_ALL);
    owner.displayUpdater.updateWholeMesh();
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
    // The mask record first: a range record makes the layer report all of itself.
    layer.restoreWeights(maskRecord, &weightsRecord);
    layer.restoreWeights(dqRecord, NULL);
}

void LayerWeightsSnapshot::dropUnchanged() {
    weightsRecord.dropUnchangedRows();
    maskRecord.dropUnchangedRows();
    dqRecord.dropUnchangedRows();
}

void CreateLayerWeightsSnapshot::execute() { redo(); }

void CreateLayerWeightsSnapshot::undo() {
    if (!after.populated) {
        // The first undo: each record keeps only what differs from the other state.
        after.populateFrom(*layer);
        before.dropUnchanged();
        before.restore(*layer);
        after.dropUnchanged();
        return;
    }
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

SkinLayerChange* mirrorLayer(SkinLayer& layer, MirrorSetup** setupOut) {
    MirrorLayer* change = new MirrorLayer(layer);
    if (setupOut != NULL) {
        *setupOut = &change->setup;
    }
    return change;
}

}  // namespace SkinLayerChanges
