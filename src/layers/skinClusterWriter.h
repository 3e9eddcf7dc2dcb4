#ifndef LAYERS_SKINCLUSTERWRITER_H
#define LAYERS_SKINCLUSTERWRITER_H
// Writing the root layer's weights and blend weights into the bound skinCluster, the last step of a
// flattening. The values are written as they stand (blend weights clamped into 0..1); what they are is
// the flattener's business. A caller hands in the arrays and the influence lists to use, so that the
// writers keep nothing of their own but the skinCluster's attribute handles.
//
// All run on the host's main thread.

#include <maya/MDoubleArray.h>
#include <maya/MIntArray.h>
#include <maya/MMessage.h>
#include <maya/MObject.h>

#include <vector>

class InfluenceWeightsMap;
class MFnSkinCluster;
class MPlug;
class SkinLayerManager;
class SkinLayerWeightList;
class VertexRange;

namespace Flattener {

// Arrays of the range writes into the skinCluster, kept from one write to the next by their owner (the
// flattener): a whole-mesh write fills memory it already has instead of zero-filling fresh pages each
// time, and a write of a few vertices touches only their part.
struct WriteBuffers {
    MIntArray vertices;
    MDoubleArray values;
};

// The skinCluster's influences as the writers last read them: the logical index of each in local
// order (an unknown one as NO_INFLUENCE) and the known ones ascending. They are read again only
// after a connection into the skinCluster's "matrix" array was made or broken (the host's connection
// callback reports it), or for another skinCluster, so that writing one vertex does not list the
// influences; where the host cannot report connections, at every use.
class InfluenceIndices {
public:
    static const unsigned NO_INFLUENCE = 0xFFFFFFFFu;

    InfluenceIndices();
    ~InfluenceIndices();
    InfluenceIndices(const InfluenceIndices&) = delete;
    InfluenceIndices& operator=(const InfluenceIndices&) = delete;

    // Brings the lists up to date for skinCluster; false when the host cannot list its influences.
    bool update(MFnSkinCluster& skinFn, const MObject& skinCluster);
    const std::vector<unsigned>& localOrder() const { return logicals; }
    const std::vector<unsigned>& ascending() const { return sorted; }
    // The logical indices of "matrix" elements without an influence (one was deleted or cut off),
    // ascending: weights may still stand under them.
    const std::vector<unsigned>& strays() const { return strayLogicals; }

private:
    static void connectionChanged(MPlug& src, MPlug& dst, bool made, void* clientData);

    MObject skinCluster;
    MObject matrixAttribute;
    MCallbackId callback;
    bool watching;
    bool current;
    std::vector<unsigned> logicals;
    std::vector<unsigned> sorted;
    std::vector<unsigned> strayLogicals;
};

// Each writer does nothing without a bound skinCluster. `vertices`, when given, lists the vertices of the
// range to write (ascending; an empty list writes nothing); otherwise every vertex of the range is
// written. Without `buffers` or `influences` a writer uses fresh ones of its own for this write. They
// return false when the host refused a write (the skinCluster then keeps its values).

// A weight element of a logical index that is no influence (left by an influence deleted or cut off)
// is never created; where one stands in a written vertex it gets the weights' value of that index (0
// without a column), like the influences: the vertex's elements then sum to what the weights do.
//
// One vertex through its "weightList" plugs, more through MFnSkinCluster::setWeights.
bool writeWeightsToSkinCluster(SkinLayerManager& manager, const VertexRange& range,
                               const InfluenceWeightsMap& weights, const std::vector<unsigned>* vertices = NULL,
                               WriteBuffers* buffers = NULL, InfluenceIndices* influences = NULL);
// Every influence of the skinCluster gets the root's weight of its logical index (0 without a column);
// columns of logical indices that are no influence are not written.
bool writeWeightsViaSkinFn(SkinLayerManager& manager, const VertexRange& range, const InfluenceWeightsMap& weights,
                           const std::vector<unsigned>* vertices = NULL, WriteBuffers* buffers = NULL,
                           InfluenceIndices* influences = NULL);
// Afterwards every existing weight element of the vertex holds its weight (0 where it is not positive or
// no influence's) and every positive weight of an influence of the skinCluster has its element; each
// element is written once. The influences' logical indices come through the cache when one is given.
bool writeWeightsViaPlugs(MObject& skinCluster, int vertex, const InfluenceWeightsMap& weights,
                          InfluenceIndices* cache = NULL);
// Blend weights clamped into 0..1: one vertex through its "blendWeights" element, more through
// MFnSkinCluster::setBlendWeights. Nothing when the list is absent.
bool writeDqWeightsToSkinCluster(SkinLayerManager& manager, int first, int last,
                                 const SkinLayerWeightList& blendWeights,
                                 const std::vector<unsigned>* vertices = NULL, WriteBuffers* buffers = NULL);

// The warning of a flattening whose write the host refused.
void showWriteFailure();

// The skinCluster's attributes that the plug paths use: "weightList", its child "weights", and
// "blendWeights". They describe the node type, so one lookup serves every skinCluster; null until
// discoverSkinClusterAttributes finds them.
extern MObject attrWeightList;
extern MObject attrWeights;
extern MObject attrDqWeights;
void discoverSkinClusterAttributes(MObject& skinCluster);

}  // namespace Flattener

#endif
