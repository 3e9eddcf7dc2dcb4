// The reference mesh: building it from lists, refusing bad lists with everything left as it was, and
// keeping the managers of earlier reference meshes alive.

#include "transferSupport.h"

#include "layers/ReferenceMeshHolder.h"
#include "layers/SkinLayer.h"
#include "layers/SkinLayerManager.h"
#include "layers/errors.h"

#include <maya/MDoubleArray.h>
#include <maya/MIntArray.h>

#include <cmath>
#include <limits>

namespace {

// Exercises the one process-wide ReferenceMeshHolder. setMesh takes a flat coordinate list and a
// triangle index list and builds a mesh with a fresh SkinLayerManager and its vertex mirror. Bad
// lists throw StatusException with kInvalidParameter, and failing mesh-creation calls throw
// kFailure; either way the previous mesh, manager and layers are left as they were. A failing
// intersector still accepts the mesh, with no mirror sources. The helpers convert between
// std::vector and the Maya arrays so results can be compared with EXPECT_EQ.
MDoubleArray doubles(const std::vector<double>& values) {
    MDoubleArray out;
    for (double value : values) {
        out.append(value);
    }
    return out;
}

std::vector<int> list(const MIntArray& values) {
    std::vector<int> out;
    for (unsigned i = 0; i < values.length(); i++) {
        out.push_back(values[i]);
    }
    return out;
}

MIntArray ints(const std::vector<int>& values) {
    MIntArray out;
    for (int value : values) {
        out.append(value);
    }
    return out;
}

// getVertices appends, so this starts from an empty array to get exactly the holder's coordinates.
std::vector<double> vertices(ReferenceMeshHolder& holder) {
    MDoubleArray out;
    holder.getVertices(out);
    std::vector<double> values;
    for (unsigned i = 0; i < out.length(); i++) {
        values.push_back(out[i]);
    }
    return values;
}

// Nine coordinates, three vertices: (0, 0, 0), (1, 0, 0) and (0, 1, 0).
const std::vector<double> TRIANGLE = {0, 0, 0, 1, 0, 0, 0, 1, 0};

class ReferenceMesh : public HostTest {
protected:
    // A reference to the shared instance; state carries between tests, so each test sets its own
    // mesh first.
    ReferenceMeshHolder& holder = *ReferenceMeshHolder::getInstance();
};

TEST_F(ReferenceMesh, OneTriangleMakesAMeshWithItsOwnManager) {
    holder.setMesh(doubles(TRIANGLE), ints({0, 1, 2}));
    SkinLayerManager* manager = holder.getManager();
    ASSERT_NE(nullptr, manager);
    EXPECT_EQ(3u, manager->getMeshVertCount());
    // A mesh from lists has no skinCluster and no target shape, only the manager's own mesh.
    EXPECT_FALSE(manager->hasSkinCluster());
    EXPECT_TRUE(manager->targetMesh.isNull());
    EXPECT_EQ(3u, manager->mirrorAssociation.vertices.records.size()) << "the mirror is built";

    MDoubleArray out;
    // The leading 42 shows that getVertices adds after existing entries instead of replacing them.
    out.append(42.0);
    holder.getVertices(out);
    // 1 existing value plus 9 coordinates.
    ASSERT_EQ(10u, out.length()) << "appended after what was there";
    for (unsigned i = 0; i < 9; i++) {
        EXPECT_EQ(TRIANGLE[i], out[i + 1]) << "coordinate " << i;
    }
    MIntArray triangles;
    holder.getTriangles(triangles);
    EXPECT_EQ((std::vector<int>{0, 1, 2}), list(triangles));
    EXPECT_EQ(ReferenceMeshHolder::getInstance(), &holder) << "one holder per process";
}

TEST_F(ReferenceMesh, BadListsAreRefusedWithEverythingLeftAsItWas) {
    holder.setMesh(doubles(TRIANGLE), ints({0, 1, 2}));
    // The manager and one of its layers are kept, to prove each refused call leaves both
    // untouched.
    SkinLayerManager* before = holder.getManager();
    SkinLayer* layer = before->createLayer(SkinLayerManager::UNDEFINED_LAYER_ID);
    layer->setParent(before->rootLayer, SkinLayer::LAYER_POSITION_LAST);

    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        std::vector<double> vertices;
        std::vector<int> triangles;
        const char* message;
    };
    const std::vector<double> square = {0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0};
    // In order: 7 coordinates are not a multiple of 3; 4 IDs are not a multiple of 3; an empty
    // triangle list is refused; NaN and infinity are refused; ID 3 is past the last of 3 vertices;
    // -1 is negative.
    const Case cases[] = {
        {{0, 0, 0, 1, 0, 0, 0}, {0, 1, 2}, "Invalid number of coordinates in vertices list"},
        {square, {0, 1, 2, 3}, "Invalid number of IDs in triangles list"},
        {square, {}, "Invalid number of IDs in triangles list"},
        {{0, 0, 0, 1, nan, 0, 0, 1, 0}, {0, 1, 2}, "Invalid coordinate in vertices list"},
        {{0, 0, 0, 1, 0, 0, 0, inf, 0}, {0, 1, 2}, "Invalid coordinate in vertices list"},
        {TRIANGLE, {0, 1, 3}, "Invalid vertex ID in triangles list"},
        {TRIANGLE, {0, -1, 2}, "Invalid vertex ID in triangles list"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        try {
            holder.setMesh(doubles(c.vertices), ints(c.triangles));
            ADD_FAILURE() << "no error";
        } catch (const StatusException& e) {
            EXPECT_EQ(MStatus::kInvalidParameter, e.getStatus().statusCode());
            EXPECT_STREQ(c.message, e.what());
        }
        // After every refusal the holder still has the same manager, the triangle's coordinates,
        // its 3 mirror records and the layer.
        EXPECT_EQ(before, holder.getManager());
        EXPECT_EQ(TRIANGLE, vertices(holder));
        EXPECT_EQ(3u, before->mirrorAssociation.vertices.records.size());
        EXPECT_EQ(layer, before->getLayerByID(layer->getID()));
    }
}

TEST_F(ReferenceMesh, HostFailuresLeaveThePreviousMesh) {
    holder.setMesh(doubles(TRIANGLE), ints({0, 1, 2}));
    SkinLayerManager* before = holder.getManager();
    struct Case {
        const char* call;
        const char* message;
    };
    const Case cases[] = {{"MFnMeshData::create", "could not create mesh data parent"},
                          {"MFnMesh::create", "could not create mesh data"},
                          {"MMeshIntersector::create", NULL}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.call);
        // Makes the named host call fail with kFailure for this case only.
        standin::testing::failCall(c.call, 1, MStatus::kFailure);
        // A triangle at other coordinates, so a wrongly accepted mesh would show in vertices().
        const std::vector<double> moved = {5, 0, 0, 6, 0, 0, 5, 1, 0};
        if (c.message != NULL) {
            try {
                holder.setMesh(doubles(moved), ints({0, 1, 2}));
                ADD_FAILURE() << "no error";
            } catch (const StatusException& e) {
                EXPECT_EQ(MStatus::kFailure, e.getStatus().statusCode());
                EXPECT_STREQ(c.message, e.what());
            }
            EXPECT_EQ(before, holder.getManager());
            EXPECT_EQ(TRIANGLE, vertices(holder));
        } else {
            // A mirror that cannot be matched leaves its vertices without sources; the mesh is taken.
            holder.setMesh(doubles(moved), ints({0, 1, 2}));
            EXPECT_EQ(moved, vertices(holder));
            for (const VertexTransferInfo& record : holder.getManager()->mirrorAssociation.vertices.records) {
                EXPECT_TRUE(record.sources.empty());
            }
        }
        // Clearing keeps one case's injected failure from reaching the next case.
        standin::testing::clearFailures();
    }
}

// A change kept for undo points into the manager of the reference mesh it was made on; that manager
// must outlive the next reference mesh.
TEST_F(ReferenceMesh, NewMeshGetsANewEmptyManagerAndTheOldOneStaysAlive) {
    holder.setMesh(doubles(TRIANGLE), ints({0, 1, 2}));
    SkinLayerManager* first = holder.getManager();
    SkinLayer* layer = first->createLayer(SkinLayerManager::UNDEFINED_LAYER_ID);
    layer->setName("kept");
    layer->setParent(first->rootLayer, SkinLayer::LAYER_POSITION_LAST);

    // A square of two triangles sharing the diagonal 0-2, with 4 vertices.
    holder.setMesh(doubles({0, 0, 0, 2, 0, 0, 2, 2, 0, 0, 2, 0}), ints({0, 1, 2, 0, 2, 3}));
    SkinLayerManager* second = holder.getManager();
    ASSERT_NE(first, second);
    EXPECT_TRUE(second->rootLayer->children.empty());
    EXPECT_EQ(4u, second->getMeshVertCount());
    MIntArray triangles;
    holder.getTriangles(triangles);
    EXPECT_EQ((std::vector<int>{0, 1, 2, 0, 2, 3}), list(triangles));

    // Still usable (a memory checker catches a freed manager here).
    EXPECT_STREQ("kept", first->rootLayer->children.at(0)->getName().asChar());
    // Writing through a layer of the old manager after a new mesh was set.
    layer->setOpacity(0.5);
    EXPECT_EQ(0.5, first->getLayerByID(layer->getID())->getOpacity());
}

}  // namespace
