/*
 * Builds one weight per vertex of the manager's target mesh from the host's rich selection,
 * including vertices picked by symmetry. init clears active, then feeds the selection list and
 * then the symmetry list through addWeightFromSelectionList. The first vertex component found on
 * the target mesh sizes and zeroes the weights and sets active. getWeights writes output only
 * while active, so a selection that misses the mesh leaves the caller's array as it was.
 */
#include "layers/SelectionWeight.h"

#include "layers/SkinLayerManager.h"
#include "layers/utils.h"

#include <maya/MDagPath.h>
#include <maya/MDoubleArray.h>
#include <maya/MFn.h>
#include <maya/MFnComponent.h>
#include <maya/MGlobal.h>
#include <maya/MItMeshVertex.h>
#include <maya/MItSelectionList.h>
#include <maya/MObject.h>
#include <maya/MRichSelection.h>
#include <maya/MSelectionList.h>
#include <maya/MWeight.h>

SelectionWeight::SelectionWeight(SkinLayerManager& manager) : manager(manager), active(false) {}

SelectionWeight::~SelectionWeight() {}

void SelectionWeight::init() {
    active = false;
    MRichSelection richSelection;
    // With no rich selection the object stays inactive.
    if (!MGlobal::getRichSelection(richSelection, true)) {
        return;
    }
    MSelectionList list;
    richSelection.getSelection(list);
    addWeightFromSelectionList(list);
    // Vertices selected through symmetry get their weights too.
    richSelection.getSymmetry(list);
    addWeightFromSelectionList(list);
}

void SelectionWeight::addWeightFromSelectionList(MSelectionList& list) {
    for (MItSelectionList item(list); !item.isDone(); item.next()) {
        MDagPath path;
        MObject component;
        if (!item.getDagPath(path, component)) {
            continue;
        }
        // Extending to the shape lets a selected transform compare equal to the target mesh node.
        Utils::saferExtendToShape(path);
        MObject node = path.node();
        if (node.isNull() || !(node == manager.targetMesh)) {
            continue;
        }
        if (!item.hasComponents() || component.isNull() || !component.hasFn(MFn::kMeshVertComponent)) {
            continue;
        }
        // Zeroing happens once per init, so the symmetry pass keeps the first pass's weights; a
        // vertex in both lists ends with the later weight.
        if (!active) {
            initToZero();
            active = true;
        }
        MFnComponent componentFn(component);
        const bool hasWeights = componentFn.hasWeights();
        const unsigned count = weights.getSize();
        // k counts every visited vertex, skipped ones too, so componentFn.weight(k) stays aligned
        // with the component's order.
        int k = 0;
        for (MItMeshVertex vertex(path, component); !vertex.isDone(); vertex.next(), k++) {
            const int index = vertex.index();
            // A component of the target mesh lies within its vertex count; a stale one may not.
            if (index < 0 || static_cast<unsigned>(index) >= count) {
                continue;
            }
            // Without soft weights, each selected vertex gets 1.
            const double weight = hasWeights ? componentFn.weight(k).influence() : 1.0;
            weights.setWeight(static_cast<unsigned>(index), weight);
        }
    }
}

void SelectionWeight::initToZero() {
    weights.resize(manager.getMeshVertCount(), 0.0);
    const unsigned count = weights.getSize();
    for (unsigned v = 0; v < count; v++) {
        weights.setWeight(v, 0.0);
    }
}

void SelectionWeight::getWeights(MDoubleArray& out) const {
    if (active) {
        weights.getWeights(out);
    }
}
