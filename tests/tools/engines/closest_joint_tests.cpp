// The closest-joint engine: the point-to-segment distance, bones against joint positions, ties, the
// joint filter, locked influences, intensity, a layer's transparency, and surfaces between a vertex and a
// bone (also on a mesh bound away from the origin).

#include "engineSupport.h"
#include "tools/WeightsByClosestJoint.h"

#include <maya/MVector.h>

namespace {

using namespace enginetest;

TEST(DistanceToSegment, OvershootAlongTheLinePlusDistanceFromIt) {
    const MVector a(0, 0, 0), b(1, 0, 0);
    struct Case {
        MVector from, to, p;
        double distance;
        MVector closest;
    } cases[] = {
        {a, b, MVector(0.5, 2, 0), 2.0, MVector(0.5, 0, 0)},
        {a, b, MVector(-3, 4, 0), 7.0, a},  // 3 + 4, not 5
        {a, b, MVector(4, 4, 0), 7.0, b},
        {a, b, MVector(1, 0, 0), 0.0, b},
        {b, b, MVector(1, 3, 4), 5.0, b},  // a point
    };
    for (const Case& c : cases) {
        MVector closest;
        EXPECT_DOUBLE_EQ(c.distance, GeometryMath::distanceToSegment(c.from, c.to, c.p, &closest)) << c.p.x << "," << c.p.y;
        EXPECT_TRUE(closest.isEquivalent(c.closest, 1e-15)) << c.p.x << "," << c.p.y;
        EXPECT_DOUBLE_EQ(c.distance, GeometryMath::distanceToSegment(c.from, c.to, c.p, nullptr));
    }
}

// A 4 x 2 plane (vertices 0-4 along x from -2 to 2 at z = 1) on the chain j0 (-3, 0.5, 0), j1 (0.1, 0.5, 0),
// j2 (3, 0.5, 0). Vertex 2 at the origin is nearer j1's position but lies along j0's bone.
const char* const kChainScene =
    "polyPlane -w 4 -h 2 -sx 4 -sy 1 -n plane; select -cl;"
    "joint -p -3 0.5 0 -n j0; joint -p 0.1 0.5 0 -n j1; joint -p 3 0.5 0 -n j2; select -cl;"
    "skinCluster -n skin j0 plane;";

TEST(ClosestJoint, FollowsBonesNotJointPositions) {
    for (bool intersections : {false, true}) {
        standin::testing::reset();
        ASSERT_TRUE(run(kChainScene));
        WeightsByClosestJoint engine;
        engine.objects = selection("plane");
        engine.useIntersections = intersections;
        engine.execute();
        ASSERT_TRUE(engine.canUndo());
        const WeightRows before = scriptRows("skin", "plane", 10);
        engine.writeSkinWeights();
        const WeightRows after = scriptRows("skin", "plane", 10);
        const WeightRows expected = {{1, 0, 0}, {1, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 1, 0}};
        for (unsigned v = 0; v < 10; v++)
            EXPECT_EQ(expected[v % 5], after[v]) << "vertex " << v << (intersections ? ", with intersections" : "");
        engine.writeOldSkinWeights();
        EXPECT_EQ(before, scriptRows("skin", "plane", 10)) << "undone";
        engine.writeSkinWeights();
        EXPECT_EQ(after, scriptRows("skin", "plane", 10)) << "redone";
    }
}

// The default strip: vertices 0-3 at x = 0..3, joints at x = 0, 1, 2 one unit above. Vertex 1 is as far
// from j0's bone as from j1's, vertex 2 from j1's bone as from j2 (a point): the earlier influence wins.
TEST(ClosestJoint, TiesFilterLocksAndIntensity) {
    const std::vector<double> start = {0.5, 0.3, 0.2};
    struct Case {
        const char* what;
        std::vector<std::string> include;
        bool lockJ1;
        double intensity;
        WeightRows expected;  // vertices 0-3
    } cases[] = {
        {"ties go to the earlier influence", {}, false, 1.0, {{1, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}}},
        {"filter j1", {"strip_joint1"}, false, 1.0, {{0, 1, 0}, {0, 1, 0}, {0, 1, 0}, {0, 1, 0}}},
        {"filter j0 and j2: j0's bone still ends at j1",
         {"strip_joint2", "strip_joint0"}, false, 1.0, {{1, 0, 0}, {1, 0, 0}, {0, 0, 1}, {0, 0, 1}}},
        {"filter naming no influence", {"other"}, false, 1.0, {{0, 0, 0}, {0, 0, 0}, {0, 0, 0}, {0, 0, 0}}},
        {"filter naming no influence, j1 locked", {"other"}, true, 1.0,
         {{0, 0.3, 0}, {0, 0.3, 0}, {0, 0.3, 0}, {0, 0.3, 0}}},
        {"j1 locked", {}, true, 1.0, {{0.7, 0.3, 0}, {0.7, 0.3, 0}, {0, 1, 0}, {0, 0.3, 0.7}}},
        {"intensity 0.5", {}, false, 0.5, {{0.75, 0.15, 0.1}, {0.75, 0.15, 0.1}, {0.25, 0.65, 0.1}, {0.25, 0.15, 0.6}}},
    };
    for (const Case& c : cases) {
        standin::testing::reset();
        SkinnedMeshOptions options;
        options.name = "strip";
        options.weights = WeightRows(8, start);
        SkinnedMesh mesh = buildStrip(options);
        ASSERT_TRUE(run("select -cl; joint -p 0 5 0 -n other; select -cl;"));
        if (c.lockJ1) ASSERT_TRUE(run("setAttr " + mesh.skinClusterName + ".lockWeights[1] 1;"));
        WeightsByClosestJoint engine;
        engine.objects = selection("strip", {0, 1, 2, 3});
        for (const std::string& name : c.include) engine.includeJoints.add(name.c_str());
        engine.preserveLockedInfluences = c.lockJ1;
        engine.setIntensity(c.intensity);
        engine.execute();
        engine.writeSkinWeights();
        const WeightRows after = testsupport::allSkinWeights(mesh);
        for (unsigned v = 0; v < 4; v++)
            expectRow(c.expected[v], after[v], 1e-15, std::string(c.what) + ", vertex " + std::to_string(v));
        for (unsigned v = 4; v < 8; v++) EXPECT_EQ(start, after[v]) << c.what << ", unselected " << v;
    }
}

TEST(ClosestJoint, LeavesTheLayerTransparencyEntryAlone) {
    SkinnedMeshOptions options;
    options.name = "strip";
    SkinnedMesh mesh = buildStrip(options, true);
    // Vertex 3 half transparent, vertex 0 fully.
    WeightRows layerRows(8, {0.5, 0.5, 0.0});
    layerRows[3] = {0.25, 0.25, 0.0};
    layerRows[0] = {0.0, 0.0, 0.0};
    SkinLayer* layer = addCurrentLayer(mesh, layerRows);
    ASSERT_NE(layer, nullptr);
    WeightsByClosestJoint engine;
    engine.objects = selection("strip", {0, 3});
    engine.execute();
    ASSERT_EQ(1u, engine.getGeometryInfos().size());
    const GeometryInfo& geometry = *engine.getGeometryInfos()[0];
    const unsigned long transparency = geometry.logicalToGlobal.at(GeometryInfo::TRANSPARENCY_INFLUENCE);
    for (const WeightedVertex* v : engine.getVertList())
        EXPECT_EQ(v->vertIndex == 3 ? 0.5 : 1.0, v->weights[transparency]) << "vertex " << v->vertIndex;

    engine.writeSkinWeights();
    expectRow({1, 0, 0}, layerRow(*layer, 0, 3), 0.0, "vertex 0");
    expectRow({0, 0, 1}, layerRow(*layer, 3, 3), 0.0, "vertex 3");
    engine.writeOldSkinWeights();
    EXPECT_EQ(layerRows[3], layerRow(*layer, 3, 3)) << "undone";
}

// A square prism (cylinder with four sides) on two leaf joints: "near" outside the far side, whose ray
// from vertex 0 crosses the prism's wall, and "far" outside vertex 0's own side.
TEST(ClosestJoint, ABoneBehindAWallLosesToAFartherOneInTheOpen) {
    struct Case {
        double offset;  // where the prism and the joints stand when bound
        bool intersections;
        std::vector<double> expected;  // near, far
    } cases[] = {{0, false, {1, 0}}, {0, true, {0, 1}}, {10, false, {1, 0}}, {10, true, {0, 1}}};
    for (const Case& c : cases) {
        standin::testing::reset();
        auto at = [&](double px) { return std::to_string(px + c.offset); };
        ASSERT_TRUE(run("polyCylinder -r 1 -h 2 -sx 4 -sy 1 -n prism; move " + at(0) + " 0 0 prism; select -cl;"
                        "joint -p " + at(-1.6) + " -0.7 0.2 -n near; select -cl;"
                        "joint -p " + at(3.8) + " -0.9 0.1 -n far; select -cl;"
                        "skinCluster -tsb -n skin near far prism;"));
        WeightsByClosestJoint engine;
        engine.objects = selection("prism", {0});
        engine.useIntersections = c.intersections;
        engine.execute();
        engine.writeSkinWeights();
        EXPECT_EQ(c.expected, scriptRows("skin", "prism", 1)[0])
            << "offset " << c.offset << (c.intersections ? ", with intersections" : "");
    }
}

}  // namespace
