// The plug-in's entry points: everything the host can create or call is registered here, in a fixed
// order, and deregistered in the reverse order.
#include "host/PluginApi.h"
#include "host/QuillmarrowPaintToolCmd.h"
#include "host/SkinLayerPaintContextCmds.h"
#include "host/paintContext.h"
#include "host/qvAssignWeightsCmd.h"
#include "host/qvSkinLayerCmd.h"
#include "host/qvSkinRelaxCmd.h"
#include "layers/SkinLayerData.h"
#include "layers/SkinLayerPaintGlobals.h"
#include "layers/errors.h"
#include "layers/qvLayerColorDisplayNode.h"
#include "layers/qvSkinLayerDataNode.h"

#include <maya/MFnPlugin.h>
#include <maya/MObject.h>
#include <maya/MPxData.h>
#include <maya/MPxNode.h>
#include <maya/MStatus.h>
#include <maya/MThreadPool.h>
#include <maya/MTypes.h>

using PluginApi::ApiElement;

#ifdef __clang__
// The host's entry points are C symbols that return the API's status class; that is the host's contract.
#pragma clang diagnostic ignored "-Wreturn-type-c-linkage"
#endif

namespace {

const char* const PLUGIN_NAME = "quillmarrow";

// Whether this load holds a reference on the host thread pool: a load that fails after taking it gives it
// back, and an unload after such a load has none to give.
bool holdsThreadPool = false;

void releaseThreadPool() {
    if (holdsThreadPool) {
        holdsThreadPool = false;
        MThreadPool::release();
    }
}

void registerElements(MFnPlugin& plugin) {
    // The commands in their fixed order, then the paint context command.
    PluginApi::registerCommand<qvSkinRelax>(plugin);
    PluginApi::registerCommand<qvAssignWeightsCmd>(plugin);
    PluginApi::registerCommand<qvSkinLayerCmd>(plugin);
    PluginApi::registerCommand<LayerPaintCmds::SetValueCmd>(plugin);
    PluginApi::registerCommand<LayerPaintCmds::GetValueCmd>(plugin);
    PluginApi::registerCommand<LayerPaintCmds::InitializeCmd>(plugin);
    PluginApi::registerCommand<LayerPaintCmds::FinalizeCmd>(plugin);
    PluginApi::registerCommand<QuillmarrowPaintToolCmd::Cmd>(plugin);
    PluginApi::registerContextCommand<PaintContextCommand>(plugin);

    CHECK_STATUS("failed to register skin layer data type",
                 plugin.registerData(SkinLayerData::typeName, SkinLayerData::id, SkinLayerData::creator,
                                     MPxData::kData));
    PluginApi::add(ApiElement(SkinLayerData::typeName, SkinLayerData::id, PluginApi::API_DATA));

    CHECK_STATUS("failed to register layer color display node",
                 plugin.registerNode(qvLayerColorDisplayNode::NODENAME, qvLayerColorDisplayNode::NODEID,
                                     qvLayerColorDisplayNode::creator, qvLayerColorDisplayNode::initialize,
                                     MPxNode::kDependNode));
    PluginApi::add(ApiElement(qvLayerColorDisplayNode::NODENAME, qvLayerColorDisplayNode::NODEID, PluginApi::API_NODE));

    CHECK_STATUS("failed to register layer data node",
                 plugin.registerNode(qvSkinLayerDataNode::NODENAME, qvSkinLayerDataNode::NODEID,
                                     qvSkinLayerDataNode::creator, qvSkinLayerDataNode::initialize,
                                     MPxNode::kDependNode));
    PluginApi::add(ApiElement(qvSkinLayerDataNode::NODENAME, qvSkinLayerDataNode::NODEID, PluginApi::API_NODE));
}

MStatus registerAll(MObject& obj) {
    MFnPlugin plugin(obj, PluginVersion::PLUGIN_VENDOR, PluginVersion::PLUGIN_VERSION, "Any");

    // A host may keep the library mapped between an unload and the next load: the settings are not left
    // to the static initialisers.
    SkinLayerPaintGlobals::restoreLoadValues();

    CHECK_STATUS("failed to init thread pool", MThreadPool::init());
    holdsThreadPool = true;
    try {
        registerElements(plugin);
    } catch (...) {
        // What registered stays registered (the host or the next unload removes it); the pool is the
        // load's own.
        releaseThreadPool();
        throw;
    }
    return MStatus::kSuccess;
}

MStatus deregisterAll(MObject& obj) {
    MFnPlugin plugin(obj, "Unknown", "Unknown", "Any");
    while (!PluginApi::registeredElements.empty()) {
        try {
            PluginApi::registeredElements.top().unregister(plugin);
        } catch (const StatusException& e) {
            e.getStatus().perror("error deregistering command");
            throw;
        }
        // Popped only once deregistered: a refusal leaves it on top for another unload.
        PluginApi::registeredElements.pop();
    }
    releaseThreadPool();
    return MStatus::kSuccess;
}

}  // namespace

PLUGIN_EXPORT MStatus initializePlugin(MObject obj) {
    return guardEntryPoint(PLUGIN_NAME, [&]() { return registerAll(obj); });
}

PLUGIN_EXPORT MStatus uninitializePlugin(MObject obj) {
    return guardEntryPoint(PLUGIN_NAME, [&]() { return deregisterAll(obj); });
}
