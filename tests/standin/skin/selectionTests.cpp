// Components in selection lists, soft selection through MGlobal::getRichSelection, and vertex
// colours through polyColorPerVertex.

#include "skinFixture.h"

#include <maya/MColorArray.h>
#include <maya/MDGModifier.h>
#include <maya/MFnComponent.h>
#include <maya/MItSelectionList.h>
#include <maya/MRichSelection.h>

#include <cmath>

using namespace skin_tests;

namespace {

// Copies a single-indexed component's elements into a vector in their stored order. Tests can then
// compare order as well as content, which the merge check depends on.
std::vector<int> elementsOf(const MObject& component) {
    MFnSingleIndexedComponent fn(component);
    MIntArray e;
    fn.getElements(e);
    std::vector<int> out;
    for (unsigned i = 0; i < e.length(); ++i) out.push_back(e[i]);
    return out;
}

// Switches soft selection and sets its falloff distance in one command, for example on with 1.6.
MStatus setSoftSelect(bool on, double distance) {
    return MGlobal::executeCommand(MString("softSelect -sse ") + (on ? "on" : "off") + " -ssd " + distance);
}

// World positions of the shape's current points.
std::vector<MPoint> worldPoints(const MDagPath& shape) {
    // World space includes the transform's tx of 1 and any skinning, which the soft-selection
    // distances are measured in.
    MFnMesh mesh(shape);
    MPointArray p;
    mesh.getPoints(p, MSpace::kWorld);
    std::vector<MPoint> out;
    for (unsigned i = 0; i < p.length(); ++i) out.push_back(p[i]);
    return out;
}

// Brute force: every vertex within r of the nearest selected vertex, weight 1 - d/r, ascending.
void expectSoftWeights(const MObject& component, const std::vector<MPoint>& world, const std::vector<int>& selected,
                       double r) {
    // The falloff distance is measured to the nearest selected vertex, not summed over them. A
    // selected vertex gets d = 0 and weight 1. A vertex at exactly r is left out because the test
    // is strict. With r = 1.6, a vertex 0.4 from vertex 24 expects 1 - 0.4/1.6 = 0.75. Weights are
    // matched by position k, so the component's elements must ascend.
    MFnSingleIndexedComponent fn(component);
    ASSERT_TRUE(fn.hasWeights());
    std::vector<int> expected;
    std::vector<double> weights;
    for (int v = 0; v < static_cast<int>(world.size()); ++v) {
        // The huge start makes the first std::min take a real distance.
        double d = 1e300;
        for (int s : selected) d = std::min(d, world[v].distanceTo(world[s]));
        if (d < r) {
            expected.push_back(v);
            weights.push_back(1.0 - d / r);
        }
    }
    // Elements are asserted first, so the weight loop runs only when the positions line up.
    ASSERT_EQ(expected, elementsOf(component));
    for (size_t k = 0; k < expected.size(); ++k)
        EXPECT_NEAR(weights[k], fn.weight(static_cast<int>(k)).influence(), 1e-6) << "vertex " << expected[k];
}

// Reuses the bound cylinder unchanged; the alias gives the tests their suite name.
class Selections : public SkinnedCylinder {};

}  // namespace

// Each string must resolve to the cylinder's shape path, whether it names the transform or the
// shape, with the expected component type and elements.
TEST_F(Selections, ComponentStringsBelongToTheShape) {
    struct Case {
        const char* text;
        MFn::Type type;
        std::vector<int> elements;
    } cases[] = {
        {"pCylinder1.vtx[3]", MFn::kMeshVertComponent, {3}},
        {"pCylinder1.vtx[0:10]", MFn::kMeshVertComponent, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10}},
        {"pCylinderShape1.f[2:4]", MFn::kMeshPolygonComponent, {2, 3, 4}},
        {"pCylinder1.e[0]", MFn::kMeshEdgeComponent, {0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        MSelectionList list;
        ASSERT_TRUE(list.add(c.text));
        ASSERT_EQ(1u, list.length());
        MDagPath path;
        MObject comp;
        ASSERT_TRUE(list.getDagPath(0, path, comp));
        EXPECT_EQ(std::string("|pCylinder1|pCylinderShape1"), path.fullPathName().asChar());
        EXPECT_EQ(c.type, comp.apiType());
        EXPECT_EQ(c.elements, elementsOf(comp));
        MItSelectionList it(list);
        EXPECT_TRUE(it.hasComponents());
    }
    // vtx[*] expands to all kVertices = 8 * 7 = 56 vertices.
    MSelectionList all;
    ASSERT_TRUE(all.add("pCylinder1.vtx[*]"));
    MDagPath path;
    MObject comp;
    ASSERT_TRUE(all.getDagPath(0, path, comp));
    EXPECT_EQ(static_cast<size_t>(kVertices), elementsOf(comp).size());

    // Later components of a listed shape merge into its item, new elements appended.
    MSelectionList merged;
    ASSERT_TRUE(merged.add("pCylinder1.vtx[5:6]"));
    ASSERT_TRUE(merged.add("pCylinderShape1.vtx[2]"));
    ASSERT_TRUE(merged.add("pCylinder1.vtx[6:7]"));
    ASSERT_EQ(1u, merged.length());
    ASSERT_TRUE(merged.getDagPath(0, path, comp));
    // Vertex 6, given twice, appears once, and the order of first appearance is kept.
    EXPECT_EQ(std::vector<int>({5, 6, 2, 7}), elementsOf(comp));

    MSelectionList objects;
    ASSERT_TRUE(objects.add("pCylinder1"));
    MItSelectionList it(objects);
    EXPECT_FALSE(it.hasComponents());
    // Failed adds leave the list as it was: vertex 999 lies past the 56 vertices and nothing1 does
    // not exist, so the length stays 0.
    MSelectionList bad;
    EXPECT_FALSE(bad.add("pCylinder1.vtx[999]"));
    EXPECT_FALSE(bad.add("nothing1.vtx[0]"));
    EXPECT_EQ(0u, bad.length());
}

// Vertices 24 and 27 lie on ring 3 (k * 8 + i), at object y = 0. Soft selection replaces their
// item with a weighted component, and the joint item passes through.
TEST_F(Selections, SoftSelectionWeighsByWorldDistance) {
    MSelectionList selection;
    ASSERT_TRUE(selection.add("pCylinder1.vtx[24]"));
    ASSERT_TRUE(selection.add("pCylinder1.vtx[27]"));
    ASSERT_TRUE(selection.add("joint2"));
    ASSERT_TRUE(MGlobal::setActiveSelectionList(selection));
    ASSERT_TRUE(setSoftSelect(true, 1.6));

    MRichSelection rich;
    ASSERT_TRUE(MGlobal::getRichSelection(rich));
    MSelectionList soft;
    ASSERT_TRUE(rich.getSelection(soft));
    ASSERT_EQ(2u, soft.length());
    MDagPath path;
    MObject comp;
    ASSERT_TRUE(soft.getDagPath(0, path, comp));
    EXPECT_EQ(std::string("|pCylinder1|pCylinderShape1"), path.fullPathName().asChar());
    expectSoftWeights(comp, worldPoints(shapePath), {24, 27}, 1.6);
    // Objects stay as they were, without weights.
    ASSERT_TRUE(soft.getDagPath(1, path, comp));
    EXPECT_EQ(std::string("|joint1|joint2"), path.fullPathName().asChar());
    EXPECT_TRUE(comp.isNull());

    // Computed at each read: after the mesh deforms the same rich selection weighs anew.
    ASSERT_TRUE(plugNamed(joints[1], "rz").setDouble(50));
    ASSERT_TRUE(rich.getSelection(soft));
    ASSERT_TRUE(soft.getDagPath(0, path, comp));
    expectSoftWeights(comp, worldPoints(shapePath), {24, 27}, 1.6);

    // The list is filled beforehand with joint1, so the empty result shows getSymmetry replaced it
    // rather than appending.
    MSelectionList symmetry;
    symmetry.add("joint1");
    ASSERT_TRUE(rich.getSymmetry(symmetry));
    EXPECT_EQ(0u, symmetry.length());
}

// With soft select off, the rich selection gives the active list's components unchanged and
// without weights.
TEST_F(Selections, WithoutSoftSelectionTheActiveSelectionAsItIs) {
    MSelectionList selection;
    ASSERT_TRUE(selection.add("pCylinder1.vtx[3:4]"));
    ASSERT_TRUE(MGlobal::setActiveSelectionList(selection));
    ASSERT_TRUE(setSoftSelect(false, 1.6));
    MRichSelection rich;
    ASSERT_TRUE(MGlobal::getRichSelection(rich));
    MSelectionList plain;
    ASSERT_TRUE(rich.getSelection(plain));
    ASSERT_EQ(1u, plain.length());
    MDagPath path;
    MObject comp;
    ASSERT_TRUE(plain.getDagPath(0, path, comp));
    EXPECT_EQ(std::vector<int>({3, 4}), elementsOf(comp));
    EXPECT_FALSE(MFnComponent(comp).hasWeights());
    // Not falling back on the active selection: nothing.
    ASSERT_TRUE(MGlobal::getRichSelection(rich, false));
    ASSERT_TRUE(rich.getSelection(plain));
    EXPECT_EQ(0u, plain.length());
}

// After a reset, soft select is off with distance 5.0. A zero distance is refused and leaves the
// earlier 0.25, and a further reset turns soft select off again.
TEST_F(Selections, SoftSelectSettings) {
    int enabled = -1;
    double distance = 0;
    ASSERT_TRUE(MGlobal::executeCommand("softSelect -q -sse", enabled));
    ASSERT_TRUE(MGlobal::executeCommand("softSelect -q -ssd", distance));
    EXPECT_EQ(0, enabled);
    EXPECT_EQ(5.0, distance);
    ASSERT_TRUE(setSoftSelect(true, 0.25));
    ASSERT_TRUE(MGlobal::executeCommand("softSelect -q -sse", enabled));
    ASSERT_TRUE(MGlobal::executeCommand("softSelect -q -ssd", distance));
    EXPECT_EQ(1, enabled);
    EXPECT_EQ(0.25, distance);
    EXPECT_FALSE(MGlobal::executeCommand("softSelect -ssd 0"));
    ASSERT_TRUE(MGlobal::executeCommand("softSelect -q -ssd", distance));
    EXPECT_EQ(0.25, distance);
    standin::testing::reset();
    ASSERT_TRUE(MGlobal::executeCommand("softSelect -q -sse", enabled));
    EXPECT_EQ(0, enabled);
}

TEST_F(Selections, VertexColoursByComponent) {
    // The display colours live on the mesh data the shape shows.
    MObject shape = nodeNamed("pCylinderShape1");
    // Colours are written onto the Orig shape's mesh data, which is then shown by the shape.
    MObject data = plugNamed(nodeNamed("pCylinderShape1Orig"), "outMesh").asMObject();
    MFnMesh meshFn(data);
    MColorArray colours;
    colours.append(MColor(0.25f, 0.5f, 1.0f));
    MIntArray ids;
    ids.append(2);
    ASSERT_TRUE(meshFn.setVertexColors(colours, ids));
    MDGModifier mod;
    // The skinCluster output is disconnected so the shape shows the coloured data written to its
    // geometry plug rather than the deformed mesh.
    ASSERT_TRUE(mod.disconnect(outputGeometryPlug(skin), plugNamed(shape, "inMesh")));
    ASSERT_TRUE(mod.doIt());
    ASSERT_TRUE(plugNamed(shape, "geometry").setMObject(data));

    // The query gives three doubles per vertex. Vertex 1 has no colour and reads -1 in its red
    // slot. Vertex 2 reads the set colour at slots 3 to 5.
    MDoubleArray rgb = doubles("polyColorPerVertex -q -rgb pCylinder1.vtx[1:2]");
    ASSERT_EQ(6u, rgb.length());
    EXPECT_EQ(-1.0, rgb[0]);
    EXPECT_EQ(0.25, rgb[3]);
    EXPECT_EQ(0.5, rgb[4]);
    EXPECT_EQ(1.0, rgb[5]);
    // A face component in a query fails, and so does an edit made without -q.
    EXPECT_FALSE(run("polyColorPerVertex -q -rgb pCylinder1.f[0];"));
    EXPECT_FALSE(run("polyColorPerVertex -rgb pCylinder1.vtx[0];"));
}
