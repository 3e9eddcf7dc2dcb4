#ifndef TOOLS_WEIGHTSBYCLOSESTJOINT_H
#define TOOLS_WEIGHTSBYCLOSESTJOINT_H
// The closest-joint tool: every editable vertex gives its whole free weight to one influence, the one
// whose bone is reached from the vertex through the fewest surfaces of its mesh, and among those the
// nearest. A bone is a segment in the bind pose, from the influence's bind pivot to the bind pivot of its
// first child that is an influence too (a point for a leaf). An optional filter names the joints that
// may receive weight; locked influences keep their weights.

#include "tools/GeometryInfo.h"
#include "tools/WeightedVertex.h"
#include "tools/WeightsModifierEngine.h"

#include <maya/MDagPath.h>
#include <maya/MFnMesh.h>
#include <maya/MMatrix.h>
#include <maya/MSelectionList.h>
#include <maya/MVector.h>

#include <vector>

class MFnSkinCluster;
class WeightsByClosestJoint;

namespace GeometryMath {
// The distance of p from the segment a-b, and (when closestPoint is given) the segment's point nearest
// to p. Beyond an end it is the overshoot along the segment's line plus the distance from the line; a
// segment of zero length is a point.
double distanceToSegment(const MVector& a, const MVector& b, const MVector& p, MVector* closestPoint);
}  // namespace GeometryMath

struct InfluenceSegment {
    MDagPath path;
    MVector start;
    MVector end;
};

// The bone segments of one skinCluster's allowed influences, and the search for the one a point is
// closest to.
class ClosestInfluenceFinder {
public:
    ClosestInfluenceFinder();

    void setMeshInfo(MObject* skinClusterNode, MFnMesh* mesh, MFnSkinCluster* skinCluster);
    // Bind space (where points and segments are) to the space of the mesh the rays are tested on.
    void setBindToMeshMatrix(const MMatrix& matrix) { bindToMesh = matrix; }
    // Appends the influence's segment.
    bool precalcInfluenceShape(const MDagPath& influence);
    // Sets closest to the path of the segment with the fewest surface crossings from position (bind
    // space), then the smallest distance; the earlier segment wins a tie. Unchanged without segments.
    bool findClosestInfluence(MVector& position, MDagPath& closest, bool useIntersections);
    // The acceleration parameters of the mesh's ray tests, made once.
    MMeshIsectAccelParams* getAccelParams();

    const std::vector<InfluenceSegment>& getSegments() const { return segments; }

private:
    // Surfaces of the mesh between position and target (both in bind space), not counting the vertex's
    // own surface nor faces the ray grazes.
    unsigned countCrossings(const MVector& position, const MVector& target);

    MFnMesh* mesh;
    MFnSkinCluster* skinCluster;
    MObject* skinClusterNode;
    MMeshIsectAccelParams accelParams;
    bool accelParamsReady;
    std::vector<InfluenceSegment> segments;
    MMatrix bindToMesh;
};

class ClosestJointGeometryInfo : public GeometryInfo {
public:
    explicit ClosestJointGeometryInfo(WeightsByClosestJoint* engine);
    ~ClosestJointGeometryInfo() override {}

    // The mesh record's set-up, then the skinCluster's "geomMatrix" and the segments of the influences
    // the engine accepts.
    void init() override;

    MMatrix geomMatrix;
    ClosestInfluenceFinder finder;

private:
    WeightsByClosestJoint* closestJointEngine;
};

class VertexClosestJointInfo : public WeightedVertex {
public:
    VertexClosestJointInfo(GeometryInfo& geometry, WeightsByClosestJoint& engine)
        : WeightedVertex(geometry), engine(engine) {}
    ~VertexClosestJointInfo() override {}

    // Locked weights stay; the whole free weight goes to the closest influence, the rest become 0.
    void calcShortestDistance();

private:
    WeightsByClosestJoint& engine;
};

class WeightsByClosestJoint : public AssignWeightsEngineBase {
public:
    WeightsByClosestJoint();
    ~WeightsByClosestJoint() override {}

    WeightedVertex* createVertexInfoInstance(GeometryInfo& geometry) override;
    GeometryInfo* createGeometryInfoInstance() override;
    void execute() override;

    // Whether the influence may receive weight: every one when includeJoints is empty.
    bool useInfluence(MDagPath& path);

    MSelectionList includeJoints;
    bool useIntersections;

protected:
    void solveVertex(WeightedVertex& v) override;
};

#endif
