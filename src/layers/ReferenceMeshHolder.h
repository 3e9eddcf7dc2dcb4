#ifndef LAYERS_REFERENCEMESHHOLDER_H
#define LAYERS_REFERENCEMESHHOLDER_H
// The one mesh of the process that is not in the scene: built from vertex coordinates and triangles a
// script gives, with a layer manager of its own bound only to that mesh, so that layers can be
// transferred from or to it like from or to a skinned mesh. Main thread only.
//
// Managers of earlier reference meshes are kept while the plug-in is loaded: changes kept for undo
// point into them.

#include <maya/MFnMesh.h>
#include <maya/MFnMeshData.h>
#include <maya/MObject.h>

#include <boost/shared_ptr.hpp>

#include <vector>

class MDoubleArray;
class MIntArray;
class SkinLayerManager;

class ReferenceMeshHolder {
public:
    // Created on first use, freed when the plug-in is unloaded.
    static ReferenceMeshHolder* getInstance();

    // Builds a new mesh from x, y, z per vertex and three vertex ids per triangle, and gives it a new,
    // empty manager. Raises StatusException before anything changes: invalid parameter for a coordinate
    // count that is not a multiple of 3 ("Invalid number of coordinates in vertices list"), a coordinate
    // that is not a finite number ("Invalid coordinate in vertices list"), an id count that is 0 or not a
    // multiple of 3 ("Invalid number of IDs in triangles list"), or an id outside the vertices ("Invalid
    // vertex ID in triangles list"); the host's status when the mesh cannot be made. The previous mesh
    // and manager stay then.
    void setMesh(const MDoubleArray& vertices, const MIntArray& triangles);
    // NULL before the first setMesh.
    SkinLayerManager* getManager() const { return manager.get(); }
    // Appends x, y, z of every point in vertex order (nothing before the first setMesh).
    void getVertices(MDoubleArray& out);
    // The vertex ids of every triangle, three each, in the host's order.
    void getTriangles(MIntArray& out);

private:
    ReferenceMeshHolder() {}
    ReferenceMeshHolder(const ReferenceMeshHolder&);
    ReferenceMeshHolder& operator=(const ReferenceMeshHolder&);


    MFnMeshData meshData;
    MFnMesh mesh;
    boost::shared_ptr<SkinLayerManager> manager;
    MObject meshObject;
    std::vector<boost::shared_ptr<SkinLayerManager> > retiredManagers;
};

#endif
