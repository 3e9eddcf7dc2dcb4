#include "layers/NeighbourAssociationInfo.h"

#include <maya/MFnMesh.h>
#include <maya/MIntArray.h>
#include <maya/MItMeshVertex.h>
#include <maya/MPoint.h>

#include <stdexcept>

void NeighbourAssociationInfo::initialize(MObject& newMesh) {
    vertexNeighbours.clear();
    points.clear();
    mesh = newMesh;
}

NeighbourAssociationInfo::Neighbours& NeighbourAssociationInfo::getVertexNeighbours(unsigned vertex) {
    if (points.length() == 0) {
        MFnMesh meshFn(mesh);
        meshFn.getPoints(points, MSpace::kObject);
        vertexNeighbours.assign(static_cast<size_t>(meshFn.numVertices()), Neighbours());
    }
    if (vertex >= vertexNeighbours.size()) {
        throw std::out_of_range("vertex not in the mesh");
    }
    Neighbours& neighbours = vertexNeighbours[vertex];
    if (!neighbours.empty()) {
        return neighbours;
    }

    MItMeshVertex it(mesh);
    int previous = 0;
    it.setIndex(static_cast<int>(vertex), previous);
    MIntArray connected;
    it.getConnectedVertices(connected);

    // Coincident vertices get a tiny distance instead of 0, so they dominate without a division by 0.
    double total = 0.0;
    for (unsigned i = 0; i < connected.length(); i++) {
        const unsigned n = static_cast<unsigned>(connected[i]);
        if (n >= points.length()) {
            continue;
        }
        const double distance = points[vertex].distanceTo(points[n]) + 1e-6;
        if (neighbours.insert(Neighbours::value_type(n, distance)).second) {
            total += distance;
        }
    }
    double inverseTotal = 0.0;
    for (Neighbours::iterator i = neighbours.begin(); i != neighbours.end(); ++i) {
        i->second = total / i->second;
        inverseTotal += i->second;
    }
    for (Neighbours::iterator i = neighbours.begin(); i != neighbours.end(); ++i) {
        i->second /= inverseTotal;
    }
    return neighbours;
}
