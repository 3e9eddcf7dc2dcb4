#ifndef LAYERS_SELECTIONWEIGHT_H
#define LAYERS_SELECTIONWEIGHT_H
// One weight per vertex of a manager's mesh taken from the host's soft (rich) selection, so that painting,
// flooding and mirroring act more weakly on softly selected vertices. The weights are read when init()
// is called (at the start of a stroke, before a flood or a mirror) and not kept up to date in between.
// While no vertex of the manager's target mesh is selected the object is inactive and changes nothing.

#include "layers/SkinLayerWeightList.h"

class MDoubleArray;
class MSelectionList;
class SkinLayerManager;

class SelectionWeight {
public:
    explicit SelectionWeight(SkinLayerManager& manager);
    ~SelectionWeight();
    SelectionWeight(const SelectionWeight&) = delete;
    SelectionWeight& operator=(const SelectionWeight&) = delete;

    // Rebuilds the weights from the current rich selection (its selection part, then its symmetry part).
    void init();
    // Writes the weights of the list's vertex components of the target mesh: the component's weight, or
    // 1.0 without weights. The first such item zeroes the whole list and activates the object.
    void addWeightFromSelectionList(MSelectionList& list);
    // Sizes the list to at least the mesh vertex count and sets every entry to 0.
    void initToZero();

    bool isActive() const { return active; }
    // out becomes a copy of the weights when active; left as it was otherwise.
    void getWeights(MDoubleArray& out) const;
    // value times the vertex's weight when active, value otherwise. The vertex must be below the mesh
    // vertex count.
    double multipliedByVertexWeight(unsigned vertex, double value) const {
        return active ? value * weights.getWeight(vertex) : value;
    }

private:
    SkinLayerManager& manager;
    bool active;
    SkinLayerWeightList weights;
};

#endif
