/*
 * Finds where an influence stood at bind time. It maps the influence's DAG path to its logical
 * index in the skinCluster, reads that element of the bindPreMatrix array plug, and takes the
 * translation of the matrix's inverse. A failure at any step gives the zero vector.
 */
#include "layers/SkinClusterInfo.h"

#include <maya/MDagPath.h>
#include <maya/MFnMatrixData.h>
#include <maya/MMatrix.h>
#include <maya/MPoint.h>

SkinClusterInfo::SkinClusterInfo(MObject skinClusterObject)
    : node(skinClusterObject), skinCluster(skinClusterObject), bindPreMatrix(node.findPlug("bindPreMatrix")) {}

MVector SkinClusterInfo::getInfluencePreBindPivot(const MDagPath& influence, MStatus& status) {
    const unsigned logical = skinCluster.indexForInfluenceObject(influence, &status);
    if (!status) {
        return MVector();
    }
    // The array plug is addressed by the influence's logical index, not by its place in the
    // influence list, because those can differ once influences have been removed.
    return getTranslationFromMatrixPlug(bindPreMatrix.elementByLogicalIndex(logical));
}

MVector SkinClusterInfo::getTranslationFromMatrixPlug(const MPlug& plug) {
    MStatus status;
    MObject value = plug.asMObject(MDGContext::fsNormal, &status);
    if (!status) {
        return MVector();
    }
    MFnMatrixData data(value, &status);
    if (!status) {
        return MVector();
    }
    const MMatrix matrix = data.matrix(&status);
    if (!status) {
        return MVector();
    }
    // Multiplying the origin point by the inverse picks out the inverse's translation row.
    return MVector(MPoint(0.0, 0.0, 0.0, 1.0) * matrix.inverse());
}
