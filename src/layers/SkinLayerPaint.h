#ifndef LAYERS_SKINLAYERPAINT_H
#define LAYERS_SKINLAYERPAINT_H
// The parts of one brush sample on a layer (SkinLayer::setPaintValue paints a whole sample): the influence
// part, which also serves smooth and sharpen without a target, and the mask or blend-weight part. Each
// records the vertex in the stroke's undo record before it changes anything and stores the weight the
// vertex received in the manager's stroke record. The brush weight is the brush value times the vertex's
// soft-selection weight; results are clamped to 0..1.

#include "layers/SkinLayerPaintGlobals.h"
#include "layers/SkinLayerUndoRedo.h"

class SkinLayer;
class SkinLayerWeightList;

void setInfluencePaintValue(SkinLayer& layer, SkinLayerPaintGlobals::PaintMode mode, double intensity,
                            double brushValue, unsigned vertex, LayerWeightsChange& change);

// changeType: what the list weighs (VertexRange::CHANGE_ALL for the mask, CHANGE_BLEND_WEIGHTS for the
// blend weights). An absent list is created (all 0) only by replace and add, so that no other mode can
// make a whole layer vanish.
void setListPaintValue(SkinLayer& layer, SkinLayerWeightList& list, SkinLayerPaintGlobals::PaintMode mode,
                       double intensity, double brushValue, unsigned vertex,
                       SkinLayerUndoRedo::WeightsChange<SkinLayerUndoRedo::VertexWeightData, SkinLayerWeightList>& record,
                       unsigned changeType);

#endif
