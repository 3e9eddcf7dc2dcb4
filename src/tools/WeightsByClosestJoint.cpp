/*
 * Assigns each vertex to one influence by bone proximity. ClosestJointGeometryInfo::init reads the
 * skinCluster's geomMatrix and fills its finder with one bind-pose segment per accepted influence.
 * Per vertex, solveVertex calls calcShortestDistance, which carries the vertex into bind space,
 * asks the finder for the best segment and rewrites the row so that segment's influence takes the
 * free weight. The finder ranks segments by the surfaces a ray from the vertex to the segment's
 * nearest point crosses, then by distance, and needs setMeshInfo and setBindToMeshMatrix before
 * any ray test.
 */
#include "tools/WeightsByClosestJoint.h"

#include "layers/SkinClusterInfo.h"
#include "layers/defs.h"
#include "layers/errors.h"

#include <maya/MFloatPoint.h>
#include <maya/MFloatPointArray.h>
#include <maya/MFloatVector.h>
#include <maya/MFn.h>
#include <maya/MFnMatrixData.h>
#include <maya/MFnSkinCluster.h>
#include <maya/MIntArray.h>
#include <maya/MPlug.h>
#include <maya/MPoint.h>

#include <cfloat>

double GeometryMath::distanceToSegment(const MVector& a, const MVector& b, const MVector& p, MVector* closestPoint) {
    const MVector ab = b - a;
    const MVector ap = p - a;
    const double length = ab.length();
    if (length == 0.0) {
        if (closestPoint != NULL) {
            *closestPoint = a;
        }
        return ap.length();
    }
    const MVector u = ab / length;
    // t is the signed distance of p's projection along the line from a toward b.
    const double t = ap * u;
    const MVector proj = u * t;
    const MVector perp = ap - proj;
    if (t <= 0.0) {
        if (closestPoint != NULL) {
            *closestPoint = a;
        }
        // For a = (0,0,0), b = (2,0,0), p = (-1,1,0): t = -1, proj has length 1 and perp has
        // length 1, giving 2 rather than the straight-line distance √2.
        return proj.length() + perp.length();
    }
    if (t >= length) {
        if (closestPoint != NULL) {
            *closestPoint = b;
        }
        // Past b the overshoot t - length takes the place of the along-line part; with p = (3,1,0)
        // on that segment the result is 1 + 1 = 2.
        return (t - length) + perp.length();
    }
    if (closestPoint != NULL) {
        *closestPoint = a + proj;
    }
    return perp.length();
}

ClosestInfluenceFinder::ClosestInfluenceFinder()
    : mesh(NULL), skinCluster(NULL), skinClusterNode(NULL), accelParamsReady(false) {}

void ClosestInfluenceFinder::setMeshInfo(MObject* node, MFnMesh* meshFn, MFnSkinCluster* skinClusterFn) {
    skinClusterNode = node;
    mesh = meshFn;
    skinCluster = skinClusterFn;
}

bool ClosestInfluenceFinder::precalcInfluenceShape(const MDagPath& influence) {
    SkinClusterInfo info(*skinClusterNode);
    MStatus status;
    InfluenceSegment segment;
    segment.path = influence;
    // A pivot that cannot be read leaves the start at the origin.
    segment.start = info.getInfluencePreBindPivot(influence, status);
    segment.end = segment.start;
    // The end moves to the first transform child whose pre-bind pivot reads without error; with
    // none, the segment stays a point at the start.
    const unsigned children = influence.childCount();
    for (unsigned i = 0; i < children; i++) {
        const MObject child = influence.child(i);
        if (!child.hasFn(MFn::kTransform)) {
            continue;
        }
        MDagPath childPath = influence;
        if (!childPath.push(child)) {
            continue;
        }
        const MVector pivot = info.getInfluencePreBindPivot(childPath, status);
        if (status) {
            segment.end = pivot;
            break;
        }
    }
    segments.push_back(segment);
    return true;
}

MMeshIsectAccelParams* ClosestInfluenceFinder::getAccelParams() {
    if (!accelParamsReady) {
        // Built on the first ray test and reused for every later test on this finder.
        accelParams = MFnMesh::autoUniformGridParams();
        accelParamsReady = true;
    }
    return &accelParams;
}

unsigned ClosestInfluenceFinder::countCrossings(const MVector& position, const MVector& target) {
    // The rays are tested on the skinCluster's input geometry, in its own space: bind-space points are
    // carried there first, so that a mesh bound away from the origin is tested where its surfaces are.
    const MPoint source = MPoint(position) * bindToMesh;
    // direction spans the whole way to target, so with maxParam 1.0 below only hits between the
    // vertex and the segment point are found, in one direction.
    const MVector direction = MVector(MPoint(target) * bindToMesh) - MVector(source);
    const MFloatVector rayDirection(static_cast<float>(direction.x), static_cast<float>(direction.y),
                                    static_cast<float>(direction.z));
    const MFloatPoint raySource(static_cast<float>(source.x), static_cast<float>(source.y),
                                static_cast<float>(source.z));
    MFloatPointArray hitPoints;
    MIntArray hitFaces;
    // A vertex lying on its bone gives a zero ray, which the host refuses: no hits, nothing crossed.
    mesh->allIntersections(raySource, rayDirection, NULL, NULL, false, MSpace::kObject, 1.0f, false,
                           getAccelParams(), false, hitPoints, NULL, &hitFaces, NULL, NULL, NULL, 1e-6f);
    // Counting starts from every hit, and hits that don't count are taken off one by one.
    unsigned crossings = hitPoints.length();
    for (unsigned h = 0; h < hitPoints.length(); h++) {
        const MFloatVector offset = hitPoints[h] - raySource;
        if (isCloseToZero(offset.length())) {
            crossings--;  // the vertex's own surface
            continue;
        }
        MVector normal;
        // The grazing test is made only when a face index exists for the hit.
        if (h < hitFaces.length() && mesh->getPolygonNormal(hitFaces[h], normal, MSpace::kObject)) {
            normal.normalize();
            if (isCloseToZero(normal * MVector(rayDirection))) {
                crossings--;  // the ray runs along the face
            }
        }
    }
    return crossings;
}

bool ClosestInfluenceFinder::findClosestInfluence(MVector& position, MDagPath& closest, bool useIntersections) {
    // Start values that any real segment beats, so the first segment is always taken first.
    unsigned bestCount = 0xFFFFFFFFu;
    double bestDistance = DBL_MAX;
    for (size_t s = 0; s < segments.size(); s++) {
        const InfluenceSegment& segment = segments[s];
        MVector nearest;
        const double d = GeometryMath::distanceToSegment(segment.start, segment.end, position, &nearest);
        const unsigned crossings = useIntersections ? countCrossings(position, nearest) : 0u;
        // Crossings decide first: a segment 5 away behind no surface beats one 1 away behind one
        // surface. Without intersection tests every count is 0 and only distance decides.
        if (crossings < bestCount || (crossings == bestCount && d < bestDistance)) {
            bestCount = crossings;
            bestDistance = d;
            closest = segment.path;
        }
    }
    return true;
}

ClosestJointGeometryInfo::ClosestJointGeometryInfo(WeightsByClosestJoint* engine)
    : GeometryInfo(engine), closestJointEngine(engine) {}

void ClosestJointGeometryInfo::init() {
    GeometryInfo::init();

    MStatus status;
    // The skinCluster's geomMatrix carries the input geometry's object-space points into bind
    // space; its inverse carries bind-space points back for the ray tests.
    MPlug plug = skinClusterFn->findPlug("geomMatrix", &status);
    CHECK_STATUS("getting geom plug", status);
    MObject value = plug.asMObject(MDGContext::fsNormal, &status);
    CHECK_STATUS("getting matrix data", status);
    MFnMatrixData data(value, &status);
    CHECK_STATUS("getting matrix data", status);
    geomMatrix = data.matrix(&status);
    CHECK_STATUS("getting matrix data", status);

    finder.setMeshInfo(&skinClusterNode, meshFn, skinClusterFn);
    finder.setBindToMeshMatrix(geomMatrix.inverse());
    // Only influences the engine accepts get a segment, so no other influence can be chosen.
    for (unsigned i = 0; i < influences.paths.length(); i++) {
        MDagPath path = influences.paths[i];
        if (closestJointEngine->useInfluence(path)) {
            finder.precalcInfluenceShape(path);
        }
    }
}

void VertexClosestJointInfo::calcShortestDistance() {
    ClosestJointGeometryInfo& mesh = static_cast<ClosestJointGeometryInfo&>(*geometry);
    // The object-space point goes to bind space, where the segments lie.
    MVector position(vertPosition() * mesh.geomMatrix);
    MDagPath closest;
    mesh.finder.findClosestInfluence(position, closest, engine.useIntersections);

    initializeSecondaryWeightsBuffers();
    const unsigned long n = mesh.numVertWeights();
    // globalToLogical is ordered by global index, so the loop stops at the first index past the
    // row.
    for (std::map<unsigned long, unsigned int>::const_iterator it = mesh.globalToLogical.begin();
         it != mesh.globalToLogical.end() && it->first < n; ++it) {
        const unsigned long i = it->first;
        MDagPath path;
        // The transparency influence and influences whose path can't be found are left as they are
        // in nextWeights.
        if (it->second == GeometryInfo::TRANSPARENCY_INFLUENCE || !mesh.getLogicalInfluencePath(it->second, path)) {
            continue;
        }
        const bool locked = i < mesh.lockedInfluences.size() && mesh.lockedInfluences[i];
        if (path == closest) {
            // With freeWeight 0.7, an unlocked closest influence gets 0.7 and a locked one holding
            // 0.3 gets 1.0.
            nextWeights[i] = locked ? weights[i] + freeWeight : freeWeight;
        } else {
            nextWeights[i] = locked ? weights[i] : 0.0;
        }
    }
    // The rebuilt row becomes weights.
    swapWeightsBuffers();
}

WeightsByClosestJoint::WeightsByClosestJoint() : useIntersections(true) { useAllInfluences = true; }

WeightedVertex* WeightsByClosestJoint::createVertexInfoInstance(GeometryInfo& geometry) {
    // Records go into the mesh record's store and are released with it.
    return new (geometry) VertexClosestJointInfo(geometry, *this);
}

GeometryInfo* WeightsByClosestJoint::createGeometryInfoInstance() { return new ClosestJointGeometryInfo(this); }

bool WeightsByClosestJoint::useInfluence(MDagPath& path) {
    // hasItem is asked about the whole path, with no component.
    return includeJoints.isEmpty() || includeJoints.hasItem(path, MObject::kNullObj);
}

void WeightsByClosestJoint::execute() { solveEachVertex("assign weights by closest joint"); }

void WeightsByClosestJoint::solveVertex(WeightedVertex& v) {
    static_cast<VertexClosestJointInfo&>(v).calcShortestDistance();
}
