// The mesh token form of scripts and ASCII scenes: the scene-file example, bit-exact round trips,
// and refused input.

#include <maya/MFnMesh.h>

#include <gtest/gtest.h>

#include <cstring>
#include <sstream>

#include "../../../standin/src/mesh/build.h"
#include "../../../standin/src/mesh/text.h"

namespace {

// Splits on whitespace only, so a quoted name such as "map1" stays one token with its quotes.
std::vector<std::string> split(const std::string& text) {
    std::istringstream in(text);
    std::vector<std::string> out;
    for (std::string t; in >> t;) out.push_back(t);
    return out;
}

// The token after cur's index is not part of the mesh, so pos stops on "next". Point 2 is (0, 1,
// 0).
TEST(MeshText, ReadsTheSceneFileForm) {
    std::vector<std::string> tokens =
        split("v 3 0 0 0 1 0 0 0 1 0 f 1 3 0 1 2 uv 1 \"map1\" 3 0 0 1 0 0 1 0 1 2 cur 0 next");
    size_t pos = 0;
    MObject data;
    ASSERT_TRUE(standin::detail::parseMeshTokens(tokens, pos, data));
    EXPECT_EQ(pos, tokens.size() - 1) << "stops after cur's index";
    MFnMesh fn(data);
    EXPECT_EQ(fn.numVertices(), 3);
    EXPECT_EQ(fn.numPolygons(), 1);
    EXPECT_EQ(fn.currentUVSetName(), MString("map1"));
    EXPECT_EQ(fn.numUVs(), 3);
    MPoint p;
    fn.getPoint(2, p);
    EXPECT_EQ(p.y, 1.0);
}

// The radius carries 17 significant digits, and points are compared with memcmp, so the printed
// tokens must read back to the same doubles.
TEST(MeshText, RoundTripsBitExactly) {
    MObject source = standin::detail::polySphereData(1.2345678901234567, 7, 5, nullptr);
    std::vector<std::string> tokens;
    standin::detail::meshTokens(*standin::detail::meshDataOf(source), tokens);
    size_t pos = 0;
    MObject back;
    ASSERT_TRUE(standin::detail::parseMeshTokens(tokens, pos, back));
    EXPECT_EQ(pos, tokens.size());
    const auto& a = *standin::detail::meshDataOf(source);
    const auto& b = *standin::detail::meshDataOf(back);
    ASSERT_EQ(a.points().size(), b.points().size());
    EXPECT_EQ(0, std::memcmp(a.points().data(), b.points().data(), a.points().size() * sizeof(a.points()[0])));
    EXPECT_EQ(a.topology().counts(), b.topology().counts());
    EXPECT_EQ(a.topology().ids(), b.topology().ids());
    ASSERT_EQ(b.topology().uvSets().size(), 1u);
    EXPECT_EQ(a.topology().uvSets()[0].name, b.topology().uvSets()[0].name);
    EXPECT_EQ(a.topology().uvSets()[0].u, b.topology().uvSets()[0].u);
    EXPECT_EQ(a.topology().uvSets()[0].v, b.topology().uvSets()[0].v);
    EXPECT_EQ(a.topology().uvSets()[0].faceVertexIds, b.topology().uvSets()[0].faceVertexIds);
    EXPECT_EQ(b.topology().currentUVSet(), 0);
}

// Every failure must leave pos at 0 and data null. In "short points", v 2 wants 6 numbers but
// reaches "f". In "uv id past the uvs", set m has 1 uv yet a face vertex uses id 1. In "current
// set missing", cur 0 names a set when there are none.
TEST(MeshText, RefusesMalformedValues) {
    struct Case {
        const char* name;
        const char* text;
    };
    const Case cases[] = {
        {"no v", "3 0 0 0"},
        {"short points", "v 2 0 0 0 1 1 f 0 uv 0 cur -1"},
        {"face of two", "v 3 0 0 0 1 0 0 0 1 0 f 1 2 0 1 uv 0 cur -1"},
        {"id past the points", "v 3 0 0 0 1 0 0 0 1 0 f 1 3 0 1 3 uv 0 cur -1"},
        {"repeated id", "v 3 0 0 0 1 0 0 0 1 0 f 1 3 0 1 1 uv 0 cur -1"},
        {"uv id past the uvs", "v 3 0 0 0 1 0 0 0 1 0 f 1 3 0 1 2 uv 1 m 1 0 0 0 0 1 cur 0"},
        {"current set missing", "v 3 0 0 0 1 0 0 0 1 0 f 1 3 0 1 2 uv 0 cur 0"},
        {"not a number", "v 1 0 x 0 f 0 uv 0 cur -1"},
        {"cut short", "v 3 0 0 0 1 0 0 0 1 0 f 1 3 0 1 2 uv 0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> tokens = split(c.text);
        size_t pos = 0;
        MObject data;
        MStatus s = standin::detail::parseMeshTokens(tokens, pos, data);
        EXPECT_EQ(s, MStatus::kInvalidParameter);
        EXPECT_EQ(pos, 0u);
        EXPECT_TRUE(data.isNull());
    }
}

}  // namespace
