// Vertex associations: closest point, mirror across each axis, vertex id, UV space; influence pairing;
// the area coordinates; sources without faces; the parallel matching against a serial run.

#include "transferSupport.h"

#include "skinnedMesh.h"

#include <maya/MItMeshPolygon.h>
#include <maya/MMatrix.h>
#include <standin/host.h>

#include <random>
#include <sstream>

namespace {

// Fixture for the association tests that build meshes in the host; scriptedMesh adds a way to make
// one by running a host script and then fetching the created shape node by name.
class Association : public HostTest {
protected:
    // A mesh node made by a script, by its shape's name.
    static MObject scriptedMesh(const std::string& script, const std::string& shape) {
        // EXPECT rather than ASSERT: gtest's fatal assertions return from the enclosing function
        // and so compile only in void functions; a failed script still reaches the lookup below,
        // and the test fails there or in its later checks.
        EXPECT_TRUE(standin::runScript(MString(script.c_str())));
        // The shape name must match the one the script produces, as with "polyPlane -n uvSource"
        // giving "uvSourceShape" in the tests below.
        return testsupport::nodeNamed(shape);
    }
};

// A 2 x 2 grid of unit quads in the XY plane; quad (i, j) is split along its diagonal from (i, j) to
// (i + 1, j + 1). Vertex j * 3 + i stands at (i, j).
TEST_F(Association, ClosestPointGivesTheCornersOfTheNearestTriangleWithAreaCoordinates) {
    // Nine source vertices; the destination below is matched by its vertex positions alone.
    MObject source = makeMesh(gridArrays(2, 2));
    struct Case {
        MPoint at;
        Sources expected;
        const char* what;
    };
    // Trace of the first case: in the upper triangle with corners 0 (0, 0), 4 (1, 1) and 3 (0, 1),
    // the point (0.25, 0.5) is 0.5 of vertex 0 plus 0.25 of vertex 4 plus 0.25 of vertex 3, since
    // x = 0.25 comes only from vertex 4 and y needs 0.25 more from vertex 3. The third case lies
    // exactly on the diagonal from vertex 1 to 5, and its z offset is only distance along the
    // normal.
    const std::vector<Case> cases = {
        {MPoint(0.25, 0.5, 0.0), {{0, 0.5}, {4, 0.25}, {3, 0.25}}, "inside the upper triangle of quad 0"},
        {MPoint(0.75, 0.25, 0.0), {{0, 0.25}, {1, 0.5}, {4, 0.25}}, "inside the lower triangle of quad 0"},
        {MPoint(1.5, 0.5, 2.0), {{1, 0.5}, {5, 0.5}}, "above the diagonal of quad 1: its first triangle"},
        {MPoint(-1.0, -1.0, 0.0), {{0, 1.0}}, "outside the mesh: the nearest corner"},
        {MPoint(1.0, 1.0, -3.0), {{4, 1.0}}, "below a vertex shared by six triangles"},
        {MPoint(2.0, 1.5, 0.0), {{5, 0.5}, {8, 0.5}}, "on a border edge"},
    };
    std::vector<MPoint> points;
    for (const Case& c : cases) {
        points.push_back(c.at);
    }
    MObject destination = makeMesh(pointsArrays(points));

    VertexTransferAssociations association;
    // Mirroring is off, so the axis argument has no effect: the association reports AXIS_UNDEFINED
    // and every axisCoordinate stays 0.
    association.initVertexTransferFrom(source, destination, false, MMatrix::identity, MMatrix::identity,
                                       MarrowkitGlobal::AXIS_X, VERTEX_TRANSFER_CLOSEST_POINT);
    ASSERT_EQ(cases.size(), association.records.size());
    EXPECT_EQ(MarrowkitGlobal::AXIS_UNDEFINED, association.getMirrorAxis());
    for (size_t i = 0; i < cases.size(); i++) {
        const VertexTransferInfo& record = association.getVertexTransferInfo(static_cast<unsigned>(i));
        // Every record holds three sources, even where the expected list is shorter, as for the
        // nearest corner or the border edge.
        EXPECT_EQ(3u, record.sources.size()) << cases[i].what;
        expectSources(cases[i].expected, record, cases[i].what);
        // A transfer without mirroring leaves every dependents list empty.
        EXPECT_TRUE(record.dependents.empty()) << cases[i].what;
        EXPECT_EQ(0.0, record.axisCoordinate) << cases[i].what;
    }
    // Valid indices run from 0 to records.size() - 1; one past the end throws.
    EXPECT_THROW(association.getVertexTransferInfo(static_cast<unsigned>(cases.size())), std::out_of_range);
}

TEST_F(Association, MatricesPlaceBothMeshesInOneSpace) {
    MObject source = makeMesh(gridArrays(2, 2));
    // The destination's points stand 10 units off along x; its matrix brings them back, and the source's
    // matrix moves the source by (0, 0, 5), which is then only a distance along the normal.
    MObject destination = makeMesh(pointsArrays({MPoint(10.25, 0.5, 0.0), MPoint(10.75, 0.25, 0.0)}));
    // Maya matrices act on row vectors, so the translation sits in row 3: back maps (10.25, 0.5,
    // 0) to (0.25, 0.5, 0), the first case of the test above.
    MMatrix back;
    back.matrix[3][0] = -10.0;
    MMatrix up;
    // up lifts the source to z = 5; the destination points at z = 0 then lie along the normal
    // below it, so the area coordinates match the unmoved case.
    up.matrix[3][2] = 5.0;
    VertexTransferAssociations association;
    // The first matrix applies to the source and the second to the destination; swapping them
    // would move the wrong mesh.
    association.initVertexTransferFrom(source, destination, false, up, back, MarrowkitGlobal::AXIS_X,
                                       VERTEX_TRANSFER_CLOSEST_POINT);
    ASSERT_EQ(2u, association.records.size());
    expectSources({{0, 0.5}, {4, 0.25}, {3, 0.25}}, association.records[0], "vertex 0");
    expectSources({{0, 0.25}, {1, 0.5}, {4, 0.25}}, association.records[1], "vertex 1");
}

// Every corner of a cube centred on the origin mirrors onto the corner with that coordinate negated.
TEST_F(Association, MirrorOfASymmetricMeshMapsEachVertexOntoItsMirrorImage) {
    MObject cube = makeMesh(cubeArrays());
    const MPointArray points = pointsOf(cube);
    for (MarrowkitGlobal::Axis axis : {MarrowkitGlobal::AXIS_X, MarrowkitGlobal::AXIS_Y, MarrowkitGlobal::AXIS_Z}) {
        SCOPED_TRACE(axis);
        VertexTransferAssociations association;
        association.initVertexTransferFrom(cube, cube, true, MMatrix::identity, MMatrix::identity, axis,
                                           VERTEX_TRANSFER_CLOSEST_POINT);
        EXPECT_EQ(axis, association.getMirrorAxis());
        ASSERT_EQ(8u, association.records.size());
        for (unsigned v = 0; v < 8; v++) {
            // The test relies on cubeArrays numbering the corners so that bit `axis` of the index
            // tells the side on that axis: for AXIS_Y, vertex 5 (binary 101) mirrors onto vertex 7
            // (111).
            const unsigned mirrored = v ^ (1u << axis);
            const VertexTransferInfo& record = association.records[v];
            // Axis values 0, 1 and 2 stand for x, y and z here, the same values the shift above
            // uses.
            const double coordinate = axis == 0 ? points[v].x : (axis == 1 ? points[v].y : points[v].z);
            EXPECT_EQ(coordinate, record.axisCoordinate) << "vertex " << v;
            // The side test is strict: a coordinate of exactly 0 counts as not positive, as the
            // next test checks.
            EXPECT_EQ(coordinate > 0.0, record.isPositiveSide()) << "vertex " << v;
            expectSources({{mirrored, 1.0}}, record, "vertex " + std::to_string(v));
            // Each of the three corners lists the vertex, whatever its weight.
            for (const VertexWeight& pair : record.sources) {
                // Dependents are the reverse of sources: each vertex a record reads from lists
                // that record's vertex exactly once, zero-weight corners included.
                const std::vector<unsigned>& dependents = association.records[pair.vertex].dependents;
                EXPECT_EQ(1, std::count(dependents.begin(), dependents.end(), v))
                    << "vertex " << v << " among the dependents of " << pair.vertex;
            }
        }
        size_t dependents = 0;
        for (const VertexTransferInfo& record : association.records) {
            dependents += record.dependents.size();
        }
        // Eight records with three sources each give 24 reverse entries; any more would mean
        // dependents hold links that no source implies.
        EXPECT_EQ(24u, dependents) << "three per vertex, nothing else";
    }
}

TEST_F(Association, VertexOnTheMirrorPlaneIsItsOwnSourceAndNotPositive) {
    // A 4 x 1 grid from x = -2 to 2: vertices 2 and 7 lie on the plane x = 0.
    MeshArrays grid = gridArrays(4, 1);
    // xyz is a flat list of x, y, z triples, so stepping by 3 from 0 visits only the x values;
    // vertex j * 5 + i then stands at (i - 2, j).
    for (size_t i = 0; i < grid.xyz.size(); i += 3) {
        grid.xyz[i] -= 2.0;
    }
    MObject mesh = makeMesh(grid);
    VertexTransferAssociations association;
    association.initVertexTransferFrom(mesh, mesh, true, MMatrix::identity, MMatrix::identity, MarrowkitGlobal::AXIS_X,
                                       VERTEX_TRANSFER_CLOSEST_POINT);
    ASSERT_EQ(10u, association.records.size());
    const VertexTransferInfo& onPlane = association.records[2];
    EXPECT_EQ(0.0, onPlane.axisCoordinate);
    EXPECT_FALSE(onPlane.isPositiveSide());
    // On the plane a vertex's mirror image is itself, so it is its own weighted source and appears
    // among its own dependents; a transfer through this record reads and writes the same row.
    expectSources({{2, 1.0}}, onPlane, "vertex 2");
    const std::vector<unsigned>& own = onPlane.dependents;
    EXPECT_NE(own.end(), std::find(own.begin(), own.end(), 2u)) << "its own dependent";

    const VertexTransferInfo& right = association.records[4];
    EXPECT_EQ(2.0, right.axisCoordinate);
    EXPECT_TRUE(right.isPositiveSide());
    // Vertex 4 at x = 2 mirrors to x = -2, which is vertex 0.
    expectSources({{0, 1.0}}, right, "vertex 4");
}

TEST_F(Association, VertexIdTakesTheSameIndexAndFallsBackToClosestPointBeyondTheSource) {
    MObject source = makeMesh(cubeArrays());
    // Ten points: the first eight anywhere (the index decides), the last two next to corners 7 and 0.
    std::vector<MPoint> points(8, MPoint(5.0, 5.0, 5.0));
    points.push_back(MPoint(2.0, 2.0, 2.0));
    points.push_back(MPoint(-3.0, -3.0, -3.0));
    MObject destination = makeMesh(pointsArrays(points));
    VertexTransferAssociations association;
    association.initVertexTransferFrom(source, destination, false, MMatrix::identity, MMatrix::identity,
                                       MarrowkitGlobal::AXIS_X, VERTEX_TRANSFER_VERTEX_ID);
    ASSERT_EQ(10u, association.records.size());
    for (unsigned v = 0; v < 8; v++) {
        // An index match gives exactly one source with weight 1.
        ASSERT_EQ(1u, association.records[v].sources.size()) << "vertex " << v;
        EXPECT_EQ(v, association.records[v].sources[0].vertex);
        EXPECT_EQ(1.0, association.records[v].sources[0].weight);
    }
    // Destination indices 8 and 9 lie past the cube's eight vertices, so they fall back to closest
    // point: (2, 2, 2) lands on corner 7 and (-3, -3, -3) on corner 0.
    expectSources({{7, 1.0}}, association.records[8], "vertex 8");
    expectSources({{0, 1.0}}, association.records[9], "vertex 9");
    // Like any closest-point record, the fallback carries three sources, unlike the single source
    // of an index match.
    EXPECT_EQ(3u, association.records[9].sources.size());
}

// Two planes over the same square with the same UV layout but other subdivisions: matching in UV space
// lands every vertex where it stands, on a source triangle that holds it.
TEST_F(Association, UvSpaceFindsTheSourceTriangleAtTheSameUv) {
    // Both planes span the same 2 x 2 square; 3 x 3 against 5 x 4 subdivisions puts most
    // destination vertices inside source faces rather than on source vertices.
    MObject source = scriptedMesh("polyPlane -w 2 -h 2 -sx 3 -sy 3 -n uvSource;", "uvSourceShape");
    MObject destination = scriptedMesh("polyPlane -w 2 -h 2 -sx 5 -sy 4 -n uvDestination;", "uvDestinationShape");
    const MPointArray sourcePoints = pointsOf(source);
    const MPointArray destinationPoints = pointsOf(destination);

    VertexTransferAssociations association;
    association.initVertexTransferFrom(source, destination, false, MMatrix::identity, MMatrix::identity,
                                       MarrowkitGlobal::AXIS_X, VERTEX_TRANSFER_UV_SPACE);
    ASSERT_EQ(destinationPoints.length(), association.records.size());
    for (unsigned v = 0; v < destinationPoints.length(); v++) {
        const VertexTransferInfo& record = association.records[v];
        ASSERT_EQ(3u, record.sources.size()) << "vertex " << v;
        double sum = 0.0;
        for (const VertexWeight& pair : record.sources) {
            sum += pair.weight;
            EXPECT_GE(pair.weight, 0.0);
        }
        // The tolerance allows for float UVs; the weights must still sum to one.
        EXPECT_NEAR(1.0, sum, 1e-6) << "vertex " << v;
        const MPoint at = blendedPosition(record, sourcePoints);
        // Only x and z are compared: a polyPlane lies in the XZ plane, the two coordinates its UVs
        // follow.
        EXPECT_NEAR(destinationPoints[v].x, at.x, 1e-5) << "vertex " << v;
        EXPECT_NEAR(destinationPoints[v].z, at.z, 1e-5) << "vertex " << v;
    }

    // Mirrored, u becomes 1 - u, which on this layout is x becoming -x.
    association.initVertexTransferFrom(source, source, true, MMatrix::identity, MMatrix::identity,
                                       MarrowkitGlobal::AXIS_X, VERTEX_TRANSFER_UV_SPACE);
    for (unsigned v = 0; v < sourcePoints.length(); v++) {
        const MPoint at = blendedPosition(association.records[v], sourcePoints);
        EXPECT_NEAR(-sourcePoints[v].x, at.x, 1e-5) << "vertex " << v;
        EXPECT_NEAR(sourcePoints[v].z, at.z, 1e-5) << "vertex " << v;
        // axisCoordinate still holds the vertex's own x, even though the match itself was made in
        // UV space.
        EXPECT_EQ(sourcePoints[v].x, association.records[v].axisCoordinate);
    }
}

TEST_F(Association, UvSpaceWithoutUvsFallsBackToClosestPoint) {
    // Meshes made through the API have an empty UV set.
    MObject source = makeMesh(gridArrays(2, 2));
    // Identical grids, so the closest-point fallback puts every vertex on itself with weight 1.
    MObject destination = makeMesh(gridArrays(2, 2));
    VertexTransferAssociations association;
    association.initVertexTransferFrom(source, destination, false, MMatrix::identity, MMatrix::identity,
                                       MarrowkitGlobal::AXIS_X, VERTEX_TRANSFER_UV_SPACE);
    ASSERT_EQ(9u, association.records.size());
    for (unsigned v = 0; v < 9; v++) {
        expectSources({{v, 1.0}}, association.records[v], "vertex " + std::to_string(v));
    }
}

// The UV index must find exactly the polygon the full scan finds: the first one in order, also for UVs
// on shared edges and corners, and none outside.
TEST_F(Association, IndexedUvSearchFindsThePolygonTheFullScanFinds) {
    // Seven by five subdivisions put the plane's UV lines at i / 7 and j / 5, the steps the probe
    // grid below uses; the cube's layout meets the same probes elsewhere.
    MObject plane = scriptedMesh("polyPlane -w 3 -h 1 -sx 7 -sy 5 -n indexed;", "indexedShape");
    MObject cube = scriptedMesh("polyCube -w 1 -h 2 -d 3 -sx 2 -sy 3 -sz 2 -n indexedCube;", "indexedCubeShape");
    for (MObject mesh : {plane, cube}) {
        MFnMesh meshFn(mesh);
        UVPolygonIndex index;
        index.build(meshFn);
        MItMeshPolygon scan(mesh);
        // Two iterators, so each search leaves its own at the polygon it found; comparing index()
        // afterward tells whether both chose the same one.
        MItMeshPolygon indexed(mesh);

        std::vector<std::pair<float, float> > uvs;
        // Indices -1 to 8 and -1 to 6 give 80 probes on the plane's UV lines and corners,
        // including a ring just outside the 0 to 1 square.
        for (int i = -1; i <= 8; i++) {
            for (int j = -1; j <= 6; j++) {
                uvs.push_back(std::make_pair(i / 7.0f, j / 5.0f));
            }
        }
        // Fixed seed, so failures repeat; 2000 more probes spread slightly beyond the square on
        // each side.
        std::mt19937 random(7);
        std::uniform_real_distribution<float> spread(-0.1f, 1.1f);
        for (int k = 0; k < 2000; k++) {
            uvs.push_back(std::make_pair(spread(random), spread(random)));
        }
        unsigned found = 0;
        for (const auto& at : uvs) {
            float uv[2] = {at.first, at.second};
            MPoint fromScan;
            MPoint fromIndex;
            const bool scanned = seekFaceForGivenUI(scan, uv, fromScan);
            const bool looked = seekFaceForGivenUI(indexed, index, uv, fromIndex);
            // The two searches must agree on whether any polygon holds the UV before their
            // positions are compared.
            ASSERT_EQ(scanned, looked) << "uv " << uv[0] << ", " << uv[1];
            if (scanned) {
                found++;
                EXPECT_EQ(scan.index(), indexed.index()) << "uv " << uv[0] << ", " << uv[1];
                // Exact equality: the index may narrow the candidates but not change the point
                // computed.
                EXPECT_EQ(fromScan.x, fromIndex.x);
                EXPECT_EQ(fromScan.y, fromIndex.y);
                EXPECT_EQ(fromScan.z, fromIndex.z);
            }
        }
        // Of the 2080 probes, over 1000 must land on a polygon, so the agreement above is not only
        // agreement on misses.
        EXPECT_GT(found, 1000u) << "most UVs lie on the mesh";
    }
}

// An n x n grid of unit quads in the XY plane with one of several UV layouts, made through the scene
// form of mesh data: "proper" maps vertex (i, j) to (i / n, j / n); "unitized" maps every quad onto the
// whole square; "collapsed" maps every corner to one UV; "mixed" is proper with every fifth quad
// unitized, so that wide and narrow polygons interleave.
std::string uvGridScript(const std::string& name, unsigned n, const std::string& layout) {
    // Builds a script that sets the mesh data directly: vertex positions, faces as corner counts
    // and indices, then a "map1" UV set with its UVs and one UV id per face corner. For n = 2 that
    // is 9 vertices, 4 quads and 16 UV ids.
    std::ostringstream out;
    out << "createNode transform -n \"" << name << "\"; createNode mesh -n \"" << name << "Shape\" -p \"" << name
        << "\"; setAttr \"" << name << "Shape.geo\" -type \"mesh\" v " << (n + 1) * (n + 1);
    for (unsigned j = 0; j <= n; j++) {
        for (unsigned i = 0; i <= n; i++) {
            out << " " << i << " " << j << " 0";
        }
    }
    out << " f " << n * n;
    std::vector<unsigned> uvIds;
    for (unsigned j = 0; j < n; j++) {
        for (unsigned i = 0; i < n; i++) {
            // a is the lower-left corner of quad (i, j); for n = 2 and quad (0, 0) the corners are
            // 0, 1, 4, 3, counter-clockwise.
            const unsigned a = j * (n + 1) + i;
            const unsigned corners[4] = {a, a + 1, a + n + 2, a + n + 1};
            out << " 4";
            for (unsigned k = 0; k < 4; k++) {
                out << " " << corners[k];
            }
            // Mixed marks every quad whose number j * n + i is a multiple of 5: quads 0, 5, 10 and
            // so on.
            const bool whole = layout == "unitized" || (layout == "mixed" && (j * n + i) % 5 == 0);
            for (unsigned k = 0; k < 4; k++) {
                // Collapsed uses UV 0 for every corner; a whole quad uses the four square UVs
                // stored after the (n + 1) squared grid UVs; otherwise a corner's UV id equals its
                // vertex index.
                uvIds.push_back(layout == "collapsed" ? 0u : (whole ? (n + 1) * (n + 1) + k : corners[k]));
            }
        }
    }
    std::vector<std::pair<float, float> > uvs;
    if (layout == "collapsed") {
        // The single UV every corner shares, so every polygon has zero area in UV space.
        uvs.push_back(std::make_pair(0.3f, 0.6f));
    } else {
        for (unsigned j = 0; j <= n; j++) {
            for (unsigned i = 0; i <= n; i++) {
                uvs.push_back(std::make_pair(static_cast<float>(i) / n, static_cast<float>(j) / n));
            }
        }
        // The square's UVs are appended for every non-collapsed layout, in the quads' corner
        // order, so their ids exist even where the proper layout uses none.
        const float square[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
        for (unsigned k = 0; k < 4; k++) {
            uvs.push_back(std::make_pair(square[k][0], square[k][1]));
        }
    }
    out << " uv 1 \"map1\" " << uvs.size();
    // Nine significant digits print any float so that it reads back unchanged, so values like 1 /
    // 20 survive the script.
    out.precision(9);
    for (const auto& uv : uvs) {
        out << " " << uv.first << " " << uv.second;
    }
    for (unsigned id : uvIds) {
        out << " " << id;
    }
    out << " cur 0;";
    return out.str();
}

// Overlapping layouts must neither grow the index beyond a few entries per polygon nor change which
// polygon is found: the first in order, as the full scan finds it.
TEST_F(Association, UvIndexStaysLinearAndFindsTheFullScansPolygonOnEveryLayout) {
    const unsigned n = 20;
    for (const std::string layout : {"proper", "unitized", "collapsed", "mixed"}) {
        SCOPED_TRACE(layout);
        const std::string name = "uvGrid_" + layout;
        MObject mesh = scriptedMesh(uvGridScript(name, n, layout), name + "Shape");
        MFnMesh meshFn(mesh);
        // n = 20 gives 400 quads, and in the unitized layout each of them covers the entire UV
        // square.
        ASSERT_EQ(meshFn.numPolygons(), static_cast<int>(n * n));
        UVPolygonIndex index;
        index.build(meshFn);
        // The bound, 6400 entries for 400 polygons, must hold even when every polygon overlaps all
        // the others, so the entry count may not grow with the amount of overlap.
        EXPECT_LE(index.entryCount(), 16u * n * n);

        std::vector<std::pair<float, float> > uvs;
        // Half steps from -1 / 40 to 41 / 40: the 43 x 43 probes hit quad corners, edge midpoints,
        // quad centres and a ring outside the square.
        for (unsigned i = 0; i <= 2 * n + 2; i++) {
            for (unsigned j = 0; j <= 2 * n + 2; j++) {
                uvs.push_back(std::make_pair((i - 1.0f) / (2 * n), (j - 1.0f) / (2 * n)));
            }
        }
        // Exactly the collapsed layout's one UV, which still must find no polygon.
        uvs.push_back(std::make_pair(0.3f, 0.6f));
        std::mt19937 random(11);
        std::uniform_real_distribution<float> spread(-0.1f, 1.1f);
        for (int k = 0; k < 1000; k++) {
            uvs.push_back(std::make_pair(spread(random), spread(random)));
        }
        MItMeshPolygon scan(mesh);
        MItMeshPolygon indexed(mesh);
        unsigned found = 0;
        for (const auto& at : uvs) {
            float uv[2] = {at.first, at.second};
            MPoint fromScan;
            MPoint fromIndex;
            const bool scanned = seekFaceForGivenUI(scan, uv, fromScan);
            const bool looked = seekFaceForGivenUI(indexed, index, uv, fromIndex);
            ASSERT_EQ(scanned, looked) << "uv " << uv[0] << ", " << uv[1];
            if (scanned) {
                found++;
                ASSERT_EQ(scan.index(), indexed.index()) << "uv " << uv[0] << ", " << uv[1];
                EXPECT_EQ(fromScan.x, fromIndex.x);
                EXPECT_EQ(fromScan.y, fromIndex.y);
            }
        }
        // Every other layout covers the square, so some probe must be found; the collapsed one
        // must find none at all.
        EXPECT_EQ(found > 0, layout != "collapsed") << "a collapsed layout holds no UV";
    }
}

TEST_F(Association, AreaCoordinatesSumToOneAlsoOnACollapsedTriangle) {
    double out[3];
    // Total area is 4; the sub-triangle opposite (0, 0) has area 2 and the other two 1 each,
    // giving 0.5, 0.25 and 0.25, each coordinate belonging to the corner opposite the sub-triangle
    // it measures.
    calcBaryCoords_area(MPoint(0, 0, 0), MPoint(4, 0, 0), MPoint(0, 2, 0), MPoint(1, 0.5, 0), out);
    EXPECT_NEAR(0.5, out[0], 1e-12);
    EXPECT_NEAR(0.25, out[1], 1e-12);
    EXPECT_NEAR(0.25, out[2], 1e-12);
    // triangleArea returns twice the geometric area, the length of the edges' cross product: 4 x 2
    // = 8 here, not 4.
    EXPECT_DOUBLE_EQ(8.0, triangleArea(MVector(0, 0, 0), MVector(4, 0, 0), MVector(0, 2, 0)));

    // Outside the triangle the unsigned coordinates sum to more than 1.
    calcBaryCoords_area(MPoint(0, 0, 0), MPoint(4, 0, 0), MPoint(0, 2, 0), MPoint(4, 2, 0), out);
    EXPECT_GT(out[0] + out[1] + out[2], 1.5);

    // Three corners on one line: equal thirds that sum to exactly 1.
    calcBaryCoords_area(MPoint(0, 0, 0), MPoint(1, 0, 0), MPoint(2, 0, 0), MPoint(1, 0, 0), out);
    // With zero total area the coordinates must still be equal thirds whose sum compares exactly
    // equal to 1.
    EXPECT_EQ(1.0 / 3.0, out[0]);
    EXPECT_EQ(1.0 / 3.0, out[2]);
    EXPECT_EQ(1.0, out[0] + out[1] + out[2]);
}

TEST_F(Association, UvSearchNeverAcceptsACollapsedTriangle) {
    // A quad whose first fan triangle (0, 1, 2) has no area; the point lies in the second one.
    MeshArrays quad;
    // Corners 0 (0, 0), 1 (1, 0), 2 (2, 0) and 3 (1, 1): the fan's first triangle lies on the x
    // axis.
    quad.xyz = {0, 0, 0, 1, 0, 0, 2, 0, 0, 1, 1, 0};
    quad.counts = {4};
    quad.ids = {0, 1, 2, 3};
    MObject mesh = makeMesh(quad);
    MItMeshPolygon polygon(mesh);
    VertexTransferInfo record;
    // The probe sits exactly on vertex 1, yet vertex 1 is not among the sources: only the second
    // triangle (0, 2, 3) is accepted, and the point is the midpoint of its base edge.
    ASSERT_TRUE(calcSourceVertices(record, MPoint(1.0, 0.0, 0.0), polygon));
    expectSources({{0, 0.5}, {2, 0.5}, {3, 0.0}}, record, "on the base edge");
    EXPECT_EQ(1u, sourcesOf(record).count(3)) << "the corners of the second triangle";
    EXPECT_EQ(0u, sourcesOf(record).count(1));

    // The record is reused: a point outside the polygon returns false and leaves its sources empty
    // rather than keeping the previous three.
    EXPECT_FALSE(calcSourceVertices(record, MPoint(5.0, 5.0, 0.0), polygon));
    EXPECT_TRUE(record.sources.empty());
}

// A source without faces (or whose closest-point set-up fails) gives every vertex no sources, and a
// mirror of it lists no dependents.
TEST_F(Association, SourceWithoutFacesLeavesEveryRecordWithoutSources) {
    // Three vertices and no faces; the 1 x 1 destination grid has four vertices.
    MObject faceless = makeMesh(pointsArrays({MPoint(0, 0, 0), MPoint(1, 0, 0), MPoint(0, 1, 0)}));
    MObject destination = makeMesh(gridArrays(1, 1));
    for (VertexTransferAssociationType mode :
         {VERTEX_TRANSFER_CLOSEST_POINT, VERTEX_TRANSFER_UV_SPACE, VERTEX_TRANSFER_VERTEX_ID}) {
        SCOPED_TRACE(mode);
        VertexTransferAssociations association;
        association.initVertexTransferFrom(faceless, destination, false, MMatrix::identity, MMatrix::identity,
                                           MarrowkitGlobal::AXIS_X, mode);
        ASSERT_EQ(4u, association.records.size());
        for (unsigned v = 0; v < 4; v++) {
            const std::vector<VertexWeight>& sources = association.records[v].sources;
            // By index, destination vertices 0 to 2 still find their source vertex without faces;
            // vertex 3 has no such index and its closest-point fallback finds nothing.
            if (mode == VERTEX_TRANSFER_VERTEX_ID && v < 3) {
                ASSERT_EQ(1u, sources.size());
                EXPECT_EQ(v, sources[0].vertex);
            } else {
                EXPECT_TRUE(sources.empty()) << "vertex " << v;
            }
        }
    }

    VertexTransferAssociations mirror;
    mirror.initVertexTransferFrom(faceless, faceless, true, MMatrix::identity, MMatrix::identity,
                                  MarrowkitGlobal::AXIS_X, VERTEX_TRANSFER_CLOSEST_POINT);
    // Mirroring onto itself gives one record per source vertex, all without sources and so without
    // dependents.
    ASSERT_EQ(3u, mirror.records.size());
    for (const VertexTransferInfo& record : mirror.records) {
        EXPECT_TRUE(record.sources.empty());
        EXPECT_TRUE(record.dependents.empty());
    }

    // The same when the host refuses the closest-point queries of a mesh that has faces.
    MObject grid = makeMesh(gridArrays(1, 1));
    standin::testing::failCall("MMeshIntersector::getClosestPoint", 1, MStatus::kFailure, true);
    VertexTransferAssociations refused;
    refused.initVertexTransferFrom(grid, destination, false, MMatrix::identity, MMatrix::identity,
                                   MarrowkitGlobal::AXIS_X, VERTEX_TRANSFER_CLOSEST_POINT);
    // Failures are cleared before the assertions, so a failing ASSERT cannot return early and
    // leave the host failing calls in later tests.
    standin::testing::clearFailures();
    ASSERT_EQ(4u, refused.records.size());
    for (const VertexTransferInfo& record : refused.records) {
        EXPECT_TRUE(record.sources.empty());
    }
}

TEST_F(Association, RebuildingReplacesEveryRecord) {
    MObject cube = makeMesh(cubeArrays());
    MObject small = makeMesh(pointsArrays({MPoint(3, 0, 0)}));
    VertexTransferAssociations association;
    association.initVertexTransferFrom(cube, cube, true, MMatrix::identity, MMatrix::identity, MarrowkitGlobal::AXIS_Z,
                                       VERTEX_TRANSFER_CLOSEST_POINT);
    // The second build must replace all of the first: the mirror axis, coordinates and dependents
    // of the cube run may not carry over to the one-point destination.
    association.initVertexTransferFrom(cube, small, false, MMatrix::identity, MMatrix::identity,
                                       MarrowkitGlobal::AXIS_Z, VERTEX_TRANSFER_CLOSEST_POINT);
    ASSERT_EQ(1u, association.records.size());
    EXPECT_EQ(MarrowkitGlobal::AXIS_UNDEFINED, association.getMirrorAxis());
    EXPECT_EQ(0.0, association.records[0].axisCoordinate);
    EXPECT_TRUE(association.records[0].dependents.empty());
}

TEST(InfluencePairs, SourcesGatherOnTheirDestinationRecords) {
    WeightTransferAssociation association;
    EXPECT_EQ(NULL, association.influences.findByLogicalIndex(2)) << "empty list";
    // addInfluence takes a logical index, a pivot and a path; the pivot and path set here are
    // checked again after remapping.
    association.addInfluence(2, MVector(1, 0, 0), "|a");
    association.addInfluence(3, MVector(0, 1, 0), "|b");
    // A stale entry on record 3 that setInfluencesMap must remove.
    association.influences[1]->sourceInfluences.push_back(99);

    // Keys are source logical indices and values destination ones: 5 and 7 both feed destination
    // 2, gathering in key order, while 9 names destination 4, which has no record and gets none.
    std::map<unsigned, unsigned> mapping = {{5, 2}, {7, 2}, {9, 4}};
    association.setInfluencesMap(mapping);
    EXPECT_EQ((std::vector<unsigned>{5, 7}), association.influences.findByLogicalIndex(2)->sourceInfluences);
    EXPECT_TRUE(association.influences.findByLogicalIndex(3)->sourceInfluences.empty()) << "emptied first";
    EXPECT_EQ(NULL, association.influences.findByLogicalIndex(4));
    EXPECT_STREQ("|b", association.influences.findByLogicalIndex(3)->path.asChar());
    EXPECT_EQ(1.0, association.influences.findByLogicalIndex(3)->pivot.y);

    // isInitialized needs both vertex records and influence records; either one empty makes it
    // false.
    EXPECT_FALSE(association.isInitialized()) << "no vertex records";
    association.vertices.records.resize(1);
    EXPECT_TRUE(association.isInitialized());
    association.influences.discardAll();
    EXPECT_FALSE(association.isInitialized()) << "no influence records";
}

// The matching sections share one polygon iterator; their result must be the serial one.
TEST_F(Association, ParallelMatchingGivesTheSerialResult) {
    // 41 x 41 = 1681 source vertices and 48 x 32 = 1536 destination vertices, so the record-count
    // check below holds for every run, mirrored or not.
    MObject source = scriptedMesh("polyPlane -w 4 -h 4 -sx 40 -sy 40 -n parallelSource;", "parallelSourceShape");
    MObject destination =
        scriptedMesh("polyPlane -w 4 -h 4 -sx 47 -sy 31 -n parallelDestination;", "parallelDestinationShape");
    struct Run {
        bool mirror;
        VertexTransferAssociationType mode;
    };
    const Run runs[] = {{false, VERTEX_TRANSFER_CLOSEST_POINT},
                        {false, VERTEX_TRANSFER_UV_SPACE},
                        {true, VERTEX_TRANSFER_CLOSEST_POINT},
                        {true, VERTEX_TRANSFER_UV_SPACE}};
    for (const Run& run : runs) {
        SCOPED_TRACE(std::to_string(run.mirror) + " " + std::to_string(run.mode));
        MObject& to = run.mirror ? source : destination;
        VertexTransferAssociations parallel;
        parallel.initVertexTransferFrom(source, to, run.mirror, MMatrix::identity, MMatrix::identity,
                                        MarrowkitGlobal::AXIS_X, run.mode);
        // Zero worker threads makes this build run serially; eight workers are set again before
        // the next pair of runs.
        standin::testing::setWorkerThreads(0);
        VertexTransferAssociations serial;
        serial.initVertexTransferFrom(source, to, run.mirror, MMatrix::identity, MMatrix::identity,
                                      MarrowkitGlobal::AXIS_X, run.mode);
        standin::testing::setWorkerThreads(8);
        ASSERT_EQ(serial.records.size(), parallel.records.size());
        ASSERT_GT(serial.records.size(), 1000u);
        for (size_t v = 0; v < serial.records.size(); v++) {
            const VertexTransferInfo& a = serial.records[v];
            const VertexTransferInfo& b = parallel.records[v];
            ASSERT_EQ(a.sources.size(), b.sources.size()) << "vertex " << v;
            for (size_t k = 0; k < a.sources.size(); k++) {
                EXPECT_EQ(a.sources[k].vertex, b.sources[k].vertex) << "vertex " << v;
                // Weights compare exactly: splitting the work across threads may not change a
                // single vertex's arithmetic or the order of its sources.
                EXPECT_EQ(a.sources[k].weight, b.sources[k].weight) << "vertex " << v;
            }
            // Dependents are compared in order too, so the parallel run must list them as the
            // serial one does.
            EXPECT_EQ(a.dependents, b.dependents) << "vertex " << v;
            EXPECT_EQ(a.axisCoordinate, b.axisCoordinate) << "vertex " << v;
        }
    }
    EXPECT_EQ(0, standin::testing::counter("threadPoolMisuse"));
    EXPECT_EQ(0, standin::testing::counter("hostCallFromPool"));
}

}  // namespace
