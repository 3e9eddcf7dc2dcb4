#ifndef LAYERS_DISPLAYUPDATER_H
#define LAYERS_DISPLAYUPDATER_H
// Collects, per layer manager, the vertices whose display colours must be refreshed, and while the paint
// tool is active makes the host re-evaluate the mesh's colour display node (by changing its
// "inEvalTrigger"), once per recolouring. Outside paint mode the collected range waits for the node's
// next evaluation. The display node reads the range and calls reset() when it has recoloured.

#include "layers/VertexRange.h"

class SkinLayerManager;

class DisplayUpdater {
public:
    explicit DisplayUpdater(SkinLayerManager& manager);

    void updateVertex(unsigned vertex);
    void updateRange(const VertexRange& other);
    void updateWholeMesh();
    // Switching on shows vertex colours on the selected meshes and empties the range; switching off
    // hides them and keeps the range.
    void setPaintMode(bool on);
    bool isPaintMode() const { return paintMode; }
    bool isSignalPending() const { return signalPending; }
    void reset();
    // Nothing outside paint mode, while a signal waits, or when the mesh has no display node.
    void signal();

    // The vertices waiting for recolouring, with their change bits.
    VertexRange range;

private:
    SkinLayerManager& manager;
    bool signalPending;
    bool paintMode;
};

#endif
