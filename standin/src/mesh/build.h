#ifndef STANDIN_MESH_BUILD_H
#define STANDIN_MESH_BUILD_H
// Mesh data from parameters (the poly* primitives) and from Wavefront OBJ text.

#include <maya/MObject.h>
#include <maya/MStatus.h>

#include <istream>
#include <string>

namespace standin {
namespace detail {

// Each returns new mesh data ("map1" UVs), or a null object and kInvalidParameter (with the reason in
// the status detail) when a size is not > 0 or a subdivision is below its limit.
MObject polyPlaneData(double width, double height, int subdivisionsX, int subdivisionsY, MStatus* status);
MObject polyCubeData(double width, double height, double depth, int subdivisionsX, int subdivisionsY,
                     int subdivisionsZ, MStatus* status);
MObject polySphereData(double radius, int subdivisionsX, int subdivisionsY, MStatus* status);
MObject polyCylinderData(double radius, double height, int subdivisionsX, int subdivisionsY, MStatus* status);

// Reads positions (v), texture coordinates (vt, as UV set "map1") and faces (f v, v/vt, v//vn,
// v/vt/vn; negative indices count back from the latest element); other statements are skipped.
// Malformed input: a null object and kInvalidParameter with "<source>: line <n>: <reason>".
MObject readObjMesh(std::istream& in, const std::string& sourceName, MStatus* status);
MObject readObjFile(const std::string& path, MStatus* status);

}  // namespace detail
}  // namespace standin

#endif
