// The file command: names, the modified flag and -force, atomic saves, meshes in scenes.
#include "fixture.h"

#include <maya/MDagPath.h>
#include <maya/MFnMesh.h>
#include <maya/MGlobal.h>
#include <maya/MPointArray.h>
#include <maya/MSelectionList.h>
#include <maya/MStringArray.h>

#include <dirent.h>

#include <algorithm>

namespace scenetest {
namespace {

// Lists the entries of dir whose names do not start with '.', sorted; a folder that cannot be
// opened gives an empty list.
std::vector<std::string> filesIn(const std::string& dir) {
    std::vector<std::string> out;
    if (DIR* d = opendir(dir.c_str())) {
        while (dirent* e = readdir(d))
            if (e->d_name[0] != '.') out.push_back(e->d_name);
        closedir(d);
    }
    std::sort(out.begin(), out.end());
    return out;
}

// Runs a command and returns its string result, or "<failed>" when it fails, so a failure shows up
// as a visible mismatch in EXPECT_EQ.
std::string result(const std::string& script) {
    MString r;
    MStatus s = MGlobal::executeCommand(MString(script.c_str()), r);
    return s ? std::string(r.asChar()) : "<failed>";
}

// The name starts as "untitled"; -rn, -save and -open each return the path, and -new sets it back
// to "untitled".
TEST_F(SceneTest, SceneNameFollowsNewRenameSaveAndOpen) {
    EXPECT_EQ("untitled", result("file -q -sn"));
    EXPECT_EQ(path("a.ma"), result("file -rn \"" + path("a.ma") + "\""));
    EXPECT_EQ(path("a.ma"), result("file -q -sceneName"));
    EXPECT_EQ(path("a.ma"), result("file -save"));
    EXPECT_TRUE(run("file -f -new;"));
    EXPECT_EQ("untitled", result("file -q -sn"));
    EXPECT_EQ(path("a.ma"), result("file -open \"" + path("a.ma") + "\""));
    EXPECT_EQ(path("a.ma"), result("file -q -sn"));
}

TEST_F(SceneTest, UnsavedChangesNeedForce) {
    // The first -new needs no -force because nothing in the fresh scene has been changed yet.
    EXPECT_TRUE(run("file -new;")) << "an unchanged scene needs no -force";
    create("transform", "t1");
    ASSERT_TRUE(standin::detail::currentScene().modified);
    ASSERT_TRUE(run("file -rn \"" + path("t.mb") + "\"; file -s;"));
    EXPECT_FALSE(standin::detail::currentScene().modified);
    set("t1.translateZ", 3);
    EXPECT_TRUE(standin::detail::currentScene().modified) << "a value change marks the scene";
    // While the change to translateZ is unsaved, both -new and -o are refused with exactly one
    // error each, and the value 3 is kept.
    for (const std::string& cmd : std::vector<std::string>{"file -new;", "file -o \"" + path("t.mb") + "\";"}) {
        standin::testing::clearMessages();
        EXPECT_FALSE(run(cmd)) << cmd;
        ASSERT_EQ(1u, errors().size());
        EXPECT_EQ("// Error: file: the scene has unsaved changes; use -force //", errors()[0]);
        EXPECT_EQ(3.0, plug("t1.translateZ").asDouble());
    }
    // With -f the open goes ahead and brings back the saved translateZ of 0.
    EXPECT_TRUE(run("file -o \"" + path("t.mb") + "\" -f;"));
    EXPECT_EQ(0.0, plug("t1.translateZ").asDouble());
    EXPECT_FALSE(standin::detail::currentScene().modified) << "an opened scene is unmodified";
    EXPECT_TRUE(run("file -rn \"" + path("u.mb") + "\";"));
    EXPECT_FALSE(standin::detail::currentScene().modified) << "a rename changes nothing in the scene";
}

// -type wins over the extension: x.ma gets the binary magic and x.mb gets the ASCII header; -typ
// is accepted as the short flag.
TEST_F(SceneTest, SaveChoosesTheFormByTypeThenExtension) {
    create("transform", "t1");
    EXPECT_TRUE(run("file -rn \"" + path("x.ma") + "\"; file -s -type \"mayaBinary\";"));
    EXPECT_EQ("STBS", readFile("x.ma").substr(0, 4));
    EXPECT_TRUE(run("file -rn \"" + path("x.mb") + "\"; file -s -typ \"mayaAscii\";"));
    EXPECT_EQ("//standin ASCII scene 1\n", readFile("x.mb").substr(0, 24));
    // The form of a file is read from its first bytes, whatever its name.
    EXPECT_TRUE(run("file -f -o \"" + path("x.ma") + "\"; file -f -o \"" + path("x.mb") + "\";"));
    // Each pair is a script and a text the last error must contain; the last pair shows that -new
    // and -s cannot be combined.
    for (const auto& c : std::vector<std::pair<std::string, std::string>>{
             {"file -rn \"" + path("x.txt") + "\"; file -s;", "unknown scene type; use -type"},
             {"file -s -type \"OBJ\";", "unknown file type \"OBJ\""},
             {"file -f -new; file -s;", "the scene has no name; use -rename"},
             {"file -o \"" + path("missing.ma") + "\";", "cannot read: No such file or directory"},
             {"file -new -s;", "exclude each other"},
         }) {
        standin::testing::clearMessages();
        EXPECT_FALSE(run(c.first)) << c.first;
        ASSERT_FALSE(errors().empty()) << c.first;
        EXPECT_NE(std::string::npos, errors().back().find(c.second)) << errors().back();
    }
}

// failWrite makes the sceneBlob writer fail in the middle of the save; the old file must stay byte
// for byte, no temporary file may remain, and the scene stays modified because kinds1.amount was
// changed to 9.
TEST_F(SceneTest, FailedSaveKeepsTheOldFile) {
    buildRichScene();
    ASSERT_TRUE(run("file -rn \"" + path("keep.ma") + "\"; file -s;"));
    const std::string old = readFile("keep.ma");
    set("kinds1.amount", 9);
    BlobData::failWrite = true;
    standin::testing::clearMessages();
    EXPECT_FALSE(run("file -s;"));
    ASSERT_EQ(1u, errors().size());
    EXPECT_EQ("// Error: file: " + path("keep.ma") + ": cannot save: the sceneBlob writer failed for bl: Failure //",
              errors()[0]);
    EXPECT_EQ(old, readFile("keep.ma"));
    EXPECT_EQ(std::vector<std::string>{"keep.ma"}, filesIn(dir_)) << "no temporary file is left";
    EXPECT_TRUE(standin::detail::currentScene().modified);
    // A folder that cannot be written fails the same way.
    EXPECT_FALSE(run("file -rn \"" + path("no/such/dir.ma") + "\"; file -s;"));
}

TEST_F(SceneTest, OpenFlushesUndoAndClearsTheSelection) {
    // empty.ma is saved before the polyPlane exists, so reopening it gives an empty scene; the
    // polyPlane leaves one undo entry and one selected object.
    ASSERT_TRUE(run("file -rn \"" + path("empty.ma") + "\"; file -s; polyPlane -sx 1 -sy 1;"));
    EXPECT_EQ(1u, standin::testing::undoQueueLength());
    MSelectionList list;
    MGlobal::getActiveSelectionList(list);
    EXPECT_EQ(1u, list.length());
    ASSERT_TRUE(run("file -f -o \"" + path("empty.ma") + "\";"));
    EXPECT_EQ(0u, standin::testing::undoQueueLength());
    MGlobal::getActiveSelectionList(list);
    EXPECT_EQ(0u, list.length());
    EXPECT_EQ("", dump());
}

TEST_F(SceneTest, MeshShapesKeepTheirGeometryUnlessFed) {
    // src is a 2 by 1 plane, so it has 3 × 2 = 6 vertices, and fedShape.inMesh is then driven by
    // srcShape.outMesh.
    ASSERT_TRUE(run("polyPlane -sx 2 -sy 1 -n src; polyCube -n fed;"));
    ASSERT_TRUE(standin::detail::connectPlugs(plug("srcShape.outMesh"), plug("fedShape.inMesh")));
    set("src.translateX", 2);
    for (const char* ext : {"ma", "mb"}) {
        SCOPED_TRACE(ext);
        std::string file = std::string("mesh.") + ext;
        // Each form is saved, cleared with -new and opened again, so everything checked below
        // comes from the file.
        ASSERT_TRUE(run("file -rn \"" + path(file) + "\"; file -s; file -f -new; file -o \"" + path(file) + "\";"));
        if (std::string(ext) == "ma") {
            std::string t = readFile(file);
            // Only the unfed shape stores its geometry in ASCII; the fed shape has no .geo
            // setAttr.
            EXPECT_NE(std::string::npos, t.find("createNode mesh -n \"srcShape\" -p \"src\";\n\tsetAttr \".geo\" -type \"mesh\" v 6 "));
            EXPECT_EQ(std::string::npos, t.find("createNode mesh -n \"fedShape\" -p \"fed\";\n\tsetAttr \".geo\""));
        }
        MSelectionList list;
        ASSERT_TRUE(list.add("fed"));
        MDagPath p;
        ASSERT_TRUE(list.getDagPath(0, p));
        MFnMesh fn(p);
        // After reopening, the connection is back, so the fed cube reports src's 6 vertices.
        EXPECT_EQ(6, fn.numVertices()) << "the fed shape shows its source";
        MPointArray world;
        ASSERT_TRUE(fn.getPoints(world, MSpace::kWorld));
        // fed's transform is not moved, so its first point lies at x = -0.5 in world space, while
        // src's, moved by translateX 2, lies at 1.5.
        EXPECT_EQ(-0.5, world[0].x);
        MSelectionList src;
        ASSERT_TRUE(src.add("src"));
        ASSERT_TRUE(src.getDagPath(0, p));
        MFnMesh srcFn(p);
        ASSERT_TRUE(srcFn.getPoints(world, MSpace::kWorld));
        EXPECT_EQ(1.5, world[0].x);
    }
}

TEST_F(SceneTest, ImportedObjIsATransformAndAMeshShape) {
    writeFile("tri.obj", "v 0 0 0\nv 1 0 0\nv 0 1 0\nvt 0 0\nvt 1 0\nvt 0 1\nf 1/1 2/2 3/3\n");
    MStringArray names;
    // An OBJ import returns the new transform and shape names, taken from the file's base name.
    ASSERT_TRUE(MGlobal::executeCommand(MString(("file -i -type \"OBJ\" \"" + path("tri.obj") + "\"").c_str()), names));
    ASSERT_EQ(2u, names.length());
    EXPECT_STREQ("tri", names[0].asChar());
    EXPECT_STREQ("triShape", names[1].asChar());
    // The second import, without -type, also succeeds; tri and triShape now exist, so the new
    // nodes are tri1 and triShape1.
    ASSERT_TRUE(MGlobal::executeCommand(MString(("file -i \"" + path("tri.obj") + "\"").c_str()), names));
    EXPECT_STREQ("tri1", names[0].asChar());
    EXPECT_STREQ("triShape1", names[1].asChar());
    ASSERT_TRUE(run("file -rn \"" + path("tri.ma") + "\"; file -s;"));
    EXPECT_NE(std::string::npos,
              readFile("tri.ma").find("createNode transform -n \"tri1\";\ncreateNode mesh -n \"triShape1\" -p \"tri1\";\n"
                                      "\tsetAttr \".geo\" -type \"mesh\" v 3 0 0 0 1 0 0 0 1 0 f 1 3 0 1 2 uv 1 \"map1\" 3 0 0 1 "
                                      "0 0 1 0 1 2 cur 0;\n"));
    writeFile("bad.obj", "v 0 0 0\nf 1 2 3\n");
    const std::string before = dump();
    standin::testing::clearMessages();
    EXPECT_FALSE(run("file -i -type \"OBJ\" \"" + path("bad.obj") + "\";"));
    ASSERT_EQ(1u, errors().size());
    EXPECT_NE(std::string::npos, errors()[0].find("bad.obj: line 2: vertex index 2 out of range")) << errors()[0];
    EXPECT_EQ(before, dump());
}

}  // namespace
}  // namespace scenetest
