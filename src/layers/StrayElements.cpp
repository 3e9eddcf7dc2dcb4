/*
 * Keeps stray weight elements as three parallel vectors, one entry per element, and writes them
 * back into the skinCluster's weightList through a single plug that is re-pointed for each entry.
 */
#include "layers/StrayElements.h"

#include "layers/errors.h"
#include "layers/utils.h"

#include <maya/MFnDependencyNode.h>

void StrayElements::clear() {
    vertices.clear();
    logicals.clear();
    values.clear();
}

void StrayElements::add(MPlug& row, unsigned vertex, unsigned logical) {
    vertices.push_back(vertex);
    logicals.push_back(logical);
    // The value is read when the element is added, so later changes to the plug do not change what
    // is kept; the same vertex and logical index added twice are kept twice, and write() sets them
    // in order.
    values.push_back(row.elementByLogicalIndex(logical).asDouble());
}

void StrayElements::write(const MObject& skinCluster, bool zero) const {
    if (empty()) {
        return;
    }
    MStatus status;
    MPlug weightList = MFnDependencyNode(skinCluster).findPlug("weightList", &status);
    CHECK_STATUS("find weight list plug", status);
    MObject weightListAttribute = weightList.attribute();
    MObject weightsAttribute;
    Utils::findChildAttr(weightListAttribute, "weights", weightsAttribute);
    // One plug, moved from vertex to vertex.
    MPlug row(skinCluster, weightsAttribute);
    for (size_t i = 0; i < vertices.size(); i++) {
        // Re-points the weightList ancestor to this vertex, so that elementByLogicalIndex
        // addresses this vertex's element.
        CHECK_STATUS("find weight list plug", row.selectAncestorLogicalIndex(vertices[i], weightListAttribute));
        CHECK_STATUS("could not write weights to the skinCluster",
                     row.elementByLogicalIndex(logicals[i]).setValue(zero ? 0.0 : values[i]));
    }
}
