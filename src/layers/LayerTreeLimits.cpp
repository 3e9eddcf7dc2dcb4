/*
 * Checks, before layers are added, moved or copied below a parent, that the manager's saved tree
 * stays within the stored-data limits on depth and layer count, and raises StatusException
 * otherwise. Two recursive helpers measure a subtree's layers and levels. The count-and-height
 * checkStorableTree walks up from the parent to find its root and depth, then tests both limits.
 * The other two entry points turn a layer or a copy source into a count and height and call it.
 */
#include "layers/LayerTreeLimits.h"

#include "layers/SkinLayer.h"
#include "layers/SkinLayerManager.h"
#include "layers/errors.h"

#include <maya/MStatus.h>
#include <maya/MString.h>

#include <algorithm>

namespace {

// Counts the layer itself plus every descendant; a leaf gives 1.
unsigned long long subtreeSize(const SkinLayer& layer) {
    unsigned long long size = 1;
    for (size_t i = 0; i < layer.children.size(); i++) {
        size += subtreeSize(*layer.children[i]);
    }
    return size;
}

// A leaf is 1 tall; a layer whose only child is a leaf gives 2.
unsigned subtreeHeight(const SkinLayer& layer) {
    unsigned height = 0;
    for (size_t i = 0; i < layer.children.size(); i++) {
        height = std::max(height, subtreeHeight(*layer.children[i]));
    }
    return height + 1;
}

}  // namespace

void checkStorableTree(const SkinLayer& parent, unsigned long long count, unsigned height) {
    const SkinLayer* top = &parent;
    unsigned level = 0;
    // level becomes the number of ancestors of parent: 0 when parent is the root.
    for (; top->getParent() != NULL; top = top->getParent()) {
        level++;
    }
    // Layers outside the saved tree (removed ones) count for nothing.
    const SkinLayerManager& manager = parent.getManager();
    if (top != manager.rootLayer) {
        return;
    }
    if (manager.storedLayersHeldBack && count != 0) {
        // A save writes the stored layers held back, so new ones would be lost.
        throwStatusException("the stored layers of this skinCluster were not loaded (too much memory for its mesh) "
                             "and are kept as saved; delete its data node to start new layers",
                             MStatus(MStatus::kInvalidParameter));
    }
    // Widened so the sum cannot wrap; e.g. parent at level 2 with height 3 gives 5, tested against
    // 1000.
    if (level + static_cast<unsigned long long>(height) > LAYER_DATA_MAX_DEPTH) {
        MString message("layers nest at most ");
        message += static_cast<int>(LAYER_DATA_MAX_DEPTH);
        message += " levels deep";
        throwStatusException(message.asChar(), MStatus(MStatus::kInvalidParameter));
    }
    // The minus 1 leaves the top layer uncounted: with 1023 layers below it, count 1 passes and
    // count 2 raises.
    if (subtreeSize(*top) - 1 + count > LAYER_DATA_MAX_LAYERS) {
        MString message("a layer stack holds at most ");
        message += static_cast<int>(LAYER_DATA_MAX_LAYERS);
        message += " layers";
        throwStatusException(message.asChar(), MStatus(MStatus::kInvalidParameter));
    }
}

void checkStorableTree(const SkinLayer& parent, const SkinLayer& layer) {
    // A layer moved within the tree adds no layers.
    const SkinLayer* top = &layer;
    while (top->getParent() != NULL) {
        top = top->getParent();
    }
    // A layer already in the saved tree adds no layers, but its height still counts against its
    // new depth.
    const bool inTree = top == layer.getManager().rootLayer;
    checkStorableTree(parent, inTree ? 0 : subtreeSize(layer), subtreeHeight(layer));
}

void checkStorableCopy(const SkinLayer& parent, const SkinLayer& sourceParent) {
    // sourceParent itself is not copied: with two leaf children, size 3 and height 2 become count
    // 2 and height 1.
    checkStorableTree(parent, subtreeSize(sourceParent) - 1, subtreeHeight(sourceParent) - 1);
}
