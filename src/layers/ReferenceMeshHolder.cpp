/*
 * Keeps one mesh per process that is built from flat coordinate and vertex id arrays given by a
 * script, and gives it its own layer manager. setMesh checks every input before creating anything.
 * It then builds the points and the per-face counts, creates the mesh under a new mesh data
 * parent, and only afterwards swaps in a new manager, keeping the old one in retiredManagers.
 * getVertices and getTriangles read back through the mesh function set that setMesh binds last,
 * and they leave their output untouched before the first setMesh.
 */
#include "layers/ReferenceMeshHolder.h"

#include "layers/SkinLayerManager.h"
#include "layers/errors.h"

#include <maya/MDoubleArray.h>
#include <maya/MIntArray.h>
#include <maya/MPoint.h>
#include <maya/MPointArray.h>
#include <maya/MStatus.h>

#include <cmath>

ReferenceMeshHolder* ReferenceMeshHolder::getInstance() {
    // Freed with the plug-in's other statics when it is unloaded; the host empties its undo queue before
    // an unload, so no kept change points into its managers by then.
    static ReferenceMeshHolder holder;
    return &holder;
}

void ReferenceMeshHolder::setMesh(const MDoubleArray& vertices, const MIntArray& triangles) {
    const MStatus invalid(MStatus::kInvalidParameter);
    if (vertices.length() % 3 != 0) {
        throwStatusException("Invalid number of coordinates in vertices list", invalid);
    }
    if (triangles.length() % 3 != 0 || triangles.length() == 0) {
        throwStatusException("Invalid number of IDs in triangles list", invalid);
    }
    for (unsigned i = 0; i < vertices.length(); i++) {
        if (!std::isfinite(vertices[i])) {
            throwStatusException("Invalid coordinate in vertices list", invalid);
        }
    }
    // For example, 9 coordinates give 3 vertices, so ids 0 to 2 pass and an id of 3 is refused.
    const int vertexCount = static_cast<int>(vertices.length() / 3);
    for (unsigned i = 0; i < triangles.length(); i++) {
        if (triangles[i] < 0 || triangles[i] >= vertexCount) {
            throwStatusException("Invalid vertex ID in triangles list", invalid);
        }
    }

    MStatus status;
    MObject parent = meshData.create(&status);
    CHECK_STATUS("could not create mesh data parent", status);

    MPointArray points;
    points.setLength(static_cast<unsigned>(vertexCount));
    for (unsigned v = 0; v < points.length(); v++) {
        // Point v takes coordinates 3v, 3v+1 and 3v+2, with w fixed at 1.
        points[v] = MPoint(vertices[3 * v], vertices[3 * v + 1], vertices[3 * v + 2], 1.0);
    }
    const unsigned triangleCount = triangles.length() / 3;
    // Every face has 3 corners, so 6 ids give counts {3, 3} for two faces.
    MIntArray counts(triangleCount, 3);
    MFnMesh creator;
    MObject created = creator.create(vertexCount, static_cast<int>(triangleCount), points, counts, triangles, parent,
                                     &status);
    CHECK_STATUS("could not create mesh data", status);

    // Bound before it replaces anything, so that a failure leaves the previous mesh and manager.
    boost::shared_ptr<SkinLayerManager> createdManager(new SkinLayerManager());
    createdManager->setInputMesh(created);

    // The old manager is kept, not freed, because undo records may still point into it.
    if (manager) {
        retiredManagers.push_back(manager);
    }
    manager = createdManager;
    meshObject = created;
    // The function set is rebound only after meshObject holds the new mesh, so readers never see a
    // half-made state.
    mesh.setObject(meshObject);
}

void ReferenceMeshHolder::getVertices(MDoubleArray& out) {
    if (meshObject.isNull()) {
        return;
    }
    MPointArray points;
    // A failed read appends nothing.
    if (!mesh.getPoints(points, MSpace::kObject)) {
        return;
    }
    for (unsigned v = 0; v < points.length(); v++) {
        out.append(points[v].x);
        out.append(points[v].y);
        out.append(points[v].z);
    }
}

void ReferenceMeshHolder::getTriangles(MIntArray& out) {
    if (meshObject.isNull()) {
        return;
    }
    MIntArray counts;
    // Only the id list is returned; the per-face triangle counts are dropped.
    mesh.getTriangles(counts, out);
}
