/*
 * Gives each cluster of editable vertices one shared weight row. solveCluster starts a cluster at
 * a vertex that has none yet, either by chaining every editable vertex through createSingleCluster
 * or by walking mesh edges depth first through continueClusterNeighbours. Members hang off the
 * root through clusterNext, and each one points back to it through clusterRoot. The root adds the
 * members' rows into its own over its used indices and normalises the result, then copies it into
 * every member and normalises each member's row. A vertex already in a cluster returns at once, so
 * each cluster is solved only once.
 */
#include "tools/MakeRigidWeights.h"

#include "layers/errors.h"
#include "tools/GeometryInfo.h"

#include <maya/MFnMeshData.h>
#include <maya/MIntArray.h>
#include <maya/MItMeshVertex.h>

#include <algorithm>
#include <vector>

namespace {

// The edge neighbours of a vertex of the connected walk, and how far through them the walk is.
struct PendingVertex {
    MIntArray connected;
    // Index into connected of the next neighbour to visit; the entry is popped once next reaches
    // connected.length().
    unsigned next;
};

void connectedVertices(MItMeshVertex& it, unsigned long index, MIntArray& out) {
    int previous = 0;
    // setIndex moves the iterator to the vertex and hands its former index back through previous.
    CHECK_STATUS("set vertex index in rigid weights", it.setIndex(static_cast<int>(index), previous));
    CHECK_STATUS("get connected vertices in rigid weights", it.getConnectedVertices(out));
}

}  // namespace

void RigidWeightsVertex::solveCluster() {
    if (clusterRoot != NULL) {
        return;
    }
    // Set before the walk so that the walk skips this vertex as already clustered.
    clusterRoot = this;
    RigidWeightsVertex* tail = this;
    if (engine.singleCluster) {
        createSingleCluster();
    } else {
        continueClusterNeighbours(&tail);
    }

    initializeSecondaryWeightsBuffers();
    const std::vector<unsigned>& used = geometry->usedIndexList();
    for (RigidWeightsVertex* m = clusterNext; m != NULL; m = m->clusterNext) {
        // A member on another mesh has a row of its own length.
        const unsigned long theirs = m->geometry->numVertWeights();
        // Indices beyond a member's row length are skipped: with a root index of 12 and a member
        // row of 10 entries, index 12 gets nothing from that member.
        for (size_t k = 0; k < used.size(); k++) {
            if (used[k] < theirs) {
                weights[used[k]] += m->weights[used[k]];
            }
        }
    }
    normalizeWeights(weights);

    const unsigned long n = geometry->numVertWeights();
    for (RigidWeightsVertex* m = clusterNext; m != NULL; m = m->clusterNext) {
        m->initializeSecondaryWeightsBuffers();
        // Only the shorter of the two row lengths is copied.
        const unsigned long count = std::min(n, m->geometry->numVertWeights());
        std::copy(weights, weights + count, m->weights);
        // A member on another mesh may keep weight on influences the root's mesh lacks: its row must
        // still sum to 1.
        m->normalizeWeights(m->weights);
    }
}

void RigidWeightsVertex::createSingleCluster() {
    RigidWeightsVertex* tail = this;
    const std::vector<WeightedVertex*>& list = engine.getVertList();
    for (size_t i = 0; i < list.size(); i++) {
        // The root already heads the chain, and non-editable vertices stay out of it.
        if (list[i] == this || !engine.isEditable(list[i])) {
            continue;
        }
        RigidWeightsVertex* member = static_cast<RigidWeightsVertex*>(list[i]);
        member->clusterRoot = this;
        tail->clusterNext = member;
        tail = member;
    }
}

void RigidWeightsVertex::continueClusterNeighbours(RigidWeightsVertex** tail) {
    MStatus status;
    MItMeshVertex it(geometry->meshDataFn->object(), &status);
    CHECK_STATUS("vertex iterator in rigid weights", status);

    // Depth first with a stack of its own: a connected selection can be as large as the mesh.
    std::vector<PendingVertex> stack(1);
    stack.back().next = 0;
    connectedVertices(it, vertIndex, stack.back().connected);
    while (!stack.empty()) {
        PendingVertex& top = stack.back();
        if (top.next >= top.connected.length()) {
            stack.pop_back();
            continue;
        }
        // next is advanced before the push_back below, which may reallocate the stack and leave
        // top dangling; top is not touched after that.
        const int index = top.connected[top.next++];
        if (index < 0) {
            continue;
        }
        RigidWeightsVertex* k = static_cast<RigidWeightsVertex*>(geometry->initVertex(static_cast<unsigned>(index)));
        // Skips neighbours that have no vertex data, that already belong to a cluster, or that are
        // not editable.
        if (k == NULL || k->clusterRoot != NULL || !engine.isEditable(k)) {
            continue;
        }
        k->clusterRoot = clusterRoot;
        (*tail)->clusterNext = k;
        *tail = k;
        PendingVertex pending;
        pending.next = 0;
        connectedVertices(it, k->vertIndex, pending.connected);
        stack.push_back(pending);
    }
}

WeightedVertex* MakeRigidWeights::createVertexInfoInstance(GeometryInfo& geometry) {
    return new (geometry) RigidWeightsVertex(geometry, *this);
}

void MakeRigidWeights::execute() { solveEachVertex("Rigid Weights"); }

void MakeRigidWeights::solveVertex(WeightedVertex& v) { static_cast<RigidWeightsVertex&>(v).solveCluster(); }
