#ifndef LAYERS_SKINLAYERWEIGHTLIST_H
#define LAYERS_SKINLAYERWEIGHTLIST_H
// An optional list of one double per mesh vertex: a layer's mask or blend weights, soft-selection
// weights, undo snapshots. Absent (no values; for a mask: fully opaque) or present with a size. It grows
// but never shrinks, and becomes absent again only by release().
//
// Vertex indices are not tested: they must be below getSize().

#include <maya/MDoubleArray.h>

#include <cstddef>

class NeighbourAssociationInfo;
class WeightTransferAssociation;
struct VertexTransferInfo;

class SkinLayerWeightList {
public:
    SkinLayerWeightList() : size(0), weights(NULL) {}
    ~SkinLayerWeightList() { release(); }

    bool isInitialized() const { return weights != NULL; }
    unsigned getSize() const { return size; }

    // Frees the values; the list becomes absent.
    void release();

    // Grows to newSize values, keeping the existing ones and setting the new ones to value; a list that
    // holds newSize values or more is left exactly as it is.
    void resize(unsigned newSize, double value);

    void setWeight(unsigned v, double value) { weights[v] = value; }
    double getWeight(unsigned v) const { return weights[v]; }
    double* getWeightPtr(unsigned v) { return weights + v; }
    const double* getWeightPtr(unsigned v) const { return weights + v; }

    // The value array itself, NULL when absent.
    const double* getWeights() const { return weights; }

    // out becomes a copy of every value (empty when absent).
    void getWeights(MDoubleArray& out) const;

    // An empty array makes the list absent; otherwise the list grows to the array's length (fill 0) and
    // takes its values from the start on.
    void setWeights(const MDoubleArray& in);

    // Takes source values first..last (inclusive) as values 0 onward. The source must be present and
    // hold them; this list must be absent or already of that length.
    void copyFromRange(const SkinLayerWeightList& source, unsigned first, unsigned last);

    // Every value at or below the threshold becomes 0; nothing is rescaled.
    void pruneWeights(double threshold);

    // Neighbour average for smoothing: the sum over v's neighbours n of the neighbour weight times value
    // n. 0 without neighbours; neighbours outside the list (all of them while it is absent) add nothing.
    double neighbourSum(unsigned v, NeighbourAssociationInfo& neighbours) const;

    // Value v becomes (1 - amount) x value + amount x the sum, over the record's source vertices, of
    // their weight times the source's value. Source vertices outside the source add nothing.
    void transferWeights(const SkinLayerWeightList& source, unsigned v, const VertexTransferInfo& info, double amount);
    // Every value in ascending order with amount 1 and the association's record of its vertex
    // (std::out_of_range past the association's vertex count). An absent list stays absent.
    void transferWeights(const SkinLayerWeightList& source, const WeightTransferAssociation& association);

    SkinLayerWeightList(const SkinLayerWeightList&) = delete;
    SkinLayerWeightList& operator=(const SkinLayerWeightList&) = delete;

private:
    unsigned size;
    double* weights;
};

#endif
