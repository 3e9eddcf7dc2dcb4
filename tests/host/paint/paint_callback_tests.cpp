// The paint callbacks with the real quillmarrow.so loaded, driven through the host's command engine and
// its scripted paint tool: the undo of a long stroke, calls that are refused without changing anything,
// the stroke's record staying with the layer it was taken on, a stroke with the undo queue off, strokes
// over two meshes, and the colour display following the brush.
#include "pluginPath.h"

#include <maya/MDoubleArray.h>
#include <maya/MGlobal.h>
#include <maya/MStatus.h>
#include <maya/MString.h>
#include <maya/MStringArray.h>
#include <standin/host.h>
#include <standin/testing.h>

#include <gtest/gtest.h>
#include <png.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

typedef std::vector<double> Values;
typedef std::vector<std::string> Strings;

using testsupport::pluginPath;

MStatus run(const std::string& script) { return standin::runScript(script.c_str()); }

Values doubles(const std::string& command) {
    MDoubleArray out;
    EXPECT_TRUE(MGlobal::executeCommand(command.c_str(), out)) << command;
    Values values;
    for (unsigned i = 0; i < out.length(); i++) values.push_back(out[i]);
    return values;
}

std::string text(const std::string& command, MStatus* status = nullptr) {
    MString out;
    MStatus s = MGlobal::executeCommand(command.c_str(), out);
    if (status != nullptr) *status = s;
    return out.asChar();
}

// Bit for bit: the stroke's undo must give back exactly what was there.
bool sameBits(const Values& a, const Values& b) {
    return a.size() == b.size() && (a.empty() || std::memcmp(a.data(), b.data(), a.size() * sizeof(double)) == 0);
}

Strings errors() {
    Strings out;
    for (const auto& m : standin::testing::messages())
        if (m.kind == standin::testing::MessageKind::error) out.push_back(m.text);
    return out;
}

Strings warnings() {
    Strings out;
    for (const auto& m : standin::testing::messages())
        if (m.kind == standin::testing::MessageKind::warning) out.push_back(m.text);
    return out;
}

// An 8 x 4 plane "plane" (9 x 5 vertices, rows along x from x = -4, the first at z = 2) bound to the
// joints left (x = -4), mid (x = 0) and right (x = 4), with layer data and one layer "base" (id 1) taken
// from the skinCluster; a paint context "brush" with the four callbacks, current.
std::string skinnedPlane(const std::string& name, const std::string& skin) {
    return "polyPlane -w 8 -h 4 -sx 8 -sy 4 -n " + name + ";"
           "skinCluster -n " + skin + " left mid right " + name + ";"
           "select " + name + "; qvSkinLayer -lda; qvSkinLayer -add -n base;";
}

const char* const JOINTS =
    "select -cl; joint -p -4 0 0 -n left; select -cl; joint -p 0 0 0 -n mid;"
    "select -cl; joint -p 4 0 0 -n right; select -cl;";

const char* const BRUSH =
    "artUserPaintCtx -ic qvLayerPaintCtxInitialize -svc qvLayerPaintCtxSetValue -gvc qvLayerPaintCtxGetValue"
    " -fc qvLayerPaintCtxFinalize -r 1.5 -val 1 brush; setToolTo brush;";

const unsigned VERTS = 45;

class PaintCallbackTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { ASSERT_TRUE(run("loadPlugin \"" + pluginPath() + "\";")); }
    static void TearDownTestSuite() { run("file -f -new; unloadPlugin \"quillmarrow\";"); }

    void SetUp() override {
        standin::testing::reset();
        standin::testing::resetCounters();
        ASSERT_TRUE(run(std::string(JOINTS) + skinnedPlane("plane", "skin") + BRUSH +
                        "qvSkinLayer -po 1 -pi 1 -pt 0; qvSkinLayer -pmi false; QuillmarrowPaintToolCmd -rrw false;"
                        "qvLayerPaintCtxInitialize plane -c false -s false; qvLayerPaintCtxFinalize 0;"));
        standin::testing::clearMessages();
    }
    void TearDown() override {
        EXPECT_EQ(standin::testing::counter("uncaughtException"), 0);
        for (const std::string& f : files) std::remove(f.c_str());
        run("QuillmarrowPaintToolCmd -rrw false; qvSkinLayer -po 1 -pi 1 -pmi false;");
        standin::testing::reset();
    }

    // Every column of the mesh's current layer, its mask and blend weights, then the skinCluster's weights
    // and blend weights. Only queries: an undoable command here would take the place of the stroke in
    // the undo queue.
    Values state(const std::string& mesh = "plane", const std::string& skin = "skin") {
        Values all;
        for (const char* target : {"0", "1", "2", "mask", "dq"}) {
            const Values v = doubles(std::string("qvSkinLayer -q -w -pt ") + target + " " + mesh);
            all.insert(all.end(), v.begin(), v.end());
            all.push_back(-1.0);  // a list that is absent leaves a mark of its own
        }
        const Values weights = doubles("skinPercent -q -v " + skin + " " + mesh + ".vtx[0:44]");
        all.insert(all.end(), weights.begin(), weights.end());
        const Values blend = doubles("getAttr " + skin + ".blendWeights");
        all.insert(all.end(), blend.begin(), blend.end());
        return all;
    }

    std::string file(const char* name) {
        files.push_back(::testing::TempDir() + "qv_paint_" + name + ".png");
        return files.back();
    }
    std::vector<std::string> files;
};

// 200 samples along a wave across the plane, linear profile: each target's stroke is one undo entry
// that gives back the layer and the skinCluster exactly; redo gives back the painted state exactly.
TEST_F(PaintCallbackTest, UndoAfterALongStrokeRestoresExactlyAndRedoRepeats) {
    std::string stroke = "standinPaintStroke";
    for (int i = 0; i < 200; i++) {
        const double x = -4.0 + 8.0 * i / 199.0;
        char sample[64];
        std::snprintf(sample, sizeof sample, " -p %.6f 0 %.6f", x, 1.5 * std::sin(i * 0.1));
        stroke += sample;
    }
    struct Case {
        const char* setup;
    };
    const Case cases[] = {
        {"qvSkinLayer -pt 1 -po 1 -pi 0.7;"},
        {"qvSkinLayer -pt 2 -po 2 -pi 0.05;"},
        {"qvSkinLayer -pt 0 -po 4 -pi 0.6;"},
        {"qvSkinLayer -pt mask -po 1 -pi 0.4;"},
        {"qvSkinLayer -pt dq -po 2 -pi 0.1;"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.setup);
        ASSERT_TRUE(run(c.setup));
        const Values before = state();
        const int queued = standin::testing::undoQueueLength();
        ASSERT_TRUE(run(stroke + ";"));
        EXPECT_EQ(standin::testing::undoQueueLength(), queued + 1) << "one undo entry per stroke";
        const Values after = state();
        EXPECT_FALSE(sameBits(before, after)) << "the stroke painted";
        ASSERT_TRUE(run("undo;"));
        EXPECT_TRUE(sameBits(state(), before));
        ASSERT_TRUE(run("redo;"));
        EXPECT_TRUE(sameBits(state(), after));
    }
    EXPECT_TRUE(errors().empty());
}

// Set-value calls that cannot be carried out fail and leave the layer and the skinCluster as they were.
TEST_F(PaintCallbackTest, RefusedSetValueCallsChangeNothing) {
    ASSERT_TRUE(run("qvSkinLayer -pt 1;"));
    EXPECT_EQ(text("qvLayerPaintCtxInitialize plane"), "-id 0");
    const Values before = state();
    struct Case {
        const char* call;
        const char* error;
    };
    const Case cases[] = {
        {"qvLayerPaintCtxSetValue 0 -1 1", "vertex index out of range"},
        {"qvLayerPaintCtxSetValue 0 45 1", "vertex index out of range"},
        {"qvLayerPaintCtxSetValue 0 2147483647 1", "vertex index out of range"},
        {"qvLayerPaintCtxSetValue 0 3", "failed getting args"},
        {"qvLayerPaintCtxSetValue 0 3 \"much\"", "failed getting args"},
        {"qvLayerPaintCtxSetValue 0 3.5 1", "failed getting args"},
        {"qvLayerPaintCtxSetValue", "failed getting args"},
        {"qvLayerPaintCtxSetValue 1 3 1", "no layers for surface"},
        {"qvLayerPaintCtxSetValue -1 3 1", "no layers for surface"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.call);
        standin::testing::clearMessages();
        EXPECT_FALSE(MGlobal::executeCommand(c.call));
        EXPECT_EQ(errors(), Strings{"// Error: qvLayerPaintCtxSetValue: " + std::string(c.error) + " //"});
        EXPECT_TRUE(sameBits(state(), before));
    }
    // The stroke is still usable, and its finalize refuses an id that names no surface.
    EXPECT_TRUE(MGlobal::executeCommand("qvLayerPaintCtxSetValue 0 3 1"));
    EXPECT_FALSE(sameBits(state(), before));
    EXPECT_FALSE(MGlobal::executeCommand("qvLayerPaintCtxFinalize -1"));
    EXPECT_FALSE(MGlobal::executeCommand("qvLayerPaintCtxFinalize 1"));
    EXPECT_FALSE(MGlobal::executeCommand("qvLayerPaintCtxFinalize"));
    EXPECT_TRUE(MGlobal::executeCommand("qvLayerPaintCtxFinalize 0"));
}

// A surface with layer data but no current layer: its initialize fails and answers nothing; the entry it
// leaves never paints, even once a layer has become current.
TEST_F(PaintCallbackTest, AnEntryWhoseInitializeFailedNeverPaints) {
    ASSERT_TRUE(run("polyPlane -w 8 -h 4 -sx 8 -sy 4 -n bare; skinCluster -n bareSkin left mid right bare;"
                    "select bare; qvSkinLayer -lda;"));
    MStatus status;
    MString answer("unset");
    status = MGlobal::executeCommand("qvLayerPaintCtxInitialize bare", answer);
    EXPECT_EQ(status.statusCode(), MStatus::kFailure);
    EXPECT_EQ(errors(), Strings{"// Error: qvLayerPaintCtxInitialize: no current layer //"});

    ASSERT_TRUE(run("qvSkinLayer -add -n late; qvSkinLayer -pt 1;"));
    const Values before = state("bare", "bareSkin");
    standin::testing::clearMessages();
    status = MGlobal::executeCommand("qvLayerPaintCtxSetValue 0 3 1");
    EXPECT_EQ(status.statusCode(), MStatus::kFailure);
    EXPECT_EQ(errors(), Strings{"// Error: qvLayerPaintCtxSetValue: current layer not available //"});
    EXPECT_TRUE(sameBits(state("bare", "bareSkin"), before));
    // Finalising it ends the stroke list as any other surface does.
    EXPECT_TRUE(MGlobal::executeCommand("qvLayerPaintCtxFinalize 0"));
    EXPECT_EQ(text("qvLayerPaintCtxInitialize bare"), "-id 0");
    EXPECT_TRUE(MGlobal::executeCommand("qvLayerPaintCtxFinalize 0"));
}

// A stroke left open (its finalize never came) whose meshes then leave the scene: its surfaces count as
// gone, calls naming them fail, and the next stroke numbers its surfaces from 0 once it is finalised.
TEST_F(PaintCallbackTest, AStrokeLeftOpenOutlivesItsMeshes) {
    ASSERT_EQ(text("qvLayerPaintCtxInitialize plane"), "-id 0");
    ASSERT_TRUE(run("file -f -new;"));
    EXPECT_FALSE(MGlobal::executeCommand("qvLayerPaintCtxSetValue 0 3 1"));
    EXPECT_FALSE(MGlobal::executeCommand("qvLayerPaintCtxFinalize 0"));
    EXPECT_EQ(errors(), (Strings{"// Error: qvLayerPaintCtxSetValue: no layers for surface //",
                                 "// Error: qvLayerPaintCtxFinalize: No manager for shape id //"}));
    ASSERT_TRUE(run(std::string(JOINTS) + skinnedPlane("plane", "skin") + "qvSkinLayer -pt 1;"));
    EXPECT_EQ(text("qvLayerPaintCtxInitialize plane"), "-id 1");
    EXPECT_TRUE(MGlobal::executeCommand("qvLayerPaintCtxSetValue 1 3 1"));
    EXPECT_TRUE(MGlobal::executeCommand("qvLayerPaintCtxFinalize 1"));
    EXPECT_EQ(doubles("qvSkinLayer -q -w -pt 1")[3], 1.0);
    EXPECT_EQ(text("qvLayerPaintCtxInitialize plane"), "-id 0");
    EXPECT_TRUE(MGlobal::executeCommand("qvLayerPaintCtxFinalize 0"));
}

// The current layer changes in the middle of a stroke: later samples still go to the layer the stroke
// began on, and one undo restores that layer exactly while the other is never touched.
TEST_F(PaintCallbackTest, SamplesStayOnTheLayerTheStrokeBeganOn) {
    ASSERT_TRUE(run("qvSkinLayer -add -n top; qvSkinLayer -cl 2; qvSkinLayer -pt 1;"));
    ASSERT_EQ(text("qvSkinLayer -q -cl"), "2");
    const Values topBefore = doubles("qvSkinLayer -q -w -pt 1 -id 2");
    const Values baseBefore = doubles("qvSkinLayer -q -w -pt 1 -id 1");
    ASSERT_EQ(text("qvLayerPaintCtxInitialize plane"), "-id 0");
    ASSERT_TRUE(MGlobal::executeCommand("qvLayerPaintCtxSetValue 0 3 1"));
    ASSERT_TRUE(run("qvSkinLayer -cl 1 -ue false;"));
    ASSERT_TRUE(MGlobal::executeCommand("qvLayerPaintCtxSetValue 0 4 1"));
    ASSERT_TRUE(MGlobal::executeCommand("qvLayerPaintCtxFinalize 0"));

    const Values top = doubles("qvSkinLayer -q -w -pt 1 -id 2");
    EXPECT_EQ(top[3], 1.0);
    EXPECT_EQ(top[4], 1.0);
    EXPECT_TRUE(sameBits(doubles("qvSkinLayer -q -w -pt 1 -id 1"), baseBefore));

    // The initialize was run directly, not through a script, so the host did not queue it; the stroke
    // below is, and its undo gives the top layer back as it was before it.
    const Values topPainted = doubles("qvSkinLayer -q -w -pt 1 -id 2");
    ASSERT_TRUE(run("qvSkinLayer -cl 2 -ue false; qvLayerPaintCtxInitialize plane; qvSkinLayer -cl 1 -ue false;"
                    "qvLayerPaintCtxSetValue 0 10 1; qvLayerPaintCtxFinalize 0;"));
    EXPECT_EQ(doubles("qvSkinLayer -q -w -pt 1 -id 2")[10], 1.0);
    EXPECT_TRUE(sameBits(doubles("qvSkinLayer -q -w -pt 1 -id 1"), baseBefore));
    ASSERT_TRUE(run("undo;"));
    EXPECT_TRUE(sameBits(doubles("qvSkinLayer -q -w -pt 1 -id 2"), topPainted));
    EXPECT_TRUE(sameBits(doubles("qvSkinLayer -q -w -pt 1 -id 1"), baseBefore));
    EXPECT_FALSE(sameBits(topPainted, topBefore));
}

// With the undo queue off the host deletes the initialize command at once; the stroke still paints every
// sample through the record it shared with the stroke list.
TEST_F(PaintCallbackTest, AStrokeWithTheUndoQueueOffPaintsEverySample) {
    ASSERT_TRUE(run("qvSkinLayer -pt 2 -po 1 -pi 1; undoInfo -state off;"
                    "artUserPaintCtx -e -r 0.3 -sp solid brush;"
                    "standinPaintStroke -p -4 0 2 -p -3 0 2 -p -2 0 2 -p -1 0 -2;"));
    EXPECT_EQ(standin::testing::undoQueueLength(), 0);
    const Values right = doubles("qvSkinLayer -q -w -pt 2");
    for (unsigned v : {0u, 1u, 2u, 39u}) EXPECT_EQ(right[v], 1.0) << v;
    EXPECT_NE(right[3], 1.0);
    ASSERT_TRUE(run("undoInfo -state on;"));
    EXPECT_TRUE(warnings().empty());
}

// Two skinned planes in one place, each with a vertex whose only influence is the painted one, under a
// replace at 0 with redistribution on: each plane's stroke end warns once. Finalised per surface, both
// end at once; finalised once per stroke, the surface left open ends when the next stroke begins, which
// numbers its surfaces from 0 again.
TEST_F(PaintCallbackTest, AStrokeOverTwoMeshesEndsOnBoth) {
    ASSERT_TRUE(run(skinnedPlane("twin", "twinSkin")));
    const std::string onlyLeft = "qvSkinLayer -w \"1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1\" -pt 0;";
    ASSERT_TRUE(run("select twin;" + onlyLeft + "qvSkinLayer -pt 0; select plane;" + onlyLeft +
                    "qvSkinLayer -pt 0 -po 1 -pi 0; QuillmarrowPaintToolCmd -rrw true;"));
    const std::string warning =
        "// Warning: Quillmarrow: Could not remove weight for current influence - vertex did not have other "
        "influences to distribute weight to. //";

    standin::testing::clearMessages();
    ASSERT_TRUE(run("standinPaintStroke -srf plane -srf twin -p 0 0 0;"));
    EXPECT_EQ(warnings(), (Strings{warning, warning}));
    EXPECT_EQ(text("qvLayerPaintCtxInitialize twin"), "-id 0");
    ASSERT_TRUE(MGlobal::executeCommand("qvLayerPaintCtxFinalize 0"));

    standin::testing::clearMessages();
    ASSERT_TRUE(run("standinPaintStroke -srf plane -srf twin -p 0 0 0 -fin once;"));
    EXPECT_EQ(warnings(), Strings{warning});
    EXPECT_EQ(text("qvLayerPaintCtxInitialize plane"), "-id 0");
    EXPECT_EQ(warnings(), (Strings{warning, warning}));
    ASSERT_TRUE(MGlobal::executeCommand("qvLayerPaintCtxFinalize 0"));
    EXPECT_TRUE(errors().empty());
}

// An edit of the layers while a stroke over two meshes is open (here of the other mesh's layer) ends the
// stroke on both surfaces first: their later samples are refused, their finalize calls succeed, and undo
// and redo of the edit and of both strokes give back every state bit for bit.
TEST_F(PaintCallbackTest, AnEditOfTheLayersEndsTheOpenStroke) {
    ASSERT_TRUE(run(skinnedPlane("twin", "twinSkin") + "qvSkinLayer -pt 1 twin; qvSkinLayer -pt 1 plane;"));
    const Values planeBefore = state();
    const Values twinBefore = state("twin", "twinSkin");
    ASSERT_TRUE(run("qvLayerPaintCtxInitialize plane; qvLayerPaintCtxInitialize twin;"
                    "qvLayerPaintCtxSetValue 0 3 1; qvLayerPaintCtxSetValue 1 4 1;"));
    const Values planeStroke = state();
    const Values twinStroke = state("twin", "twinSkin");
    std::string halves;
    for (unsigned v = 0; v < VERTS; v++) halves += v == 0 ? "0.5" : ",0.5";
    ASSERT_TRUE(run("qvSkinLayer -w \"" + halves + "\" -pt 1 twin;"));
    const Values twinEdited = state("twin", "twinSkin");

    standin::testing::clearMessages();
    EXPECT_FALSE(MGlobal::executeCommand("qvLayerPaintCtxSetValue 0 5 1"));
    EXPECT_FALSE(MGlobal::executeCommand("qvLayerPaintCtxSetValue 1 5 1"));
    EXPECT_EQ(errors(), (Strings{"// Error: qvLayerPaintCtxSetValue: paint stroke has ended //",
                                 "// Error: qvLayerPaintCtxSetValue: paint stroke has ended //"}));
    EXPECT_TRUE(MGlobal::executeCommand("qvLayerPaintCtxFinalize 0"));
    EXPECT_TRUE(MGlobal::executeCommand("qvLayerPaintCtxFinalize 1"));
    EXPECT_TRUE(sameBits(state(), planeStroke));
    EXPECT_TRUE(sameBits(state("twin", "twinSkin"), twinEdited));

    ASSERT_TRUE(run("undo;"));
    EXPECT_TRUE(sameBits(state("twin", "twinSkin"), twinStroke));
    ASSERT_TRUE(run("undo; undo;"));
    EXPECT_TRUE(sameBits(state("twin", "twinSkin"), twinBefore));
    EXPECT_TRUE(sameBits(state(), planeBefore));
    ASSERT_TRUE(run("redo; redo;"));
    EXPECT_TRUE(sameBits(state(), planeStroke));
    EXPECT_TRUE(sameBits(state("twin", "twinSkin"), twinStroke));
    ASSERT_TRUE(run("redo;"));
    EXPECT_TRUE(sameBits(state("twin", "twinSkin"), twinEdited));

    // The next stroke numbers its surfaces from 0 again.
    EXPECT_EQ(text("qvLayerPaintCtxInitialize plane"), "-id 0");
    EXPECT_TRUE(MGlobal::executeCommand("qvLayerPaintCtxFinalize 0"));
}

// The colour display follows the brush: in painting mode every sample makes the display node recolour,
// the painted vertices change colour and the others keep theirs, and a picture of the plane after the
// stroke differs from one before it only near the stroke.
TEST_F(PaintCallbackTest, TheColourDisplayFollowsTheStroke) {
    ASSERT_TRUE(run("qvSkinLayer -cdn true; qvSkinLayer -pm true; qvSkinLayer -pt 2 -po 1 -pi 1; refresh;"));
    MStringArray nodes;
    ASSERT_TRUE(MGlobal::executeCommand("ls -type qvSkinLayerDisplay", nodes));
    ASSERT_EQ(nodes.length(), 1u);
    ASSERT_STREQ(nodes[0].asChar(), "qvSkinLayerDisplay1");
    const std::string before = file("before");
    const std::string after = file("after");
    const std::string snapshot = "standinSnapshot -w 160 -h 80 -v top -f ";
    ASSERT_TRUE(run(snapshot + "\"" + before + "\" plane;"));
    const Values farBefore = doubles("polyColorPerVertex -q -rgb plane.vtx[8]");
    const Values nearBefore = doubles("polyColorPerVertex -q -rgb plane.vtx[19]");
    standin::testing::resetCounters();

    // Vertex 19 is at (-3, 0, 0).
    ASSERT_TRUE(run("artUserPaintCtx -e -r 0.5 brush; standinPaintStroke -p -3 0 0 -p -3 0 0.1;"));
    EXPECT_EQ(standin::testing::counter("compute.qvSkinLayerDisplay1"), 2) << "one recolouring per sample";
    EXPECT_TRUE(sameBits(doubles("polyColorPerVertex -q -rgb plane.vtx[8]"), farBefore));
    EXPECT_FALSE(sameBits(doubles("polyColorPerVertex -q -rgb plane.vtx[19]"), nearBefore));
    ASSERT_TRUE(run(snapshot + "\"" + after + "\" plane;"));

    struct Picture {
        png_image image{};
        std::vector<png_byte> rgb;
        bool read(const std::string& path) {
            image.version = PNG_IMAGE_VERSION;
            if (!png_image_begin_read_from_file(&image, path.c_str())) return false;
            image.format = PNG_FORMAT_RGB;
            rgb.resize(PNG_IMAGE_SIZE(image));
            return png_image_finish_read(&image, nullptr, rgb.data(), 0, nullptr) != 0;
        }
    };
    Picture a, b;
    ASSERT_TRUE(a.read(before));
    ASSERT_TRUE(b.read(after));
    ASSERT_EQ(a.rgb.size(), b.rgb.size());
    // The plane spans x = -4..4 across the picture's middle; the faces around vertex 19 lie in x = -4..-2,
    // the left quarter of the plane.
    unsigned changed = 0;
    unsigned rightmost = 0;
    for (size_t i = 0; i < a.rgb.size(); i += 3) {
        if (a.rgb[i] != b.rgb[i] || a.rgb[i + 1] != b.rgb[i + 1] || a.rgb[i + 2] != b.rgb[i + 2]) {
            changed++;
            rightmost = std::max(rightmost, static_cast<unsigned>((i / 3) % 160));
        }
    }
    EXPECT_GT(changed, 50u);
    EXPECT_LT(rightmost, 160u * 2 / 5) << "only near the stroke";
    ASSERT_TRUE(run("qvSkinLayer -pm false;"));
}

}  // namespace
