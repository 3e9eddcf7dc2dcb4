#include "layers/skinClusterWriter.h"

#include "layers/InfluenceWeightsMap.h"
#include "layers/SkinLayerManager.h"
#include "layers/SkinLayerWeightList.h"
#include "layers/VertexRange.h"
#include "layers/defs.h"
#include "layers/errors.h"
#include "layers/utils.h"

#include <maya/MDGMessage.h>
#include <maya/MDagPath.h>
#include <maya/MDagPathArray.h>
#include <maya/MFnDependencyNode.h>
#include <maya/MFnSingleIndexedComponent.h>
#include <maya/MFnSkinCluster.h>
#include <maya/MGlobal.h>
#include <maya/MPlug.h>
#include <maya/MStatus.h>
#include <maya/MString.h>

#include <algorithm>
#include <utility>

namespace Flattener {

MObject attrWeightList;
MObject attrWeights;
MObject attrDqWeights;

void discoverSkinClusterAttributes(MObject& skinCluster) {
    if (!attrWeights.isNull() && !attrDqWeights.isNull()) {
        return;
    }
    MFnDependencyNode node(skinCluster);
    if (attrWeights.isNull()) {
        attrWeightList = node.findPlug("weightList").attribute();
        Utils::findChildAttr(attrWeightList, "weights", attrWeights);
    }
    if (attrDqWeights.isNull()) {
        attrDqWeights = node.findPlug("blendWeights").attribute();
    }
}

namespace {

const unsigned NO_INFLUENCE = InfluenceIndices::NO_INFLUENCE;

// The vertex component of the vertices a write covers, ascending; ids receives them.
MObject writeComponent(const VertexRange& range, const std::vector<unsigned>* vertices, MIntArray& ids) {
    if (vertices != NULL) {
        ids.setLength(static_cast<unsigned>(vertices->size()));
        for (size_t i = 0; i < vertices->size(); i++) {
            ids[static_cast<unsigned>(i)] = static_cast<int>((*vertices)[i]);
        }
    } else {
        ids.setLength(range.length);
        for (unsigned i = 0; i < range.length; i++) {
            ids[i] = static_cast<int>(range.first + i);
        }
    }
    MFnSingleIndexedComponent componentFn;
    MObject component = componentFn.create(MFn::kMeshVertComponent);
    componentFn.addElements(ids);
    return component;
}

}  // namespace

// The influence lists ------------------------------------------------------------------------------------

const unsigned InfluenceIndices::NO_INFLUENCE;

InfluenceIndices::InfluenceIndices() : callback(0), watching(false), current(false) {}

InfluenceIndices::~InfluenceIndices() {
    if (watching) {
        MMessage::removeCallback(callback);
    }
}

void InfluenceIndices::connectionChanged(MPlug& src, MPlug& dst, bool made, void* clientData) {
    (void)src;
    (void)made;
    guardEntryPoint("Quillmarrow connection callback", [&]() {
        InfluenceIndices& lists = *static_cast<InfluenceIndices*>(clientData);
        // An influence connected, cut off or moved to another "matrix" element.
        if (lists.current && dst == lists.matrixAttribute && dst.node() == lists.skinCluster) {
            lists.current = false;
        }
    });
}

bool InfluenceIndices::update(MFnSkinCluster& skinFn, const MObject& node) {
    if (current && node == skinCluster) {
        return true;
    }
    current = false;
    if (!watching) {
        MStatus status;
        callback = MDGMessage::addConnectionCallback(connectionChanged, this, &status);
        watching = status == MStatus::kSuccess;
    }
    MStatus status;
    MDagPathArray influences;
    const unsigned count = skinFn.influenceObjects(influences, &status);
    if (!status) {
        return false;
    }
    skinCluster = node;
    matrixAttribute = skinFn.attribute("matrix");
    logicals.assign(count, NO_INFLUENCE);
    sorted.clear();
    for (unsigned k = 0; k < count; k++) {
        MStatus found;
        const unsigned logical = skinFn.indexForInfluenceObject(influences[k], &found);
        if (found) {
            logicals[k] = logical;
            sorted.push_back(logical);
        }
    }
    std::sort(sorted.begin(), sorted.end());
    // Without the host's reports the lists hold for this use only.
    current = watching && !matrixAttribute.isNull();
    return true;
}

void showWriteFailure() { MGlobal::displayWarning("Quillmarrow: could not write weights to the skinCluster"); }

// Writing -------------------------------------------------------------------------------------------------

bool writeWeightsToSkinCluster(SkinLayerManager& manager, const VertexRange& range, const InfluenceWeightsMap& weights,
                               const std::vector<unsigned>* vertices, WriteBuffers* buffers,
                               InfluenceIndices* influences) {
    if (!manager.hasSkinCluster() || range.empty()) {
        return true;
    }
    const size_t count = vertices != NULL ? vertices->size() : range.length;
    if (count == 0) {
        return true;
    }
    if (count == 1) {
        const unsigned vertex = vertices != NULL ? (*vertices)[0] : range.first;
        return writeWeightsViaPlugs(manager.skinCluster, static_cast<int>(vertex), weights, influences);
    }
    return writeWeightsViaSkinFn(manager, range, weights, vertices, buffers, influences);
}

bool writeWeightsViaPlugs(MObject& skinCluster, int vertex, const InfluenceWeightsMap& weights,
                          InfluenceIndices* cache) {
    if (vertex < 0 || static_cast<unsigned>(vertex) >= weights.getNumVerts()) {
        return true;
    }
    discoverSkinClusterAttributes(skinCluster);
    // Always the element of the vertex itself: on a sparse weightList, physical index `vertex` belongs to
    // another vertex.
    MStatus status;
    MPlug vertexWeights =
        MPlug(skinCluster, attrWeightList).elementByLogicalIndex(static_cast<unsigned>(vertex), &status).child(attrWeights, &status);
    if (!status) {
        return false;
    }
    // Only the skinCluster's influences, found as the range path finds them: a weight stored under a
    // free index would act again once a new influence takes that index.
    MFnSkinCluster skinFn(skinCluster, &status);
    InfluenceIndices uncached;
    InfluenceIndices& lists = cache != NULL ? *cache : uncached;
    if (!status || !lists.update(skinFn, skinCluster)) {
        return false;
    }
    const std::vector<unsigned>& influences = lists.ascending();

    // The vertex's positive weights, by ascending logical index.
    std::vector<std::pair<unsigned, double> > positive;
    const double* row = weights.getVertWeights(static_cast<unsigned>(vertex));
    for (size_t c = 0; c < weights.physicalToLogical.size(); c++) {
        if (row[c] > 0.0) {
            const unsigned logical = weights.physicalToLogical[c];
            if (std::binary_search(influences.begin(), influences.end(), logical)) {
                positive.push_back(std::make_pair(logical, row[c]));
            }
        }
    }
    std::sort(positive.begin(), positive.end());

    // Afterwards the existing elements hold the positive weights or 0 and every positive weight has its
    // element; each element is written once. (Reading an element to skip an unchanged one costs the host
    // about as much as writing it.)
    MIntArray existing;
    vertexWeights.getExistingArrayAttributeIndices(existing, &status);
    if (!status) {
        return false;
    }
    bool written = true;
    size_t next = 0;
    for (unsigned i = 0; i <= existing.length(); i++) {
        const bool atEnd = i == existing.length();
        const unsigned logical = atEnd ? 0 : static_cast<unsigned>(existing[i]);
        // Positive weights without an element before this one get theirs.
        for (; next < positive.size() && (atEnd || positive[next].first < logical); next++) {
            written = vertexWeights.elementByLogicalIndex(positive[next].first).setValue(positive[next].second) && written;
        }
        if (atEnd) {
            break;
        }
        double value = 0.0;
        if (next < positive.size() && positive[next].first == logical) {
            value = positive[next++].second;
        }
        written = vertexWeights.elementByLogicalIndex(logical).setValue(value) && written;
    }
    return written;
}

bool writeWeightsViaSkinFn(SkinLayerManager& manager, const VertexRange& range, const InfluenceWeightsMap& weights,
                           const std::vector<unsigned>* vertices, WriteBuffers* buffers,
                           InfluenceIndices* influences) {
    // An empty component stands for the whole mesh: nothing to write must not become everything.
    if (range.empty() || (vertices != NULL && vertices->empty())) {
        return true;
    }
    WriteBuffers ownBuffers;
    WriteBuffers& arrays = buffers != NULL ? *buffers : ownBuffers;
    MIntArray& ids = arrays.vertices;
    MObject component = writeComponent(range, vertices, ids);

    // The skinCluster's influences in its own order: the local indices of the call are their
    // positions, whatever "matrix" elements exist besides them.
    MStatus status;
    MFnSkinCluster skinFn(manager.skinCluster, &status);
    if (!status) {
        return false;
    }
    InfluenceIndices uncached;
    InfluenceIndices& lists = influences != NULL ? *influences : uncached;
    if (!lists.update(skinFn, manager.skinCluster)) {
        return false;
    }
    const std::vector<unsigned>& logicals = lists.localOrder();
    const unsigned count = static_cast<unsigned>(logicals.size());
    MIntArray influenceIndices(count);
    // The root's physical column of each influence (NO_INFLUENCE without one); `direct` when influence k
    // is column k of rows exactly `count` wide, so that rows go over whole.
    std::vector<unsigned> columns(count, NO_INFLUENCE);
    const unsigned stride = weights.getNumInfluences();
    bool direct = stride == count;
    for (unsigned k = 0; k < count; k++) {
        influenceIndices[k] = static_cast<int>(k);
        if (logicals[k] != NO_INFLUENCE && weights.hasLogicalInfluence(logicals[k])) {
            columns[k] = weights.getPhysicalIndex(logicals[k]);
        }
        direct = direct && columns[k] == k;
    }

    // Every value is set below, so the reused array needs no zero fill.
    const unsigned rows = weights.getNumVerts();
    const unsigned length = ids.length();
    MDoubleArray& values = arrays.values;
    values.setLength(length * count);
    const double* cells = weights.getVertWeights();
    for (unsigned l = 0; l < length; l++) {
        const unsigned v = static_cast<unsigned>(ids[l]);
        double* out = count != 0 ? &values[l * count] : NULL;
        if (v >= rows || cells == NULL) {
            std::fill(out, out + count, 0.0);
        } else if (direct) {
            const double* row = cells + InfluenceWeightsMap::cellOffset(v, 0, stride);
            std::copy(row, row + count, out);
        } else {
            const double* row = cells + InfluenceWeightsMap::cellOffset(v, 0, stride);
            for (unsigned k = 0; k < count; k++) {
                out[k] = columns[k] != NO_INFLUENCE ? row[columns[k]] : 0.0;
            }
        }
    }

    MDagPath path;
    manager.getOutputMeshPath(path);
    return skinFn.setWeights(path, component, influenceIndices, values, false);
}

bool writeDqWeightsToSkinCluster(SkinLayerManager& manager, int first, int last, const SkinLayerWeightList& blendWeights,
                                 const std::vector<unsigned>* vertices, WriteBuffers* buffers) {
    if (!blendWeights.isInitialized() || !manager.hasSkinCluster() || last < first) {
        return true;
    }
    const size_t count = vertices != NULL ? vertices->size() : static_cast<size_t>(last - first) + 1;
    if (count == 0) {
        return true;
    }
    if (count == 1) {
        const unsigned vertex = vertices != NULL ? (*vertices)[0] : static_cast<unsigned>(first);
        discoverSkinClusterAttributes(manager.skinCluster);
        const double value = vertex < blendWeights.getSize() ? blendWeights.getWeight(vertex) : 0.0;
        return MPlug(manager.skinCluster, attrDqWeights).elementByLogicalIndex(vertex).setValue(clamp(value, 0.0, 1.0));
    }
    VertexRange range;
    range.addVertex(static_cast<unsigned>(first));
    range.addVertex(static_cast<unsigned>(last));
    WriteBuffers ownBuffers;
    WriteBuffers& arrays = buffers != NULL ? *buffers : ownBuffers;
    MIntArray& ids = arrays.vertices;
    MObject component = writeComponent(range, vertices, ids);
    MDoubleArray& values = arrays.values;
    values.setLength(ids.length());
    for (unsigned l = 0; l < ids.length(); l++) {
        const unsigned v = static_cast<unsigned>(ids[l]);
        values[l] = v < blendWeights.getSize() ? clamp(blendWeights.getWeight(v), 0.0, 1.0) : 0.0;
    }
    MStatus status;
    MFnSkinCluster skinFn(manager.skinCluster, &status);
    if (!status) {
        return false;
    }
    MDagPath path;
    manager.getOutputMeshPath(path);
    return skinFn.setBlendWeights(path, component, values);
}

}  // namespace Flattener
