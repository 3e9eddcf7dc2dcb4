// The mesh node, and mesh function sets, iterators and the intersector attached to a node or a
// DAG path: world space, pulled data, component order, and the refusals.

#include "meshFixtures.h"

#include <maya/MDGModifier.h>
#include <maya/MDagPath.h>
#include <maya/MFnComponent.h>
#include <maya/MFnDagNode.h>
#include <maya/MFnDependencyNode.h>
#include <maya/MFnSingleIndexedComponent.h>
#include <maya/MItMeshPolygon.h>
#include <maya/MItMeshVertex.h>
#include <maya/MMeshIntersector.h>
#include <maya/MPlug.h>
#include <maya/MSelectionList.h>
#include <maya/MThreadPool.h>
#include <standin/host.h>
#include <standin/testing.h>

#include <gtest/gtest.h>

#include <atomic>

#include "../../../standin/src/mesh/data.h"
#include "../../../standin/src/mesh/build.h"

using geometry_tests::gridArrays;
using geometry_tests::makeMesh;

namespace {

// A transform at (10, 0, 0) with a mesh shape holding a 2 x 1 grid in its geometry.
class MeshNodeTest : public ::testing::Test {
protected:
    // Each test starts from an empty scene. The 2 x 1 grid has (2+1)*(1+1) = 6 vertices, 2 quads
    // and 7 edges. Setting tx to 10 moves every world-space x by 10, so object vertex 1 at x = 1
    // reads 11 in world space. The paths are taken after the geometry is set, and an ASSERT
    // failure here stops the test before its body runs.
    void SetUp() override {
        standin::testing::reset();
        MFnDagNode dagFn;
        MStatus s;
        transform = dagFn.create("transform", "grid1", MObject::kNullObj, &s);
        ASSERT_TRUE(s) << s.errorString().asChar();
        shape = dagFn.create("mesh", "gridShape1", transform, &s);
        ASSERT_TRUE(s) << s.errorString().asChar();
        MObject data = makeMesh(gridArrays(2, 1));
        ASSERT_TRUE(plug(shape, "geometry").setMObject(data));
        ASSERT_TRUE(plug(transform, "tx").setDouble(10.0));
        ASSERT_TRUE(MDagPath::getAPathTo(transform, transformPath));
        ASSERT_TRUE(MDagPath::getAPathTo(shape, shapePath));
    }
    // Resetting here as well keeps nodes and settings from leaking into the next test.
    void TearDown() override { standin::testing::reset(); }

    // Finds a networked plug by short or long name. A failed lookup is reported with the
    // attribute's name, but the null plug is still returned, so the caller's own assertion on
    // setMObject or setDouble also fails.
    static MPlug plug(const MObject& node, const char* name) {
        MStatus s;
        MPlug p = MFnDependencyNode(node).findPlug(name, true, &s);
        EXPECT_TRUE(s) << name;
        return p;
    }

    // The node objects as created in SetUp.
    MObject transform, shape;
    // Paths to the two nodes, used where world space or a component path is needed.
    MDagPath transformPath, shapePath;
};

// The shape must claim every class up its hierarchy but not kTransform. The plugs are read by
// short name, and their defaults are checked as the node creates them.
TEST_F(MeshNodeTest, TypeAndAttributes) {
    EXPECT_EQ(shape.apiType(), MFn::kMesh);
    for (MFn::Type t : {MFn::kDependencyNode, MFn::kDagNode, MFn::kShape, MFn::kMesh}) EXPECT_TRUE(shape.hasFn(t)) << t;
    EXPECT_FALSE(shape.hasFn(MFn::kTransform));
    EXPECT_EQ(MFnDependencyNode(shape).typeName(), MString("mesh"));
    EXPECT_EQ(plug(shape, "dcc").asString(), MString("Ambient+Diffuse"));
    EXPECT_FALSE(plug(shape, "dc").asBool());
    EXPECT_FALSE(plug(shape, "io").asBool());
    for (const char* name : {"i", "o", "geo"}) EXPECT_FALSE(plug(shape, name).isNull()) << name;
}

// 6 is the 2 x 1 grid's count; polyCubeData with unit sizes and single subdivisions gives 8.
TEST_F(MeshNodeTest, OutMeshIsTheGeometryUnlessInMeshIsConnected) {
    MFnMesh fn(shape);
    EXPECT_EQ(fn.numVertices(), 6);
    // A second shape fed from the first: its outMesh follows its inMesh, not its own geometry.
    MFnDagNode dagFn;
    MObject other = dagFn.create("mesh", "otherShape", transform);
    MObject ownGeometry = standin::detail::polyCubeData(1, 1, 1, 1, 1, 1, nullptr);
    ASSERT_TRUE(plug(other, "geometry").setMObject(ownGeometry));
    EXPECT_EQ(MFnMesh(other).numVertices(), 8);
    MDGModifier connect;
    ASSERT_TRUE(connect.connect(plug(shape, "outMesh"), plug(other, "inMesh")));
    ASSERT_TRUE(connect.doIt());
    // With inMesh connected, other reports the first shape's 6 vertices instead of its own cube's
    // 8.
    EXPECT_EQ(MFnMesh(other).numVertices(), 6);
    // A set keeps following the node: after the source changes, the same set reads the new mesh.
    MFnMesh followOther(other);
    // A 3 x 3 plane has 4 * 4 = 16 vertices. The set was made before the change and still reports
    // 16, so it reads the node on each call.
    ASSERT_TRUE(plug(shape, "geometry").setMObject(standin::detail::polyPlaneData(1, 1, 3, 3, nullptr)));
    EXPECT_EQ(followOther.numVertices(), 16);
}

// Vertex 1 of the grid sits at (1, 0, 0). In world space tx adds 10, giving 11. The set made from
// the bare node reports world space as well, through the shape's single path.
TEST_F(MeshNodeTest, PathsAndNodesGiveWorldSpace) {
    // Through the transform's path: its first non-intermediate mesh shape.
    MStatus s;
    MFnMesh byPath(transformPath, &s);
    ASSERT_TRUE(s) << s.errorString().asChar();
    EXPECT_TRUE(byPath.object() == shape);
    MPoint p;
    ASSERT_TRUE(byPath.getPoint(1, p, MSpace::kWorld));
    EXPECT_EQ(p.x, 11.0);
    ASSERT_TRUE(byPath.getPoint(1, p, MSpace::kObject));
    EXPECT_EQ(p.x, 1.0);
    MFnMesh byNode(shape);
    ASSERT_TRUE(byNode.getPoint(1, p, MSpace::kWorld));
    EXPECT_EQ(p.x, 11.0);
    EXPECT_EQ(byNode.fullPathName(), MString("|grid1|gridShape1"));

    // World rays and hits; the parameter is the same in both spaces.
    MFloatPointArray hits;
    MFloatArray params;
    // The ray starts 2 units above the z = 0 plane and points down, so it hits at parameter 2. Its
    // world x of 10.5 is object x 0.5, inside face 0. A translation does not scale, so the
    // parameter is the same in both spaces.
    ASSERT_TRUE(byPath.allIntersections(MFloatPoint(10.5f, 0.5f, 2.0f), MFloatVector(0, 0, -1), nullptr, nullptr, false,
                                        MSpace::kWorld, 10.0f, false, nullptr, false, hits, &params, nullptr, nullptr,
                                        nullptr, nullptr));
    ASSERT_EQ(hits.length(), 1u);
    EXPECT_FLOAT_EQ(hits[0].x, 10.5f);
    EXPECT_FLOAT_EQ(params[0], 2.0f);
    // World x 0.5 is object x -9.5, which lies off the grid, so there is no hit and the call
    // fails.
    EXPECT_FALSE(byPath.allIntersections(MFloatPoint(0.5f, 0.5f, 2.0f), MFloatVector(0, 0, -1), nullptr, nullptr, false,
                                         MSpace::kWorld, 10.0f, false, nullptr, false, hits, nullptr, nullptr, nullptr,
                                         nullptr, nullptr));

    // Rotating the transform turns world normals, not object ones.
    ASSERT_TRUE(plug(transform, "rx").setDouble(90.0));
    MVector n;
    ASSERT_TRUE(byPath.getPolygonNormal(0, n, MSpace::kWorld));
    EXPECT_NEAR(n.y, -1.0, 1e-12);
    ASSERT_TRUE(byPath.getPolygonNormal(0, n, MSpace::kObject));
    EXPECT_NEAR(n.z, 1.0, 1e-12);

    // Vertex colours are written to data only.
    MColorArray colours(1, MColor(1, 0, 0, 1));
    MIntArray ids(1, 0);
    EXPECT_EQ(byNode.setVertexColors(colours, ids), MStatus::kNotImplemented);
}

// A mesh node with nothing in geometry, a transform with no mesh child, and an empty path are all
// refused with kInvalidParameter. This holds for function sets, iterators and the intersector
// alike.
TEST_F(MeshNodeTest, RefusesWhatIsNotAMeshWithData) {
    MFnDagNode dagFn;
    MObject bare = dagFn.create("mesh", "bareShape", transform);
    MStatus s;
    MFnMesh onBare(bare, &s);
    EXPECT_EQ(s, MStatus::kInvalidParameter);
    EXPECT_EQ(onBare.numVertices(), 0);
    MFnMesh onTransform(transform, &s);
    EXPECT_EQ(s, MStatus::kInvalidParameter);
    MDagPath none;
    MFnMesh onNothing(none, &s);
    EXPECT_EQ(s, MStatus::kInvalidParameter);
    MItMeshVertex it(bare, &s);
    EXPECT_EQ(s, MStatus::kInvalidParameter);
    MObject bareObject = bare;
    MMeshIntersector intersector;
    EXPECT_EQ(intersector.create(bareObject), MStatus::kInvalidParameter);

    // An intermediate shape is passed over when a path goes through its transform.
    MObject intermediateOnly = dagFn.create("transform", "t2");
    MObject hidden = dagFn.create("mesh", "hiddenShape", intermediateOnly);
    ASSERT_TRUE(plug(hidden, "geometry").setMObject(makeMesh(gridArrays(1, 1))));
    ASSERT_TRUE(plug(hidden, "io").setBool(true));
    MDagPath hiddenParent;
    MDagPath::getAPathTo(intermediateOnly, hiddenParent);
    MFnMesh viaParent(hiddenParent, &s);
    EXPECT_EQ(s, MStatus::kInvalidParameter);
    EXPECT_TRUE(MFnMesh(hidden).numVertices() == 4) << "the shape itself still attaches";
}

// The component keeps both its order and its duplicate, so count is 4, not 3. Vertex v of the grid
// is at (v % 3, v / 3): vertices 4 and 1 have object x 1 (world 11), and vertex 0 has object x 0
// (world 10).
TEST_F(MeshNodeTest, VertexIteratorFollowsTheComponentOrder) {
    MFnSingleIndexedComponent compFn;
    MObject comp = compFn.create(MFn::kMeshVertComponent);
    MIntArray elements;
    for (int v : {4, 1, 4, 0}) elements.append(v);
    ASSERT_TRUE(compFn.addElements(elements));
    MStatus s;
    MItMeshVertex it(transformPath, comp, &s);
    ASSERT_TRUE(s) << s.errorString().asChar();
    EXPECT_EQ(it.count(), 4);
    std::vector<int> seen;
    std::vector<double> worldX;
    for (; !it.isDone(); it.next()) {
        seen.push_back(it.index());
        worldX.push_back(it.position(MSpace::kWorld).x);
    }
    EXPECT_EQ(seen, (std::vector<int>{4, 1, 4, 0}));
    EXPECT_EQ(worldX, (std::vector<double>{11, 11, 11, 10}));

    // setIndex jumps without losing the place in the component.
    ASSERT_TRUE(it.reset());
    int prev = -1;
    ASSERT_TRUE(it.setIndex(5, prev));
    EXPECT_EQ(prev, 4);
    EXPECT_EQ(it.index(), 5);
    ASSERT_TRUE(it.next());
    EXPECT_EQ(it.index(), 1);

    // Polygon components for polygon iterators; the other kind is refused.
    MFnSingleIndexedComponent faceFn;
    MObject faces = faceFn.create(MFn::kMeshPolygonComponent);
    faceFn.addElement(1);
    MItMeshPolygon polygons(shapePath, faces, &s);
    ASSERT_TRUE(s);
    EXPECT_EQ(polygons.count(), 1u);
    EXPECT_EQ(polygons.index(), 1u);
    MItMeshVertex wrongKind(shapePath, faces, &s);
    EXPECT_EQ(s, MStatus::kInvalidParameter);
    MItMeshPolygon wrongKindToo(shapePath, comp, &s);
    EXPECT_EQ(s, MStatus::kInvalidParameter);

    // A component naming a vertex the mesh lacks fails at that vertex, not before.
    MFnSingleIndexedComponent farFn;
    MObject far = farFn.create(MFn::kMeshVertComponent);
    farFn.addElement(0);
    farFn.addElement(6);
    MItMeshVertex farIt(shapePath, far, &s);
    ASSERT_TRUE(s);
    farIt.position(MSpace::kObject, &s);
    EXPECT_TRUE(s);
    farIt.next();
    farIt.position(MSpace::kObject, &s);
    EXPECT_EQ(s, MStatus::kInvalidParameter);
}

// The query point lies above x 1..2 of the grid, which is face 1. The replacing 1 x 1 plane has
// only face 0, so a result of 1 shows the intersector kept the data it took at create.
TEST_F(MeshNodeTest, IntersectorTakesTheNodesData) {
    MMeshIntersector intersector;
    ASSERT_TRUE(intersector.create(shape));
    // Changing the node afterwards does not change what the intersector answers.
    ASSERT_TRUE(plug(shape, "geometry").setMObject(standin::detail::polyPlaneData(1, 1, 1, 1, nullptr)));
    MPoint q(1.5, 0.5, 1.0);
    MPointOnMesh hit;
    ASSERT_TRUE(intersector.getClosestPoint(q, hit));
    EXPECT_EQ(hit.faceIndex(), 1);
}

// Naming components through the transform resolves to the shape. gridShape1.vtx[0] merges into the
// same vertex item, leaving 2 items holding {3, 4, 5, 0} and the faces. f[*] expands to both of
// the grid's faces.
TEST_F(MeshNodeTest, SelectionStringsNameComponentsOfTheShape) {
    MSelectionList list;
    ASSERT_TRUE(list.add("grid1.vtx[3:5]"));
    ASSERT_TRUE(list.add("gridShape1.vtx[0]"));
    ASSERT_TRUE(list.add("grid1.f[*]"));
    ASSERT_EQ(list.length(), 2u);
    MDagPath path;
    MObject comp;
    ASSERT_TRUE(list.getDagPath(0, path, comp));
    EXPECT_EQ(path.fullPathName(), MString("|grid1|gridShape1"));
    MFnSingleIndexedComponent fn(comp);
    MIntArray elements;
    fn.getElements(elements);
    EXPECT_EQ(elements.length(), 4u);
    EXPECT_EQ(elements[3], 0) << "a merged component appends its new elements";
    ASSERT_TRUE(list.getDagPath(1, path, comp));
    EXPECT_EQ(MFnComponent(comp).componentType(), MFn::kMeshPolygonComponent);
    EXPECT_EQ(MFnComponent(comp).elementCount(), 2);
    // The strings come back under the shape's name. Each group of elements from one add becomes
    // its own string: 3..5 as a range, then 0, then the faces as [0:1].
    MStringArray strings;
    list.getSelectionStrings(strings);
    ASSERT_EQ(strings.length(), 3u);
    EXPECT_EQ(strings[0], MString("gridShape1.vtx[3:5]"));
    EXPECT_EQ(strings[1], MString("gridShape1.vtx[0]"));
    EXPECT_EQ(strings[2], MString("gridShape1.f[0:1]"));

    // The grid has 6 vertices and 7 edges (0..6). A reversed range is refused, as are uv
    // components and an unknown node name.
    for (const char* bad : {"grid1.vtx[6]", "grid1.vtx[2:1]", "grid1.uv[0]", "nothing.vtx[0]", "grid1.e[7]"}) {
        SCOPED_TRACE(bad);
        EXPECT_EQ(list.add(bad), MStatus::kInvalidParameter);
    }
    EXPECT_TRUE(list.add("grid1.e[6]")) << "7 edges: 0..6";
}

// Sets made on the main thread over a node answer on pool threads from the data they took, without
// touching the scene; making one there is a scene call and fails.
struct PoolWork {
    // The three set pointers refer to objects made on the main thread before the region, and they
    // live on the test's stack until the join.
    MFnMesh* mesh;
    MItMeshVertex* vertices;
    MMeshIntersector* intersector;
    // Lets the task try to make a new function set on a pool thread.
    MObject shape;
    // The pool thread writes these results and the main thread reads them after the join. Each
    // starting value differs from the expected result, so a task that never ran fails the test.
    // madeOnPool starts at 1 for this reason.
    std::atomic<int> vertexCount{0}, connected{0}, closestFace{-1}, madeOnPool{1};
};

// Vertex 1 must read world x 11, or vertexCount becomes -1. Vertex 4 is the top-middle grid
// vertex, joined to 3, 5 and 1. The intersector query matches the one in
// IntersectorTakesTheNodesData.
MThreadRetVal poolTask(void* p) {
    PoolWork& w = *static_cast<PoolWork*>(p);
    w.vertexCount = w.mesh->numVertices();
    MPointArray points;
    if (!w.mesh->getPoints(points, MSpace::kWorld) || points[1].x != 11.0) w.vertexCount = -1;
    int prev;
    MIntArray around;
    if (w.vertices->setIndex(4, prev) && w.vertices->getConnectedVertices(around)) w.connected = static_cast<int>(around.length());
    MPoint q(1.5, 0.5, 1.0);
    MPointOnMesh hit;
    if (w.intersector->getClosestPoint(q, hit)) w.closestFace = hit.faceIndex();
    MStatus s;
    // A scene call from a pool thread: the test expects it to fail and to bump the
    // hostCallFromPool counter.
    MFnMesh onPool(w.shape, &s);
    w.madeOnPool = s ? 1 : 0;
    return nullptr;
}

// Runs one task under the region's root and waits for it, so the results are in place once
// newParallelRegion returns.
void poolRegion(void* p, MThreadRootTask* root) {
    MThreadPool::createTask(poolTask, p, root);
    MThreadPool::executeAndJoin(root);
}

// The sets are made before the pool starts. Counters are reset after that and before the region,
// so only scene calls made from the pool are counted.
TEST_F(MeshNodeTest, NodeSetsAnswerOnPoolThreadsFromTheirData) {
    MFnMesh mesh(shape);
    MItMeshVertex vertices(shape);
    MMeshIntersector intersector;
    ASSERT_TRUE(intersector.create(shape));
    PoolWork work;
    work.mesh = &mesh;
    work.vertices = &vertices;
    work.intersector = &intersector;
    work.shape = shape;
    standin::testing::setWorkerThreads(2);
    ASSERT_TRUE(MThreadPool::init());
    standin::testing::resetCounters();
    ASSERT_TRUE(MThreadPool::newParallelRegion(poolRegion, &work));
    MThreadPool::release();
    EXPECT_EQ(work.vertexCount.load(), 6);
    EXPECT_EQ(work.connected.load(), 3);
    EXPECT_EQ(work.closestFace.load(), 1);
    EXPECT_EQ(work.madeOnPool.load(), 0);
    EXPECT_EQ(standin::testing::counter("hostCallFromPool"), 1) << "only the set made on the pool";
}

// Three points, one triangle 0 1 2, one set "map1" with 3 uvs and per-face-vertex uv ids 0 1 2,
// and current set 0. Parsing must consume every token and give one plug and value pair, which
// writeValue then applies.
TEST_F(MeshNodeTest, GeometryTakesTheMeshTokenForm) {
    std::vector<std::string> tokens = {"v", "3", "0", "0", "0", "1", "0", "0", "0", "1", "0", "f", "1", "3", "0", "1",
                                       "2", "uv", "1", "\"map1\"", "3", "0", "0", "1", "0", "0", "1", "0", "1", "2",
                                       "cur", "0"};
    size_t pos = 0;
    std::vector<std::pair<MPlug, standin::detail::Value>> values;
    ASSERT_TRUE(standin::detail::valueFromTokens(plug(shape, "geo"), tokens, pos, "mesh", values));
    EXPECT_EQ(pos, tokens.size());
    ASSERT_EQ(values.size(), 1u);
    ASSERT_TRUE(standin::detail::writeValue(values[0].first, values[0].second));
    MFnMesh fn(shape);
    EXPECT_EQ(fn.numVertices(), 3);
    EXPECT_EQ(fn.numUVs(), 3);
}

}  // namespace
