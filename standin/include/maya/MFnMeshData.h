#ifndef STANDIN_MFNMESHDATA_H
#define STANDIN_MFNMESHDATA_H

#include <maya/MApiNamespace.h>
#include <maya/MFn.h>
#include <maya/MFnBase.h>
#include <maya/MObject.h>
#include <maya/MStatus.h>

namespace standin {
namespace detail {
struct MeshDataFnState;
}  // namespace detail
}  // namespace standin

// Function set of mesh data objects: creates the empty data that MFnMesh::create fills.
class MFnMeshData : public MFnBase {
public:
    MFnMeshData();
    MFnMeshData(const MObject& object, MStatus* ReturnStatus = NULL);
    virtual ~MFnMeshData();

    virtual MFn::Type type() const;
    virtual MStatus setObject(MObject& object);
    virtual MStatus setObject(const MObject& object);

    MObject create(MStatus* ReturnStatus = NULL);

private:
    MFnMeshData(const MFnMeshData&);
    MFnMeshData& operator=(const MFnMeshData&);
    friend struct standin::detail::Access;
    standin::detail::MeshDataFnState* fImpl;
};

#endif
