// MItMeshVertex, MItMeshPolygon and single-indexed components.

#include "meshFixtures.h"

#include <maya/MFnComponent.h>
#include <maya/MFnSingleIndexedComponent.h>
#include <maya/MItMeshPolygon.h>
#include <maya/MItMeshVertex.h>
#include <maya/MWeight.h>

#include <gtest/gtest.h>

#include "../../../standin/src/mesh/build.h"
#include "../../../standin/src/mesh/components.h"

using geometry_tests::MeshArrays;
using geometry_tests::gridArrays;
using geometry_tests::makeMesh;

namespace {

// Checks the mesh iterators and single-indexed components. MItMeshVertex is tested for neighbour
// order, walking and jumping, and MItMeshPolygon for its fan triangles and its point lookup from a
// UV. Both must fail cleanly on objects that are not meshes. MFnSingleIndexedComponent and
// MFnComponent keep elements in insertion order with duplicates, and per-element weights. toVector
// turns an MIntArray into a std::vector so that whole sequences compare in one expectation.
std::vector<int> toVector(const MIntArray& a) {
    std::vector<int> v;
    for (unsigned i = 0; i < a.length(); ++i) v.push_back(a[i]);
    return v;
}

TEST(VertexIterator, ConnectedVerticesFacesAscendingBeforeThenAfter) {
    // 3 x 2 grid: vertex j*4+i. Inner vertex 5 lies in faces 0, 1, 3, 4; face 0 = [0 1 5 4]
    // gives 1 then 4, face 1 = [1 2 6 5] gives 6 (1 again), face 3 = [4 5 9 8] gives 9 (4 again),
    // face 4 = [5 6 10 9] gives 6 and 9 again (nothing new).
    MObject data = makeMesh(gridArrays(3, 2));
    MItMeshVertex it(data);
    int prev = -1;
    struct Case {
        int vertex;
        std::vector<int> connected;
    };
    // Faces are visited in ascending order, each adding the vertex before and then the one after,
    // skipping any already listed; vertex 7 in face 2 [2 3 7 6] gives 3 and 6, and face 5 [6 7 11
    // 10] adds only 11.
    const Case cases[] = {
        {5, {1, 4, 6, 9}},
        {0, {4, 1}},
        {3, {2, 7}},
        {11, {7, 10}},
        {7, {3, 6, 11}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.vertex);
        ASSERT_TRUE(it.setIndex(c.vertex, prev));
        EXPECT_EQ(it.index(), c.vertex);
        MIntArray connected;
        ASSERT_TRUE(it.getConnectedVertices(connected));
        EXPECT_EQ(toVector(connected), c.connected);
    }
    // Mixed polygon sizes and a triangle fan around vertex 0.
    MeshArrays fan;
    fan.xyz = {0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0, -1, 1, 0, -1, 0, 0};
    fan.counts = {3, 4, 3};
    fan.ids = {0, 1, 2, 0, 2, 3, 4, 5, 0, 4};
    MObject fanData = makeMesh(fan);
    MItMeshVertex fanIt(fanData);
    ASSERT_TRUE(fanIt.setIndex(0, prev));
    MIntArray connected;
    ASSERT_TRUE(fanIt.getConnectedVertices(connected));
    // Faces are [0 1 2], [0 2 3 4] and [5 0 4]: the first gives 2 then 1, the second 4 (then 2
    // again), the third 5 (then 4 again).
    EXPECT_EQ(toVector(connected), (std::vector<int>{2, 1, 4, 5}));
}

TEST(VertexIterator, WalksAllVerticesAndJumps) {
    MObject data = makeMesh(gridArrays(2, 1));
    MItMeshVertex it(data);
    // A 2 x 1 grid has 3 x 2 vertices, vertex index = y*3 + x.
    EXPECT_EQ(it.count(), 6);
    std::vector<int> seen;
    for (; !it.isDone(); it.next()) {
        seen.push_back(it.index());
        MPoint p = it.position();
        EXPECT_EQ(p.x, it.index() % 3);
        EXPECT_EQ(p.y, it.index() / 3);
    }
    EXPECT_EQ(seen, (std::vector<int>{0, 1, 2, 3, 4, 5}));
    // Stepping past the end fails.
    EXPECT_EQ(it.next(), MStatus::kFailure);

    int prev = -1;
    ASSERT_TRUE(it.reset());
    ASSERT_TRUE(it.setIndex(4, prev));
    // prev receives the index held before the jump, 0 after reset.
    EXPECT_EQ(prev, 0);
    ASSERT_TRUE(it.next());
    EXPECT_EQ(it.index(), 5);
    // Valid indices are 0 to 5.
    EXPECT_EQ(it.setIndex(6, prev), MStatus::kInvalidParameter);
    EXPECT_EQ(it.index(), 5) << "a refused jump moves nothing";
}

TEST(PolygonIterator, TrianglesAndVerticesOfTheCurrentPolygon) {
    MeshArrays m;
    // A quad, then a pentagon sharing its edge 1-2.
    m.xyz = {0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0, 2, 0, 0, 3, 1, 0, 2, 2, 0};
    m.counts = {4, 5};
    // The pentagon is [1 4 5 6 2].
    m.ids = {0, 1, 2, 3, 1, 4, 5, 6, 2};
    MObject data = makeMesh(m);
    MItMeshPolygon it(data);
    EXPECT_EQ(it.count(), 2u);
    int prev = -1;
    ASSERT_TRUE(it.setIndex(1, prev));
    EXPECT_EQ(it.index(), 1u);
    EXPECT_EQ(it.polygonVertexCount(), 5u);
    int n = 0;
    ASSERT_TRUE(it.numTriangles(n));
    // The pentagon fans from its first vertex 1 into (1,4,5), (1,5,6), (1,6,2); triangle 2 is the
    // last, its point 1 being vertex 6 at (2, 2), and 3 is out of range.
    EXPECT_EQ(n, 3);
    MPointArray points;
    MIntArray ids;
    ASSERT_TRUE(it.getTriangle(2, points, ids));
    EXPECT_EQ(toVector(ids), (std::vector<int>{1, 6, 2}));
    EXPECT_EQ(points[1].x, 2.0);
    EXPECT_EQ(points[1].y, 2.0);
    EXPECT_EQ(it.getTriangle(3, points, ids), MStatus::kInvalidParameter);
    ASSERT_TRUE(it.getTriangles(points, ids));
    EXPECT_EQ(toVector(ids), (std::vector<int>{1, 4, 5, 1, 5, 6, 1, 6, 2}));
    EXPECT_EQ(points.length(), 9u);
    ASSERT_TRUE(it.next());
    EXPECT_TRUE(it.isDone());
    // Past the last polygon the iterator reports no vertices.
    EXPECT_EQ(it.polygonVertexCount(), 0u);
}

TEST(PolygonIterator, PointAtUVInsideThePolygonsUVTriangles) {
    MStatus status;
    // 2 x 2 plane of width and height 2: polygon j*2+i covers u in [i/2, (i+1)/2], v in [j/2, ...].
    MObject data = standin::detail::polyPlaneData(2, 2, 2, 2, &status);
    ASSERT_TRUE(status);
    MItMeshPolygon it(data);
    struct Case {
        int polygon;
        float u, v;
        bool found;
        double x, z;
    };
    // Here x = 2u - 1 and z = 1 - 2v, so (0.75, 0.6) gives (0.5, -0.2); a UV on a shared edge or
    // corner is found by every polygon touching it, and a UV outside fails without touching p.
    const Case cases[] = {
        {0, 0.25f, 0.25f, true, -0.5, 0.5},
        {3, 0.75f, 0.6f, true, 0.5, -0.2},
        {3, 0.5f, 0.5f, true, 0.0, 0.0},  // the shared corner of all four
        {0, 0.5f, 0.25f, true, 0.0, 0.5},  // on the edge to polygon 1
        {1, 0.5f, 0.25f, true, 0.0, 0.5},
        {0, 0.75f, 0.25f, false, 0, 0},
        {2, 0.25f, 0.25f, false, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "polygon " << c.polygon << " uv " << c.u << " " << c.v);
        int prev;
        ASSERT_TRUE(it.setIndex(c.polygon, prev));
        MPoint p(9, 9, 9);
        float2 uv = {c.u, c.v};
        MStatus s = it.getPointAtUV(p, uv);
        if (!c.found) {
            EXPECT_EQ(s, MStatus::kFailure);
            EXPECT_EQ(p.x, 9.0);
            continue;
        }
        ASSERT_TRUE(s);
        EXPECT_NEAR(p.x, c.x, 1e-6);
        EXPECT_NEAR(p.y, 0.0, 1e-12);
        EXPECT_NEAR(p.z, c.z, 1e-6);
    }
    // A tolerance lets a UV slightly outside through.
    int prev;
    it.setIndex(0, prev);
    MPoint p;
    // 0.51 lies just past polygon 0's u edge at 0.5; a tolerance of 0.1 accepts it, and an unknown
    // UV set name is refused as a parameter.
    float2 outside = {0.51f, 0.25f};
    EXPECT_EQ(it.getPointAtUV(p, outside), MStatus::kFailure);
    EXPECT_TRUE(it.getPointAtUV(p, outside, MSpace::kObject, nullptr, 0.1f));
    MString missing("map9");
    EXPECT_EQ(it.getPointAtUV(p, outside, MSpace::kObject, &missing), MStatus::kInvalidParameter);
}

TEST(Iterators, FailOnWhatIsNotAMesh) {
    MFnSingleIndexedComponent compFn;
    MObject comp = compFn.create(MFn::kMeshVertComponent);
    // Both a null object and a component object are rejected by both iterators.
    for (const MObject& target : {MObject(), comp}) {
        MStatus status;
        MItMeshVertex vertices(target, &status);
        EXPECT_EQ(status, MStatus::kInvalidParameter);
        EXPECT_TRUE(vertices.isDone());
        EXPECT_EQ(vertices.count(), 0);
        MIntArray connected;
        EXPECT_FALSE(vertices.getConnectedVertices(connected));
        MItMeshPolygon polygons(target, &status);
        EXPECT_EQ(status, MStatus::kInvalidParameter);
        EXPECT_TRUE(polygons.isDone());
        int prev;
        EXPECT_FALSE(polygons.setIndex(0, prev));
    }
}

TEST(Components, KeepOrderAndDuplicates) {
    MFnSingleIndexedComponent fn;
    MStatus status;
    MObject comp = fn.create(MFn::kMeshVertComponent, &status);
    ASSERT_TRUE(status);
    EXPECT_EQ(comp.apiType(), MFn::kMeshVertComponent);
    EXPECT_TRUE(comp.hasFn(MFn::kComponent));
    EXPECT_TRUE(comp.hasFn(MFn::kSingleIndexedComponent));
    EXPECT_TRUE(fn.isEmpty());
    ASSERT_TRUE(fn.addElement(7));
    MIntArray more;
    for (int v : {3, 7, 0}) more.append(v);
    ASSERT_TRUE(fn.addElements(more));
    MIntArray elements;
    ASSERT_TRUE(fn.getElements(elements));
    // Elements stay in insertion order, and the repeated 7 is kept.
    EXPECT_EQ(toVector(elements), (std::vector<int>{7, 3, 7, 0}));
    EXPECT_EQ(fn.element(2), 7);
    EXPECT_EQ(fn.elementCount(), 4);
    EXPECT_EQ(fn.componentType(), MFn::kMeshVertComponent);
    EXPECT_FALSE(fn.hasWeights());
    // Without weights every element reads as influence 1.
    EXPECT_EQ(fn.weight(3).influence(), 1.0f);
    // Index 4 is past the four elements.
    fn.element(4, &status);
    EXPECT_EQ(status, MStatus::kInvalidParameter);

    // Another set on the same object sees the same elements.
    MFnComponent base(comp, &status);
    ASSERT_TRUE(status);
    EXPECT_EQ(base.elementCount(), 4);
    MFnSingleIndexedComponent polygons;
    EXPECT_EQ(polygons.create(MFn::kMeshPolygonComponent).apiType(), MFn::kMeshPolygonComponent);
    EXPECT_EQ(polygons.create(MFn::kMeshEdgeComponent).apiType(), MFn::kMeshEdgeComponent);
    EXPECT_TRUE(polygons.create(MFn::kMesh, &status).isNull());
    EXPECT_EQ(status, MStatus::kInvalidParameter);
}

TEST(Components, WeightsFollowTheElements) {
    // Each pair is an (influence, seam) weight for the element at the same position.
    MObject comp = standin::detail::makeComponent(MFn::kMeshVertComponent, {4, 2, 4},
                                                  {{0.25f, 0.0f}, {1.0f, 0.5f}, {0.75f, 0.0f}});
    MFnComponent fn(comp);
    ASSERT_TRUE(fn.hasWeights());
    MStatus status;
    EXPECT_EQ(fn.weight(0, &status).influence(), 0.25f);
    EXPECT_TRUE(status);
    EXPECT_EQ(fn.weight(1).seam(), 0.5f);
    EXPECT_EQ(fn.weight(2).influence(), 0.75f);
    // Out of range, the status is kInvalidParameter and the weight returned has influence 1.
    MWeight none = fn.weight(3, &status);
    EXPECT_EQ(status, MStatus::kInvalidParameter);
    EXPECT_EQ(none.influence(), 1.0f);
}

TEST(Components, FunctionSetsOnOtherObjectsFail) {
    MObject data = makeMesh(gridArrays(1, 1));
    MStatus status;
    // Mesh data is not a component.
    MFnComponent fn(data, &status);
    EXPECT_EQ(status, MStatus::kInvalidParameter);
    EXPECT_EQ(fn.elementCount(&status), 0);
    EXPECT_EQ(status, MStatus::kInvalidParameter);
    EXPECT_FALSE(fn.hasWeights());
    MFnSingleIndexedComponent single;
    // A set never attached to a component refuses every call.
    EXPECT_EQ(single.addElement(1), MStatus::kInvalidParameter);
    MIntArray elements;
    EXPECT_EQ(single.getElements(elements), MStatus::kInvalidParameter);
}

}  // namespace
