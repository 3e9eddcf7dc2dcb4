// The scene helpers against a bound skinCluster: found upstream of its mesh, also through another
// deformer on either side of it; its output mesh found downstream; its compound attributes' children.

#include "sceneFixture.h"

#include "layers/utils.h"

#include <maya/MFnAttribute.h>

#include <string>

namespace {

class SkinnedPlane : public SceneTest {
protected:
    void SetUp() override {
        SceneTest::SetUp();
        run("polyPlane -w 2 -h 2 -sx 2 -sy 2");
        run("polyCube");
        addDagNode("joint", "joint1");
    }

    // A failure here ends only this helper, not the calling test. The test then carries on with a
    // null skin, and its later checks fail on that.
    void bind() {
        run("skinCluster joint1 pPlane1");
        skin = node("skinCluster1");
        ASSERT_FALSE(skin.isNull());
    }

    // The blendShape is created with no target and no connections. It uses EXPECT rather than
    // ASSERT because the helper returns a value.
    static MObject makeBlendShape() {
        MDGModifier modifier;
        MStatus status;
        MObject blend = modifier.createNode("blendShape", &status);
        EXPECT_TRUE(status);
        EXPECT_TRUE(modifier.doIt());
        return blend;
    }

    // Gives input[0].inputGeometry, the first child of element 0 of the deformer's input array.
    // outputGeometry[0] below is its matching output.
    static MPlug inputGeometry(const MObject& deformer) {
        return MFnDependencyNode(deformer).findPlug("input").elementByLogicalIndex(0).child(0);
    }
    static MPlug outputGeometry(const MObject& deformer) {
        return MFnDependencyNode(deformer).findPlug("outputGeometry").elementByLogicalIndex(0);
    }

    // "<null>" lets a node that was not found compare as text in EXPECT_EQ and read clearly in a
    // failure message.
    static std::string nameOf(const MObject& object) {
        return object.isNull() ? "<null>" : MFnDependencyNode(object).name().asChar();
    }

    MObject skin;
};

TEST_F(SkinnedPlane, FoundFromTheTransformAndTheShape) {
    bind();
    EXPECT_EQ("skinCluster1", nameOf(Utils::findSkinCluster(pathTo("pPlane1"))));
    EXPECT_EQ("skinCluster1", nameOf(Utils::findSkinCluster(pathTo("pPlaneShape1"))));
    // The Orig shape feeds the skinCluster: nothing is upstream of it.
    EXPECT_EQ("<null>", nameOf(Utils::findSkinCluster(pathTo("pPlaneShape1Orig"))));
    EXPECT_EQ("<null>", nameOf(Utils::findSkinCluster(pathTo("pCube1"))));
}

TEST_F(SkinnedPlane, FoundBehindADeformerBeforeIt) {
    // pCubeShape1 -> blendShape -> skinCluster -> pPlaneShape1.
    MObject blend = makeBlendShape();
    connect(plug("pCubeShape1", "outMesh"), inputGeometry(blend));
    connect(outputGeometry(blend), plug("pPlaneShape1", "inMesh"));
    bind();
    // Confirms the blendShape still feeds the skinCluster after binding. The lookup from the plane
    // then meets the skinCluster first, with the blendShape beyond it.
    ASSERT_TRUE(inputGeometry(skin).isDestination());
    EXPECT_EQ("skinCluster1", nameOf(Utils::findSkinCluster(pathTo("pPlane1"))));
}

TEST_F(SkinnedPlane, FoundThroughADeformerAfterIt) {
    // Orig -> skinCluster -> blendShape -> pPlaneShape1.
    bind();
    MObject blend = makeBlendShape();
    // One modifier reroutes the chain to skin -> blendShape -> shape in a single doIt. From then
    // on, the shape reaches the skinCluster only by walking upstream through the blendShape.
    MDGModifier modifier;
    ASSERT_TRUE(modifier.disconnect(outputGeometry(skin), plug("pPlaneShape1", "inMesh")));
    ASSERT_TRUE(modifier.connect(outputGeometry(skin), inputGeometry(blend)));
    ASSERT_TRUE(modifier.connect(outputGeometry(blend), plug("pPlaneShape1", "inMesh")));
    ASSERT_TRUE(modifier.doIt());
    EXPECT_EQ("skinCluster1", nameOf(Utils::findSkinCluster(pathTo("pPlane1"))));

    MObject mesh;
    // The output mesh is found downstream through the blendShape, not by a direct connection.
    MPlug skinOut = outputGeometry(skin);
    ASSERT_TRUE(Utils::findOutputMesh(skinOut, mesh));
    EXPECT_EQ("pPlaneShape1", nameOf(mesh));
}

TEST_F(SkinnedPlane, OutputMeshOfTheSkinCluster) {
    bind();
    MObject mesh;
    MPlug skinOut = outputGeometry(skin);
    ASSERT_TRUE(Utils::findOutputMesh(skinOut, mesh));
    EXPECT_EQ("pPlaneShape1", nameOf(mesh));

    // An input plug of the skinCluster leads on to the same mesh; the weights do not reach any.
    MPlug matrix = MFnDependencyNode(skin).findPlug("matrix").elementByLogicalIndex(0);
    ASSERT_TRUE(Utils::findOutputMesh(matrix, mesh));
    EXPECT_EQ("pPlaneShape1", nameOf(mesh));
}

TEST_F(SkinnedPlane, ChildAttributesOfTheSkinCluster) {
    bind();
    MFnDependencyNode skinFn(skin);
    MObject weightList = skinFn.attribute("weightList");
    MObject input = skinFn.attribute("input");
    MObject child;
    // weights is a child of weightList, and inputGeometry a child of input. Both are found by
    // their long names.
    ASSERT_TRUE(Utils::findChildAttr(weightList, "weights", child));
    EXPECT_STREQ("weights", MFnAttribute(child).name().asChar());
    ASSERT_TRUE(Utils::findChildAttr(input, "inputGeometry", child));
    EXPECT_STREQ("inputGeometry", MFnAttribute(child).name().asChar());
    // This lookup fails and resets child to null, even though child still held inputGeometry from
    // the call above.
    EXPECT_FALSE(Utils::findChildAttr(weightList, "w", child));
    EXPECT_TRUE(child.isNull());
}

}  // namespace
