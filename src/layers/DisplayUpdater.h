#ifndef LAYERS_DISPLAYUPDATER_H
#define LAYERS_DISPLAYUPDATER_H
// Collects, per layer manager, the vertices whose display colours must be refreshed.
//
// Only the collecting half exists so far: the range and the paint-mode flag. signal() does not yet
// look for a colour display node (there is none to trigger), so updates only widen the range.

#include "layers/VertexRange.h"

class SkinLayerManager;

class DisplayUpdater {
public:
    explicit DisplayUpdater(SkinLayerManager& manager);

    void updateVertex(unsigned vertex);
    void updateRange(const VertexRange& other);
    void updateWholeMesh();
    void setPaintMode(bool on);
    bool isPaintMode() const { return paintMode; }
    void reset();
    void signal();

    // The vertices waiting for recolouring, with their change bits.
    VertexRange range;

private:
    SkinLayerManager& manager;
    bool signalPending;
    bool paintMode;
};

#endif
