// MFnMesh::allIntersections: what counts as a hit (edges, corners, quad diagonals, parallel rays),
// the parameter range, id lists, ordering and the outputs.

#include "meshFixtures.h"

#include <maya/MFloatArray.h>
#include <maya/MFloatPointArray.h>
#include <maya/MFnMesh.h>

#include <gtest/gtest.h>

#include <algorithm>

using geometry_tests::MeshArrays;
using geometry_tests::gridArrays;
using geometry_tests::makeMesh;

namespace {

// any is what allIntersections returns; the arrays are its outputs.
struct Hits {
    bool any = false;
    MStatus status;
    MFloatPointArray points;
    MFloatArray params, bary1, bary2;
    MIntArray faces, triangles;

    // Copies the face ids into a vector so gtest can compare and print them.
    std::vector<int> faceList() const {
        std::vector<int> f;
        for (unsigned i = 0; i < faces.length(); ++i) f.push_back(faces[i]);
        return f;
    }
};

// Defaults: forward only, unsorted, parameter up to 100, and null id lists, so every face is
// tested.
struct Ray {
    MFloatPoint source;
    MFloatVector direction;
    float maxParam = 100.0f;
    bool both = false;
    bool sort = false;
    const MIntArray* faceIds = nullptr;
    const MIntArray* triIds = nullptr;
};

// Every output is asked for; the ids are passed as unsorted, the space is object space, no
// acceleration parameters are given and the tolerance is 1e-6.
Hits cast(MFnMesh& fn, const Ray& r) {
    Hits h;
    h.any = fn.allIntersections(r.source, r.direction, r.faceIds, r.triIds, false, MSpace::kObject, r.maxParam, r.both,
                                nullptr, r.sort, h.points, &h.params, &h.faces, &h.triangles, &h.bary1, &h.bary2, 1e-6f,
                                &h.status);
    return h;
}

// A 2 x 2 grid of unit quads at z = 0: vertex j*3+i at (i, j); quad j*2+i.
class GridRays : public ::testing::Test {
protected:
    // data is declared before fn, so it is built first and the function set attaches to an
    // existing mesh.
    GridRays() : data(makeMesh(gridArrays(2, 2))), fn(data) {}
    // The ray starts one unit above the plane with a unit direction, so a hit is expected at
    // parameter 1.
    Ray down(float x, float y) {
        Ray r;
        r.source = MFloatPoint(x, y, 1.0f);
        r.direction = MFloatVector(0.0f, 0.0f, -1.0f);
        return r;
    }
    MObject data;
    MFnMesh fn;
};

TEST_F(GridRays, WhatCountsAsAHit) {
    struct Case {
        const char* name;
        float x, y;
        std::vector<int> faces;
    };
    // A point on a quad's diagonal touches both of its triangles but must give one hit; a shared
    // edge or corner gives one hit per face touching it.
    const Case cases[] = {
        {"inside a triangle", 0.7f, 0.2f, {0}},
        {"on a quad's diagonal: one hit for the face", 0.5f, 0.5f, {0}},
        {"on the edge between two quads", 1.0f, 0.5f, {0, 1}},
        {"through the corner of four quads", 1.0f, 1.0f, {0, 1, 2, 3}},
        {"on the mesh border", 2.0f, 0.5f, {1}},
        {"on the outer corner", 2.0f, 2.0f, {3}},
        {"just outside", 2.01f, 0.5f, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Hits h = cast(fn, down(c.x, c.y));
        EXPECT_TRUE(h.status);
        EXPECT_EQ(h.any, !c.faces.empty());
        EXPECT_EQ(h.faceList(), c.faces);
        for (unsigned i = 0; i < h.points.length(); ++i) {
            EXPECT_FLOAT_EQ(h.params[i], 1.0f);
            EXPECT_FLOAT_EQ(h.points[i].x, c.x);
            EXPECT_FLOAT_EQ(h.points[i].z, 0.0f);
        }
    }
}

TEST_F(GridRays, ParallelRaysMiss) {
    Ray inPlane;
    inPlane.source = MFloatPoint(-1.0f, 0.5f, 0.0f);
    inPlane.direction = MFloatVector(1.0f, 0.0f, 0.0f);
    // A ray in the plane of the grid and one parallel above it both report no hit.
    EXPECT_FALSE(cast(fn, inPlane).any);
    Ray above = inPlane;
    above.source.z = 0.5f;
    EXPECT_FALSE(cast(fn, above).any);
}

TEST_F(GridRays, ParameterRangeUsesTheUnnormalisedDirection) {
    Ray r = down(0.25f, 0.75f);
    r.direction = MFloatVector(0.0f, 0.0f, -4.0f);  // reaches the plane at t = 0.25
    Hits h = cast(fn, r);
    ASSERT_EQ(h.points.length(), 1u);
    EXPECT_FLOAT_EQ(h.params[0], 0.25f);
    EXPECT_EQ(h.triangles[0], 1);
    // Weights of the triangle's first two corners: triangle (0, 4, 3) at (0.25, 0.75).
    EXPECT_NEAR(h.bary1[0], 0.25f, 1e-6);
    EXPECT_NEAR(h.bary2[0], 0.25f, 1e-6);
    r.maxParam = 0.2f;
    // The hit lies at 0.25, beyond the maximum of 0.2.
    EXPECT_FALSE(cast(fn, r).any);
    // Backwards only with both directions.
    Ray back = down(0.25f, 0.75f);
    // From z = 1 with direction +2 in z, the plane lies at t = -0.5, which counts only when both
    // directions are searched.
    back.direction = MFloatVector(0.0f, 0.0f, 2.0f);
    EXPECT_FALSE(cast(fn, back).any);
    back.both = true;
    Hits hb = cast(fn, back);
    ASSERT_EQ(hb.points.length(), 1u);
    EXPECT_FLOAT_EQ(hb.params[0], -0.5f);
    // A source on the surface hits at t = 0.
    Ray onSurface = down(0.25f, 0.75f);
    onSurface.source.z = 0.0f;
    Hits h0 = cast(fn, onSurface);
    ASSERT_EQ(h0.points.length(), 1u);
    EXPECT_EQ(h0.params[0], 0.0f);
}

TEST_F(GridRays, IdListsRestrictTheTest) {
    MIntArray only;
    only.append(1);
    only.append(3);
    Ray r = down(1.0f, 1.0f);
    r.faceIds = &only;
    // The ray passes the shared corner of all four quads, but only listed faces 1 and 3 are
    // tested.
    EXPECT_EQ(cast(fn, r).faceList(), (std::vector<int>{1, 3}));
    // Local triangle 1 of each face: the centre vertex is a corner of the second triangles of
    // quads 0, 1 and 3, not of quad 2's (3, 7, 6).
    MIntArray second;
    second.append(1);
    Ray t = down(1.0f, 1.0f);
    t.triIds = &second;
    Hits h = cast(fn, t);
    EXPECT_EQ(h.faceList(), (std::vector<int>{0, 1, 3}));
    for (unsigned i = 0; i < h.triangles.length(); ++i) EXPECT_EQ(h.triangles[i], 1);
    Ray inside = down(0.7f, 0.2f);  // only in triangle 0 of quad 0
    inside.triIds = &second;
    EXPECT_FALSE(cast(fn, inside).any);
    // The grid has four faces, 0 to 3, so id 4 is refused with kInvalidParameter rather than
    // ignored.
    MIntArray bad;
    bad.append(4);
    Ray b = down(0.5f, 0.5f);
    b.faceIds = &bad;
    Hits hb = cast(fn, b);
    EXPECT_FALSE(hb.any);
    EXPECT_EQ(hb.status, MStatus::kInvalidParameter);
}

TEST(RayIntersections, FaceOrderUnlessSortedByParameter) {
    // Three stacked unit quads at z = 2, 0, 1 (faces 0, 1, 2).
    MeshArrays m;
    // Faces are added in z order 2, 0, 1, so face order and distance order differ.
    for (double z : {2.0, 0.0, 1.0}) {
        int base = static_cast<int>(m.xyz.size() / 3);
        const double corners[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
        for (const auto& c : corners) m.xyz.insert(m.xyz.end(), {c[0], c[1], z});
        m.counts.push_back(4);
        m.ids.insert(m.ids.end(), {base, base + 1, base + 2, base + 3});
    }
    MObject data = makeMesh(m);
    MFnMesh fn(data);
    Ray r;
    r.source = MFloatPoint(0.3f, 0.6f, -1.0f);
    r.direction = MFloatVector(0.0f, 0.0f, 1.0f);
    EXPECT_EQ(cast(fn, r).faceList(), (std::vector<int>{0, 1, 2}));
    r.sort = true;
    Hits h = cast(fn, r);
    // From z = -1 along +z the parameters are 3, 1 and 2 for faces 0, 1 and 2; sorting by
    // parameter gives faces 1, 2, 0.
    EXPECT_EQ(h.faceList(), (std::vector<int>{1, 2, 0}));
    EXPECT_FLOAT_EQ(h.params[0], 1.0f);
    EXPECT_FLOAT_EQ(h.params[2], 3.0f);
}

TEST(RayIntersections, ZeroDirectionAndNullOutputs) {
    MObject data = makeMesh(gridArrays(1, 1));
    MFnMesh fn(data);
    MFloatPointArray points;
    // points is seeded with a stray value to show the call replaces its outputs.
    points.append(MFloatPoint(9, 9, 9));
    MStatus status;
    EXPECT_FALSE(fn.allIntersections(MFloatPoint(0.5f, 0.5f, 1.0f), MFloatVector(0, 0, 0), nullptr, nullptr, false,
                                     MSpace::kObject, 10.0f, false, nullptr, false, points, nullptr, nullptr, nullptr,
                                     nullptr, nullptr, 1e-6f, &status));
    EXPECT_EQ(status, MStatus::kInvalidParameter);
    // Only points and faces, as a caller counting crossings asks; world space on data is object space.
    MIntArray faces;
    EXPECT_TRUE(fn.allIntersections(MFloatPoint(0.5f, 0.5f, 1.0f), MFloatVector(0, 0, -1), nullptr, nullptr, false,
                                    MSpace::kWorld, 10.0f, false, nullptr, false, points, nullptr, &faces, nullptr,
                                    nullptr, nullptr, 1e-6f, &status));
    EXPECT_TRUE(status);
    ASSERT_EQ(points.length(), 1u) << "outputs are replaced, not appended to";
    EXPECT_EQ(faces[0], 0);
    EXPECT_FLOAT_EQ(points[0].z, 0.0f);
    // A miss empties the outputs.
    EXPECT_FALSE(fn.allIntersections(MFloatPoint(5, 5, 1), MFloatVector(0, 0, -1), nullptr, nullptr, false,
                                     MSpace::kObject, 10.0f, false, nullptr, false, points, nullptr, &faces, nullptr,
                                     nullptr, nullptr));
    EXPECT_EQ(points.length(), 0u);
    EXPECT_EQ(faces.length(), 0u);
}

// Against testing every listed face: random rays over a bumpy grid; the tree must lose no hit.
TEST(RayIntersections, TreeFindsWhatEveryTriangleTestFinds) {
    // Hits from the default search, with no id list, are compared with those found when every face
    // id is listed.
    MeshArrays grid = gridArrays(40, 40, 0.8, 11);
    MObject data = makeMesh(grid);
    MFnMesh fn(data);
    MIntArray all;
    for (int f = 0; f < fn.numPolygons(); ++f) all.append(f);
    // A fixed seed makes the 300 rays the same on every run.
    std::mt19937 rng(5);
    std::uniform_real_distribution<float> coord(-5.0f, 45.0f), dir(-1.0f, 1.0f);
    for (int i = 0; i < 300; ++i) {
        Ray r;
        r.source = MFloatPoint(coord(rng), coord(rng), dir(rng) * 3.0f);
        r.direction = MFloatVector(dir(rng), dir(rng), dir(rng));
        r.maxParam = 60.0f;
        r.both = i % 2 == 0;
        // Sorting puts both results in parameter order, so the face lists can be compared as they
        // are.
        r.sort = true;
        Hits tree = cast(fn, r);
        r.faceIds = &all;
        Hits each = cast(fn, r);
        ASSERT_EQ(tree.faceList(), each.faceList()) << "ray " << i;
    }
}

}  // namespace
