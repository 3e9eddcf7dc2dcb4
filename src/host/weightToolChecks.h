#ifndef HOST_WEIGHTTOOLCHECKS_H
#define HOST_WEIGHTTOOLCHECKS_H
// What the weight edits of the commands (weight tools, brush strokes, floods, "-w") check before they
// change anything, and what the tools do before they write.

#include "layers/SkinLayerPaintGlobals.h"

#include <maya/MStatus.h>

class SkinLayer;
class SkinLayerManager;
class WeightsModifierEngine;

namespace WeightToolChecks {

// Checks what a run would edit (the engine's objects, or the host's soft selection when the engine uses
// it) before anything changes, raising StatusException:
// - failure "no current layer" for a mesh with layers but no current layer in the tree: the tool would
//   write the skinCluster, and the next flattening of the layers would overwrite it (a mesh without
//   layers is edited on its skinCluster); failure too when the current layer has children
//   (requireOwnWeights);
// - invalid parameter for a selected mesh without a skinCluster, for components other than vertices
//   (the engines pass them over), and when no mesh is given at all: the run would succeed and edit nothing.
void checkTargets(WeightsModifierEngine& engine);

// Refuses (status given, a message saying why) an edit of the paint target's weights of a layer with
// children: its influence weights and blend weights are the mix of its children, which the next
// flattening writes over them. Its mask is its own.
void requireOwnWeights(const SkinLayer& layer, int paintTarget, const MStatus& status);

// Refuses (status given) painting the layer in the mode when it would change nothing, because no paint
// target is set (only smooth and sharpen act without one), or when it edits weights the layer does not
// own (requireOwnWeights).
void requirePaintable(const SkinLayer& layer, SkinLayerPaintGlobals::PaintMode mode, const MStatus& status);

// Refuses (status given) a mirrored paint sample of the layer's influence weights (its target is no
// mask or blend weight list) while the manager's mirror was set up for other influences than the
// skinCluster has now (one deleted, cut off or added since): the mirrored side would take weights of
// an influence that is gone, or lose those of one the mirror does not know.
void requireMirrorMatches(SkinLayerManager& manager, const SkinLayer& layer, const MStatus& status);

// A paint stroke still open ends before a tool writes layers, so that its undo record is complete.
void closeOpenPaintStroke();

}  // namespace WeightToolChecks

#endif
