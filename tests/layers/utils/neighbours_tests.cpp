// Edge neighbourhoods with inverse-distance weights: hand-computed values on small planes, properties
// over whole meshes, the cache's reuse and drop, and failures.

#include "sceneFixture.h"

#include "layers/NeighbourAssociationInfo.h"
#include "layers/errors.h"

#include <maya/MFnDependencyNode.h>
#include <maya/MItMeshVertex.h>
#include <maya/MPlug.h>

#include <map>
#include <set>
#include <stdexcept>

namespace {

// Neighbours is used as a map from neighbour vertex to weight: the helpers read first and second
// and call at.
typedef NeighbourAssociationInfo::Neighbours Neighbours;

// Names the vertex and every neighbour that differs.
void expectWeights(const Neighbours& expected, const Neighbours& actual, double tolerance) {
    std::set<unsigned> expectedKeys, actualKeys;
    for (const auto& n : expected) expectedKeys.insert(n.first);
    for (const auto& n : actual) actualKeys.insert(n.first);
    // ASSERT returns from the helper when the key sets differ, so the loop below never calls at
    // with a key that is absent, where it would throw.
    ASSERT_EQ(expectedKeys, actualKeys) << "neighbour vertices";
    for (const auto& n : expected) {
        EXPECT_NEAR(n.second, actual.at(n.first), tolerance) << "neighbour " << n.first;
    }
}

// An empty fixture: it adds nothing beyond the host reset and the scene helpers.
class NeighbourWeights : public SceneTest {};

// polyPlane -w 4 -h 2 -sx 2 -sy 2: vertex j*3+i at (-2 + 2i, 0, 1 - j); edges are 2 long along x and
// 1 long along z, quads only (no diagonals). Weights are the neighbours' inverse distances normalised;
// the 1e-6 added to every distance moves them by less than 1e-6.
TEST_F(NeighbourWeights, CornerEdgeAndInteriorVerticesOfAPlane) {
    run("polyPlane -w 4 -h 2 -sx 2 -sy 2");
    MObject mesh = node("pPlaneShape1");
    NeighbourAssociationInfo info;
    info.initialize(mesh);

    struct Case {
        unsigned vertex;
        const char* what;
        Neighbours weights;
    };
    // Vertex 3 sits at (-2, 0, 0). Vertices 0 and 6 are 1 away and vertex 4 is 2 away. The inverse
    // distances 1, 1/2 and 1 sum to 2.5, which gives 0.4, 0.2 and 0.4.
    const Case cases[] = {
        {0, "corner: 2 and 1 away", {{1, 1.0 / 3}, {3, 2.0 / 3}}},
        {8, "opposite corner", {{5, 2.0 / 3}, {7, 1.0 / 3}}},
        {1, "border along x: 2, 2 and 1 away", {{0, 0.25}, {2, 0.25}, {4, 0.5}}},
        {3, "border along z: 1, 2 and 1 away", {{0, 0.4}, {4, 0.2}, {6, 0.4}}},
        {4, "interior", {{1, 1.0 / 3}, {3, 1.0 / 6}, {5, 1.0 / 6}, {7, 1.0 / 3}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        expectWeights(c.weights, info.getVertexNeighbours(c.vertex), 1e-6);
    }
}

TEST_F(NeighbourWeights, NeighboursOneAndThreeAwayWeighThreeToOne) {
    // Vertex 0 at (-1.5, 0, 0.5): vertex 1 is 3 away, vertex 2 is 1 away.
    run("polyPlane -w 3 -h 1 -sx 1 -sy 1");
    MObject mesh = node("pPlaneShape1");
    NeighbourAssociationInfo info;
    info.initialize(mesh);
    // Inverse distances 1/3 and 1 sum to 4/3, which gives 1/4 and 3/4.
    expectWeights({{1, 0.25}, {2, 0.75}}, info.getVertexNeighbours(0), 1e-6);
}

TEST_F(NeighbourWeights, CoincidentVerticesDominateWithoutDividingByZero) {
    // Vertices 0 and 1 share one position, and the single triangle joins each of them to the other
    // and to vertex 2, which is one unit away.
    MObject mesh = meshData({MPoint(0, 0, 0), MPoint(0, 0, 0), MPoint(1, 0, 0)}, {{0, 1, 2}});
    NeighbourAssociationInfo info;
    info.initialize(mesh);
    for (unsigned v = 0; v < 2; v++) {
        SCOPED_TRACE(v);
        const Neighbours& around = info.getVertexNeighbours(v);
        ASSERT_EQ(2u, around.size());
        const double twin = around.at(1 - v);
        const double far = around.at(2);
        // 1/1e-6 against about 1/1: the twin takes all but about a millionth.
        EXPECT_NEAR(1e-6, far, 1e-8);
        EXPECT_NEAR(1.0, twin + far, 1e-12);
    }
}

TEST_F(NeighbourWeights, AVertexWithoutEdgesHasNoNeighbours) {
    MObject mesh = meshData({MPoint(0, 0, 0), MPoint(1, 0, 0), MPoint(0, 1, 0), MPoint(5, 5, 5)}, {{0, 1, 2}});
    NeighbourAssociationInfo info;
    info.initialize(mesh);
    EXPECT_TRUE(info.getVertexNeighbours(3).empty());
    // A second call must give the same empty result as the first.
    EXPECT_TRUE(info.getVertexNeighbours(3).empty()) << "asked again";
    EXPECT_EQ(2u, info.getVertexNeighbours(0).size());
}

// Over whole meshes: the neighbours are exactly the vertices joined by an edge (both ways), every weight
// is positive, they sum to 1, and any two neighbours' weights are in the inverse ratio of their distances.
TEST_F(NeighbourWeights, EveryVertexOfEveryPrimitive) {
    run("polyPlane -w 3 -h 1 -sx 4 -sy 3");
    run("polyCube -w 1 -h 2 -d 3 -sx 2 -sy 1 -sz 2");
    run("polySphere -r 2 -sx 8 -sy 5");
    run("polyCylinder -r 1 -h 4 -sx 6 -sy 2");
    for (const char* name : {"pPlaneShape1", "pCubeShape1", "pSphereShape1", "pCylinderShape1"}) {
        SCOPED_TRACE(name);
        MObject mesh = node(name);
        MPointArray points;
        ASSERT_TRUE(MFnMesh(mesh).getPoints(points));
        NeighbourAssociationInfo info;
        info.initialize(mesh);

        std::map<unsigned, std::set<unsigned>> edges;
        // The expected adjacency comes from the host's vertex iterator and does not depend on the
        // class under test.
        for (MItMeshVertex it(mesh); !it.isDone(); it.next()) {
            MIntArray connected;
            it.getConnectedVertices(connected);
            for (unsigned i = 0; i < connected.length(); i++) {
                edges[it.index()].insert(connected[i]);
            }
        }
        for (unsigned v = 0; v < points.length(); v++) {
            SCOPED_TRACE(v);
            const Neighbours& around = info.getVertexNeighbours(v);
            std::set<unsigned> keys;
            double sum = 0.0;
            for (const auto& n : around) {
                keys.insert(n.first);
                EXPECT_GT(n.second, 0.0);
                sum += n.second;
                EXPECT_EQ(1u, edges[n.first].count(v)) << "not symmetric with " << n.first;
            }
            EXPECT_EQ(edges[v], keys);
            EXPECT_NEAR(1.0, sum, 1e-12);
            // The first neighbour is the reference. Weights go as inverse distance, so weight(n) /
            // weight(first) must equal distance(first) / distance(n).
            const unsigned first = around.begin()->first;
            const double firstDistance = points[v].distanceTo(points[first]) + 1e-6;
            for (const auto& n : around) {
                const double distance = points[v].distanceTo(points[n.first]) + 1e-6;
                EXPECT_NEAR(firstDistance / distance, n.second / around.begin()->second, 1e-9)
                    << "neighbours " << first << " and " << n.first;
            }
        }
    }
}

TEST_F(NeighbourWeights, PositionsAreReadOnceAndNeighbourhoodsKept) {
    run("polyPlane -w 4 -h 2 -sx 2 -sy 2");
    run("polyPlane -w 8 -h 2 -sx 2 -sy 2");
    MObject mesh = node("pPlaneShape1");
    NeighbourAssociationInfo info;
    info.initialize(mesh);

    // Counting the host's getPoints calls shows that nine queries, the first one included, read
    // the positions only once.
    const unsigned long readsBefore = standin::testing::callCount("MFnMesh::getPoints");
    const Neighbours* interior = &info.getVertexNeighbours(4);
    for (unsigned v = 0; v < 9; v++) {
        info.getVertexNeighbours(v);
    }
    // The addresses are compared, so the map kept from the first query is the one handed out
    // again.
    EXPECT_EQ(interior, &info.getVertexNeighbours(4)) << "the same map is handed out again";
    EXPECT_EQ(readsBefore + 1, standin::testing::callCount("MFnMesh::getPoints"));

    // The mesh takes the positions of the wider plane; neither the kept maps nor a map computed now see
    // them, since the positions were read already.
    MObject wider = MFnDependencyNode(node("pPlaneShape2")).findPlug("outMesh").asMObject();
    ASSERT_TRUE(MFnDependencyNode(mesh).findPlug("geometry").setMObject(wider));
    expectWeights({{1, 1.0 / 3}, {3, 2.0 / 3}}, info.getVertexNeighbours(0), 1e-6);
    Neighbours fresh;
    {
        NeighbourAssociationInfo other;
        other.initialize(mesh);
        fresh = other.getVertexNeighbours(0);
    }
    // In the wider plane vertex 0 sits at (-4, 0, 1). Vertex 1 is 4 away and vertex 3 is 1 away,
    // so the inverse distances 1/4 and 1 give 0.2 and 0.8.
    expectWeights({{1, 0.2}, {3, 0.8}}, fresh, 1e-6);

    // Binding again drops everything: positions are read anew.
    info.initialize(mesh);
    expectWeights({{1, 0.2}, {3, 0.8}}, info.getVertexNeighbours(0), 1e-6);
    // The three reads are the first pass, the one by the other object, and the one after binding
    // again.
    EXPECT_EQ(readsBefore + 3, standin::testing::callCount("MFnMesh::getPoints"));
}

TEST_F(NeighbourWeights, InitializeWithAnotherMeshTakesItsVertexCount) {
    run("polyPlane -w 4 -h 2 -sx 2 -sy 2");
    run("polyPlane -w 3 -h 1 -sx 1 -sy 1");
    MObject large = node("pPlaneShape1");
    MObject small = node("pPlaneShape2");
    NeighbourAssociationInfo info;
    info.initialize(large);
    // Vertex 4 is interior with four edges, and vertex 8 is a corner with two.
    EXPECT_EQ(4u, info.getVertexNeighbours(4).size());
    EXPECT_EQ(2u, info.getVertexNeighbours(8).size());

    info.initialize(small);
    expectWeights({{1, 0.25}, {2, 0.75}}, info.getVertexNeighbours(0), 1e-6);
    // The smaller plane has only four vertices, so after binding again vertices 4 and 8 are out of
    // range.
    EXPECT_THROW(info.getVertexNeighbours(4), std::out_of_range);
    EXPECT_THROW(info.getVertexNeighbours(8), std::out_of_range);
}

TEST_F(NeighbourWeights, VerticesOutsideTheMeshAreRefused) {
    run("polyPlane -w 4 -h 2 -sx 2 -sy 2");
    MObject mesh = node("pPlaneShape1");
    NeighbourAssociationInfo info;
    info.initialize(mesh);
    EXPECT_THROW(info.getVertexNeighbours(9), std::out_of_range);
    // The largest unsigned value raises out_of_range just as 9 does.
    EXPECT_THROW(info.getVertexNeighbours(0xFFFFFFFFu), std::out_of_range);
    EXPECT_EQ(2u, info.getVertexNeighbours(0).size()) << "the cache still works";
}

TEST_F(NeighbourWeights, UnreadableMeshesRaiseAndAreReadAgainLater) {
    run("polyPlane -w 4 -h 2 -sx 2 -sy 2");
    MObject mesh = node("pPlaneShape1");
    MObject transform = node("pPlane1");
    MObject bare;
    MObject noData = addDagNode("mesh", "bareShape");

    // initialize accepts a transform and a mesh node without data. The failure only shows when
    // neighbours are first asked for.
    for (MObject* object : {&transform, &noData}) {
        NeighbourAssociationInfo info;
        info.initialize(*object);
        EXPECT_THROW(info.getVertexNeighbours(0), StatusException);
    }
    {
        NeighbourAssociationInfo neverBound;
        EXPECT_THROW(neverBound.getVertexNeighbours(0), StatusException);
        // Binding the null object still leaves the first query to raise.
        neverBound.initialize(bare);
        EXPECT_THROW(neverBound.getVertexNeighbours(0), StatusException);
    }

    NeighbourAssociationInfo info;
    info.initialize(mesh);
    // One getPoints call is made to fail. After the exception the next query reads the positions
    // again and succeeds, so the failure is not kept.
    standin::testing::failCall("MFnMesh::getPoints", 1);
    EXPECT_THROW(info.getVertexNeighbours(0), StatusException);
    expectWeights({{1, 1.0 / 3}, {3, 2.0 / 3}}, info.getVertexNeighbours(0), 1e-6);
}

}  // namespace
