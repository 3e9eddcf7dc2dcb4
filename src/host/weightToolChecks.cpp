/*
 * Guards that weight tools and paint commands run before they change anything, each refusing
 * through throwStatusException with the status given or a fixed one. checkTargets walks the
 * targets of a tool run, requireOwnWeights guards edits of layers whose weights are mixed from
 * children, requirePaintable adds the paint-target check on top of it, and requireMirrorMatches
 * checks the mirror map. closeOpenPaintStroke ends the shared stroke record.
 */
#include "host/weightToolChecks.h"

#include "host/SkinLayerPaintContextCmds.h"
#include "layers/SkinLayer.h"
#include "layers/SkinLayerManager.h"
#include "layers/errors.h"
#include "layers/utils.h"
#include "tools/WeightsModifierEngine.h"

#include <maya/MDagPath.h>
#include <maya/MFn.h>
#include <maya/MGlobal.h>
#include <maya/MItSelectionList.h>
#include <maya/MObject.h>
#include <maya/MRichSelection.h>
#include <maya/MSelectionList.h>

namespace WeightToolChecks {

void checkTargets(WeightsModifierEngine& engine) {
    // A copy, so replacing it with the soft selection leaves engine.objects as the caller set it.
    MSelectionList targets = engine.objects;
    if (engine.useNativeSoftSelection) {
        // The engine takes its vertices from the host's soft selection then.
        MRichSelection rich;
        // With true, the host's active selection is used when no rich selection exists.
        MGlobal::getRichSelection(rich, true);
        targets.clear();
        rich.getSelection(targets);
    }
    bool anyMesh = false;
    for (MItSelectionList it(targets); !it.isDone(); it.next()) {
        MDagPath path;
        MObject component;
        // Items without a DAG path do not count as meshes.
        if (!it.getDagPath(path, component)) {
            continue;
        }
        // A selected transform is extended to its shape, so selecting a transform counts as
        // selecting its mesh.
        Utils::saferExtendToShape(path);
        if (path.apiType() != MFn::kMesh) {
            continue;
        }
        // Set before the skin check, so an unskinned mesh raises its own message instead of "no
        // skinned mesh".
        anyMesh = true;
        const MString name = path.partialPathName();
        if (Utils::findSkinCluster(path).isNull()) {
            throwStatusException((name + " is not skinned: there are no weights to edit").asChar(),
                                 MStatus(MStatus::kInvalidParameter));
        }
        // The engines take vertices only: faces or edges would be passed over and the run would succeed
        // without editing them.
        if (!component.isNull() && component.apiType() != MFn::kMeshVertComponent) {
            const MString message = "the tool works on vertices: convert the components of " + name + " to vertices";
            throwStatusException(message.asChar(), MStatus(MStatus::kInvalidParameter));
        }
        SkinLayerManager* manager = SkinLayerManager::findManager(path);
        // A manager holding only its root layer counts as having no layers, and the edit then goes
        // to the skinCluster.
        const bool hasLayers = manager != NULL && !manager->rootLayer->children.empty();
        if (hasLayers && !manager->isInTree(manager->currentLayer)) {
            throwStatusException("no current layer", MStatus(MStatus::kFailure));
        }
        if (hasLayers) {
            requireOwnWeights(*manager->currentLayer, 0, MStatus(MStatus::kFailure));
        }
    }
    // A selection of only joints or empty transforms ends here.
    if (!anyMesh) {
        throwStatusException("no skinned mesh or vertices given", MStatus(MStatus::kInvalidParameter));
    }
}

void requireOwnWeights(const SkinLayer& layer, int paintTarget, const MStatus& status) {
    // A mask edit passes even when the layer has children, and a layer without children passes for
    // any target.
    if (!layer.children.empty() && paintTarget != SkinLayer::PAINT_TARGET_MASK) {
        throwStatusException("the layer has children: its weights are the mix of theirs, only its mask can be edited",
                             status);
    }
}

void requirePaintable(const SkinLayer& layer, SkinLayerPaintGlobals::PaintMode mode, const MStatus& status) {
    // Smooth and sharpen rework the weights already there, so they need no target, but they are
    // still subject to requireOwnWeights.
    const bool actsWithoutTarget =
        mode == SkinLayerPaintGlobals::PAINT_MODE_SMOOTH || mode == SkinLayerPaintGlobals::PAINT_MODE_SHARPEN;
    if (!layer.currTargetIsDefined() && !actsWithoutTarget) {
        throwStatusException("the layer has no paint target: set one with -pt", status);
    }
    requireOwnWeights(layer, layer.getCurrPaintTarget(), status);
}

void requireMirrorMatches(SkinLayerManager& manager, const SkinLayer& layer, const MStatus& status) {
    const int target = layer.getCurrPaintTarget();
    // Mask and blend-weight targets are not per-influence, so the influence mirror map has no
    // bearing on them.
    if (target == SkinLayer::PAINT_TARGET_MASK || target == SkinLayer::PAINT_TARGET_DQ) {
        return;
    }
    if (!manager.isInfluenceMirrorMapValid()) {
        throwStatusException(
            "mirror configuration is invalid: the skinCluster's influences changed since the mirror was set up (-cmm)",
            status);
    }
}

// The stroke record is shared by the paint commands, so this ends whichever stroke any of them
// left open.
void closeOpenPaintStroke() { LayerPaintCmds::currStrokeInfo.closeOpenStrokes(); }

}  // namespace WeightToolChecks
