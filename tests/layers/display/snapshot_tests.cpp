// The host draws what the display shows: standinSnapshot renders a plane whose display node shows one
// influence at weight 1 in that influence's tint, a mesh without colours in grey, the background around.
#include "layers/SkinLayer.h"
#include "layers/SkinLayerData.h"
#include "layers/SkinLayerManager.h"
#include "layers/qvLayerColorDisplayNode.h"
#include "layers/qvSkinLayerDataNode.h"
#include "layers/utils.h"

#include "layerNodes.h"
#include "skinnedMesh.h"

#include <maya/MDGModifier.h>
#include <maya/MFnPlugin.h>
#include <maya/MGlobal.h>
#include <maya/MThreadPool.h>
#include <standin/host.h>
#include <standin/testing.h>

#include <gtest/gtest.h>
#include <png.h>

#include <array>
#include <cstdio>
#include <string>
#include <vector>

namespace {

// Components are int so that expected pixels written as brace lists, such as {255, 0, 0}, compare
// with == directly.
typedef std::array<int, 3> Pixel;

// Row-major RGB with three bytes per pixel and no row padding, as readPng fills it; at(x, y) needs
// x below width and y below height, and in a 64-wide picture at(32, 24) reads bytes (24 * 64 + 32)
// * 3 = 4704 to 4706.
struct Picture {
    unsigned width = 0, height = 0;
    std::vector<png_byte> rgb;
    Pixel at(unsigned x, unsigned y) const {
        const size_t i = (size_t(y) * width + x) * 3;
        return {rgb[i], rgb[i + 1], rgb[i + 2]};
    }
};

// The header read fills width, height and the file's own format; overwriting format with
// PNG_FORMAT_RGB before the finish step makes libpng convert any source to 8-bit RGB, so
// PNG_IMAGE_SIZE is width * height * 3 and the row stride of 0 means packed rows.
bool readPng(const std::string& path, Picture& out) {
    // libpng's simplified API needs the structure zeroed and its version set before the header is
    // read.
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str())) return false;
    image.format = PNG_FORMAT_RGB;
    out.width = image.width;
    out.height = image.height;
    out.rgb.resize(PNG_IMAGE_SIZE(image));
    return png_image_finish_read(&image, nullptr, out.rgb.data(), 0, nullptr) != 0;
}

class SnapshotTest : public ::testing::Test {
protected:
    // The plug-in is linked into the test binary and registered once for the whole suite.
    static void SetUpTestSuite() {
        ASSERT_TRUE(standin::loadLinkedPlugin("quillmarrowSnapshotTests", testsupport::registerLayerNodes, testsupport::deregisterLayerNodes));
    }
    // The scene is emptied first so that no node of the plug-in's types is left when it unloads.
    static void TearDownTestSuite() { standin::runScript("file -f -new; unloadPlugin \"quillmarrowSnapshotTests\";"); }
    void SetUp() override { standin::testing::reset(); }
    // autoDisplayNodes is static, so the node recorded by insertDisplayNode would otherwise carry
    // over into the next test.
    void TearDown() override {
        for (const std::string& f : files) std::remove(f.c_str());
        SkinLayerManager::autoDisplayNodes.clear();
        standin::testing::reset();
    }
    // Each path is kept for deletion in TearDown; file("grey") gives TempDir() +
    // "qv_snapshot_grey.png".
    std::string file(const char* name) {
        files.push_back(::testing::TempDir() + "qv_snapshot_" + name + ".png");
        return files.back();
    }
    std::vector<std::string> files;
};

TEST_F(SnapshotTest, ThePictureShowsTheDisplayedWeights) {
    testsupport::SkinnedMeshOptions options;
    options.weights = testsupport::WeightRows(8, {1.0, 0.0, 0.0});
    testsupport::SkinnedMesh mesh;
    ASSERT_TRUE(testsupport::buildSkinnedMesh(options, mesh));
    // The data node linked through the message connection is what findManager binds to; greyPlane
    // is moved 10 units along x, away from the skinned plane.
    ASSERT_TRUE(standin::runScript(("createNode qvSkinLayerData -n data; connectAttr " + mesh.skinClusterName +
                                    ".message data.skinCluster; polyPlane -w 2 -h 1 -n greyPlane; move 10 0 0 greyPlane;")
                                       .c_str()));
    MDagPath path = mesh.shapePath;
    SkinLayerManager* manager = SkinLayerManager::findManager(path);
    ASSERT_NE(manager, nullptr);
    SkinLayer* layer = manager->createLayer(SkinLayerManager::UNDEFINED_LAYER_ID);
    layer->initializeFromSkinCluster();
    layer->setParent(manager->rootLayer, SkinLayer::LAYER_POSITION_LAST);
    // A target the layer has no column for: every influence in its tint, joint 0 in red.
    layer->currPaintTarget = 5;
    manager->setCurrentLayer(layer);
    MDGModifier modifier;
    ASSERT_FALSE(manager->insertDisplayNode(modifier).isNull());
    // The vertex colours written by the display node are drawn only once the mesh's colour display
    // is on.
    Utils::enableDisplayColors(mesh.shape, true);

    const std::string coloured = file("coloured");
    MString result;
    // On success the command's result is the path of the written file, checked next.
    ASSERT_TRUE(MGlobal::executeCommand(
        MString(("standinSnapshot -f \"" + coloured + "\" -w 64 -h 48 -v \"top\" skinnedPlane").c_str()), result));
    EXPECT_EQ(coloured, result.asChar());
    Picture picture;
    ASSERT_TRUE(readPng(coloured, picture));
    ASSERT_EQ(picture.width, 64u);
    ASSERT_EQ(picture.height, 48u);
    // The centre of a top view falls on the plane, so it shows joint 0's tint at full weight.
    EXPECT_EQ(picture.at(32, 24), (Pixel{255, 0, 0})) << "lit head-on, the tint itself";
    EXPECT_EQ(picture.at(0, 0), (Pixel{46, 46, 51})) << "background";

    // Without displayed colours a mesh is grey; a side view of a flat plane shows only its edge.
    const std::string grey = file("grey");
    // Without -w and -h the picture takes its default size, 800 pixels wide as checked below.
    ASSERT_TRUE(MGlobal::executeCommand(MString(("standinSnapshot -f \"" + grey + "\" -v top greyPlane").c_str())));
    ASSERT_TRUE(readPng(grey, picture));
    EXPECT_EQ(picture.width, 800u);
    EXPECT_EQ(picture.at(400, 300), (Pixel{153, 153, 153}));

    // Everything visible, in perspective by default.
    const std::string all = file("all");
    // With no object named, every visible mesh is drawn.
    EXPECT_TRUE(MGlobal::executeCommand(MString(("standinSnapshot -f \"" + all + "\" -w 80 -h 60").c_str())));
    EXPECT_TRUE(readPng(all, picture));

    // Refused: no file, an unknown view, something that is not a mesh.
    EXPECT_FALSE(MGlobal::executeCommand("standinSnapshot -v top"));
    EXPECT_FALSE(MGlobal::executeCommand(MString(("standinSnapshot -f \"" + all + "\" -v under").c_str())));
    EXPECT_FALSE(MGlobal::executeCommand(MString(("standinSnapshot -f \"" + all + "\" data").c_str())));
}

}  // namespace
