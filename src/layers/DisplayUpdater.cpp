#include "layers/DisplayUpdater.h"

#include "layers/SkinLayerManager.h"

DisplayUpdater::DisplayUpdater(SkinLayerManager& manager)
    : manager(manager), signalPending(false), paintMode(false) {}

void DisplayUpdater::updateVertex(unsigned vertex) {
    range.addVertex(vertex);
    signal();
}

void DisplayUpdater::updateRange(const VertexRange& other) {
    if (!other.empty()) {
        range.expandWith(other);
    }
    signal();
}

void DisplayUpdater::updateWholeMesh() {
    range.setToAllVerts(manager.getMeshVertCount());
    signal();
}

void DisplayUpdater::setPaintMode(bool on) {
    if (on == paintMode) {
        return;
    }
    paintMode = on;
    if (on) {
        reset();
    }
}

void DisplayUpdater::reset() {
    signalPending = false;
    range.reset();
}

void DisplayUpdater::signal() {
    if (!paintMode || signalPending) {
        return;
    }
}
