// Arbitrary text into the host's OBJ reader. A mesh it accepts must be whole: every face vertex names
// one of its points, and the function set reads back the counts the text gave.
#include "mesh/build.h"

#include <maya/MFnMesh.h>
#include <maya/MIntArray.h>
#include <maya/MPointArray.h>

#include "require.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::istringstream in(std::string(reinterpret_cast<const char*>(data), size));
    MStatus status;
    MObject mesh = standin::detail::readObjMesh(in, "fuzz.obj", &status);
    if (!status) {
        require(mesh.isNull(), "a refused text gave a mesh");
        return 0;
    }
    MFnMesh fn(mesh, &status);
    require(static_cast<bool>(status), "an accepted mesh has no function set");
    MPointArray points;
    require(static_cast<bool>(fn.getPoints(points)), "getPoints failed");
    require(static_cast<int>(points.length()) == fn.numVertices(), "point count differs from the vertex count");
    int corners = 0;
    for (int f = 0; f < fn.numPolygons(); f++) {
        MIntArray ids;
        require(static_cast<bool>(fn.getPolygonVertices(f, ids)), "getPolygonVertices failed");
        require(ids.length() >= 3, "a face of fewer than 3 vertices");
        for (unsigned i = 0; i < ids.length(); i++)
            require(ids[i] >= 0 && ids[i] < fn.numVertices(), "a face vertex out of range");
        corners += static_cast<int>(ids.length());
    }
    require(corners == fn.numFaceVertices(), "face vertex counts differ from the face vertex total");
    return 0;
}
