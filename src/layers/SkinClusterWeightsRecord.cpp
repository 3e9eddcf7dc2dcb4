#include "layers/SkinClusterWeightsRecord.h"

#include "layers/InfluenceWeightsMap.h"
#include "layers/SkinLayer.h"
#include "layers/SkinLayerManager.h"
#include "layers/VertexRange.h"
#include "layers/errors.h"
#include "layers/flattener.h"

#include <maya/MDagPath.h>
#include <maya/MDoubleArray.h>
#include <maya/MFnSingleIndexedComponent.h>
#include <maya/MFnSkinCluster.h>
#include <maya/MIntArray.h>
#include <maya/MPlug.h>
#include <maya/MStatus.h>

#include <algorithm>

namespace {

MObject allVertices(unsigned count) {
    MIntArray ids(count);
    for (unsigned v = 0; v < count; v++) {
        ids[v] = static_cast<int>(v);
    }
    MFnSingleIndexedComponent componentFn;
    MObject component = componentFn.create(MFn::kMeshVertComponent);
    componentFn.addElements(ids);
    return component;
}

}  // namespace

void SkinClusterWeightsRecord::record(SkinLayerManager& manager) {
    if (!manager.hasSkinCluster()) {
        return;
    }
    const char* const unreadable = "could not read the skinCluster's weights";
    MStatus status;
    MFnSkinCluster skinFn(manager.skinCluster, &status);
    CHECK_STATUS(unreadable, status);
    Flattener::Flattener::InfluenceIndices& indices = manager.flattener.influenceIndices();
    if (!indices.update(skinFn, manager.skinCluster)) {
        throwStatusException(unreadable, MStatus(MStatus::kFailure));
    }
    std::vector<unsigned> readLogicals(indices.localOrder());
    if (std::find(readLogicals.begin(), readLogicals.end(), Flattener::Flattener::InfluenceIndices::NO_INFLUENCE) !=
        readLogicals.end()) {
        throwStatusException(unreadable, MStatus(MStatus::kFailure));
    }
    const unsigned influenceCount = static_cast<unsigned>(readLogicals.size());

    const unsigned count = manager.getMeshVertCount();
    MDagPath path;
    manager.getOutputMeshPath(path);
    const MObject component = allVertices(count);
    MDoubleArray dense;
    unsigned width = 0;
    if (count != 0) {
        CHECK_STATUS(unreadable, skinFn.getWeights(path, component, dense, width));
        if (width != influenceCount) {
            throwStatusException(unreadable, MStatus(MStatus::kFailure));
        }
    }
    MDoubleArray blend;
    const bool hasBlend = skinFn.findPlug("blendWeights").numElements() != 0;
    if (hasBlend && count != 0) {
        CHECK_STATUS(unreadable, skinFn.getBlendWeights(path, component, blend));
    }

    // Kept sparse: a rig has a few influences per vertex, however many the skinCluster holds.
    logicals.swap(readLogicals);
    rowStarts.assign(1, 0);
    rowStarts.reserve(count + 1);
    columns.clear();
    values.clear();
    for (unsigned v = 0; v < count; v++) {
        for (unsigned k = 0; k < width; k++) {
            const double value = dense[v * width + k];
            if (value != 0.0) {
                columns.push_back(k);
                values.push_back(value);
            }
        }
        rowStarts.push_back(static_cast<unsigned>(columns.size()));
    }
    blendRecorded = hasBlend;
    blendWeights.assign(blend.length(), 0.0);
    for (unsigned v = 0; v < blend.length(); v++) {
        blendWeights[v] = blend[v];
    }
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
    InfluenceWeightsMap weights;
    weights.resize(count, static_cast<unsigned>(logicals.size()), false);
    weights.addInfluenceMappings(logicals);
    for (unsigned v = 0; v < count; v++) {
        for (unsigned i = rowStarts[v]; i < rowStarts[v + 1]; i++) {
            *weights.getVertWeights(v, weights.getPhysicalIndex(logicals[columns[i]])) = values[i];
        }
    }
    VertexRange range;
    range.setToAllVerts(count);
    range.changeType = 1;
    bool written = Flattener::writeWeightsViaSkinFn(manager, range, weights);

    if (blendRecorded) {
        // Written as read, without the flattener's clamp into 0..1.
        MStatus status;
        MFnSkinCluster skinFn(manager.skinCluster, &status);
        MDoubleArray blend(&blendWeights[0], count);
        MDagPath path;
        manager.getOutputMeshPath(path);
        written = status && skinFn.setBlendWeights(path, allVertices(count), blend) && written;
    }
    if (!written) {
        Flattener::showWriteFailure();
    }
}
