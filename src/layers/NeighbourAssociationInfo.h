#ifndef LAYERS_NEIGHBOURASSOCIATIONINFO_H
#define LAYERS_NEIGHBOURASSOCIATIONINFO_H
// Per-manager cache of a mesh's edge neighbourhoods: for a vertex, the vertices joined to it by an edge,
// each with its inverse distance divided by the sum of all the vertex's inverse distances (so nearer
// neighbours weigh more and the weights sum to 1). Positions are read once per mesh, neighbourhoods
// computed on first request and kept; initialize() forgets everything.

#include <maya/MObject.h>
#include <maya/MPointArray.h>

#include <map>
#include <vector>

class NeighbourAssociationInfo {
public:
    typedef std::map<unsigned, double> Neighbours;

    // Forgets every neighbourhood and the positions, and takes mesh for the next requests.
    void initialize(MObject& mesh);

    // The neighbours of vertex (valid until the next initialize). Raises std::out_of_range for a vertex
    // the mesh does not have. A vertex without edges gets an empty map.
    Neighbours& getVertexNeighbours(unsigned vertex);

private:
    std::vector<Neighbours> vertexNeighbours;
    MPointArray points;
    MObject mesh;
};

#endif
