#ifndef TESTS_STANDIN_GEOMETRY_MESHFIXTURES_H
#define TESTS_STANDIN_GEOMETRY_MESHFIXTURES_H
// Meshes built through the public API (MFnMeshData + MFnMesh::create), shared by the geometry tests.

#include <maya/MFnMesh.h>
#include <maya/MFnMeshData.h>
#include <maya/MIntArray.h>
#include <maya/MObject.h>
#include <maya/MPointArray.h>

#include <gtest/gtest.h>

#include <random>
#include <vector>

namespace geometry_tests {

struct MeshArrays {
    std::vector<double> xyz;   // 3 per vertex
    std::vector<int> counts;   // per face
    std::vector<int> ids;      // per face vertex
};

// New mesh data holding the mesh; the geometry object create() returned goes to *geometry.
inline MObject makeMesh(const MeshArrays& m, MObject* geometry = nullptr) {
    MFnMeshData dataFn;
    MStatus status;
    MObject data = dataFn.create(&status);
    EXPECT_TRUE(status) << status.errorString().asChar();
    MPointArray points;
    for (size_t i = 0; i + 2 < m.xyz.size(); i += 3) points.append(MPoint(m.xyz[i], m.xyz[i + 1], m.xyz[i + 2]));
    MIntArray counts, ids;
    for (int c : m.counts) counts.append(c);
    for (int v : m.ids) ids.append(v);
    MFnMesh meshFn;
    MObject geom = meshFn.create(static_cast<int>(points.length()), static_cast<int>(counts.length()), points, counts,
                                 ids, data, &status);
    EXPECT_TRUE(status) << status.errorString().asChar();
    if (geometry) *geometry = geom;
    return data;
}

// An nx by ny grid of unit quads in the XY plane (normal +z), vertex j*(nx+1)+i at (i, j, z(i, j)).
inline MeshArrays gridArrays(int nx, int ny, double jitter = 0.0, unsigned seed = 1) {
    MeshArrays m;
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> dz(-jitter, jitter);
    for (int j = 0; j <= ny; ++j)
        for (int i = 0; i <= nx; ++i) {
            m.xyz.push_back(i);
            m.xyz.push_back(j);
            m.xyz.push_back(jitter > 0.0 ? dz(rng) : 0.0);
        }
    for (int j = 0; j < ny; ++j)
        for (int i = 0; i < nx; ++i) {
            int a = j * (nx + 1) + i;
            m.counts.push_back(4);
            m.ids.insert(m.ids.end(), {a, a + 1, a + nx + 2, a + nx + 1});
        }
    return m;
}

}  // namespace geometry_tests

#endif
