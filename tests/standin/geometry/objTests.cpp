// Wavefront OBJ reading: the accepted forms and errors that name the line.

#include <maya/MFnMesh.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>

#include "../../../standin/src/mesh/data.h"
#include "../../../standin/src/mesh/build.h"

namespace {

// "test.obj" is the name that begins every error message.
MObject read(const std::string& text, MStatus* status) {
    std::istringstream in(text);
    return standin::detail::readObjMesh(in, "test.obj", status);
}

std::string detailOf(const MStatus& s) { return s.errorString().asChar(); }

// mtllib, o, vn, s, usemtl and comments are passed over. A fourth v value is accepted, and vt
// takes 1 to 3 values. With 5 vertices, the negative indices -4, -1 and -3 become 0-based 1, 4 and
// 2.
TEST(ObjReader, PositionsTextureCoordinatesAndFaces) {
    const char* text =
        "# two faces sharing an edge\n"
        "mtllib scene.mtl\n"
        "o thing\n"
        "v 0 0 0\n"
        "v 1 0 0   # trailing comment\n"
        "v 1 1 0\n"
        "v 0 1 0 1.0\n"
        "v 2 0.5 -1e-1\n"
        "vt 0 0\n"
        "vt 1 0\n"
        "vt 1 1 0\n"
        "vt 0 1\n"
        "vt 0.5\n"
        "vn 0 0 1\n"
        "s off\n"
        "usemtl red\n"
        "f 1/1/1 2/2/1 3/3/1 4/4/1\n"
        "f -4//1 -1 -3\n"
        "\n";
    MStatus status;
    MObject data = read(text, &status);
    ASSERT_TRUE(status) << detailOf(status);
    MFnMesh fn(data);
    EXPECT_EQ(fn.numVertices(), 5);
    EXPECT_EQ(fn.numPolygons(), 2);
    MIntArray v;
    fn.getPolygonVertices(1, v);
    ASSERT_EQ(v.length(), 3u);
    EXPECT_EQ(v[0], 1);
    EXPECT_EQ(v[1], 4);
    EXPECT_EQ(v[2], 2);
    MPoint p;
    fn.getPoint(4, p);
    EXPECT_DOUBLE_EQ(p.z, -0.1);
    EXPECT_EQ(fn.currentUVSetName(), MString("map1"));
    EXPECT_EQ(fn.numUVs(), 5);
    // The first face uses uvs 0..3, and the second names none, giving -1 for each of its 3 face
    // vertices. vt 0.5 leaves v at 0.
    const auto& t = standin::detail::meshDataOf(data)->topology();
    const auto* set = t.uvSet(nullptr);
    EXPECT_EQ(set->faceVertexIds, (std::vector<int>{0, 1, 2, 3, -1, -1, -1}));
    EXPECT_EQ(set->u[4], 0.5f);
    EXPECT_EQ(set->v[4], 0.0f);
    // UVs work on the result: the first quad maps (x, y) to (u, v).
    MPoint at(0.25, 0.75, 0.5);
    float2 uv;
    ASSERT_TRUE(fn.getUVAtPoint(at, uv));
    EXPECT_NEAR(uv[0], 0.25, 1e-6);
    EXPECT_NEAR(uv[1], 0.75, 1e-6);
}

// Every message is "Invalid parameter: " plus the file name and the 1-based line, blank lines
// counted. 1e999 overflows to infinity and is refused. Index 0, and -4 with 3 vertices, both land
// out of range.
TEST(ObjReader, MalformedInputNamesTheLine) {
    struct Case {
        const char* name;
        const char* text;
        const char* message;
    };
    const Case cases[] = {
        {"short vertex", "v 0 0 0\nv 1 2\n", "test.obj: line 2: a vertex needs 3 coordinates"},
        {"bad number", "v 0 0 0\nv 1 x 2\n", "test.obj: line 2: bad coordinate \"x\""},
        {"infinite number", "v 0 0 1e999\n", "test.obj: line 1: bad coordinate \"1e999\""},
        {"face of two", "v 0 0 0\nv 1 0 0\nf 1 2\n", "test.obj: line 3: a face needs at least 3 vertices, got 2"},
        {"index past the end", "v 0 0 0\nv 1 0 0\nv 0 1 0\n\nf 1 2 4\n",
         "test.obj: line 5: vertex index 4 out of range (3 defined)"},
        {"index zero", "v 0 0 0\nv 1 0 0\nv 0 1 0\nf 0 1 2\n", "test.obj: line 4: vertex index 0 out of range (3 defined)"},
        {"relative index too far back", "v 0 0 0\nv 1 0 0\nv 0 1 0\nf -1 -2 -4\n",
         "test.obj: line 4: vertex index -4 out of range (3 defined)"},
        {"texture index past the end", "v 0 0 0\nv 1 0 0\nv 0 1 0\nvt 0 0\nf 1/1 2/2 3/1\n",
         "test.obj: line 5: texture coordinate index 2 out of range (1 defined)"},
        {"not a number as index", "v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 three\n", "test.obj: line 4: bad vertex index \"three\""},
        {"repeated vertex", "v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3 2\n", "test.obj: line 4: face uses vertex 2 twice"},
        {"too many slashes", "v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1/1/1/1 2 3\n", "test.obj: line 4: bad face vertex \"1/1/1/1\""},
        {"bad texture value", "vt 0 zero\n", "test.obj: line 1: bad texture coordinate \"zero\""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MStatus status;
        MObject data = read(c.text, &status);
        EXPECT_TRUE(data.isNull());
        EXPECT_EQ(status, MStatus::kInvalidParameter);
        EXPECT_EQ(detailOf(status), std::string("Invalid parameter: ") + c.message);
    }
}

// The file is written under gtest's temp dir and closed by scope before reading. After it is
// removed, the read fails with kNotFound, and the message names the path.
TEST(ObjReader, ReadsFilesAndReportsMissingOnes) {
    std::string path = ::testing::TempDir() + "geometry_obj_reader_test.obj";
    {
        std::ofstream out(path);
        out << "v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n";
    }
    MStatus status;
    MObject data = standin::detail::readObjFile(path, &status);
    ASSERT_TRUE(status) << detailOf(status);
    EXPECT_EQ(MFnMesh(data).numPolygons(), 1);
    std::remove(path.c_str());
    EXPECT_TRUE(standin::detail::readObjFile(path, &status).isNull());
    EXPECT_EQ(status, MStatus::kNotFound);
    EXPECT_NE(detailOf(status).find(path), std::string::npos);
}

}  // namespace
