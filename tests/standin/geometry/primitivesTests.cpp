// The primitives' geometry: counts, vertex and face order, UV layout, and the invariants every
// closed primitive must keep (outward faces, a closed surface).

#include <maya/MFnMesh.h>
#include <maya/MVector.h>

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

#include "../../../standin/src/mesh/data.h"
#include "../../../standin/src/mesh/build.h"

namespace {

using standin::detail::polyCubeData;
using standin::detail::polyCylinderData;
using standin::detail::polyPlaneData;
using standin::detail::polySphereData;

const double kPi = 3.14159265358979323846;

// Checks one vertex to 1e-12. An ASSERT failure here returns from this helper only, so the calling
// test goes on with its remaining checks.
void expectPoint(const MFnMesh& fn, int v, double x, double y, double z) {
    MPoint p;
    ASSERT_TRUE(fn.getPoint(v, p)) << "vertex " << v;
    EXPECT_NEAR(p.x, x, 1e-12) << "vertex " << v;
    EXPECT_NEAR(p.y, y, 1e-12) << "vertex " << v;
    EXPECT_NEAR(p.z, z, 1e-12) << "vertex " << v;
}

// Compares the corner list in order, not as a set, so a face with the right vertices but the wrong
// winding or starting corner fails.
void expectFace(const MFnMesh& fn, int f, std::vector<int> expected) {
    MIntArray v;
    ASSERT_TRUE(fn.getPolygonVertices(f, v)) << "face " << f;
    ASSERT_EQ(v.length(), expected.size()) << "face " << f;
    for (unsigned k = 0; k < v.length(); ++k) EXPECT_EQ(v[k], expected[k]) << "face " << f << " corner " << k;
}

// UV (u, v) of face f's corner k in the current set.
std::pair<float, float> cornerUV(const MObject& data, int f, int k) {
    // Reads the internal topology rather than MFnMesh. Face f's corners start at faceStart(f) in
    // faceVertexIds, and the id found there indexes the u and v arrays. k must be below the face's
    // corner count and the id must not be negative; CountsOrientationAndClosure checks the second
    // rule for every corner.
    const standin::detail::MeshTopology& t = standin::detail::meshDataOf(data)->topology();
    const standin::detail::MeshUVSet* set = t.uvSet(nullptr);
    int id = set->faceVertexIds[t.faceStart(f) + k];
    return {set->u[id], set->v[id]};
}

// One row of the shared table: a builder and the counts it must give. closed picks the
// outward-normal, Euler and shared-edge checks over the +y normal check used for open planes.
struct Primitive {
    const char* name;
    std::function<MObject(MStatus*)> make;
    int vertices, faces, uvs;
    bool closed;
};

// Counts follow from the cells. A plane of sx by sy cells has (sx+1)(sy+1) vertices and UVs. The
// 2x3x4 cube keeps a 3x4x5 lattice minus its 1x2x3 interior, and each side has its own UV grid.
// The default sphere has (sy-1)*sx+2 = 382 vertices and (sx+1)(sy-1) = 399 grid UVs plus one per
// pole triangle, 40. The 5x3 cylinder has (sy+1)*sx = 20 vertices, sx*sy+2 = 17 faces, and a
// seamed side grid of 6*4 UVs plus 10 cap UVs.
const Primitive kPrimitives[] = {
    {"plane defaults", [](MStatus* s) { return polyPlaneData(1, 1, 10, 10, s); }, 121, 100, 121, false},
    {"plane 3x2", [](MStatus* s) { return polyPlaneData(3, 2, 3, 2, s); }, 12, 6, 12, false},
    {"cube defaults", [](MStatus* s) { return polyCubeData(1, 1, 1, 1, 1, 1, s); }, 8, 6, 24, true},
    {"cube 2x3x4", [](MStatus* s) { return polyCubeData(2, 3, 4, 2, 3, 4, s); }, 3 * 4 * 5 - 1 * 2 * 3, 2 * (6 + 8 + 12), 2 * (12 + 15 + 20), true},
    {"sphere defaults", [](MStatus* s) { return polySphereData(1, 20, 20, s); }, 382, 400, 439, true},
    {"sphere 3x2", [](MStatus* s) { return polySphereData(2, 3, 2, s); }, 5, 6, 4 + 6, true},
    {"cylinder defaults", [](MStatus* s) { return polyCylinderData(1, 2, 20, 1, s); }, 40, 22, 82, true},
    {"cylinder 5x3", [](MStatus* s) { return polyCylinderData(0.5, 3, 5, 3, s); }, 20, 17, 24 + 10, true},
};

TEST(Primitives, CountsOrientationAndClosure) {
    for (const Primitive& p : kPrimitives) {
        SCOPED_TRACE(p.name);
        MStatus status;
        MObject data = p.make(&status);
        // The status is checked before MFnMesh wraps the object, so a builder failure shows its
        // error string instead of a cascade of count mismatches.
        ASSERT_TRUE(status) << status.errorString().asChar();
        MFnMesh fn(data);
        EXPECT_EQ(fn.numVertices(), p.vertices);
        EXPECT_EQ(fn.numPolygons(), p.faces);
        EXPECT_EQ(fn.numUVs(), p.uvs);
        EXPECT_EQ(fn.currentUVSetName(), MString("map1"));

        const standin::detail::MeshTopology& t = standin::detail::meshDataOf(data)->topology();
        const standin::detail::MeshUVSet* set = t.uvSet(nullptr);
        // cornerUV depends on this: a negative id would leave a face corner without a UV.
        for (int id : set->faceVertexIds) EXPECT_GE(id, 0) << "every face vertex has a UV";
        // Every layout, including the cube's 3 by 2 grid of sides and the cylinder's caps, must
        // fit in the unit square.
        for (size_t i = 0; i < set->u.size(); ++i) {
            EXPECT_GE(set->u[i], 0.0f);
            EXPECT_LE(set->u[i], 1.0f);
            EXPECT_GE(set->v[i], 0.0f);
            EXPECT_LE(set->v[i], 1.0f);
        }
        // Counter-clockwise seen from outside: each face normal points away from the centre (the
        // plane's is +y).
        for (int f = 0; f < fn.numPolygons(); ++f) {
            MVector n;
            ASSERT_TRUE(fn.getPolygonNormal(f, n));
            MIntArray v;
            fn.getPolygonVertices(f, v);
            // The centre is the mean of the corners, for example (0, 0, 0.5) for the default
            // cube's +z side. The closed primitives are built around the origin, so this vector
            // points out of the surface.
            MVector centre;
            for (unsigned k = 0; k < v.length(); ++k) {
                MPoint q;
                fn.getPoint(v[k], q);
                centre = centre + MVector(q.x, q.y, q.z) * (1.0 / v.length());
            }
            if (p.closed)
                EXPECT_GT(n * centre, 0.0) << "face " << f << " faces inwards";
            else
                EXPECT_NEAR(n.y, 1.0, 1e-12) << "face " << f;
        }
        if (p.closed) {
            const auto& a = t.adjacency();
            // A closed surface without holes has V - E + F = 2. The default cube gives 8 - 12 + 6
            // = 2; a missing face or an unmerged edge changes the sum.
            EXPECT_EQ(t.numVertices() - static_cast<int>(a.edges.size()) + t.numFaces(), 2) << "Euler characteristic";
            // faceVertexEdge holds one edge per face corner, so on a closed mesh each edge is
            // counted once from each of its two faces. A count of 1 marks a border, and a count of
            // 3 or more marks an edge shared by too many faces.
            std::vector<int> uses(a.edges.size(), 0);
            for (int e : a.faceVertexEdge) ++uses[e];
            for (size_t e = 0; e < uses.size(); ++e) EXPECT_EQ(uses[e], 2) << "edge " << e << " is not shared by two faces";
        }
    }
}

// Each builder refuses bad input by returning a null object with kInvalidParameter. Refused here:
// zero subdivisions, zero or negative sizes, and NaN. The sphere also needs at least 3 around and
// 2 from pole to pole, and the cylinder at least 3 around.
TEST(Primitives, RefuseSizesAndSubdivisionsBelowTheirLimits) {
    struct Case {
        const char* name;
        std::function<MObject(MStatus*)> make;
    };
    const Case cases[] = {
        {"plane sx 0", [](MStatus* s) { return polyPlaneData(1, 1, 0, 1, s); }},
        {"plane sy 0", [](MStatus* s) { return polyPlaneData(1, 1, 1, 0, s); }},
        {"plane width 0", [](MStatus* s) { return polyPlaneData(0, 1, 1, 1, s); }},
        {"cube depth -1", [](MStatus* s) { return polyCubeData(1, 1, -1, 1, 1, 1, s); }},
        {"cube sz 0", [](MStatus* s) { return polyCubeData(1, 1, 1, 1, 1, 0, s); }},
        {"sphere sx 2", [](MStatus* s) { return polySphereData(1, 2, 4, s); }},
        {"sphere sy 1", [](MStatus* s) { return polySphereData(1, 4, 1, s); }},
        {"sphere radius 0", [](MStatus* s) { return polySphereData(0, 4, 4, s); }},
        {"cylinder sx 2", [](MStatus* s) { return polyCylinderData(1, 1, 2, 1, s); }},
        {"cylinder sy 0", [](MStatus* s) { return polyCylinderData(1, 1, 3, 0, s); }},
        {"cylinder height nan", [](MStatus* s) { return polyCylinderData(1, std::nan(""), 3, 1, s); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MStatus status;
        EXPECT_TRUE(c.make(&status).isNull());
        EXPECT_EQ(status, MStatus::kInvalidParameter);
    }
}

TEST(Primitives, PlaneLayout) {
    // Width 4 and height 2 over 4 by 2 cells make unit cells and rows 5 vertices wide, so vertex
    // 14 is j 2, i 4, at (2, 0, -1).
    MObject data = polyPlaneData(4, 2, 4, 2, nullptr);
    MFnMesh fn(data);
    // j(sx+1)+i at (-w/2 + w i/sx, 0, h/2 - h j/sy).
    expectPoint(fn, 0, -2, 0, 1);
    expectPoint(fn, 4, 2, 0, 1);
    expectPoint(fn, 5, -2, 0, 0);
    expectPoint(fn, 14, 2, 0, -1);
    // The face index is j*sx + i, so face 5 is j 1, i 1. Its corners go +x and then -z: 6, 7, 12,
    // 11.
    expectFace(fn, 0, {0, 1, 6, 5});
    expectFace(fn, 5, {6, 7, 12, 11});
    auto uv = cornerUV(data, 5, 2);  // vertex 12: i 2, j 2
    // u = i/sx and v = j/sy, so v grows towards -z: 2/4 = 0.5 and 2/2 = 1.
    EXPECT_FLOAT_EQ(uv.first, 0.5f);
    EXPECT_FLOAT_EQ(uv.second, 1.0f);
    // UVs follow the surface linearly, so the UV at a point is its place on the plane.
    MPoint at(0.3, 0.2, -0.45);
    float2 got;
    int face = -1;
    // The point sits 0.2 above the plane, and the lookup still finds face 6: the cell at i 2 (x 0
    // to 1) and j 1 (z 0 to -1).
    ASSERT_TRUE(fn.getUVAtPoint(at, got, MSpace::kObject, nullptr, &face));
    EXPECT_NEAR(got[0], (0.3 + 2) / 4, 1e-6);
    EXPECT_NEAR(got[1], (1 + 0.45) / 2, 1e-6);
    EXPECT_EQ(face, 6);
}

TEST(Primitives, CubeLayout) {
    MObject data = polyCubeData(1, 1, 1, 1, 1, 1, nullptr);
    MFnMesh fn(data);
    // Numbered by first use over the sides +z, +y, -z, -y, +x, -x.
    expectPoint(fn, 0, -0.5, -0.5, 0.5);
    expectPoint(fn, 1, 0.5, -0.5, 0.5);
    expectPoint(fn, 2, 0.5, 0.5, 0.5);
    expectPoint(fn, 3, -0.5, 0.5, 0.5);
    expectPoint(fn, 4, 0.5, 0.5, -0.5);
    expectPoint(fn, 5, -0.5, 0.5, -0.5);
    expectPoint(fn, 6, 0.5, -0.5, -0.5);
    expectPoint(fn, 7, -0.5, -0.5, -0.5);
    // Face s is side s, one quad each, with corners counter-clockwise seen from outside.
    expectFace(fn, 0, {0, 1, 2, 3});
    expectFace(fn, 1, {3, 2, 4, 5});
    expectFace(fn, 2, {6, 7, 5, 4});
    expectFace(fn, 3, {7, 6, 1, 0});
    expectFace(fn, 4, {1, 6, 4, 2});
    expectFace(fn, 5, {7, 0, 3, 5});
    // Side s fills cell (s mod 3, s div 3) of a 3 x 2 grid.
    for (int s = 0; s < 6; ++s) {
        SCOPED_TRACE(s);
        // Corners 0 and 2 are opposite corners of the quad, so they give the low and high ends of
        // its cell. Side 4 (+x) spans u 1/3 to 2/3 and v 0.5 to 1.
        auto lo = cornerUV(data, s, 0), hi = cornerUV(data, s, 2);
        EXPECT_FLOAT_EQ(lo.first, (s % 3) / 3.0f);
        EXPECT_FLOAT_EQ(lo.second, (s / 3) / 2.0f);
        EXPECT_FLOAT_EQ(hi.first, (s % 3 + 1) / 3.0f);
        EXPECT_FLOAT_EQ(hi.second, (s / 3 + 1) / 2.0f);
    }
}

TEST(Primitives, SubdividedCubeCellsRunAlongTheSideAxes) {
    // A size of 2 by 3 by 4 split into 2, 3 and 4 cells makes every cell edge 1 unit. Side +z
    // comes first with sx*sy = 6 faces, which is why +y starts at face 6.
    MObject data = polyCubeData(2, 3, 4, 2, 3, 4, nullptr);
    MFnMesh fn(data);
    // Side +y (faces 6..13: sx x sz cells, axes +x then -z): cell (a 1, b 2) is face 6 + 2*2 + 1.
    MIntArray v;
    ASSERT_TRUE(fn.getPolygonVertices(11, v));
    MPoint first, third;
    fn.getPoint(v[0], first);
    fn.getPoint(v[2], third);
    // Cell a 1, b 2 starts at x = -1 + 1 = 0 and z = 2 - 2 = 0 on the top at y = 1.5. Its third
    // corner lies one cell further along +x and -z.
    EXPECT_NEAR(first.x, 0.0, 1e-12);
    EXPECT_NEAR(first.y, 1.5, 1e-12);
    EXPECT_NEAR(first.z, 0.0, 1e-12);
    EXPECT_NEAR(third.x, 1.0, 1e-12);
    EXPECT_NEAR(third.z, -1.0, 1e-12);
    auto uv = cornerUV(data, 11, 0);
    // Side +y is side 1, cell (1, 0) of the 3 by 2 grid, and the cell's position within the side
    // is scaled into that cell: u = (1 + a/sx)/3, v = (b/sz)/2.
    EXPECT_FLOAT_EQ(uv.first, (1 + 1 / 2.0f) / 3.0f);
    EXPECT_FLOAT_EQ(uv.second, (2 / 4.0f) / 2.0f);
}

TEST(Primitives, CylinderLayout) {
    const int sx = 5, sy = 3;
    // Rings k 0..3 hold vertices k*5 to k*5+4 and side faces are k*sx + i. The bottom cap is face
    // 15 and the top cap face 16.
    MObject data = polyCylinderData(0.5, 3, sx, sy, nullptr);
    MFnMesh fn(data);
    // Ring k from the bottom: k*sx+i at (r cos t, -h/2 + h k/sy, -r sin t).
    const double t2 = 2 * kPi * 2 / sx;
    // Vertex 7 is ring 1, i 2, so y = -1.5 + 3/3.
    expectPoint(fn, 1 * sx + 2, 0.5 * std::cos(t2), -1.5 + 1.0, -0.5 * std::sin(t2));
    expectFace(fn, 0, {0, 1, 6, 5});
    expectFace(fn, sx - 1, {4, 0, 5, 9});  // wraps around
    // The bottom cap lists ring 0 backwards so its normal points down. The top cap lists ring 3,
    // vertices 15..19, forwards.
    expectFace(fn, sy * sx, {4, 3, 2, 1, 0});
    expectFace(fn, sy * sx + 1, {15, 16, 17, 18, 19});
    // Side UVs keep a seam column: the wrapping face ends at u = 1, not 0.
    auto seam = cornerUV(data, sx - 1, 1);
    EXPECT_FLOAT_EQ(seam.first, 1.0f);
    EXPECT_FLOAT_EQ(seam.second, 0.5f);
    auto capCorner = cornerUV(data, sy * sx + 1, 1);  // top ring vertex 1
    // Each cap is a circle of radius 0.24: the top one centred at (0.75, 0.25) and the bottom one
    // at (0.25, 0.25). A ring vertex at angle 2*pi*i/sx lands on its circle at the cos and sin of
    // that angle.
    EXPECT_NEAR(capCorner.first, 0.75 + 0.24 * std::cos(2 * kPi / sx), 1e-6);
    EXPECT_NEAR(capCorner.second, 0.25 + 0.24 * std::sin(2 * kPi / sx), 1e-6);
    auto bottomCorner = cornerUV(data, sy * sx, 0);  // bottom ring vertex 4
    EXPECT_NEAR(bottomCorner.first, 0.25 + 0.24 * std::cos(2 * kPi * 4 / sx), 1e-6);
}

TEST(Primitives, SphereLayout) {
    const int sx = 4, sy = 3;
    // Two rings of 4 vertices lie between the poles, followed by the bottom pole 8 and the top
    // pole 9. Faces 0..3 are bottom triangles, 4..7 quads and 8..11 top triangles.
    MObject data = polySphereData(2, sx, sy, nullptr);
    MFnMesh fn(data);
    const int bottom = (sy - 1) * sx, top = bottom + 1;
    expectPoint(fn, bottom, 0, -2, 0);
    expectPoint(fn, top, 0, 2, 0);
    // Ring 2, i 1: phi = -pi/2 + 2pi/3, theta = pi/2.
    const double phi = -kPi / 2 + kPi * 2 / sy;
    // phi is pi/6 and theta = 2*pi*i/sx = pi/2. So x is 0, y = 2 sin(phi) = 1 and z = -2 cos(phi)
    // sin(theta), the same -sin as on the cylinder.
    expectPoint(fn, sx + 1, 0.0, 2 * std::sin(phi), -2 * std::cos(phi));
    // Bottom triangles start at the pole and take i+1 before i, so face 3 wraps back to vertex 0.
    expectFace(fn, 0, {bottom, 1, 0});
    expectFace(fn, sx - 1, {bottom, 0, 3});
    expectFace(fn, sx, {0, 1, 5, 4});
    expectFace(fn, 2 * sx, {4, 5, top});
    // Pole triangles each have their own pole UV, after the grid, in face order.
    const int grid = (sx + 1) * (sy - 1);
    const standin::detail::MeshTopology& t = standin::detail::meshDataOf(data)->topology();
    const auto* set = t.uvSet(nullptr);
    // The grid holds (sx+1)*(sy-1) = 10 UVs including a seam column. Bottom triangle f then uses
    // UV grid + f, and top triangle 2*sx + k uses grid + sx + k, so faces 1 and 9 get 11 and 15.
    EXPECT_EQ(set->faceVertexIds[t.faceStart(1)], grid + 1);
    EXPECT_EQ(set->faceVertexIds[t.faceStart(2 * sx + 1) + 2], grid + sx + 1);
    auto pole = cornerUV(data, 1, 0);
    // A pole UV sits in the middle of its triangle's column: u = (1 + 0.5)/4 for face 1.
    EXPECT_FLOAT_EQ(pole.first, 1.5f / sx);
    EXPECT_FLOAT_EQ(pole.second, 0.0f);
    auto ring = cornerUV(data, sx, 2);  // ring 2, i 1
    // Corner 2 of face 4 is vertex 5, i 1 on the second ring, at u 1/4 and v 2/3.
    EXPECT_FLOAT_EQ(ring.first, 1.0f / sx);
    EXPECT_FLOAT_EQ(ring.second, 2.0f / sy);
}

}  // namespace
