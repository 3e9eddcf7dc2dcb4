// The manager's mirror set-up on a bound skinCluster and the transfer of whole layer trees.

#include "transferSupport.h"

#include "layers/SkinLayer.h"
#include "layers/SkinLayerManager.h"
#include "layers/errors.h"
#include "skinnedMesh.h"

#include <maya/MDagPath.h>
#include <maya/MIntArray.h>
#include <maya/MMatrix.h>
#include <standin/host.h>

#include <functional>
#include <memory>

using testsupport::SkinnedMesh;
using testsupport::SkinnedMeshOptions;

namespace {

// Binds SkinLayerManager instances to skinned planes from buildSkinnedMesh and checks the vertex
// and influence mirror set-up, the bind-pose pivots, when the influence mirror map counts as
// valid, and how manual mirror pairs are read. The Transfer fixture then builds a source and a
// destination plane and checks that transferWeights copies a whole layer tree, with its names,
// flags and weights, into the destination manager. run executes a host script and records a
// non-fatal failure with the script and error text. It returns the status so callers can still
// ASSERT on it. bind sets the target mesh before the skinCluster, as every test here does.
bool run(const std::string& script) {
    MStatus status = standin::runScript(MString(script.c_str()));
    EXPECT_TRUE(status) << script << ": " << status.errorString().asChar();
    return status;
}

// Helpers shared by every test below: binding a manager, adding named layers, and listing a
// layer's direct children.
class ManagerSetup : public HostTest {
protected:
    // The caller owns the returned manager; each call makes a new, independent one for the given
    // mesh.
    std::unique_ptr<SkinLayerManager> bind(const SkinnedMesh& mesh) {
        std::unique_ptr<SkinLayerManager> manager(new SkinLayerManager());
        MObject shape = mesh.shape;
        MObject skin = mesh.skinCluster;
        manager->setTargetMesh(shape);
        manager->setSkinCluster(skin);
        return manager;
    }

    // A NULL parent puts the layer under the manager's root. Either way it is appended as the last
    // child, so repeated calls keep creation order.
    static SkinLayer* addLayer(SkinLayerManager& manager, const char* name, SkinLayer* parent = NULL) {
        SkinLayer* layer = manager.createLayer(SkinLayerManager::UNDEFINED_LAYER_ID);
        layer->setName(name);
        layer->setParent(parent != NULL ? parent : manager.rootLayer, SkinLayer::LAYER_POSITION_LAST);
        return layer;
    }

    // Only direct children, in the order of parent.children, so tests can compare the order of a
    // tree level.
    static std::vector<std::string> childNames(const SkinLayer& parent) {
        std::vector<std::string> names;
        for (const SkinLayer* child : parent.children) {
            names.push_back(child->getName().asChar());
        }
        return names;
    }
};

// A 3 x 1 plane: in object space x runs from -1.5 to 1.5, and vertex 0 (x = -1.5) mirrors onto vertex 3.
TEST_F(ManagerSetup, BindingBuildsTheVertexMirrorAlongXButNoInfluenceRecords) {
    // The default options give the 3 x 1 plane, a 4 x 2 grid of vertices, hence the 8 records
    // checked below.
    SkinnedMesh mesh;
    ASSERT_TRUE(testsupport::buildSkinnedMesh(SkinnedMeshOptions(), mesh));
    std::unique_ptr<SkinLayerManager> manager = bind(mesh);

    const VertexTransferAssociations& vertices = manager->mirrorAssociation.vertices;
    ASSERT_EQ(8u, vertices.records.size());
    EXPECT_EQ(MarrowkitGlobal::AXIS_X, vertices.getMirrorAxis());
    // Vertex 0 at x = -1.5, reflected across x = 0, lands on x = 1.5, which is vertex 3, with the
    // full weight of 1.
    expectSources({{3, 1.0}}, vertices.records[0], "vertex 0");
    EXPECT_EQ(-1.5, vertices.records[0].axisCoordinate);
    // Binding builds only the vertex side; the association reports initialized only after
    // configureInfluenceMirror.
    EXPECT_FALSE(manager->mirrorAssociation.isInitialized()) << "mirror painting stays off";

    // Swaps influences 0 and 2 and keeps 1 on itself, so record k's single source is 2 - k: 0
    // takes 2, 1 takes 1, 2 takes 0.
    std::map<unsigned, unsigned> mirror = {{0, 2}, {2, 0}, {1, 1}};
    manager->configureInfluenceMirror(mirror);
    ASSERT_TRUE(manager->mirrorAssociation.isInitialized());
    const InfluenceTransferInfoVec& influences = manager->mirrorAssociation.influences;
    ASSERT_EQ(3u, influences.size());
    for (unsigned k = 0; k < 3; k++) {
        EXPECT_EQ(k, influences[k]->logicalIndex);
        EXPECT_EQ(mesh.jointPaths[k].fullPathName(), influences[k]->path);
        EXPECT_EQ(std::vector<unsigned>{2 - k}, influences[k]->sourceInfluences) << "influence " << k;
    }

    // With VERTEX_TRANSFER_VERTEX_ID each vertex is expected to be its own sole source, whatever
    // the axis.
    manager->configureVertexMirror(MarrowkitGlobal::AXIS_Z, VERTEX_TRANSFER_VERTEX_ID);
    EXPECT_EQ(MarrowkitGlobal::AXIS_Z, vertices.getMirrorAxis());
    for (unsigned v = 0; v < 8; v++) {
        expectSources({{v, 1.0}}, vertices.records[v], "vertex " + std::to_string(v));
    }
}

TEST_F(ManagerSetup, PivotsAreTheInfluencesBindPosePositions) {
    SkinnedMesh mesh;
    ASSERT_TRUE(testsupport::buildSkinnedMesh(SkinnedMeshOptions(), mesh));
    // Moving a joint after binding does not move its pivot.
    ASSERT_TRUE(run("move -r 0 5 0 skinnedPlane_joint0;"));
    std::unique_ptr<SkinLayerManager> manager = bind(mesh);
    WeightTransferAssociation association;
    manager->populateWTA(association);
    ASSERT_EQ(3u, association.influences.size());
    for (unsigned k = 0; k < 3; k++) {
        const MVector& pivot = association.influences[k]->pivot;
        // Joint k sits at x = k, y = 1, z = 0 in the bind pose.
        EXPECT_NEAR(k, pivot.x, 1e-12) << "joint " << k;
        EXPECT_NEAR(1.0, pivot.y, 1e-12) << "joint " << k;
        EXPECT_NEAR(0.0, pivot.z, 1e-12) << "joint " << k;
    }

    // The records are replaced, not added to; without an input mesh nothing is listed.
    manager->populateWTA(association);
    EXPECT_EQ(3u, association.influences.size());
    // Clearing the input mesh makes populateWTA throw a StatusException with kFailure.
    manager->inputMesh = MObject::kNullObj;
    try {
        manager->populateWTA(association);
        ADD_FAILURE() << "no error";
    } catch (const StatusException& e) {
        EXPECT_EQ(MStatus::kFailure, e.getStatus().statusCode());
        EXPECT_STREQ("input mesh handle was not available", e.what());
    }
    // The earlier records are gone even though the call failed, so the list is cleared before the
    // failure is raised.
    EXPECT_TRUE(association.influences.empty());
}

TEST_F(ManagerSetup, InfluenceMirrorMapIsValidOnlyForTheSameInfluencesInTheSameOrder) {
    SkinnedMesh mesh;
    ASSERT_TRUE(testsupport::buildSkinnedMesh(SkinnedMeshOptions(), mesh));
    std::unique_ptr<SkinLayerManager> manager = bind(mesh);
    std::map<unsigned, unsigned> none;
    // Validity compares the stored records with the skinCluster's current influences; before any
    // configure there are no records against three influences.
    EXPECT_FALSE(manager->isInfluenceMirrorMapValid()) << "no records yet, three influences";
    // Even an empty map produces records that match the current influences.
    manager->configureInfluenceMirror(none);
    EXPECT_TRUE(manager->isInfluenceMirrorMapValid());

    struct Step {
        const char* script;
        const char* what;
    };
    // The steps change skinCluster1's matrix connections. They accumulate, each running on the
    // state the previous one left. The third step moves joint 0 from logical index 0 to 9, keeping
    // the same joints in another order.
    const Step steps[] = {
        {"select -cl; joint -n extra; connectAttr extra.worldMatrix[0] skinCluster1.matrix[3];", "an added influence"},
        {"disconnectAttr skinnedPlane_joint1.worldMatrix[0] skinCluster1.matrix[1];", "a removed influence"},
        {"disconnectAttr skinnedPlane_joint0.worldMatrix[0] skinCluster1.matrix[0];"
         "connectAttr skinnedPlane_joint0.worldMatrix[0] skinCluster1.matrix[9];",
         "the same influences in another order"},
    };
    // The scripts name skinCluster1 directly, so this guards that the mesh builder produced that
    // name.
    ASSERT_EQ("skinCluster1", mesh.skinClusterName);
    // Reconfiguring after each step makes the map valid again, so each check sees only the change
    // of its own step.
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        ASSERT_TRUE(run(step.script));
        EXPECT_FALSE(manager->isInfluenceMirrorMapValid());
        manager->configureInfluenceMirror(none);
        EXPECT_TRUE(manager->isInfluenceMirrorMapValid());
    }
}

// Pairs are read two numbers at a time. An odd last number is dropped ({7} gives nothing), and a
// repeated key keeps its later pair ({1, 2} then {1, 6} gives 1 to 6).
TEST_F(ManagerSetup, ManualMirrorPairsAreTakenTwoByTwo) {
    SkinLayerManager manager;
    struct Case {
        std::vector<int> pairs;
        std::map<unsigned, unsigned> expected;
    };
    const Case cases[] = {
        {{3, 4, 5}, {{3, 4}}},
        {{7}, {}},
        {{1, 2, 1, 6, 0, 0}, {{1, 6}, {0, 0}}},
        {{}, {}},
    };
    for (const Case& c : cases) {
        // The {9, 9} preset never survives, which shows the map is replaced rather than merged.
        manager.influenceMirrorMap = {{9, 9}};
        MIntArray pairs;
        for (int value : c.pairs) {
            pairs.append(value);
        }
        manager.setMirrorInfluenceAssociations(pairs);
        EXPECT_EQ(c.expected, manager.influenceMirrorMap) << c.pairs.size() << " numbers";
    }
}

// Transfers between two skinned planes over the same square [0, 2] x [0, 1] of the world's XZ plane.
class Transfer : public ManagerSetup {
protected:
    // Every Transfer test starts from a bound 2 x 1 source plane named "source". Tests choose
    // their own destination through buildDestination.
    void SetUp() override {
        ManagerSetup::SetUp();
        SkinnedMeshOptions options;
        options.width = 2;
        options.height = 1;
        options.name = "source";
        ASSERT_TRUE(testsupport::buildSkinnedMesh(options, sourceMesh));
        source = bind(sourceMesh);
    }

    // The destination: the same plane (2 x 1), or one of twice the subdivisions scaled by a half.
    void buildDestination(bool otherTopology) {
        // Twice the subdivisions is a 4 x 2 grid, 5 x 3 = 15 vertices, against the source's 3 x 2
        // = 6.
        SkinnedMeshOptions options;
        options.width = otherTopology ? 4 : 2;
        options.height = otherTopology ? 2 : 1;
        options.name = "destination";
        ASSERT_TRUE(testsupport::buildSkinnedMesh(options, destinationMesh));
        // The half scale and the translate put the finer plane over the same world square as the
        // source.
        if (otherTopology) {
            ASSERT_TRUE(run("setAttr destination.scale 0.5 0.5 0.5; setAttr destination.translate 1 0 0.5;"));
        }
        destination = bind(destinationMesh);
    }

    // Where a vertex of the manager's input mesh stands in the world: placed by its output shape.
    static MPoint worldPoint(const SkinLayerManager& manager, unsigned v) {
        // The point is taken in the input mesh's own space, then moved into the world by the
        // output mesh's transform; MPoint times MMatrix applies it as a row vector.
        MPoint point;
        MFnMesh(manager.inputMesh).getPoint(static_cast<int>(v), point);
        MMatrix matrix;
        manager.getOutputMeshTransform(matrix);
        return point * matrix;
    }

    // Values linear over the square, so any blend of a triangle's corners gives the value at the point.
    static double linear(const MPoint& at, double a, double bx, double bz) { return a + bx * at.x + bz * at.z; }

    // Writes influence 0 as w0 and influence 1 as 1 - w0, so every row sums to 1. For example, at
    // (0, 1), w0 = 0.1 + 0 + 0.3 = 0.4 and influence 1 gets 0.6. Mask and DQ arrays are sized to
    // the source's vertex count, filled with 0, and only then set, vertex by vertex.
    void fillLinear(SkinLayer& layer, bool withMaskAndDq) {
        InfluenceWeightsMap& map = layer.influenceWeights;
        map.addInfluenceMapping(0);
        map.addInfluenceMapping(1);
        if (withMaskAndDq) {
            layer.maskWeights.resize(sourceMesh.vertexCount, 0.0);
            layer.dqWeights.resize(sourceMesh.vertexCount, 0.0);
        }
        for (unsigned v = 0; v < sourceMesh.vertexCount; v++) {
            const MPoint at = worldPoint(*source, v);
            const double w0 = linear(at, 0.1, 0.2, 0.3);
            *map.getLogicalInfluence(0, v) = w0;
            *map.getLogicalInfluence(1, v) = 1.0 - w0;
            if (withMaskAndDq) {
                layer.maskWeights.setWeight(v, linear(at, 0.2, 0.1, 0.5));
                layer.dqWeights.setWeight(v, linear(at, 0.9, -0.3, -0.2));
            }
        }
        // Called after the cells were written through raw pointers.
        layer.wholeLayerChanged(3);
    }

    SkinnedMesh sourceMesh;
    SkinnedMesh destinationMesh;
    std::unique_ptr<SkinLayerManager> source;
    std::unique_ptr<SkinLayerManager> destination;
};

TEST_F(Transfer, TreeLandsAboveTheExistingLayersInTreeOrder) {
    buildDestination(false);
    SkinLayer* base = addLayer(*source, "Base");
    SkinLayer* arm = addLayer(*source, "Arm");
    SkinLayer* hand = addLayer(*source, "Hand", arm);
    base->setOpacity(0.5);
    arm->setEnabled(false);
    hand->setCurrPaintTarget(1);
    addLayer(*destination, "Old");

    std::map<unsigned, unsigned> mapping;
    std::vector<SkinLayer*> created;
    // An empty mapping still copies the tree. created lists the new layers depth first: Base, Arm,
    // then Hand under Arm.
    destination->transferWeights(*source, mapping, created, VERTEX_TRANSFER_CLOSEST_POINT);

    // The root's children after the transfer: the existing "Old" first, then the copied top-level
    // layers in source order.
    EXPECT_EQ((std::vector<std::string>{"Old", "Base", "Arm"}), childNames(*destination->rootLayer));
    ASSERT_EQ(3u, created.size());
    EXPECT_STREQ("Base", created[0]->getName().asChar());
    EXPECT_STREQ("Arm", created[1]->getName().asChar());
    EXPECT_STREQ("Hand", created[2]->getName().asChar());
    EXPECT_EQ(created[1], created[2]->getParent());
    EXPECT_EQ(0.5, created[0]->getOpacity());
    EXPECT_FALSE(created[1]->isEnabled());
    // Hand's paint target was set to 1 in the source, yet the copy reports PAINT_TARGET_UNDEFINED.
    EXPECT_EQ(SkinLayer::PAINT_TARGET_UNDEFINED, created[2]->getCurrPaintTarget()) << "the paint target stays";
    // Each copy belongs to the destination manager and is sized to the destination's vertex count.
    // It has no mask or DQ array, because the source layers had none.
    for (SkinLayer* layer : created) {
        EXPECT_EQ(&destination->rootLayer->getManager(), &layer->getManager());
        EXPECT_EQ(destinationMesh.vertexCount, layer->influenceWeights.getNumVerts());
        EXPECT_FALSE(layer->maskWeights.isInitialized());
        EXPECT_FALSE(layer->dqWeights.isInitialized());
    }
    EXPECT_EQ((std::vector<std::string>{"Base", "Arm"}), childNames(*source->rootLayer)) << "the source keeps its tree";
}

TEST_F(Transfer, IdenticalMeshesGiveIdenticalRows) {
    buildDestination(false);
    SkinLayer* layer = addLayer(*source, "layer");
    fillLinear(*layer, true);

    std::map<unsigned, unsigned> mapping = {{0, 0}, {1, 1}};
    std::vector<SkinLayer*> created;
    // Resetting the counters first makes the count below cover only this transferWeights call.
    standin::testing::resetCounters();
    destination->transferWeights(*source, mapping, created, VERTEX_TRANSFER_CLOSEST_POINT);
    ASSERT_EQ(1u, created.size());
    const SkinLayer& copy = *created[0];
    ASSERT_TRUE(copy.maskWeights.isInitialized());
    ASSERT_TRUE(copy.dqWeights.isInitialized());
    for (unsigned v = 0; v < sourceMesh.vertexCount; v++) {
        for (unsigned logical : {0u, 1u}) {
            EXPECT_NEAR(*layer->influenceWeights.getLogicalInfluence(logical, v),
                        *copy.influenceWeights.getLogicalInfluence(logical, v), 1e-6)
                << "vertex " << v << ", influence " << logical;
        }
        EXPECT_NEAR(layer->maskWeights.getWeight(v), copy.maskWeights.getWeight(v), 1e-6) << "vertex " << v;
        EXPECT_NEAR(layer->dqWeights.getWeight(v), copy.dqWeights.getWeight(v), 1e-6) << "vertex " << v;
    }
    // Influence 2 is absent from both the mapping and the source layer, so no column is added for
    // it.
    EXPECT_FALSE(copy.influenceWeights.hasLogicalInfluence(2)) << "joint 2 receives nothing";

    EXPECT_EQ(1, standin::testing::counter("setWeights")) << "the whole tree is flattened once";
}

// The destination's vertices stand on the source's vertices, edge midpoints and quad centres: each row
// is the blend of the source rows at that point, with the influences exchanged by the mapping.
TEST_F(Transfer, OtherTopologyGivesTheBlendOfTheSourceRows) {
    // The destination is the finer 15-vertex grid, so most of its vertices fall between source
    // vertices.
    buildDestination(true);
    SkinLayer* layer = addLayer(*source, "layer");
    fillLinear(*layer, true);
    addLayer(*source, "empty");

    // Swapping the mapping sends the source's influence 0 weights to destination influence 1, and
    // the reverse.
    std::map<unsigned, unsigned> mapping = {{0, 1}, {1, 0}};
    std::vector<SkinLayer*> created;
    destination->transferWeights(*source, mapping, created, VERTEX_TRANSFER_CLOSEST_POINT);
    ASSERT_EQ(2u, created.size());
    const SkinLayer& copy = *created[0];
    ASSERT_EQ(15u, copy.influenceWeights.getNumVerts());
    for (unsigned v = 0; v < 15; v++) {
        const MPoint at = worldPoint(*destination, v);
        const double w0 = linear(at, 0.1, 0.2, 0.3);
        SCOPED_TRACE("vertex " + std::to_string(v) + " at " + std::to_string(at.x) + ", " + std::to_string(at.z));
        EXPECT_NEAR(1.0 - w0, *copy.influenceWeights.getLogicalInfluence(0, v), 1e-6);
        EXPECT_NEAR(w0, *copy.influenceWeights.getLogicalInfluence(1, v), 1e-6);
        EXPECT_NEAR(linear(at, 0.2, 0.1, 0.5), copy.maskWeights.getWeight(v), 1e-6);
        EXPECT_NEAR(linear(at, 0.9, -0.3, -0.2), copy.dqWeights.getWeight(v), 1e-6);
    }
    // Exact numbers at three points: vertex 0 at (0, 1) on source vertex 0, vertex 1 at (0.5, 1) on an
    // edge midpoint, vertex 6 at (0.5, 0.5) in the middle of a quad.
    EXPECT_NEAR(0.4, *copy.influenceWeights.getLogicalInfluence(1, 0), 1e-6);
    // At (0.5, 1): w0 = 0.1 + 0.2 * 0.5 + 0.3 * 1 = 0.5.
    EXPECT_NEAR(0.5, *copy.influenceWeights.getLogicalInfluence(1, 1), 1e-6);
    // At (0.5, 0.5): w0 = 0.1 + 0.1 + 0.15 = 0.35.
    EXPECT_NEAR(0.35, *copy.influenceWeights.getLogicalInfluence(1, 6), 1e-6);
    // The "empty" source layer still yields a created layer, but one with no columns.
    EXPECT_EQ(0u, created[1]->influenceWeights.physicalToLogical.size()) << "an empty layer stays empty";
}

TEST_F(Transfer, ReferenceLikeSourceWithoutSkinClusterOrShapeStandsAtTheOrigin) {
    buildDestination(false);
    // A manager bound only to a mesh: the destination's input mesh placed in world space by hand.
    MObject data = makeMesh(gridArrays(2, 1));
    SkinLayerManager bare;
    bare.setInputMesh(data);
    SkinLayer* layer = addLayer(bare, "bare");
    // Only influence 2 gets a column, with vertex v weighted 0.1 * v.
    layer->influenceWeights.addInfluenceMapping(2);
    for (unsigned v = 0; v < 6; v++) {
        *layer->influenceWeights.getLogicalInfluence(2, v) = 0.1 * v;
    }

    std::map<unsigned, unsigned> mapping = {{2, 2}};
    std::vector<SkinLayer*> created;
    // VERTEX_TRANSFER_VERTEX_ID pairs vertices by ID, so the values are expected to arrive
    // unchanged, to within 1e-12.
    destination->transferWeights(bare, mapping, created, VERTEX_TRANSFER_VERTEX_ID);
    ASSERT_EQ(1u, created.size());
    for (unsigned v = 0; v < 6; v++) {
        EXPECT_NEAR(0.1 * v, *created[0]->influenceWeights.getLogicalInfluence(2, v), 1e-12) << "vertex " << v;
    }

    // Onto the bare manager (no skinCluster): layers with their names and flags, no weights.
    created.clear();
    // The other direction: the bare manager has no skinCluster, so the copy keeps the layer's name
    // but gets no columns.
    bare.transferWeights(*destination, mapping, created, VERTEX_TRANSFER_CLOSEST_POINT);
    ASSERT_EQ(1u, created.size());
    EXPECT_STREQ("bare", created[0]->getName().asChar());
    EXPECT_TRUE(created[0]->influenceWeights.physicalToLogical.empty());
}

}  // namespace
