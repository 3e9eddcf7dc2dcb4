// The layer manager's mirror set-up and the transfer of whole layer trees between managers.

#include "layers/SkinClusterInfo.h"
#include "layers/SkinLayer.h"
#include "layers/SkinLayerManager.h"
#include "layers/VertexRange.h"
#include "layers/errors.h"

#include <maya/MDagPath.h>
#include <maya/MDagPathArray.h>
#include <maya/MFnSkinCluster.h>
#include <maya/MIntArray.h>
#include <maya/MMatrix.h>
#include <maya/MStatus.h>
#include <maya/MString.h>

void SkinLayerManager::configureVertexMirror(MarrowkitGlobal::Axis axis, VertexTransferAssociationType mode) {
    mirrorAssociation.vertices.initVertexTransferFrom(inputMesh, inputMesh, true, MMatrix::identity, MMatrix::identity,
                                                      axis, mode);
}

void SkinLayerManager::configureInfluenceMirror(std::map<unsigned, unsigned>& mapping) {
    // The records are filled first and the mapping is then applied to them, so the mapping pairs
    // against the skinCluster's current influences. Without a skinCluster, populateWTA returns at
    // once and the mapping is applied to the old records.
    populateWTA(mirrorAssociation);
    mirrorAssociation.setInfluencesMap(mapping);
}

void SkinLayerManager::populateWTA(WeightTransferAssociation& association) {
    if (!hasSkinCluster()) {
        return;
    }
    // The records are discarded before the input mesh is checked, so a missing input mesh raises
    // with the association left without influence records.
    association.influences.discardAll();
    if (inputMesh.isNull()) {
        throwStatusException("input mesh handle was not available", MStatus(MStatus::kFailure));
    }
    MFnSkinCluster skinFn(skinCluster);
    MDagPathArray paths;
    skinFn.influenceObjects(paths);
    SkinClusterInfo info(skinCluster);
    // The records follow the order of influenceObjects, and isInfluenceMirrorMapValid compares
    // them index by index in that same order.
    for (unsigned i = 0; i < paths.length(); i++) {
        // A pivot that cannot be read stays zero; the influence is still listed.
        MStatus status;
        const MVector pivot = info.getInfluencePreBindPivot(paths[i], status);
        const unsigned logical = skinFn.indexForInfluenceObject(paths[i], &status);
        association.addInfluence(logical, pivot, paths[i].fullPathName());
    }
}

bool SkinLayerManager::isInfluenceMirrorMapValid() {
    MDagPathArray paths;
    if (hasSkinCluster()) {
        MFnSkinCluster(skinCluster).influenceObjects(paths);
    }
    const InfluenceTransferInfoVec& records = mirrorAssociation.influences;
    // Without a skinCluster, paths stays empty, so the map counts as valid only while the records
    // are empty too. With three influences, three records holding the same full paths in the same
    // order give true; a renamed or reordered influence gives false.
    if (paths.length() != records.size()) {
        return false;
    }
    for (unsigned i = 0; i < paths.length(); i++) {
        if (paths[i].fullPathName() != records[i]->path) {
            return false;
        }
    }
    return true;
}

void SkinLayerManager::setMirrorInfluenceAssociations(const MIntArray& pairs) {
    influenceMirrorMap.clear();
    // Writing the bound as i + 1 < length keeps an empty array from running the loop. For five
    // numbers, the pairs are (0,1) and (2,3), and index 4 is ignored. A repeated source is
    // overwritten by its later pair.
    for (unsigned i = 0; i + 1 < pairs.length(); i += 2) {
        influenceMirrorMap[static_cast<unsigned>(pairs[i])] = static_cast<unsigned>(pairs[i + 1]);
    }
}

namespace {

// Searches depth first through the subtree below parent, without parent itself, and stops at the
// first layer that holds the column.
bool layersCarry(const SkinLayer& parent, unsigned logical) {
    for (size_t i = 0; i < parent.children.size(); i++) {
        const SkinLayer& child = *parent.children[i];
        if (child.influenceWeights.hasLogicalInfluence(logical) || layersCarry(child, logical)) {
            return true;
        }
    }
    return false;
}

}  // namespace

bool SkinLayerManager::hasInfluence(unsigned logical) const {
    if (!hasSkinCluster()) {
        return layersCarry(*rootLayer, logical);
    }
    // The influences the associations are built from: a logical index that names none pairs nothing.
    MFnSkinCluster skinFn(skinCluster);
    MDagPathArray paths;
    skinFn.influenceObjects(paths);
    for (unsigned i = 0; i < paths.length(); i++) {
        MStatus status;
        // The status must succeed as well, so a failed lookup whose returned index happens to
        // match does not count.
        if (skinFn.indexForInfluenceObject(paths[i], &status) == logical && status) {
            return true;
        }
    }
    return false;
}

void SkinLayerManager::checkInfluenceMapping(const MIntArray& pairs, const SkinLayerManager& source,
                                             const SkinLayerManager& destination) {
    for (unsigned i = 0; i + 1 < pairs.length(); i += 2) {
        // A negative number counts as lacking and never reaches the unsigned cast.
        const bool sourceHas = pairs[i] >= 0 && source.hasInfluence(static_cast<unsigned>(pairs[i]));
        const bool destinationHas = pairs[i + 1] >= 0 && destination.hasInfluence(static_cast<unsigned>(pairs[i + 1]));
        if (sourceHas && destinationHas) {
            continue;
        }
        MString pair;
        pair += pairs[i];
        pair += ",";
        pair += pairs[i + 1];
        // When both sides lack, the source is named. For pair 4,7, where only the destination
        // lacks 7, the message reads "...pair 4,7: the destination has no influence 7". The first
        // failing pair raises, and later pairs are not checked.
        const char* const lacking = !sourceHas ? "source" : "destination";
        MString message = MString("influence mapping (-im) pair ") + pair + ": the " + lacking + " has no influence ";
        message += !sourceHas ? pairs[i] : pairs[i + 1];
        throwStatusException(message.asChar(), MStatus(MStatus::kInvalidParameter));
    }
}

void SkinLayerManager::transferWeights(SkinLayerManager& source, std::map<unsigned, unsigned>& mapping,
                                       std::vector<SkinLayer*>& createdLayers, VertexTransferAssociationType mode) {
    // A local association leaves the mirror association untouched. Its influence records are this
    // manager's, the destination's.
    WeightTransferAssociation association;
    populateWTA(association);
    association.setInfluencesMap(mapping);

    // A manager without an output shape (the reference mesh's) stands at the origin.
    MMatrix destinationMatrix;
    // Without an output shape, the matrix stays at its default, the identity.
    if (!targetMesh.isNull()) {
        getOutputMeshTransform(destinationMatrix);
    }
    MMatrix sourceMatrix;
    if (!source.targetMesh.isNull()) {
        source.getOutputMeshTransform(sourceMatrix);
    }
    // The source mesh comes first and the destination second, each placed by its own world matrix.
    association.vertices.initVertexTransferFrom(source.inputMesh, inputMesh, false, sourceMatrix, destinationMatrix,
                                                MarrowkitGlobal::AXIS_X, mode);

    // One flattening for the whole tree.
    Flattener::FlattenerSuspendScope scope(flattener);
    recursiveTransfer(*source.rootLayer, *rootLayer, createdLayers, association);
}

void recursiveTransfer(const SkinLayer& source, SkinLayer& destinationParent, std::vector<SkinLayer*>& createdLayers,
                       WeightTransferAssociation& association) {
    SkinLayerManager& manager = destinationParent.getManager();
    // Every row is sized to the destination mesh; the source rows reach it only through the
    // association.
    const unsigned count = manager.getMeshVertCount();
    // The children as they are now, so that a tree copied into its own manager cannot feed itself.
    const std::vector<SkinLayer*> children(source.children);
    for (size_t i = 0; i < children.size(); i++) {
        const SkinLayer& child = *children[i];
        SkinLayer* layer = manager.createLayer(SkinLayerManager::UNDEFINED_LAYER_ID);
        createdLayers.push_back(layer);
        // Appending each copy last keeps the source's bottom-first order, stacked above the layers
        // already there.
        layer->setParent(&destinationParent, SkinLayer::LAYER_POSITION_LAST);
        layer->setName(child.getName());
        layer->setOpacity(child.getOpacity());
        layer->setEnabled(child.isEnabled());

        layer->influenceWeights.resize(count, 1, false);
        layer->influenceWeights.transferWeights(child.influenceWeights, association);
        // A mask or blend-weight list is created only when the source layer has one; otherwise the
        // new layer's list stays uninitialized.
        if (child.maskWeights.isInitialized()) {
            layer->maskWeights.resize(count, 0.0);
            layer->maskWeights.transferWeights(child.maskWeights, association);
        }
        if (child.dqWeights.isInitialized()) {
            layer->dqWeights.resize(count, 0.0);
            layer->dqWeights.transferWeights(child.dqWeights, association);
            layer->wholeLayerChanged(VertexRange::CHANGE_BLEND_WEIGHTS);
        }
        layer->wholeLayerChanged(VertexRange::CHANGE_WEIGHTS);
        // Recursing after the layer is set up puts each parent in createdLayers before its
        // children.
        recursiveTransfer(child, *layer, createdLayers, association);
    }
}
