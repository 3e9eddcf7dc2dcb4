/*
 * Registers the layer data type and its two nodes with the host after taking a thread-pool
 * reference, and undoes that in reverse order. Registration stops at the first failed step and
 * returns its status, leaving earlier steps in place; deregistration ignores each call's result,
 * releases the pool reference last and always reports success.
 */
#include "layerNodes.h"

#include "layers/SkinLayerData.h"
#include "layers/qvLayerColorDisplayNode.h"
#include "layers/qvSkinLayerDataNode.h"

#include <maya/MFnPlugin.h>
#include <maya/MThreadPool.h>

namespace testsupport {

MStatus registerLayerNodes(MObject obj) {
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

MStatus deregisterLayerNodes(MObject obj) {
    MFnPlugin plugin(obj);
    // Nodes go before the data type they use, the reverse of registration.
    plugin.deregisterNode(qvSkinLayerDataNode::NODEID);
    plugin.deregisterNode(qvLayerColorDisplayNode::NODEID);
    plugin.deregisterData(SkinLayerData::id);
    MThreadPool::release();
    return MStatus::kSuccess;
}

}  // namespace testsupport
