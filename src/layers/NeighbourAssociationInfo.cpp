#include "layers/NeighbourAssociationInfo.h"

#include "layers/errors.h"

#include <maya/MFnMesh.h>
#include <maya/MIntArray.h>
#include <maya/MItMeshVertex.h>
#include <maya/MPoint.h>

#include <stdexcept>

namespace {

// Added to every distance, so that coincident vertices dominate each other's weights instead of
// dividing by zero.
const double DISTANCE_OFFSET = 1e-6;

}  // namespace

void NeighbourAssociationInfo::initialize(MObject& newMesh) {
    std::vector<Neighbours>().swap(vertexNeighbours);
    points.clear();
    mesh = newMesh;
}

NeighbourAssociationInfo::Neighbours& NeighbourAssociationInfo::getVertexNeighbours(unsigned vertex) {
    if (points.length() == 0) {
        MStatus status;
        MFnMesh meshFn(mesh, &status);
        CHECK_STATUS("could not read mesh for NeighbourAssociationInfo", status);
        MPointArray read;
        CHECK_STATUS("could not read mesh points for NeighbourAssociationInfo",
                     meshFn.getPoints(read, MSpace::kObject));
        const int count = meshFn.numVertices();
        // Both made before either is kept: a cache with points and no entries would refuse every vertex.
        std::vector<Neighbours> entries(count > 0 ? static_cast<size_t>(count) : 0u);
        points = read;
        vertexNeighbours.swap(entries);
    }
    if (vertex >= vertexNeighbours.size() || vertex >= points.length()) {
        throw std::out_of_range("vertex index outside the mesh");
    }
    Neighbours& neighbours = vertexNeighbours[vertex];
    if (!neighbours.empty()) {
        return neighbours;
    }

    MStatus status;
    MItMeshVertex it(mesh, &status);
    CHECK_STATUS("could not iterate mesh vertices for NeighbourAssociationInfo", status);
    int previous = 0;
    CHECK_STATUS("could not find mesh vertex for NeighbourAssociationInfo",
                 it.setIndex(static_cast<int>(vertex), previous));
    MIntArray connected;
    CHECK_STATUS("could not read connected vertices for NeighbourAssociationInfo",
                 it.getConnectedVertices(connected));

    // Built aside and kept whole: an entry that is not empty counts as computed.
    Neighbours computed;
    const MPoint& from = points[vertex];
    const unsigned pointCount = points.length();
    double distanceSum = 0.0;
    for (unsigned i = 0; i < connected.length(); i++) {
        // A vertex the positions were not read for (the topology changed since) cannot be weighted.
        if (connected[i] < 0 || static_cast<unsigned>(connected[i]) >= pointCount) {
            continue;
        }
        const unsigned n = static_cast<unsigned>(connected[i]);
        const double distance = from.distanceTo(points[n]) + DISTANCE_OFFSET;
        distanceSum += distance;
        // A repeated neighbour keeps its first distance.
        computed.insert(Neighbours::value_type(n, distance));
    }

    double inverseSum = 0.0;
    for (Neighbours::iterator n = computed.begin(); n != computed.end(); ++n) {
        n->second = distanceSum / n->second;
        inverseSum += n->second;
    }
    for (Neighbours::iterator n = computed.begin(); n != computed.end(); ++n) {
        n->second /= inverseSum;
    }
    neighbours.swap(computed);
    return neighbours;
}
