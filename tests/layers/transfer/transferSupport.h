#ifndef TESTS_LAYERS_TRANSFER_TRANSFERSUPPORT_H
#define TESTS_LAYERS_TRANSFER_TRANSFERSUPPORT_H
// Meshes and comparisons for the tests of vertex associations and transfers.

#include "../../standin/geometry/meshFixtures.h"

#include "layers/WeightTransferAssociation.h"

#include <maya/MFnMesh.h>
#include <maya/MPoint.h>
#include <maya/MPointArray.h>
#include <maya/MThreadPool.h>
#include <standin/testing.h>

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

using geometry_tests::MeshArrays;
using geometry_tests::gridArrays;
using geometry_tests::makeMesh;

// Source vertex to weight.
typedef std::map<unsigned, double> Sources;

inline Sources sourcesOf(const VertexTransferInfo& record) {
    Sources out;
    for (const VertexWeight& pair : record.sources) {
        out[pair.vertex] += pair.weight;
    }
    return out;
}

// The sources must hold every expected vertex with its weight and nothing else above the tolerance.
inline void expectSources(const Sources& expected, const VertexTransferInfo& record, const std::string& what,
                          double tolerance = 1e-6) {
    const Sources actual = sourcesOf(record);
    for (const auto& e : expected) {
        const auto a = actual.find(e.first);
        EXPECT_NEAR(e.second, a == actual.end() ? 0.0 : a->second, tolerance) << what << ", source " << e.first;
    }
    for (const auto& a : actual) {
        if (expected.find(a.first) == expected.end()) {
            EXPECT_NEAR(0.0, a.second, tolerance) << what << ", unexpected source " << a.first;
        }
    }
}

// The position the sources blend to on the source mesh.
inline MPoint blendedPosition(const VertexTransferInfo& record, const MPointArray& sourcePoints) {
    MPoint at(0.0, 0.0, 0.0);
    for (const VertexWeight& pair : record.sources) {
        at.x += pair.weight * sourcePoints[pair.vertex].x;
        at.y += pair.weight * sourcePoints[pair.vertex].y;
        at.z += pair.weight * sourcePoints[pair.vertex].z;
    }
    return at;
}

inline MPointArray pointsOf(const MObject& mesh) {
    MPointArray points;
    MFnMesh(mesh).getPoints(points);
    return points;
}

// Mesh data of points only (no faces): a destination whose topology plays no part.
inline MeshArrays pointsArrays(const std::vector<MPoint>& points) {
    MeshArrays m;
    for (const MPoint& p : points) {
        m.xyz.insert(m.xyz.end(), {p.x, p.y, p.z});
    }
    return m;
}

// A cube of side 2 centred on the origin: symmetric across every axis plane, every vertex a corner.
inline MeshArrays cubeArrays() {
    MeshArrays m;
    for (int k = 0; k < 8; k++) {
        m.xyz.insert(m.xyz.end(), {(k & 1) ? 1.0 : -1.0, (k & 2) ? 1.0 : -1.0, (k & 4) ? 1.0 : -1.0});
    }
    m.counts = {4, 4, 4, 4, 4, 4};
    m.ids = {0, 2, 3, 1, 4, 5, 7, 6, 0, 1, 5, 4, 2, 6, 7, 3, 0, 4, 6, 2, 1, 3, 7, 5};
    return m;
}

// The host is reset and its thread pool up for each test.
class HostTest : public ::testing::Test {
protected:
    void SetUp() override {
        standin::testing::reset();
        ASSERT_TRUE(MThreadPool::init());
    }
    void TearDown() override {
        MThreadPool::release();
        standin::testing::reset();
    }
};

#endif
