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

// The weights' value of a logical index that is no influence, for its element where one stands: the
// row's cell when positive, else 0.
double strayValue(const InfluenceWeightsMap& weights, const double* row, unsigned logical) {
    if (row == NULL || !weights.hasLogicalInfluence(logical)) {
        return 0.0;
    }
    const double value = row[weights.getPhysicalIndex(logical)];
    return value > 0.0 ? value : 0.0;
}

// setWeights reaches influences only: the elements of other logical indices in the written vertices get
// their values here, through the plugs. Only looked for where some may stand: a "matrix" element without
// an influence, or a column of the weights that is no influence.
bool writeStrayElements(MObject& skinCluster, const MIntArray& ids, const InfluenceWeightsMap& weights,
                        const InfluenceIndices& lists) {
    const std::vector<unsigned>& influences = lists.ascending();
    bool mayStand = !lists.strays().empty();
    for (size_t c = 0; c < weights.physicalToLogical.size() && !mayStand; c++) {
        mayStand = !std::binary_search(influences.begin(), influences.end(), weights.physicalToLogical[c]);
    }
    if (!mayStand) {
        return true;
    }
    discoverSkinClusterAttributes(skinCluster);
    MStatus status;
    MPlug row(skinCluster, attrWeights);
    MIntArray present;
    bool written = true;
    const unsigned rows = weights.getNumVerts();
    for (unsigned l = 0; l < ids.length(); l++) {
        const unsigned v = static_cast<unsigned>(ids[l]);
        if (!row.selectAncestorLogicalIndex(v, attrWeightList)) {
            written = false;
            continue;
        }
        row.getExistingArrayAttributeIndices(present, &status);
        if (!status) {
            written = false;
            continue;
        }
        const double* cells = v < rows ? weights.getVertWeights(v) : NULL;
        for (unsigned w = 0; w < present.length(); w++) {
            const unsigned logical = static_cast<unsigned>(present[w]);
            if (!std::binary_search(influences.begin(), influences.end(), logical)) {
                written = row.elementByLogicalIndex(logical).setValue(strayValue(weights, cells, logical)) && written;
            }
        }
    }
    return written;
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
    strayLogicals.clear();
    MPlug matrix = skinFn.findPlug("matrix", &status);
    MIntArray elements;
    if (status && matrix.getExistingArrayAttributeIndices(elements, &status) != 0 && status) {
        for (unsigned e = 0; e < elements.length(); e++) {
            const unsigned logical = static_cast<unsigned>(elements[e]);
            if (!std::binary_search(sorted.begin(), sorted.end(), logical)) {
                strayLogicals.push_back(logical);
            }
        }
        std::sort(strayLogicals.begin(), strayLogicals.end());
    }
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
        } else if (!std::binary_search(influences.begin(), influences.end(), logical)) {
            value = strayValue(weights, row, logical);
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
    if (!skinFn.setWeights(path, component, influenceIndices, values, false)) {
        return false;
    }
    return writeStrayElements(manager.skinCluster, ids, weights, lists);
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
