// MFnMeshData and MFnMesh on mesh data: creation and its validation, topology and point queries,
// vertex colours per copy, normals, UV sets.

#include "meshFixtures.h"

#include <maya/MColor.h>
#include <maya/MColorArray.h>
#include <maya/MDGModifier.h>
#include <maya/MFnMesh.h>
#include <maya/MFnMeshData.h>
#include <maya/MStringArray.h>
#include <maya/MVector.h>
#include <standin/testing.h>

#include <gtest/gtest.h>

#include "../../../standin/src/mesh/data.h"

using geometry_tests::MeshArrays;
using geometry_tests::makeMesh;

namespace {

// A quad and a triangle sharing the edge 1-2.
MeshArrays quadAndTriangle() {
    // Exercises MFnMesh::create into MFnMeshData objects. The data and the returned geometry
    // object both see the mesh, and the geometry object alone keeps it alive. Inconsistent arrays
    // are refused and leave the data empty. Further tests cover bad indices, fan triangulation,
    // Newell polygon normals, vertex colours kept per copy over shared topology, the default UV
    // set and intersection acceleration parameters. quadAndTriangle is the shared input: quad [0 1
    // 2 3] and triangle [1 4 2].
    MeshArrays m;
    m.xyz = {0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0, 2, 0.5, 0};
    m.counts = {4, 3};
    m.ids = {0, 1, 2, 3, 1, 4, 2};
    return m;
}

TEST(MeshCreate, FillsTheDataAndAttachesToTheGeometryObject) {
    MObject geometry;
    // makeMesh writes the geometry object returned by create into its second argument.
    MObject data = makeMesh(quadAndTriangle(), &geometry);
    EXPECT_EQ(data.apiType(), MFn::kMeshData);
    EXPECT_TRUE(data.hasFn(MFn::kMesh));
    EXPECT_TRUE(data.hasFn(MFn::kData));
    EXPECT_EQ(geometry.apiType(), MFn::kMeshGeom);
    EXPECT_TRUE(geometry.hasFn(MFn::kMesh));

    for (const MObject* target : {&data, &geometry}) {
        MStatus status;
        MFnMesh fn(*target, &status);
        ASSERT_TRUE(status);
        EXPECT_EQ(fn.numVertices(), 5);
        EXPECT_EQ(fn.numPolygons(), 2);
        // Face vertices count polygon corners: 4 + 3 = 7.
        EXPECT_EQ(fn.numFaceVertices(), 7);
        EXPECT_EQ(fn.polygonVertexCount(1), 3);
        MIntArray vertices;
        ASSERT_TRUE(fn.getPolygonVertices(1, vertices));
        ASSERT_EQ(vertices.length(), 3u);
        EXPECT_EQ(vertices[0], 1);
        EXPECT_EQ(vertices[1], 4);
        EXPECT_EQ(vertices[2], 2);
        MPoint p;
        ASSERT_TRUE(fn.getPoint(4, p));
        EXPECT_EQ(p.x, 2.0);
        EXPECT_EQ(p.y, 0.5);
    }
}

TEST(MeshCreate, TheGeometryObjectAloneKeepsTheMeshAlive) {
    MObject geometry;
    {
        MObject data = makeMesh(quadAndTriangle(), &geometry);
    }
    // The data handle has gone out of scope, yet the geometry object still reads all five points.
    MFnMesh fn(geometry);
    EXPECT_EQ(fn.numVertices(), 5);
    MPointArray points;
    ASSERT_TRUE(fn.getPoints(points));
    EXPECT_EQ(points.length(), 5u);
}

TEST(MeshCreate, RefusesInconsistentInputAndMakesNothing) {
    struct Case {
        const char* name;
        int nv, nf;
        std::vector<int> counts, ids;
        int points;
    };
    // Each case breaks one rule; for example, an id of 3 is past the last vertex when nv is 3.
    const Case cases[] = {
        {"fewer points than vertices", 4, 1, {3}, {0, 1, 2}, 3},
        {"counts shorter than polygons", 3, 2, {3}, {0, 1, 2}, 3},
        {"ids shorter than the counts' sum", 3, 1, {3}, {0, 1}, 3},
        {"ids longer than the counts' sum", 3, 1, {3}, {0, 1, 2, 0}, 3},
        {"a count below 3", 3, 1, {2}, {0, 1}, 3},
        {"an id past the vertices", 3, 1, {3}, {0, 1, 3}, 3},
        {"a negative id", 3, 1, {3}, {0, -1, 2}, 3},
        {"a vertex repeated in a face", 4, 1, {4}, {0, 1, 2, 1}, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MFnMeshData dataFn;
        MObject data = dataFn.create();
        MPointArray points;
        // The points (i, i*i, 0) are distinct, so only the named rule can fail.
        for (int i = 0; i < c.points; ++i) points.append(MPoint(i, i * i, 0));
        MIntArray counts, ids;
        for (int x : c.counts) counts.append(x);
        for (int x : c.ids) ids.append(x);
        MFnMesh fn;
        MStatus status;
        MObject made = fn.create(c.nv, c.nf, points, counts, ids, data, &status);
        EXPECT_EQ(status, MStatus::kInvalidParameter);
        EXPECT_TRUE(made.isNull());
        // The data stays empty and the set unattached.
        EXPECT_EQ(MFnMesh(data).numVertices(), 0);
        MStatus countStatus;
        // After a refused create the function set stays unattached, returning 0 with a failing
        // status.
        EXPECT_EQ(fn.numVertices(&countStatus), 0);
        EXPECT_FALSE(countStatus);
    }
}

TEST(MeshCreate, NeedsMeshDataAsTheParent) {
    MPointArray points;
    points.append(MPoint(0, 0, 0));
    points.append(MPoint(1, 0, 0));
    points.append(MPoint(0, 1, 0));
    MIntArray counts, ids;
    counts.append(3);
    for (int v : {0, 1, 2}) ids.append(v);
    MFnMesh fn;
    MStatus status;
    // A null parent is reported as not implemented rather than as a bad parameter.
    EXPECT_TRUE(fn.create(3, 1, points, counts, ids, MObject::kNullObj, &status).isNull());
    EXPECT_EQ(status, MStatus::kNotImplemented);
}

TEST(MeshCreate, FailureCanBeInjected) {
    // The failure is injected into the next create, so even empty input fails with kFailure.
    standin::testing::failCall("MFnMesh::create", 1);
    MFnMeshData dataFn;
    MObject data = dataFn.create();
    MStatus status;
    MFnMesh fn;
    MPointArray points;
    MIntArray counts, ids;
    EXPECT_TRUE(fn.create(0, 0, points, counts, ids, data, &status).isNull());
    EXPECT_EQ(status, MStatus::kFailure);
    standin::testing::clearFailures();
}

TEST(MeshFn, FailsEveryCallWhenNotAttached) {
    MObject nothing;
    MStatus status;
    MFnMesh fn(nothing, &status);
    EXPECT_EQ(status, MStatus::kInvalidParameter);
    EXPECT_EQ(fn.numVertices(&status), 0);
    EXPECT_EQ(status, MStatus::kInvalidParameter);
    MPointArray points;
    EXPECT_FALSE(fn.getPoints(points));
    MIntArray counts, ids;
    EXPECT_FALSE(fn.getTriangles(counts, ids));
    MVector n;
    EXPECT_FALSE(fn.getPolygonNormal(0, n));

    MFnMeshData dataFn;
    MObject data = dataFn.create(&status);
    ASSERT_TRUE(status);
    EXPECT_TRUE(dataFn.object() == data);
    MFnMeshData onData(data, &status);
    EXPECT_TRUE(status);
    MFnMesh onEmpty(data, &status);
    EXPECT_TRUE(status) << "empty mesh data is a mesh without vertices";
    EXPECT_EQ(onEmpty.numVertices(), 0);
    MObject geometry;
    makeMesh(quadAndTriangle(), &geometry);
    MFnMeshData onGeometry(geometry, &status);
    // The geometry object carries the mesh but is not mesh data.
    EXPECT_EQ(status, MStatus::kInvalidParameter) << "the geometry object is not mesh data";
}

TEST(MeshFn, RefusesBadIndices) {
    MObject data = makeMesh(quadAndTriangle());
    MFnMesh fn(data);
    MStatus status;
    // There are faces 0 and 1 and vertices 0 to 4; a refused getPoint leaves p untouched.
    EXPECT_EQ(fn.polygonVertexCount(2, &status), 0);
    EXPECT_EQ(status, MStatus::kInvalidParameter);
    MIntArray vertices;
    EXPECT_EQ(fn.getPolygonVertices(-1, vertices), MStatus::kInvalidParameter);
    MPoint p(7, 7, 7);
    EXPECT_EQ(fn.getPoint(5, p), MStatus::kInvalidParameter);
    EXPECT_EQ(p.x, 7.0);
}

TEST(MeshFn, FanTriangulationInPolygonOrder) {
    MeshArrays m;
    // A pentagon then a triangle.
    m.xyz = {0, 0, 0, 2, 0, 0, 3, 1, 0, 1, 2, 0, -1, 1, 0, 4, 0, 0};
    m.counts = {5, 3};
    m.ids = {0, 1, 2, 3, 4, 1, 5, 2};
    MObject data = makeMesh(m);
    MIntArray counts, ids;
    ASSERT_TRUE(MFnMesh(data).getTriangles(counts, ids));
    ASSERT_EQ(counts.length(), 2u);
    EXPECT_EQ(counts[0], 3);
    EXPECT_EQ(counts[1], 1);
    // The pentagon fans from its first vertex into three triangles, and the triangle stays (1, 5,
    // 2).
    const int expected[] = {0, 1, 2, 0, 2, 3, 0, 3, 4, 1, 5, 2};
    ASSERT_EQ(ids.length(), 12u);
    for (unsigned i = 0; i < 12; ++i) EXPECT_EQ(ids[i], expected[i]) << "at " << i;
}

TEST(MeshFn, PolygonNormalIsTheUnitNewellNormal) {
    MeshArrays m;
    // A non-planar quad whose Newell normal is exactly +z, a scaled-up clockwise triangle (-z), and
    // a degenerate triangle (all on a line).
    m.xyz = {0, 0, 0.5, 4, 0, -0.5, 4, 4, 0.5, 0, 4, -0.5, 0, 0, 0, 0, 10, 0, 10, 0, 0, 20, 0, 0};
    m.counts = {4, 3, 3};
    m.ids = {0, 1, 2, 3, 4, 5, 6, 4, 6, 7};
    MObject data = makeMesh(m);
    MFnMesh fn(data);
    MVector n;
    ASSERT_TRUE(fn.getPolygonNormal(0, n));
    EXPECT_NEAR(n.x, 0.0, 1e-12);
    EXPECT_NEAR(n.y, 0.0, 1e-12);
    EXPECT_NEAR(n.z, 1.0, 1e-12);
    ASSERT_TRUE(fn.getPolygonNormal(1, n, MSpace::kWorld));
    EXPECT_NEAR(n.z, -1.0, 1e-12);
    ASSERT_TRUE(fn.getPolygonNormal(2, n));
    EXPECT_EQ(n.length(), 0.0);
}

TEST(MeshColours, UnsetUntilWrittenAndPerCopy) {
    MObject data = makeMesh(quadAndTriangle());
    MFnMesh fn(data);
    MColorArray colours;
    ASSERT_TRUE(fn.getVertexColors(colours));
    ASSERT_EQ(colours.length(), 5u);
    // Unset colours read as -1; a default colour passed in replaces them.
    EXPECT_EQ(colours[3].r, -1.0f);
    EXPECT_EQ(colours[3].a, -1.0f);
    MColor grey(0.5f, 0.5f, 0.5f, 1.0f);
    ASSERT_TRUE(fn.getVertexColors(colours, nullptr, &grey));
    EXPECT_EQ(colours[0].g, 0.5f);

    // A copy shares the topology and takes the points and colours written so far.
    MColorArray red;
    red.append(MColor(1, 0, 0, 1));
    MIntArray which;
    which.append(3);
    ASSERT_TRUE(fn.setVertexColors(red, which));
    // The copy shares the topology object itself, checked by address, and carries vertex 3's red,
    // written before copying.
    MObject copy = standin::detail::meshDataOf(data)->copy();
    EXPECT_EQ(&standin::detail::meshDataOf(copy)->topology(), &standin::detail::meshDataOf(data)->topology());
    MFnMesh copyFn(copy);
    MColorArray blue;
    blue.append(MColor(0, 0, 1, 1));
    MIntArray first;
    first.append(0);
    ASSERT_TRUE(copyFn.setVertexColors(blue, first));

    ASSERT_TRUE(fn.getVertexColors(colours));
    EXPECT_EQ(colours[3].r, 1.0f);
    EXPECT_EQ(colours[0].r, -1.0f) << "the copy's write must not reach the source";
    ASSERT_TRUE(copyFn.getVertexColors(colours));
    EXPECT_EQ(colours[3].r, 1.0f);
    EXPECT_EQ(colours[0].b, 1.0f);
}

TEST(MeshColours, RefusedWritesChangeNothing) {
    MObject data = makeMesh(quadAndTriangle());
    MFnMesh fn(data);
    MColorArray two;
    two.append(MColor(1, 1, 1, 1));
    two.append(MColor(1, 1, 1, 1));
    MIntArray one;
    one.append(0);
    // Two colours for one id are refused, as is id 5 past the last vertex, and the valid id 1 in
    // that same call is not written.
    EXPECT_EQ(fn.setVertexColors(two, one), MStatus::kInvalidParameter);
    MIntArray badId;
    badId.append(1);
    badId.append(5);
    EXPECT_EQ(fn.setVertexColors(two, badId), MStatus::kInvalidParameter);
    MColorArray colours;
    ASSERT_TRUE(fn.getVertexColors(colours));
    EXPECT_EQ(colours[1].r, -1.0f) << "a refused write wrote the valid part";
    MDGModifier modifier;
    one.append(1);
    // Writing through a modifier is reported as not implemented.
    EXPECT_EQ(fn.setVertexColors(two, one, &modifier), MStatus::kNotImplemented);
}

TEST(MeshUVs, CreatedMeshesHaveAnEmptyMap1) {
    MObject data = makeMesh(quadAndTriangle());
    MFnMesh fn(data);
    EXPECT_EQ(fn.currentUVSetName(), MString("map1"));
    // map1 exists but holds no UVs, so a UV lookup fails and leaves uv untouched.
    EXPECT_EQ(fn.numUVs(), 0);
    EXPECT_EQ(fn.numUVSets(), 1);
    MStringArray names;
    ASSERT_TRUE(fn.getUVSetNames(names));
    ASSERT_EQ(names.length(), 1u);
    EXPECT_EQ(names[0], MString("map1"));
    MStatus status;
    fn.numUVs(MString("map2"), &status);
    EXPECT_EQ(status, MStatus::kInvalidParameter);
    MPoint p(0.5, 0.5, 1.0);
    float2 uv = {7.0f, 7.0f};
    EXPECT_EQ(fn.getUVAtPoint(p, uv), MStatus::kFailure);
    EXPECT_EQ(uv[0], 7.0f);
}

TEST(MeshAccelParams, AreAccepted) {
    MMeshIsectAccelParams automatic = MFnMesh::autoUniformGridParams();
    MMeshIsectAccelParams grid = MFnMesh::uniformGridParams(8, 8, 8);
    MObject data = makeMesh(quadAndTriangle());
    MFnMesh fn(data);
    MFloatPointArray hits;
    // Both parameter kinds are accepted, and the ray down from (0.5, 0.5, 1) crosses the quad
    // once.
    for (MMeshIsectAccelParams* p : {&automatic, &grid}) {
        EXPECT_TRUE(fn.allIntersections(MFloatPoint(0.5f, 0.5f, 1.0f), MFloatVector(0, 0, -1), nullptr, nullptr, false,
                                        MSpace::kObject, 10.0f, false, p, false, hits, nullptr, nullptr, nullptr,
                                        nullptr, nullptr));
        EXPECT_EQ(hits.length(), 1u);
    }
}

}  // namespace
