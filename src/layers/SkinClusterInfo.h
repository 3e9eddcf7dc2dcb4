#ifndef LAYERS_SKINCLUSTERINFO_H
#define LAYERS_SKINCLUSTERINFO_H
// Reads where a skinCluster's influences stood at bind time: the translation of the inverse of each
// influence's "bindPreMatrix" element.

#include <maya/MFnDependencyNode.h>
#include <maya/MFnSkinCluster.h>
#include <maya/MObject.h>
#include <maya/MPlug.h>
#include <maya/MStatus.h>
#include <maya/MVector.h>

class MDagPath;

class SkinClusterInfo {
public:
    explicit SkinClusterInfo(MObject skinCluster);

    // The influence's bind-pose position; the zero vector when it is not an influence (status tells).
    MVector getInfluencePreBindPivot(const MDagPath& influence, MStatus& status);
    // The translation of the inverse of the plug's matrix (the zero vector when it holds none).
    static MVector getTranslationFromMatrixPlug(const MPlug& plug);

    MFnDependencyNode node;
    MFnSkinCluster skinCluster;
    MPlug bindPreMatrix;
};

#endif
