// Crafted input into every reader of outside text or bytes in the host: the script parser, the scene
// readers and the OBJ reader. Whatever counts the input claims, the memory a reader asks for stays
// within a multiple of the input's own size.
#define QV_DEFINE_COUNTING_ALLOCATOR
#include "allocationLimit.h"

#include "commands/commands.h"
#include "mesh/build.h"
#include "scene/files.h"

#include <maya/MGlobal.h>
#include <standin/host.h>
#include <standin/testing.h>

#include <gtest/gtest.h>

#include <cstring>
#include <sstream>
#include <string>

namespace {

using allocation::AllocationLimit;
using namespace standin::detail;

// What any reader may take besides its share per input byte.
const size_t OVERHEAD = 256 * 1024;
const size_t MEGABYTE = 1 << 20;

class ReaderMemory : public ::testing::Test {
protected:
    void SetUp() override {
        standin::testing::reset();
        standin::testing::clearMessages();
    }
    void TearDown() override { standin::testing::reset(); }
};

// A grid of quads, (n + 1)^2 points, in OBJ text.
std::string objGrid(unsigned n) {
    std::ostringstream t;
    for (unsigned j = 0; j <= n; j++)
        for (unsigned i = 0; i <= n; i++) t << "v " << i << " 0.5 " << j << "\nvt 0.25 0.75\n";
    for (unsigned j = 0; j < n; j++)
        for (unsigned i = 0; i < n; i++) {
            const unsigned a = j * (n + 1) + i + 1;
            t << "f " << a << "/" << a << " " << a + 1 << "/" << a + 1 << " " << a + n + 2 << "/" << a + n + 2 << " "
              << a + n + 1 << "/" << a + n + 1 << "\n";
        }
    return t.str();
}

// The bytes a reader may hold per input byte: a statement keeps each word as text and as an argument,
// a mesh its arrays.
TEST_F(ReaderMemory, ScriptsAndObjTextStayInProportionToTheirSize) {
    std::string script;
    while (script.size() < MEGABYTE)
        script += "setAttr \"plane.translateX\" 1.5; $list = {1, 2, \"three\"}; print `ls -sl`;\n";
    {
        AllocationLimit scope(64 * script.size() + OVERHEAD);
        EXPECT_FALSE(scriptIsIncomplete(script));
        EXPECT_EQ(scope.refused(), 0u) << "peak " << scope.peak() << " for " << script.size();
    }

    const std::string obj = objGrid(120);
    ASSERT_GT(obj.size(), MEGABYTE / 2);
    std::istringstream in(obj);
    AllocationLimit scope(16 * obj.size() + OVERHEAD);
    MStatus status;
    MObject mesh = readObjMesh(in, "grid.obj", &status);
    EXPECT_TRUE(status);
    EXPECT_FALSE(mesh.isNull());
    EXPECT_EQ(scope.refused(), 0u) << "peak " << scope.peak() << " for " << obj.size();
}

// A scene of one mesh, saved by the host in both forms; read back and built, and again with the
// mesh's point count raised far past the bytes there are.
TEST_F(ReaderMemory, ScenesStayInProportionAndBelieveNoCounts) {
    ASSERT_TRUE(standin::runScript("polyPlane -sx 180 -sy 180 -n plane;"));
    for (SceneFormat format : {SceneFormat::Ascii, SceneFormat::Binary}) {
        SCOPED_TRACE(format == SceneFormat::Ascii ? "ascii" : "binary");
        std::string bytes, why;
        ASSERT_TRUE(writeScene(format, bytes, why)) << why;
        ASSERT_GT(bytes.size(), MEGABYTE / 2);
        {
            AllocationLimit scope(16 * bytes.size() + OVERHEAD);
            SceneError error;
            EXPECT_TRUE(loadSceneBytes(bytes, "plane", false, error)) << error.reason;
            EXPECT_EQ(scope.refused(), 0u) << "peak " << scope.peak() << " for " << bytes.size();
        }

        std::string crafted = bytes;
        if (format == SceneFormat::Ascii) {
            const size_t at = crafted.find("-type \"mesh\" v ");
            ASSERT_NE(at, std::string::npos);
            const size_t count = at + std::strlen("-type \"mesh\" v ");
            crafted.replace(count, crafted.find(' ', count) - count, "2147483647");
        } else {
            // The mesh record: kind 7, then the point count.
            const std::string points("\x07\xf9\x7f\x00\x00", 5);  // 181 x 181 = 32761
            const size_t at = crafted.find(points);
            ASSERT_NE(at, std::string::npos);
            crafted.replace(at + 1, 4, "\xf0\xff\xff\x7f", 4);
        }
        // The text form reads the points that are there, the binary one checks the count first.
        AllocationLimit scope(16 * crafted.size() + OVERHEAD);
        SceneError error;
        EXPECT_FALSE(loadSceneBytes(crafted, "crafted", false, error));
        EXPECT_EQ(scope.refused(), 0u) << "peak " << scope.peak() << " for " << crafted.size();
    }
}

}  // namespace
