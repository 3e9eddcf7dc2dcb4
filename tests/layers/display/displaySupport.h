#ifndef TESTS_LAYERS_DISPLAY_DISPLAYSUPPORT_H
#define TESTS_LAYERS_DISPLAY_DISPLAYSUPPORT_H
// The plug-in's data type, colour display node and data node registered with the host from the test
// process itself (a linked plug-in), for the display tests that run through the host.

#include "layers/SkinLayerData.h"
#include "layers/qvLayerColorDisplayNode.h"
#include "layers/qvSkinLayerDataNode.h"

#include <maya/MFnPlugin.h>
#include <maya/MObject.h>
#include <maya/MStatus.h>
#include <maya/MThreadPool.h>

inline MStatus displayPluginInit(MObject obj) {
    MFnPlugin plugin(obj, "tests", "1.0");
    MStatus status = MThreadPool::init();
    if (status) status = plugin.registerData(SkinLayerData::typeName, SkinLayerData::id, SkinLayerData::creator);
    if (status)
        status = plugin.registerNode(qvLayerColorDisplayNode::NODENAME, qvLayerColorDisplayNode::NODEID,
                                     qvLayerColorDisplayNode::creator, qvLayerColorDisplayNode::initialize);
    if (status)
        status = plugin.registerNode(qvSkinLayerDataNode::NODENAME, qvSkinLayerDataNode::NODEID,
                                     qvSkinLayerDataNode::creator, qvSkinLayerDataNode::initialize);
    return status;
}

inline MStatus displayPluginUninit(MObject obj) {
    MFnPlugin plugin(obj);
    plugin.deregisterNode(qvSkinLayerDataNode::NODEID);
    plugin.deregisterNode(qvLayerColorDisplayNode::NODEID);
    plugin.deregisterData(SkinLayerData::id);
    MThreadPool::release();
    return MStatus::kSuccess;
}

#endif
