// MMeshIntersector and MPointOnMesh against a brute-force search over every triangle, written here
// independently of the host's; and the read-only mesh queries from many threads at once.

#include "meshFixtures.h"

#include <maya/MFnMesh.h>
#include <maya/MItMeshVertex.h>
#include <maya/MMatrix.h>
#include <maya/MMeshIntersector.h>
#include <standin/testing.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <limits>
#include <random>
#include <thread>

#include "../../../standin/src/mesh/build.h"

using geometry_tests::gridArrays;
using geometry_tests::makeMesh;

namespace {

// Checks closest-point queries against a reference built here by brute force, and checks mesh
// queries from several threads at once. BruteForce fans each polygon into triangles, places the
// points with the matrix and keeps the nearest triangle that comes first in face-then-triangle
// order. That triangle's weights rebuild an object-space point, which expectSame compares with
// MMeshIntersector::getClosestPoint on two 10000-face meshes, once unplaced and once under
// placement(). Smaller tests fix the tie order, object-space results and normals, reach limits and
// creation failures. The last test compares answers from eight threads with a serial pass.
struct V3 {
    double x, y, z;
};
V3 sub(V3 a, V3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
V3 add(V3 a, V3 b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
V3 mul(V3 a, double s) { return {a.x * s, a.y * s, a.z * s}; }
double dotp(V3 a, V3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
V3 crossp(V3 a, V3 b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }

// Nearest point of triangle abc to p by projection onto the plane, else the nearest edge point.
// Returns the weights of a, b, c.
void nearestOnTriangle(V3 p, V3 a, V3 b, V3 c, double w[3]) {
    // n is the triangle's unnormalised normal and nn its squared length; for a degenerate triangle
    // n is the zero vector, both quotients below become 0/0 = NaN, every comparison with NaN is
    // false, and control falls through to the edge search.
    V3 e0 = sub(b, a), e1 = sub(c, a), n = crossp(e0, e1);
    double nn = dotp(n, n);
    V3 ap = sub(p, a);
    // Barycentrics of the projection.
    double wb = dotp(crossp(ap, e1), n) / nn;
    // The part of p off the plane cancels in these ratios; with a=(0,0,0), b=(1,0,0), c=(0,1,0)
    // and p=(0.2,0.3,5), n=(0,0,1), nn=1, wb=0.2 and wc=0.3.
    double wc = dotp(crossp(e0, ap), n) / nn;
    // The bounds are inclusive, so a projection exactly on an edge or corner is taken here rather
    // than by the edge search.
    if (wb >= 0 && wc >= 0 && wb + wc <= 1) {
        w[0] = 1 - wb - wc, w[1] = wb, w[2] = wc;
        return;
    }
    const V3 corner[3] = {a, b, c};
    double best = std::numeric_limits<double>::infinity();
    // Outside the triangle the nearest point lies on an edge; edges are tried in the order ab, bc,
    // ca, and the strict comparison keeps the earlier edge when two are equally near.
    for (int e = 0; e < 3; ++e) {
        V3 s = corner[e], t = corner[(e + 1) % 3];
        V3 st = sub(t, s);
        // Clamping u to [0, 1] makes the two corners of each edge candidates too.
        double u = std::min(1.0, std::max(0.0, dotp(sub(p, s), st) / dotp(st, st)));
        V3 q = add(s, mul(st, u));
        double d = dotp(sub(p, q), sub(p, q));
        if (d < best) {
            best = d;
            w[0] = w[1] = w[2] = 0;
            // The edge's start corner weighs 1-u and its end corner u, with the third weight zero;
            // u=0.25 on edge bc gives weights (0, 0.75, 0.25).
            w[e] = 1 - u;
            w[(e + 1) % 3] = u;
        }
    }
}

// One fan triangle: its polygon, its place within that polygon's fan, and its three vertex ids.
struct Triangle {
    int face, local;
    int v[3];
};

struct BruteForce {
    std::vector<V3> object, placed;  // object space, and after the matrix
    std::vector<Triangle> triangles;
    // Distances within tie of the best count as equal; it is 1e-9 of the placed bounding-box
    // diagonal, so a 10 x 10 x 0 box gives about 1.41e-8.
    double tie;

    BruteForce(const MObject& data, const MMatrix& m) {
        MFnMesh fn(data);
        MPointArray pts;
        fn.getPoints(pts);
        // Starting at plus and minus 1e300 lets the first point set both bounds.
        double lo[3] = {1e300, 1e300, 1e300}, hi[3] = {-1e300, -1e300, -1e300};
        for (unsigned i = 0; i < pts.length(); ++i) {
            object.push_back({pts[i].x, pts[i].y, pts[i].z});
            // Points are row vectors multiplied on the left, so the matrix's last row is the
            // translation, as placement() sets it.
            MPoint q = pts[i] * m;
            placed.push_back({q.x, q.y, q.z});
            const double c[3] = {q.x, q.y, q.z};
            for (int k = 0; k < 3; ++k) lo[k] = std::min(lo[k], c[k]), hi[k] = std::max(hi[k], c[k]);
        }
        tie = 1e-9 * std::sqrt((hi[0] - lo[0]) * (hi[0] - lo[0]) + (hi[1] - lo[1]) * (hi[1] - lo[1]) +
                               (hi[2] - lo[2]) * (hi[2] - lo[2]));
        for (int f = 0; f < fn.numPolygons(); ++f) {
            MIntArray v;
            fn.getPolygonVertices(f, v);
            // Polygon [v0 ... vn-1] yields triangles (v0, vk, vk+1) with local index k-1; quad [0
            // 1 5 4] gives (0,1,5) as 0 and (0,5,4) as 1, and faces are added in ascending order.
            for (unsigned k = 1; k + 1 < v.length(); ++k) triangles.push_back({f, static_cast<int>(k) - 1, {v[0], v[k], v[k + 1]}});
        }
    }

    // Lowest (face, triangle) among those within the tie tolerance of the nearest.
    struct Result {
        int face, local;
        V3 point;
        double w[3];
    };
    // Scratch buffers reused by every call, which lets nearest stay const; one BruteForce must
    // therefore not be queried from two threads at once.
    mutable std::vector<double> dist;
    mutable std::vector<std::array<double, 3>> weights;
    Result nearest(V3 q) const {
        dist.resize(triangles.size());
        weights.resize(triangles.size());
        double best = std::numeric_limits<double>::infinity();
        for (size_t t = 0; t < triangles.size(); ++t) {
            const Triangle& tr = triangles[t];
            nearestOnTriangle(q, placed[tr.v[0]], placed[tr.v[1]], placed[tr.v[2]], weights[t].data());
            // The point is rebuilt from the weights so the distance belongs to exactly the point
            // those weights describe.
            V3 p = add(add(mul(placed[tr.v[0]], weights[t][0]), mul(placed[tr.v[1]], weights[t][1])),
                       mul(placed[tr.v[2]], weights[t][2]));
            dist[t] = std::sqrt(dotp(sub(p, q), sub(p, q)));
            best = std::min(best, dist[t]);
        }
        // Triangles are stored by face and then local index, so the first one within tie of the
        // best is the lowest (face, triangle).
        size_t pick = 0;
        while (dist[pick] > best + tie) ++pick;
        const Triangle& tr = triangles[pick];
        Result r{tr.face, tr.local, {0, 0, 0}, {weights[pick][0], weights[pick][1], weights[pick][2]}};
        // The answer is rebuilt in object space with the same weights, because the intersector
        // reports object-space points.
        for (int k = 0; k < 3; ++k) r.point = add(r.point, mul(object[tr.v[k]], r.w[k]));
        return r;
    }
};

// Face and triangle use ASSERT so that a wrong triangle stops before its point and weights are
// compared; only the first two weights are checked, the third following from their sum.
void expectSame(const BruteForce::Result& want, const MPointOnMesh& got, const char* what, int i) {
    ASSERT_EQ(got.faceIndex(), want.face) << what << " query " << i;
    ASSERT_EQ(got.triangleIndex(), want.local) << what << " query " << i;
    const MFloatPoint& p = got.getPoint();
    EXPECT_NEAR(p.x, want.point.x, 1e-5) << what << " query " << i;
    EXPECT_NEAR(p.y, want.point.y, 1e-5) << what << " query " << i;
    EXPECT_NEAR(p.z, want.point.z, 1e-5) << what << " query " << i;
    float u, v;
    got.getBarycentricCoords(u, v);
    EXPECT_NEAR(u, want.w[0], 1e-5) << what << " query " << i;
    EXPECT_NEAR(v, want.w[1], 1e-5) << what << " query " << i;
}

struct Subject {
    const char* name;
    MObject data;
    // extent is a half size: queries fall in [-extent, extent] on each axis before placement.
    double extent;  // queries fall in a cube of this half size around the origin
};

std::vector<Subject> tenThousandFaceMeshes() {
    std::vector<Subject> s;
    // A 100 x 100 grid of bumpy quads (10000 faces), moved so that the origin is at its centre.
    geometry_tests::MeshArrays grid = gridArrays(100, 100, 0.4, 7);
    // xyz holds flat x, y, z triples, hence the stride of 3 that shifts only x and y.
    for (size_t i = 0; i < grid.xyz.size(); i += 3) grid.xyz[i] -= 50, grid.xyz[i + 1] -= 50;
    s.push_back({"bumpy grid", makeMesh(grid), 60});
    // A sphere of 100 x 100 faces: quads and the poles' triangles (10000 faces).
    s.push_back({"sphere", standin::detail::polySphereData(10, 100, 100, nullptr), 14});
    return s;
}

MMatrix placement() {
    // Rotation about z by 30 degrees, scale 2, translation (5, -3, 1).
    MMatrix m;
    const double c = std::cos(0.5235987755982988), s = std::sin(0.5235987755982988);
    m.matrix[0][0] = 2 * c, m.matrix[0][1] = 2 * s;
    m.matrix[1][0] = -2 * s, m.matrix[1][1] = 2 * c;
    m.matrix[2][2] = 2;
    // Translation goes in the last row because points multiply the matrix from the left.
    m.matrix[3][0] = 5, m.matrix[3][1] = -3, m.matrix[3][2] = 1;
    return m;
}

TEST(ClosestPoint, MatchesBruteForceOnTenThousandFaces) {
    std::mt19937 rng(42);
    for (const Subject& subject : tenThousandFaceMeshes()) {
        SCOPED_TRACE(subject.name);
        MFnMesh fn(subject.data);
        ASSERT_EQ(fn.numPolygons(), 10000);
        // Each mesh is checked unplaced and placed, so world-space queries and object-space
        // answers are both exercised.
        for (const MMatrix& m : {MMatrix(), placement()}) {
            MObject data = subject.data;
            MMeshIntersector intersector;
            ASSERT_TRUE(intersector.create(data, m));
            BruteForce brute(subject.data, m);
            std::uniform_real_distribution<double> coord(-subject.extent, subject.extent);
            std::uniform_int_distribution<int> vertex(0, fn.numVertices() - 1);
            // 600 queries per mesh and matrix, one in three placed just over a random vertex.
            for (int i = 0; i < 600; ++i) {
                MPoint q;
                if (i % 3 == 0) {
                    // Right over a vertex: the nearest point is often that vertex, shared by
                    // several triangles, so the lowest-face rule decides.
                    MPoint v;
                    fn.getPoint(vertex(rng), v);
                    // The offset is applied in object space before placing; vertex (10, 20, 0)
                    // becomes (10.1, 20.2, 0.05), then goes through m.
                    q = (MPoint(v.x * 1.01, v.y * 1.01, v.z + 0.05)) * m;
                } else {
                    q = MPoint(coord(rng), coord(rng), coord(rng)) * m;
                }
                MPointOnMesh hit;
                ASSERT_TRUE(intersector.getClosestPoint(q, hit));
                expectSame(brute.nearest({q.x, q.y, q.z}), hit, subject.name, i);
                // An ASSERT inside expectSame only leaves that helper, so this stops the whole
                // test at the first fatal mismatch.
                if (HasFatalFailure()) return;
            }
        }
    }
}

// Two triangles of a quad meet along the diagonal 0-2, and four quads at the centre vertex.
TEST(ClosestPoint, TiesGoToTheLowestFaceThenTriangle) {
    // Two by two grid of quads, faces 0 to 3.
    MObject data = makeMesh(gridArrays(2, 2));
    MMeshIntersector intersector;
    ASSERT_TRUE(intersector.create(data));
    struct Case {
        const char* name;
        MPoint q;
        int face, triangle;
    };
    const Case cases[] = {
        {"over the centre vertex of all four quads", MPoint(1, 1, 1), 0, 0},
        {"beyond vertex 3 of quads 0 and 2", MPoint(-1, 1, 0), 0, 1},
        {"over the diagonal of quad 3", MPoint(1.5, 1.5, 2), 3, 0},
        {"over the edge of quads 0 and 1", MPoint(1, 0.25, 1), 0, 0},
        {"beyond the corner of quad 3", MPoint(3, 3, 0), 3, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MPoint q = c.q;
        MPointOnMesh hit;
        ASSERT_TRUE(intersector.getClosestPoint(q, hit));
        EXPECT_EQ(hit.faceIndex(), c.face);
        EXPECT_EQ(hit.triangleIndex(), c.triangle);
    }
}

TEST(ClosestPoint, ResultsInObjectSpaceWithInterpolatedNormals) {
    MStatus status;
    MObject data = standin::detail::polyCubeData(2, 2, 2, 1, 1, 1, &status);
    MMeshIntersector intersector;
    ASSERT_TRUE(intersector.create(data, placement()));
    // The world point over the +z side's centre is the object point (0, 0, 1) placed.
    MPoint q = MPoint(0.2, 0.3, 4) * placement();
    MPointOnMesh hit;
    ASSERT_TRUE(intersector.getClosestPoint(q, hit));
    EXPECT_EQ(hit.faceIndex(), 0);
    EXPECT_NEAR(hit.getPoint().x, 0.2, 1e-6);
    EXPECT_NEAR(hit.getPoint().y, 0.3, 1e-6);
    EXPECT_NEAR(hit.getPoint().z, 1.0, 1e-6);
    // Vertex normals are the mean of the three sides at each corner; in the side's middle the
    // interpolation leans towards +z.
    EXPECT_GT(hit.getNormal().z, 0.5f);
    // The interpolated normal is renormalised to unit length.
    EXPECT_NEAR(std::sqrt(hit.getNormal().x * hit.getNormal().x + hit.getNormal().y * hit.getNormal().y +
                          hit.getNormal().z * hit.getNormal().z),
                1.0, 1e-6);
}

TEST(ClosestPoint, ReachAndCreationFailures) {
    MObject data = makeMesh(gridArrays(1, 1));
    MMeshIntersector intersector;
    EXPECT_FALSE(intersector.isCreated());
    MPoint q(0.5, 0.5, 2);
    MPointOnMesh hit;
    // A query before create fails.
    EXPECT_EQ(intersector.getClosestPoint(q, hit), MStatus::kFailure);
    ASSERT_TRUE(intersector.create(data));
    EXPECT_TRUE(intersector.isCreated());
    // The query lies 2 above the quad, so a reach of 1.5 fails and a reach of 2.0 succeeds: a
    // point exactly at the limit is found.
    EXPECT_EQ(intersector.getClosestPoint(q, hit, 1.5), MStatus::kFailure);
    EXPECT_EQ(hit.faceIndex(), -1) << "a failed query leaves the result alone";
    EXPECT_TRUE(intersector.getClosestPoint(q, hit, 2.0));
    EXPECT_EQ(hit.faceIndex(), 0);

    MFnMeshData dataFn;
    MObject empty = dataFn.create();
    MMeshIntersector none;
    // Mesh data without a mesh fails with kFailure, and a null object is refused as a parameter;
    // neither leaves the intersector created.
    EXPECT_EQ(none.create(empty), MStatus::kFailure);
    MObject nothing;
    EXPECT_EQ(none.create(nothing), MStatus::kInvalidParameter);
    EXPECT_FALSE(none.isCreated());

    // One injected failure is used up by the next call, so the call after it succeeds again.
    standin::testing::failCall("MMeshIntersector::getClosestPoint", 1);
    EXPECT_EQ(intersector.getClosestPoint(q, hit), MStatus::kFailure);
    EXPECT_TRUE(intersector.getClosestPoint(q, hit));
    standin::testing::clearFailures();
}

// Eight threads query one mesh whose lazy parts (triangle tree, adjacency) nobody has built yet,
// and share one intersector; every answer must equal the serial one. Run under ThreadSanitizer too.
TEST(ConcurrentQueries, EightThreadsAgreeWithSerialAnswers) {
    const int kThreads = 8, kPerThread = 300;
    MObject data = standin::detail::polySphereData(3, 60, 40, nullptr);
    // The intersector gets its own sphere, so creating it cannot build the lazy parts of the mesh
    // the threads query.
    MObject intersectorData = standin::detail::polySphereData(3, 60, 40, nullptr);
    MMeshIntersector intersector;
    ASSERT_TRUE(intersector.create(intersectorData, placement()));
    const int nv = MFnMesh(data).numVertices();

    std::vector<MPoint> queries;
    std::mt19937 rng(3);
    std::uniform_real_distribution<double> coord(-5, 5);
    for (int i = 0; i < kThreads * kPerThread; ++i) queries.push_back(MPoint(coord(rng), coord(rng), coord(rng)));

    struct Answer {
        // -2 and -1 mark calls that failed; the face check below also asserts that every
        // closest-point query succeeded.
        int face = -2, triangle = -2, uvFace = -2, hits = -1;
        float u = 0, v = 0;
        std::vector<int> connected;
    };
    // Each answer combines a closest point on the placed sphere, a UV lookup, all hits along one
    // fixed ray and the neighbours of vertex i modulo the vertex count; fn and the iterator come
    // in per thread because the iterator holds its current position.
    auto answer = [&](int i, MFnMesh& fn, MItMeshVertex& vertices) {
        Answer a;
        MPoint q = queries[i] * placement();
        MPointOnMesh hit;
        if (intersector.getClosestPoint(q, hit)) a.face = hit.faceIndex(), a.triangle = hit.triangleIndex();
        MPoint p = queries[i];
        float2 uv;
        if (fn.getUVAtPoint(p, uv, MSpace::kObject, nullptr, &a.uvFace)) a.u = uv[0], a.v = uv[1];
        MFloatPointArray points;
        fn.allIntersections(MFloatPoint(static_cast<float>(p.x), static_cast<float>(p.y), static_cast<float>(p.z)),
                            MFloatVector(1, 0.25f, 0.5f), nullptr, nullptr, false, MSpace::kObject, 100.0f, true, nullptr,
                            true, points, nullptr, nullptr, nullptr, nullptr, nullptr);
        a.hits = static_cast<int>(points.length());
        int prev;
        MIntArray connected;
        if (vertices.setIndex(i % nv, prev) && vertices.getConnectedVertices(connected))
            for (unsigned k = 0; k < connected.length(); ++k) a.connected.push_back(connected[k]);
        return a;
    };

    std::vector<Answer> concurrent(queries.size());
    // Each thread builds its function set and iterator, then spins until all eight have, so the
    // first queries start together and race to build the lazy parts.
    std::atomic<int> ready(0);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t]() {
            MFnMesh fn(data);
            MItMeshVertex vertices(data);
            ready.fetch_add(1);
            while (ready.load() < kThreads) std::this_thread::yield();
            // Each thread writes only its own slice of 300 answers, so no lock is needed.
            for (int i = t * kPerThread; i < (t + 1) * kPerThread; ++i) concurrent[i] = answer(i, fn, vertices);
        });
    }
    for (std::thread& th : threads) th.join();

    // The serial pass runs after every thread has joined, with the lazy parts already built.
    MFnMesh fn(data);
    MItMeshVertex vertices(data);
    for (size_t i = 0; i < queries.size(); ++i) {
        Answer serial = answer(static_cast<int>(i), fn, vertices);
        const Answer& c = concurrent[i];
        ASSERT_EQ(c.face, serial.face) << i;
        ASSERT_NE(c.face, -2) << i;
        ASSERT_EQ(c.triangle, serial.triangle) << i;
        ASSERT_EQ(c.uvFace, serial.uvFace) << i;
        // Floats are compared exactly: a concurrent answer must be bit-for-bit the serial one.
        ASSERT_EQ(c.u, serial.u) << i;
        ASSERT_EQ(c.v, serial.v) << i;
        ASSERT_EQ(c.hits, serial.hits) << i;
        ASSERT_EQ(c.connected, serial.connected) << i;
    }
}

}  // namespace
