#ifndef STANDIN_MITMESHVERTEX_H
#define STANDIN_MITMESHVERTEX_H

#include <maya/MApiNamespace.h>
#include <maya/MIntArray.h>
#include <maya/MObject.h>
#include <maya/MPoint.h>
#include <maya/MStatus.h>
#include <maya/MTypes.h>

namespace standin {
namespace detail {
struct MeshIteratorState;
}  // namespace detail
}  // namespace standin

// Iterates over the vertices of a mesh, or over those of a vertex component in the component's
// order (duplicates included).
class MItMeshVertex {
public:
    MItMeshVertex(const MObject& polyObject, MStatus* ReturnStatus = NULL);
    MItMeshVertex(const MDagPath& polyObject, const MObject& component = MObject::kNullObj,
                  MStatus* ReturnStatus = NULL);
    virtual ~MItMeshVertex();

    bool isDone(MStatus* ReturnStatus = NULL);
    MStatus next();
    MStatus reset();
    int count(MStatus* ReturnStatus = NULL);
    int index(MStatus* ReturnStatus = NULL);
    MStatus setIndex(int index, int& prevIndex);
    MStatus getConnectedVertices(MIntArray& vertexList);
    MPoint position(MSpace::Space space = MSpace::kObject, MStatus* ReturnStatus = NULL);

private:
    MItMeshVertex(const MItMeshVertex&);
    MItMeshVertex& operator=(const MItMeshVertex&);
    friend struct standin::detail::Access;
    standin::detail::MeshIteratorState* fImpl;
};

#endif
