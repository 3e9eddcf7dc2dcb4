// Scene helpers: shapes below transforms, the skinCluster upstream of a mesh, selections from name
// lists, child attributes, the mesh downstream of a plug, the vertex-colour display switch.

#include "sceneFixture.h"

#include "layers/errors.h"
#include "layers/utils.h"

#include <maya/MFnAttribute.h>

#include <string>

namespace {

// Adds one builder of transforms whose shape children differ in number, order and intermediate
// state.
class SceneUtils : public SceneTest {
protected:
    // Transforms whose shapes come in the named order; shapes ending in "Orig" are intermediate.
    void buildShapes() {
        run("polyPlane -sx 1 -sy 1");
        addDagNode("transform", "historyFirst");
        // historyFirst gets its intermediate shape before the visible one, and visibleFirst gets
        // them the other way round. This checks that the intermediate shape is skipped wherever it
        // sits.
        addDagNode("mesh", "historyFirstOrig", "historyFirst", true);
        addDagNode("mesh", "historyFirstShape", "historyFirst");
        addDagNode("transform", "visibleFirst");
        addDagNode("mesh", "visibleFirstShape", "visibleFirst");
        addDagNode("mesh", "visibleFirstOrig", "visibleFirst", true);
        addDagNode("transform", "onlyHistory");
        addDagNode("mesh", "onlyHistoryOrig", "onlyHistory", true);
        addDagNode("mesh", "onlyHistoryOrig2", "onlyHistory", true);
        addDagNode("transform", "noShapes");
        // A joint with no shape child, so the path cannot be extended.
        addDagNode("joint", "joint1");
    }
};

TEST_F(SceneUtils, ExtendToShapeSkipsIntermediateShapes) {
    buildShapes();
    struct Case {
        const char* start;
        bool extended;
        const char* end;
    };
    const Case cases[] = {
        {"pPlane1", true, "|pPlane1|pPlaneShape1"},
        {"historyFirst", true, "|historyFirst|historyFirstShape"},
        {"visibleFirst", true, "|visibleFirst|visibleFirstShape"},
        {"onlyHistory", false, "|onlyHistory"},
        {"noShapes", false, "|noShapes"},
        {"joint1", false, "|joint1"},
        // A path at a shape stays, intermediate or not.
        {"pPlaneShape1", true, "|pPlane1|pPlaneShape1"},
        {"historyFirstOrig", true, "|historyFirst|historyFirstOrig"},
        {"onlyHistoryOrig2", true, "|onlyHistory|onlyHistoryOrig2"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.start);
        MDagPath path = pathTo(c.start);
        // The return says whether the path now ends at a shape. When it is false, the path stays
        // at the transform.
        EXPECT_EQ(c.extended, Utils::saferExtendToShape(path));
        EXPECT_EQ(std::string(c.end), path.fullPathName().asChar());
    }
}

TEST_F(SceneUtils, NoSkinClusterUpstreamGivesTheNullObject) {
    buildShapes();
    for (const char* name : {"pPlane1", "pPlaneShape1", "historyFirst", "onlyHistory", "noShapes", "joint1"}) {
        SCOPED_TRACE(name);
        // None of these has a skinCluster upstream, with or without a usable shape.
        EXPECT_TRUE(Utils::findSkinCluster(pathTo(name)).isNull());
    }
    MDagPath invalid;
    // A default MDagPath is invalid. Both calls give the plain negative result instead of raising.
    EXPECT_FALSE(Utils::saferExtendToShape(invalid));
    EXPECT_TRUE(Utils::findSkinCluster(invalid).isNull());
}

TEST_F(SceneUtils, FindSkinClusterRaisesWhenTheGraphCannotBeWalked) {
    run("polyPlane -sx 1 -sy 1");
    // The graph iterator's constructor fails once with this status, and the exception must carry
    // that status and the message.
    standin::testing::failCall("MItDependencyGraph::MItDependencyGraph", 1, MStatus::kInsufficientMemory);
    try {
        Utils::findSkinCluster(pathTo("pPlane1"));
        ADD_FAILURE() << "no exception";
    } catch (const StatusException& e) {
        EXPECT_EQ(MStatus::kInsufficientMemory, e.getStatus().statusCode());
        EXPECT_STREQ("iterate skin clusters", e.message.asChar());
    }
    // A path without a usable shape does not reach the walk.
    buildShapes();
    standin::testing::failCall("MItDependencyGraph::MItDependencyGraph", 1);
    EXPECT_TRUE(Utils::findSkinCluster(pathTo("onlyHistory")).isNull());
    // The failure armed above was never used, since the walk was not reached, so it is dropped
    // here.
    standin::testing::clearFailures();
}

TEST_F(SceneUtils, SelectionFromSlashSeparatedNames) {
    run("polyPlane -sx 1 -sy 1");
    run("polyCube");
    addDagNode("transform", "a");
    addDagNode("transform", "b");
    addDagNode("transform", "c");
    struct Case {
        const char* names;
        std::vector<std::string> selected;
    };
    const Case cases[] = {
        {"a/b/c", {"a", "b", "c"}},
        {"pCube1/pPlane1", {"pCube1", "pPlane1"}},
        {"pPlane1/missing/pCubeShape1", {"pPlane1", "pCubeShape1"}},
        {"missing", {}},
        {"", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.names);
        MSelectionList list;
        Utils::getSelectionFromString(c.names, list);
        MStringArray strings;
        list.getSelectionStrings(strings);
        std::vector<std::string> selected;
        for (unsigned i = 0; i < strings.length(); i++) selected.push_back(strings[i].asChar());
        EXPECT_EQ(c.selected, selected);
    }

    MSelectionList list;
    list.add("pCube1");
    Utils::getSelectionFromString("a/c", list);
    // One entry already held plus a and c gives three.
    EXPECT_EQ(3u, list.length()) << "names are added to what the list holds";
}

TEST_F(SceneUtils, ChildAttributeByLongName) {
    addDagNode("transform", "t");
    MFnDependencyNode transform(node("t"));
    MObject translate = transform.attribute("translate");
    MObject translateX = transform.attribute("translateX");
    struct Case {
        MObject* parent;
        const char* name;
        bool found;
    };
    const Case cases[] = {
        {&translate, "translateY", true}, {&translate, "translateZ", true},
        {&translate, "ty", false},  // a short name does not match
        {&translate, "rotateX", false},  // a child of another compound
        {&translate, "translate", false}, {&translateX, "translateX", false},  // not a compound
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // child starts non-null, so a false result must clear it to the null object rather than
        // leave it as it was.
        MObject child = translate;
        EXPECT_EQ(c.found, Utils::findChildAttr(*c.parent, c.name, child));
        if (c.found) {
            EXPECT_STREQ(c.name, MFnAttribute(child).name().asChar());
            // The found attribute is the same object the node gives for that name.
            EXPECT_TRUE(child == transform.attribute(c.name));
        } else {
            EXPECT_TRUE(child.isNull());
        }
    }
}

TEST_F(SceneUtils, OutputMeshDownstreamOfAPlug) {
    run("polyPlane -sx 1 -sy 1");
    run("polyCube");
    addDagNode("transform", "t");
    connect(plug("pPlaneShape1", "outMesh"), plug("pCubeShape1", "inMesh"));

    MObject mesh = node("t");
    MPlug nothingDownstream = plug("t", "translate");
    EXPECT_FALSE(Utils::findOutputMesh(nothingDownstream, mesh));
    // A failed search leaves the output object as it was given.
    EXPECT_TRUE(mesh == node("t")) << "unchanged";

    // The plug's own node is the first one the walk visits.
    MPlug planeOut = plug("pPlaneShape1", "outMesh");
    EXPECT_TRUE(Utils::findOutputMesh(planeOut, mesh));
    EXPECT_TRUE(mesh == node("pPlaneShape1"));

    MPlug none;
    mesh = MObject::kNullObj;
    // A null plug also gives false and leaves the output null.
    EXPECT_FALSE(Utils::findOutputMesh(none, mesh));
    EXPECT_TRUE(mesh.isNull());
}

TEST_F(SceneUtils, DisplayColorsSwitch) {
    run("polyPlane -sx 1 -sy 1");
    MObject mesh = node("pPlaneShape1");
    // true turns displayColors on and sets the channel to None, and false sets the channel back to
    // Ambient+Diffuse.
    Utils::enableDisplayColors(mesh, true);
    EXPECT_TRUE(plug("pPlaneShape1", "displayColors").asBool());
    EXPECT_STREQ("None", plug("pPlaneShape1", "displayColorChannel").asString().asChar());
    Utils::enableDisplayColors(mesh, false);
    EXPECT_FALSE(plug("pPlaneShape1", "displayColors").asBool());
    EXPECT_STREQ("Ambient+Diffuse", plug("pPlaneShape1", "displayColorChannel").asString().asChar());

    // Objects without the attributes are left alone.
    MObject transform = node("pPlane1");
    MObject null;
    Utils::enableDisplayColors(transform, true);
    // No expectation follows: these calls pass by returning without raising.
    Utils::enableDisplayColors(null, true);
}

}  // namespace
