#ifndef STANDIN_PLUGINS_LOADER_H
#define STANDIN_PLUGINS_LOADER_H
// How the plug-in loader (MFnPlugin) meets the graph's type registries and the command engine.

#include <maya/MPxData.h>
#include <maya/MPxNode.h>
#include <maya/MStatus.h>
#include <maya/MString.h>
#include <maya/MTypeId.h>
#include <maya/MTypes.h>

#include <string>

namespace standin {
namespace detail {

// Graph side (node and data types). `plugin` is the owning plug-in's name.
MStatus registerNodeType(const std::string& plugin, const MString& typeName, const MTypeId& id,
                         MCreatorFunction creator, MInitializeFunction initialize, MPxNode::Type kind);
MStatus deregisterNodeType(const std::string& plugin, const MTypeId& id);
MStatus registerDataType(const std::string& plugin, const MString& typeName, const MTypeId& id,
                         MCreatorFunction creator, MPxData::Type kind);
MStatus deregisterDataType(const std::string& plugin, const MTypeId& id);
// Nodes of the plug-in's types (scene and limbo) plus live values of its data types.
unsigned liveNodesOfPlugin(const std::string& plugin);
unsigned liveDataOfPlugin(const std::string& plugin);

// Command side. Built-in commands register at static-initialisation time through BuiltinCommand.
MStatus registerCommand(const std::string& plugin, const MString& name, MCreatorFunction creator,
                        MCreateSyntaxFunction syntax);
MStatus deregisterCommand(const std::string& plugin, const MString& name);
MStatus registerContextCommand(const std::string& plugin, const MString& name, MCreatorFunction creator);
MStatus deregisterContextCommand(const std::string& plugin, const MString& name);

struct BuiltinCommand {
    BuiltinCommand(const char* name, MCreatorFunction creator, MCreateSyntaxFunction syntax);
};

// Deletes every undo entry, oldest first (with the limbo nodes they own).
void flushUndoQueue();

}  // namespace detail
}  // namespace standin

#endif
