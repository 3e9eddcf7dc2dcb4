// Saving and opening keep every stored value bit for bit, in both forms.
#include "fixture.h"

#include <maya/MDagPath.h>
#include <maya/MFnMesh.h>
#include <maya/MFnPluginData.h>
#include <maya/MPointArray.h>
#include <maya/MSelectionList.h>

namespace scenetest {
namespace {

// Each test runs once per form: GetParam() is the extension, "ma" or "mb", given to the saved
// file, and the form tests below show that a .ma file is written as text and a .mb file in the
// binary frame.
class RoundTrip : public SceneTest, public ::testing::WithParamInterface<const char*> {};

// Three checks in one pass. The dump taken before saving must match the dump after opening. Saving
// and opening must both leave the scene unmodified. Saving the opened scene again must give the
// same bytes as the first save.
TEST_P(RoundTrip, KeepsEveryValueNodeAndConnection) {
    buildRichScene();
    const std::string before = dump();
    const std::string file = std::string("rich.") + GetParam();
    // Renaming to a path in the test's folder and then saving writes the file there. Both commands
    // run in one script, so a failure of either one stops the test.
    ASSERT_TRUE(run("file -rn \"" + path(file) + "\"; file -s;"));
    EXPECT_FALSE(standin::detail::currentScene().modified);
    const std::string saved = readFile(file);
    // A forced new scene drops everything. The empty dump proves that the later dump comes only
    // from the opened file.
    ASSERT_TRUE(run("file -f -new;"));
    EXPECT_EQ("", dump());
    // On failure, the recorded error messages are printed to show why the open was refused.
    ASSERT_TRUE(run("file -o \"" + path(file) + "\";")) << ::testing::PrintToString(errors());
    EXPECT_EQ(before, dump());
    EXPECT_FALSE(standin::detail::currentScene().modified);
    // A reopened scene saves to the same bytes.
    ASSERT_TRUE(run("file -rn \"" + path("again." + std::string(GetParam())) + "\"; file -s;"));
    // Equal bytes show that the writer's output, including node order and how numbers are spelled,
    // depends only on the scene's content and not on whether the scene was built or loaded.
    EXPECT_EQ(saved, readFile("again." + std::string(GetParam())));
    EXPECT_TRUE(errors().empty()) << ::testing::PrintToString(errors());
    EXPECT_TRUE(warnings().empty()) << ::testing::PrintToString(warnings());
}

TEST_P(RoundTrip, LoadedScenesEvaluate) {
    buildRichScene();
    standin::detail::Value world;
    // The reference is read from the live joint chain before saving, so the check after opening
    // compares against a value the loader never touched.
    ASSERT_TRUE(standin::detail::readValue(plug("joint2.worldMatrix[0]"), world));
    const std::string file = std::string("eval.") + GetParam();
    ASSERT_TRUE(run("file -rn \"" + path(file) + "\"; file -s; file -f -new; file -o \"" + path(file) + "\";"));
    // kinds2.result = 2 * amount flows into kinds1.values[9]; joint2's world matrix into kinds2.xform.
    EXPECT_EQ(6.0, plug("kinds1.values[9]").asDouble());
    standin::detail::Value xform;
    ASSERT_TRUE(standin::detail::readValue(plug("kinds2.xform"), xform));
    EXPECT_TRUE(world.matrix() == xform.matrix());
    // A non-zero translation shows that the matrix is a real pose, so the equality above is not
    // two identities matching.
    EXPECT_NE(0.0, world.matrix().matrix[3][0]);
}

// A bound and posed cylinder comes back with the same weights and the same deformed points.
TEST_P(RoundTrip, SkinnedMeshDeformsTheSameAfterOpening) {
    // The cylinder is bound through j1 alone and then posed. Posing before the save means the file
    // holds moved joints, not the bind pose.
    ASSERT_TRUE(run("polyCylinder -r 1 -h 2 -sx 6 -sy 3 -n cyl; select -cl; joint -p 0 -1 0 -n j1; "
                    "joint -p 0 0 0 -n j2; joint -p 0 1 0 -n j3; skinCluster -n skin1 -mi 2 j1 cyl; "
                    "rotate -r 0 0 40 j2; move -r 0.25 0 0 j1;"));
    // std::to_string prints six decimals, so the points compare equal when they agree to that
    // rounding rather than bit for bit.
    auto points = [this]() {
        MSelectionList list;
        EXPECT_TRUE(list.add("cylShape"));
        MDagPath p;
        EXPECT_TRUE(list.getDagPath(0, p));
        MPointArray a;
        EXPECT_TRUE(MFnMesh(p).getPoints(a, MSpace::kWorld));
        std::string t;
        for (unsigned i = 0; i < a.length(); ++i)
            t += std::to_string(a[i].x) + " " + std::to_string(a[i].y) + " " + std::to_string(a[i].z) + "\n";
        return t;
    };
    // The bound shape's own geometry is not saved: its inMesh is fed.
    auto withoutFedGeometry = [](std::string t) {
        // Erases the dump line that starts with the shape's geometry, up to and including its
        // newline. If there is no such line, the text is returned unchanged.
        size_t at = t.find("  cylShape.geometry = ");
        if (at != std::string::npos) t.erase(at, t.find('\n', at) + 1 - at);
        return t;
    };
    // Both the deformed points and the dump are taken before saving, as the reference for the
    // reopened scene.
    const std::string posed = points(), before = withoutFedGeometry(dump());
    const std::string file = std::string("skin.") + GetParam();
    ASSERT_TRUE(run("file -rn \"" + path(file) + "\"; file -s; file -f -new; file -o \"" + path(file) + "\";"));
    EXPECT_EQ(before, dump());
    EXPECT_EQ(posed, points());
    // Checks that apply only to the text form. The joint's matrix is connected to the skinCluster
    // under short attribute names. The Orig shape saves its geometry, and the bound shape saves
    // none.
    if (std::string(GetParam()) == "ma") {
        const std::string t = readFile(file);
        EXPECT_NE(std::string::npos, t.find("connectAttr \"j1.wm[0]\" \"skin1.ma[0]\";"));
        EXPECT_NE(std::string::npos, t.find("createNode mesh -n \"cylShapeOrig\" -p \"cyl\";\n\tsetAttr \".geo\""));
        EXPECT_EQ(std::string::npos, t.find("createNode mesh -n \"cylShape\" -p \"cyl\";\n\tsetAttr \".geo\""));
    }
    // The opened scene can be moved again.
    ASSERT_TRUE(run("rotate -r 0 0 -40 j2;"));
    // After the rotation the points differ, which shows that the loaded skinCluster still follows
    // its joints.
    EXPECT_NE(posed, points());
}

// The two forms under test: text (.ma) and binary (.mb).
INSTANTIATE_TEST_SUITE_P(Forms, RoundTrip, ::testing::Values("ma", "mb"));

// Checks exact spellings. Floating values are written with enough digits to read back bit for bit,
// so the float 0.1 shows as 0.10000000149011612. Sparse arrays are written as runs such as
// vs[0:2]. Quotes and newlines inside blob chunks are escaped.
TEST_F(SceneTest, AsciiFormSpellsValuesAsDocumented) {
    buildRichScene();
    ASSERT_TRUE(run("file -rn \"" + path("a.ma") + "\"; file -s;"));
    const std::string t = readFile("a.ma");
    // A find result of 0 puts the header and the requires line at the very start of the file.
    EXPECT_EQ(0u, t.find("//standin ASCII scene 1\nrequires \"scenetests\" \"2.5.1\";\n"));
    for (const char* line : {
             "createNode sceneKinds -n \"kinds1\";\n",
             "\tsetAttr \".fl\" yes;\n",
             "\tsetAttr \".ct\" -2147483648;\n",
             "\tsetAttr \".ra\" 0.10000000149011612;\n",
             "\tsetAttr \".am\" 0.30000000000000004;\n",
             "\tsetAttr \".of\" -type \"double3\" -0 9.9999999999999694e-311 1.7976931348623157e+308;\n",
             "\tsetAttr \".vs[0:2]\" -0.25 -0.14999999999999999 -0.049999999999999989;\n",
             "\tsetAttr \".vs[5:6]\" 0.25 0.35000000000000009;\n",
             "\tsetAttr \".vs[9]\" 0.65000000000000002;\n",
             "\tsetAttr \".sw[1:3]\" yes no yes;\n",
             "\tsetAttr \".rw[0].ce[0:1]\" 0.5 0;\n",
             "\tsetAttr \".rw[3].tg\" 7;\n",
             "\tsetAttr \".bl\" -type \"sceneBlob\" 3 3 {\"AAAA=\", \"with \\\"quote\\\", {brace}; and\\nline\", \"\"} -1;\n",
             "createNode joint -n \"joint1\" -p \"group1\";\n",
             "connectAttr \"kinds1.lk\" \"kinds2.lk\";\n",
             "connectAttr \"joint2.wm[0]\" \"kinds2.xf\";\n",
         })
        EXPECT_NE(std::string::npos, t.find(line)) << line << "\n---\n" << t;
    EXPECT_EQ(std::string::npos, t.find("\".sc\"")) << "non-storable values are not saved";
    EXPECT_EQ(std::string::npos, t.find("\".rs\"")) << "outputs are not saved";
    // The transform comes before the joint made earlier than it.
    EXPECT_LT(t.find("createNode transform -n \"group1\""), t.find("createNode joint -n \"joint1\""));
}

// The binary frame is checked byte for byte at both ends, on a scene with a single changed
// transform.
TEST_F(SceneTest, BinaryFormHasTheDocumentedFrame) {
    create("transform", "t1");
    set("t1.translateX", 2);
    ASSERT_TRUE(run("file -rn \"" + path("b.mb") + "\"; file -s;"));
    const std::string b = readFile("b.mb");
    // At least 20 bytes keeps b.size() - 12 from wrapping around below zero.
    ASSERT_GE(b.size(), 20u);
    // The first 12 bytes: the four letters STBS, the little-endian u32 value 1, then the NODE tag.
    EXPECT_EQ(std::string("STBS\1\0\0\0NODE", 12), b.substr(0, 12));
    // The last 12 bytes: the "END " tag followed by eight zero bytes.
    EXPECT_EQ(std::string("END \0\0\0\0\0\0\0\0", 12), b.substr(b.size() - 12));
    EXPECT_NE(std::string::npos, b.find(std::string("\1\0\0\0t\4", 6))) << "double3 record of t";
}

// Plug-in data must reach the plug directly from the type's own reader, in both forms.
TEST_F(SceneTest, PluginDataGoesThroughItsReadersUncopied) {
    buildRichScene();
    for (const char* ext : {"ma", "mb"}) {
        SCOPED_TRACE(ext);
        std::string file = std::string("blob.") + ext;
        ASSERT_TRUE(run("file -rn \"" + path(file) + "\"; file -s; file -f -new;"));
        // The counters are reset after the save and the new scene, so they count only what the
        // open does: one reader call, and no MPxData::copy.
        BlobData::reads = 0;
        BlobData::copies = 0;
        ASSERT_TRUE(run("file -o \"" + path(file) + "\";"));
        EXPECT_EQ(1, BlobData::reads);
        EXPECT_EQ(0, BlobData::copies);
    }
}

// A reader that stops short only causes a warning, and the scene still loads.
TEST_F(SceneTest, BinaryReaderLeavingBytesWarnsAndLoads) {
    buildRichScene();
    ASSERT_TRUE(run("file -rn \"" + path("x.mb") + "\"; file -s; file -f -new;"));
    // The knob is set after saving, so the file is complete. Only the reader skips its last field.
    BlobData::binaryStopsEarly = true;
    standin::testing::clearMessages();
    ASSERT_TRUE(run("file -o \"" + path("x.mb") + "\";"));
    ASSERT_EQ(1u, warnings().size());
    // 4 bytes is the i32 tail that readBinary leaves unread.
    EXPECT_NE(std::string::npos, warnings()[0].find("the sceneBlob reader left 4 of ")) << warnings()[0];
    // The warning must start with the file path and a byte offset.
    EXPECT_EQ(0u, warnings()[0].find("// Warning: file: " + path("x.mb") + ": offset ")) << warnings()[0];
    standin::detail::Value v;
    ASSERT_TRUE(standin::detail::readValue(plug("kinds1.blob"), v));
    MFnPluginData fn(v.data());
    const BlobData* b = dynamic_cast<const BlobData*>(fn.constData());
    ASSERT_TRUE(b);
    // The chunks before the tail were still read: all 3 of them.
    EXPECT_EQ(3u, b->chunks.size());
    EXPECT_EQ(-1, b->tail);  // the constructor's, since the reader stopped before it
}

}  // namespace
}  // namespace scenetest
