#ifndef HOST_WEIGHTTOOLCHECKS_H
#define HOST_WEIGHTTOOLCHECKS_H
// What the weight-tool commands check before a run, and what they do before they write.

class WeightsModifierEngine;

namespace WeightToolChecks {

// Raises StatusException (failure, "no current layer") when a mesh the run would edit (the engine's
// objects, or the host's soft selection when the engine uses it) has layers but no current layer in the
// tree: the tool would write the skinCluster, and the next flattening of the layers would overwrite it.
// A mesh without layers is edited on its skinCluster. Run before anything changes.
void requireCurrentLayers(WeightsModifierEngine& engine);

// A paint stroke still open ends before a tool writes layers, so that its undo record is complete.
void closeOpenPaintStroke();

}  // namespace WeightToolChecks

#endif
