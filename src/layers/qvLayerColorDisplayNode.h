#ifndef LAYERS_QVLAYERCOLORDISPLAYNODE_H
#define LAYERS_QVLAYERCOLORDISPLAYNODE_H
// A node between a deformed mesh and its source (the skinCluster's output): it passes the mesh from
// "inMesh" to "outMesh" and colours the passed mesh by the current layer of the mesh's manager, showing
// its current paint target: the influence weights (all influences tinted, or the current influence as a
// grey ramp), the mask, or the blend weights. Only the vertices that the manager's display updater
// collected are recoloured; the others keep their colours from earlier evaluations.
//
// The mesh always passes through, also while no manager is found (before its data node is bound, after
// it was deleted); the manager is looked up again whenever the data node it came from has left the
// scene, so a destroyed manager is never used.

#include "layers/SkinLayer.h"
#include "layers/VertexRange.h"

#include <maya/MColor.h>
#include <maya/MColorArray.h>
#include <maya/MIntArray.h>
#include <maya/MObject.h>
#include <maya/MObjectHandle.h>
#include <maya/MPlug.h>
#include <maya/MPxNode.h>
#include <maya/MStatus.h>
#include <maya/MTypeId.h>

#include <map>

class MDataBlock;
class SkinLayerManager;

// DISPLAY_CURRENT_INFLUENCE shows the current influence alone as a grey ramp; any other value tints all
// (the fixed underlying type makes every int a value of the type).
enum DisplayWeightsMode : int { DISPLAY_ALL_INFLUENCES = 0, DISPLAY_CURRENT_INFLUENCE = 1 };

namespace DisplayColors {
extern const MColor emptyMaskColor;
extern const MColor emptyInfluenceColor;
extern const MColor zeroValueColor;
extern const MColor currentInfluenceColor;
extern const MColor colorUnknownVertice;
}  // namespace DisplayColors

// The tint per logical influence index.
typedef std::map<unsigned int, MColor> InfluenceColorMap;

class qvLayerColorDisplayNode : public MPxNode {
public:
    static const char* const NODENAME;
    static const MTypeId NODEID;
    static MObject attrInMesh;
    static MObject attrPreSkinClusterMesh;
    static MObject attrOutMesh;
    static MObject attrInfluenceColors;
    static MObject attrInEvalTrigger;
    static MObject attrBindPreMatrix;
    static MObject attrInfluenceMatrix;
    static MObject attrInfluenceWeightsMode;
    // True on the nodes the plug-in inserted itself ("-cdn true"), false on those made otherwise. Stored
    // with the node, so that a reopened scene still tells the two apart: removing the display ("-cdn
    // false") deletes the plug-in's own nodes only.
    static MObject attrAutoInserted;

    qvLayerColorDisplayNode();
    ~qvLayerColorDisplayNode() override;
    MStatus compute(const MPlug& plug, MDataBlock& data) override;
    // inMesh passes through to outMesh.
    MPlug passThroughToOne(const MPlug& plug) const override;

    static void* creator();
    static MStatus initialize();

    // Finds the manager of the mesh outMesh feeds, without binding it: a data node whose manager is not
    // bound yet counts as none. Forgets a manager whose data node has left the scene.
    void detectLayerManager();
    SkinLayerManager* getLayerManager() const { return layerManager; }

private:
    static MStatus addAttributes();
    // The body of compute: outMesh always gets inMesh, then the colours when a manager is found.
    MStatus computeOutMesh(const MPlug& plug, MDataBlock& data);

    SkinLayerManager* layerManager;
    // The data node layerManager came from.
    MObjectHandle dataNode;
    MColorArray vertexColors;
    MIntArray vertexIndexes;
    InfluenceColorMap influenceColorMap;
    // The input data the output was last copied from, that output, and whether it holds every colour.
    MObject passedInput;
    MObject passedOutput;
    bool outputColoured;
};

// The colouring, reachable for tests ---------------------------------------------------------------------

// Colours range (or, for the mask and the flat cases, every vertex) of colours by the layer's paint target.
void calculateColors(const VertexRange& range, const SkinLayer& layer, MColorArray& colors,
                     DisplayWeightsMode mode, const InfluenceColorMap& map);
// The default tint of a physical column (its index modulo 10), unless the map has one for the influence.
MColor getInactiveInfluenceColor(unsigned int logicalIndex, unsigned int column, const InfluenceColorMap& map);

#endif
