#ifndef LAYERS_NEIGHBOURASSOCIATIONINFO_H
#define LAYERS_NEIGHBOURASSOCIATIONINFO_H
// Per-manager cache of a mesh's edge neighbourhoods, for smoothing and for filling empty rows: for a
// vertex, the vertices joined to it by an edge, each weighted by its inverse distance divided by the sum
// of the inverse distances of all the vertex's neighbours (nearer neighbours weigh more; the weights sum
// to 1). Positions are read once per mesh and each neighbourhood is computed on its first request and
// kept, because a brush stroke asks for the same few vertices many times; later changes of the mesh's
// positions are not seen until initialize() is called again.

#include <maya/MObject.h>
#include <maya/MPointArray.h>

#include <map>
#include <vector>

class NeighbourAssociationInfo {
public:
    // Neighbour vertex -> weight, in vertex order.
    typedef std::map<unsigned, double> Neighbours;

    // Forgets every neighbourhood and the positions, and takes mesh (a mesh node or mesh data) for the
    // requests that follow.
    void initialize(MObject& mesh);

    // The neighbours of vertex, computed on first request; the reference stays valid until the next
    // initialize(). A vertex without edges gets an empty map (looked up again at every request).
    // Raises std::out_of_range for a vertex the mesh does not have, and StatusException when the mesh's
    // positions or connections cannot be read.
    Neighbours& getVertexNeighbours(unsigned vertex);

private:
    // One entry per mesh vertex; an empty map has not been computed yet.
    std::vector<Neighbours> vertexNeighbours;
    // Object-space positions; empty until the first request after initialize().
    MPointArray points;
    MObject mesh;
};

#endif
