/*
 * Takes a snapshot of a skinCluster's weights and puts it back later. SkinClusterWeightsRead::read
 * fetches all weights with one getWeights call into the flattener's write buffer and the blend
 * weights with one getBlendWeights call. When asked, or when the influence indices report strays,
 * it also walks the weightList elements. SkinClusterWeightsRecord::record keeps a read as sparse
 * rows, blend values and strays. restoreIfStackEmpty rebuilds a dense map from these, writes it
 * through the flattener's writer, sets the blend weights, and removes blend elements made since.
 * Because a read's cells live in the flattener's buffer, it must be recorded before the manager
 * flattens again.
 */
#include "layers/SkinClusterWeightsRecord.h"

#include "layers/InfluenceWeightsMap.h"
#include "layers/SkinLayer.h"
#include "layers/SkinLayerManager.h"
#include "layers/VertexRange.h"
#include "layers/errors.h"
#include "layers/flattener.h"
#include "layers/skinClusterWriter.h"
#include "layers/utils.h"

#include <maya/MDGModifier.h>
#include <maya/MDagPath.h>
#include <maya/MFnSingleIndexedComponent.h>
#include <maya/MFnSkinCluster.h>
#include <maya/MIntArray.h>
#include <maya/MPlug.h>
#include <maya/MStatus.h>

#include <algorithm>

namespace {

const char* const UNREADABLE = "could not read the skinCluster's weights";

// With vertices NULL the ids are 0..count-1; with vertices given, they are its first count
// entries. For example, count 3 with NULL gives {0,1,2}.
MObject vertexComponent(const unsigned* vertices, unsigned count) {
    MIntArray ids(count);
    for (unsigned i = 0; i < count; i++) {
        ids[i] = static_cast<int>(vertices == NULL ? i : vertices[i]);
    }
    MFnSingleIndexedComponent componentFn;
    MObject component = componentFn.create(MFn::kMeshVertComponent);
    componentFn.addElements(ids);
    return component;
}

MObject allVertices(unsigned count) { return vertexComponent(NULL, count); }

void refuse() { throwStatusException(UNREADABLE, MStatus(MStatus::kFailure)); }

}  // namespace

void SkinClusterWeightsRead::read(SkinLayerManager& manager, bool elements) {
    MStatus status;
    MFnSkinCluster skinFn(manager.skinCluster, &status);
    CHECK_STATUS(UNREADABLE, status);
    Flattener::InfluenceIndices& indices = manager.flattener.influenceIndices();
    // Refreshes the logical index of each influence; a failed refresh refuses the read.
    if (!indices.update(skinFn, manager.skinCluster)) {
        refuse();
    }
    logicals = indices.localOrder();
    // An influence without a logical index could not be mapped to a column, so the whole read is
    // refused.
    if (std::find(logicals.begin(), logicals.end(), Flattener::InfluenceIndices::NO_INFLUENCE) !=
        logicals.end()) {
        refuse();
    }

    vertexCount = manager.getMeshVertCount();
    MDagPath path;
    manager.getOutputMeshPath(path);
    const MObject component = allVertices(vertexCount);
    width = static_cast<unsigned>(logicals.size());
    cells = NULL;
    // With no vertices, no host call is made: cells stays NULL while width still counts the
    // influences.
    if (vertexCount != 0) {
        MDoubleArray& weights = manager.flattener.writeBuffers().values;
        unsigned read = 0;
        CHECK_STATUS(UNREADABLE, skinFn.getWeights(path, component, weights, read));
        // The cells[v * width + k] layout holds only if the host returned exactly width values per
        // vertex. For example, 100 vertices and 4 influences give 400 values.
        if (read != width) {
            refuse();
        }
        cells = weights.length() != 0 ? &weights[0] : NULL;
    }

    outsideVertices.clear();
    unknownInfluences.clear();
    strays.clear();
    elementsRead = false;
    // Strays are read even when elements is false, so that a record can give back the elements
    // that the writers set.
    if (elements || !indices.strays().empty()) {
        readElements(manager, skinFn);
        elementsRead = true;
    }

    MPlug blendWeights = skinFn.findPlug("blendWeights", &status);
    CHECK_STATUS(UNREADABLE, status);
    // The blend values are fetched only when some element exists and the mesh has vertices; blend
    // is indexed by vertex.
    hasBlendElements = blendWeights.numElements() != 0;
    blendElements.clear();
    blend.clear();
    if (hasBlendElements) {
        MIntArray present;
        blendWeights.getExistingArrayAttributeIndices(present, &status);
        CHECK_STATUS(UNREADABLE, status);
        blendElements.assign(present.length(), 0);
        for (unsigned e = 0; e < present.length(); e++) {
            blendElements[e] = static_cast<unsigned>(present[e]);
        }
        if (vertexCount != 0) {
            CHECK_STATUS(UNREADABLE, skinFn.getBlendWeights(path, component, blend));
        }
    }
}

// The elements themselves: the values of influences come in one call, but an element of a vertex the
// mesh lacks or of a logical index that is no influence is only seen here.
void SkinClusterWeightsRead::readElements(SkinLayerManager& manager, MFnSkinCluster& skinFn) {
    MStatus status;
    MPlug weightList = skinFn.findPlug("weightList", &status);
    CHECK_STATUS(UNREADABLE, status);
    MObject weightListAttribute = weightList.attribute();
    MObject weightsAttribute;
    if (!Utils::findChildAttr(weightListAttribute, "weights", weightsAttribute)) {
        refuse();
    }
    std::vector<char> known;
    for (size_t k = 0; k < logicals.size(); k++) {
        // known is a byte map over logical indices, sized to the highest one. For example,
        // logicals {0,5} give size 6, with places 0 and 5 set.
        if (logicals[k] >= known.size()) {
            known.resize(static_cast<size_t>(logicals[k]) + 1, 0);
        }
        known[logicals[k]] = 1;
    }
    MIntArray vertices;
    weightList.getExistingArrayAttributeIndices(vertices, &status);
    CHECK_STATUS(UNREADABLE, status);
    // One plug, moved from vertex to vertex.
    MPlug row(manager.skinCluster, weightsAttribute);
    MIntArray present;
    for (unsigned e = 0; e < vertices.length(); e++) {
        const unsigned vertex = static_cast<unsigned>(vertices[e]);
        if (vertex >= vertexCount) {
            outsideVertices.push_back(vertex);
            continue;
        }
        // Retargets the single row plug to this vertex's weights array instead of building a new
        // plug per element.
        CHECK_STATUS(UNREADABLE, row.selectAncestorLogicalIndex(vertex, weightListAttribute));
        row.getExistingArrayAttributeIndices(present, &status);
        CHECK_STATUS(UNREADABLE, status);
        for (unsigned w = 0; w < present.length(); w++) {
            const unsigned logical = static_cast<unsigned>(present[w]);
            // A logical index past the map or not set belongs to no influence: it is reported and
            // its value is kept as a stray.
            if (logical >= known.size() || !known[logical]) {
                unknownInfluences.insert(logical);
                strays.add(row, vertex, logical);
            }
        }
    }
}

void SkinClusterWeightsRecord::record(SkinLayerManager& manager) {
    // Without a skinCluster, any earlier record is left untouched.
    if (!manager.hasSkinCluster()) {
        return;
    }
    SkinClusterWeightsRead read;
    read.read(manager, false);
    record(read);
}

void SkinClusterWeightsRecord::record(const SkinClusterWeightsRead& read) {
    const unsigned count = read.vertexCount;
    // Kept sparse: a rig has a few influences per vertex, however many the skinCluster holds.
    logicals = read.logicals;
    // Without cells (a mesh with no vertices), count empty rows are kept.
    if (read.cells != NULL) {
        rows.build(read.cells, count, read.width, read.width);
    } else {
        rows.clear(count);
    }
    blendElements = read.blendElements;
    blendValues.clear();
    // blendElements ascend, so the loop stops at the first element at or past count and every
    // later one is skipped too. Each kept value is read from blend at the element's vertex.
    for (size_t e = 0; e < blendElements.size() && blendElements[e] < count; e++) {
        blendValues.push_back(read.blend[blendElements[e]]);
    }
    strays = read.strays;
    vertexCount = count;
    recorded = true;
}

void SkinClusterWeightsRecord::restoreIfStackEmpty(SkinLayerManager& manager) const {
    // A mesh bound again with fewer vertices gets back the ones it still has.
    const unsigned count = std::min(vertexCount, manager.getMeshVertCount());
    if (!recorded || !manager.rootLayer->children.empty() || !manager.hasSkinCluster() || count == 0) {
        return;
    }
    // Through the flattener's writer, which finds the skinCluster's influences as they are now: an
    // influence added since gets 0, one removed since is not written.
    // The elements of logical indices that were no influence come back as columns of their own: the
    // writer gives them their values, or the influence that took the index since.
    std::vector<unsigned> all(logicals);
    // The columns are the recorded influences plus each stray logical index once. For example,
    // logicals {0,2} with stray logicals {2,7,7} give {0,2,7}.
    for (size_t i = 0; i < strays.logicals.size(); i++) {
        if (std::find(all.begin(), all.end(), strays.logicals[i]) == all.end()) {
            all.push_back(strays.logicals[i]);
        }
    }
    InfluenceWeightsMap weights;
    weights.resize(count, static_cast<unsigned>(all.size()), false);
    weights.addInfluenceMappings(all);
    for (unsigned v = 0; v < count; v++) {
        // A row's column is a place in logicals, translated here to a logical index and then to
        // this map's physical column.
        for (size_t i = rows.rowBegin(v); i < rows.rowEnd(v); i++) {
            *weights.getVertWeights(v, weights.getPhysicalIndex(logicals[rows.column(i)])) = rows.value(i);
        }
    }
    // Strays of vertices past the current count are dropped.
    for (size_t i = 0; i < strays.vertices.size(); i++) {
        if (strays.vertices[i] < count) {
            *weights.getVertWeights(strays.vertices[i], weights.getPhysicalIndex(strays.logicals[i])) = strays.values[i];
        }
    }
    VertexRange range;
    range.setToAllVerts(count);
    range.changeType = VertexRange::CHANGE_WEIGHTS;
    // written gathers every failure below, so one warning covers them all.
    bool written = Flattener::writeWeightsViaSkinFn(manager, range, weights, NULL, &manager.flattener.writeBuffers(),
                                                    &manager.flattener.influenceIndices());

    // Blend weights as read, without the flattener's clamp into 0..1, into the elements that existed;
    // elements made since (the layers' blend weights were written) are taken out again.
    MStatus status;
    MFnSkinCluster skinFn(manager.skinCluster, &status);
    MDagPath path;
    manager.getOutputMeshPath(path);
    std::vector<unsigned> restored;
    // restored is the same prefix of blendElements that record paired with blendValues, cut again
    // at the current count.
    for (size_t e = 0; e < blendValues.size() && blendElements[e] < count; e++) {
        restored.push_back(blendElements[e]);
    }
    if (!restored.empty()) {
        MDoubleArray blend(&blendValues[0], static_cast<unsigned>(restored.size()));
        // If the function set could not be attached, setBlendWeights is never called and the write
        // counts as failed.
        written = status &&
                  skinFn.setBlendWeights(path, vertexComponent(&restored[0], static_cast<unsigned>(restored.size())),
                                         blend) &&
                  written;
    }
    MPlug blendWeights = skinFn.findPlug("blendWeights", &status);
    MIntArray existing;
    if (status) {
        blendWeights.getExistingArrayAttributeIndices(existing, &status);
    }
    written = written && status;
    MDGModifier removal;
    bool removing = false;
    // From the last element down, so that each removal takes the end of the array.
    for (unsigned e = existing.length(); e-- > 0;) {
        const unsigned logical = static_cast<unsigned>(existing[e]);
        // binary_search relies on blendElements being ascending, as read stores them.
        if (!std::binary_search(blendElements.begin(), blendElements.end(), logical)) {
            // Removals are only queued on the modifier; doIt applies them together.
            written = removal.removeMultiInstance(blendWeights.elementByLogicalIndex(logical), true) && written;
            removing = true;
        }
    }
    if (removing) {
        written = removal.doIt() && written;
    }
    // Every failed step, from the weight write to the removals, leads to this single warning.
    if (!written) {
        Flattener::showWriteFailure();
    }
}
