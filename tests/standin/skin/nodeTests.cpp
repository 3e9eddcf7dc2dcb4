// The deformer node types themselves: attribute tables, the MPxGeometryFilter statics, the abstract
// base, and the target-less blendShape.

#include "skinFixture.h"

#include <maya/MDGModifier.h>
#include <maya/MFnAttribute.h>
#include <maya/MFnCompoundAttribute.h>
#include <maya/MFnMesh.h>
#include <maya/MPlugArray.h>
#include <maya/MPxGeometryFilter.h>

using namespace skin_tests;

namespace {

// One expected attribute: its long and short names, whether it is an array, and, for a compound,
// the name of its single child. A null child means the row is not checked as a compound.
struct AttrRow {
    const char* longName;
    const char* shortName;
    bool array;
    const char* child;  // the one child of a compound, or null
};

// Looks each row up by long name, then requires the short name to resolve to the very same
// attribute object. It then checks the names and array flag read back from the attribute itself.
// An ASSERT failure returns from this helper, so the rows after it go unchecked.
void expectAttributes(const MObject& node, const std::vector<AttrRow>& rows) {
    MFnDependencyNode fn(node);
    for (const AttrRow& r : rows) {
        // The same loop runs for many rows, so the trace labels each failure with the row's long
        // name.
        SCOPED_TRACE(r.longName);
        MStatus s;
        MObject a = fn.attribute(r.longName, &s);
        ASSERT_TRUE(s);
        EXPECT_EQ(a, fn.attribute(r.shortName));
        MFnAttribute attrFn(a);
        EXPECT_EQ(std::string(r.longName), attrFn.name().asChar());
        EXPECT_EQ(std::string(r.shortName), attrFn.shortName().asChar());
        EXPECT_EQ(r.array, attrFn.isArray());
        if (!r.child) continue;
        MFnCompoundAttribute compound(a);
        ASSERT_EQ(1u, compound.numChildren());
        EXPECT_EQ(std::string(r.child), MFnAttribute(compound.child(0)).name().asChar());
    }
}

}  // namespace

// Both deformer types must carry the shared geometry-filter attributes. The skinCluster adds its
// own set, and the blendShape must lack weightList.
TEST(DeformerTypes, AttributesAndStatics) {
    standin::testing::reset();
    MFnDependencyNode fn;
    MObject skin = fn.create("skinCluster");
    MObject blend = fn.create("blendShape");
    ASSERT_FALSE(skin.isNull());
    ASSERT_FALSE(blend.isNull());
    std::vector<AttrRow> shared = {{"message", "msg", false, nullptr},
                                   {"input", "ip", true, "inputGeometry"},
                                   {"inputGeometry", "ig", false, nullptr},
                                   {"outputGeometry", "og", true, nullptr}};
    std::vector<AttrRow> skinOnly = {{"weightList", "wl", true, "weights"}, {"weights", "w", true, nullptr},
                                     {"matrix", "ma", true, nullptr},         {"bindPreMatrix", "pm", true, nullptr},
                                     {"geomMatrix", "gm", false, nullptr},    {"blendWeights", "bw", true, nullptr},
                                     {"skinningMethod", "skm", false, nullptr}, {"maxInfluences", "mi", false, nullptr},
                                     {"lockWeights", "lw", true, nullptr}};
    expectAttributes(skin, shared);
    expectAttributes(skin, skinOnly);
    expectAttributes(blend, shared);
    EXPECT_FALSE(MFnDependencyNode(blend).hasAttribute("weightList"));

    // The statics are the very attributes of both types, in declaration order after message.
    for (const MObject& node : {skin, blend}) {
        MFnDependencyNode nodeFn(node);
        EXPECT_EQ(MPxGeometryFilter::input, nodeFn.attribute("input"));
        EXPECT_EQ(MPxGeometryFilter::inputGeom, nodeFn.attribute("inputGeometry"));
        EXPECT_EQ(MPxGeometryFilter::outputGeom, nodeFn.attribute("outputGeometry"));
        EXPECT_EQ(MPxGeometryFilter::input, nodeFn.attribute(1));
        EXPECT_EQ(MPxGeometryFilter::outputGeom, nodeFn.attribute(3));
    }
    // The skinCluster's own attributes start at index 4, right after the three shared ones and
    // message, with weightList first.
    EXPECT_EQ(std::string("weightList"), MFnAttribute(MFnDependencyNode(skin).attribute(4)).name().asChar());
    // Defaults: maxInfluences reads 5, an unwritten lockWeights element reads false, and an
    // unwritten bindPreMatrix element already holds matrix data.
    EXPECT_EQ(5, MFnDependencyNode(skin).findPlug("maxInfluences", true).asInt());
    EXPECT_FALSE(MFnDependencyNode(skin).findPlug("lockWeights", true).elementByLogicalIndex(3).asBool());
    EXPECT_TRUE(MFnDependencyNode(skin).findPlug("bindPreMatrix", true).elementByLogicalIndex(2).asMObject().hasFn(MFn::kMatrixData));

    // The shared base is abstract.
    MStatus s;
    // Creating the base type by name must fail through the status argument rather than yield a
    // node.
    fn.create("geometryFilter", &s);
    EXPECT_FALSE(s);
}

// A blendShape with no targets copies its input geometry to its output.
TEST(DeformerTypes, BlendShapePassesItsInputOn) {
    standin::testing::reset();
    ASSERT_TRUE(run("polyCube -n box;"));
    MFnDependencyNode fn;
    MObject blend = fn.create("blendShape");
    MFnDagNode dagFn;
    // A second mesh under the box transform gets the box's geometry written straight into it and
    // becomes the deformer's upstream source.
    MObject source = dagFn.create("mesh", "boxSource", nodeNamed("box"));
    ASSERT_TRUE(plugNamed(source, "geometry").setMObject(plugNamed(nodeNamed("boxShape"), "outMesh").asMObject()));
    MDGModifier mod;
    // Logical element 2 rather than 0 checks that the pass-through follows the element index the
    // connections use.
    ASSERT_TRUE(mod.connect(plugNamed(source, "outMesh"), inputGeometryPlug(blend, 2)));
    ASSERT_TRUE(mod.connect(outputGeometryPlug(blend, 2), plugNamed(nodeNamed("boxShape"), "inMesh")));
    ASSERT_TRUE(mod.doIt());

    MPointArray in, out;
    MFnMesh(source).getPoints(in);
    MFnMesh(nodeNamed("boxShape")).getPoints(out);
    ASSERT_EQ(in.length(), out.length());
    // Output points must equal input points exactly, vertex by vertex.
    for (unsigned v = 0; v < in.length(); ++v) EXPECT_EQ(in[v], out[v]);
    // A change upstream reaches the shape.
    ASSERT_TRUE(run("polyCube -w 3 -n wide;"));
    ASSERT_TRUE(plugNamed(source, "geometry").setMObject(plugNamed(nodeNamed("wideShape"), "outMesh").asMObject()));
    MFnMesh(nodeNamed("boxShape")).getPoints(out);
    // The source now carries a cube 3 wide, so the shape's first vertex sits at x = -3 / 2 = -1.5.
    EXPECT_EQ(-1.5, out[0].x);

    // Deleting it connects the source to the shape again.
    MDGModifier del;
    // Deleting the node through a modifier must leave the source wired straight to the shape's
    // inMesh.
    ASSERT_TRUE(del.deleteNode(blend));
    ASSERT_TRUE(del.doIt());
    MPlugArray sources;
    // With asDst true and asSrc false, only the plugs feeding inMesh are listed.
    plugNamed(nodeNamed("boxShape"), "inMesh").connectedTo(sources, true, false);
    ASSERT_EQ(1u, sources.length());
    EXPECT_EQ(std::string("boxSource.outMesh"), sources[0].name().asChar());
}
