/*
 * Registration interface that a plug-in uses when it loads and unloads. It wraps the plug-in
 * object passed at construction, keeps its vendor, version and required API version, and offers
 * register and deregister pairs for commands, context commands, data types and node types.
 * Commands are removed by name, but data and node types are removed by type id, so the id given at
 * registration must be kept for the matching deregister call. Copying is disabled, and the set
 * reaches its registration record through a pointer.
 */
#ifndef STANDIN_MFNPLUGIN_H
#define STANDIN_MFNPLUGIN_H

#include <maya/MApiNamespace.h>
#include <maya/MObject.h>
#include <maya/MPxData.h>
#include <maya/MPxNode.h>
#include <maya/MStatus.h>
#include <maya/MString.h>
#include <maya/MTypeId.h>
#include <maya/MTypes.h>

namespace standin {
namespace detail {
struct PluginRecord;
}  // namespace detail
}  // namespace standin

// Registration of a plug-in's commands, context commands, data and node types. On an object that
// is not a plug-in every call fails.
class MFnPlugin {
public:
    MFnPlugin(MObject& object, const char* vendor = "Unknown", const char* version = "Unknown",
              const char* requiredApiVersion = "Any", MStatus* ReturnStatus = NULL);
    virtual ~MFnPlugin();

    MString vendor(MStatus* ReturnStatus = NULL) const;
    MString version(MStatus* ReturnStatus = NULL) const;
    MString apiVersion(MStatus* ReturnStatus = NULL) const;
    MString name(MStatus* ReturnStatus = NULL) const;

    MStatus registerCommand(const MString& commandName, MCreatorFunction creatorFunction,
                            MCreateSyntaxFunction createSyntaxFunction = NULL);
    MStatus deregisterCommand(const MString& commandName);
    MStatus registerContextCommand(const MString& contextCmdName, MCreatorFunction creatorFunction);
    MStatus deregisterContextCommand(const MString& contextCmdName);
    MStatus registerData(const MString& typeName, const MTypeId& typeId, MCreatorFunction creatorFunction,
                         MPxData::Type type = MPxData::kData);
    MStatus deregisterData(const MTypeId& typeId);
    // type defaults to a plain dependency node, and classification may be left NULL.
    MStatus registerNode(const MString& typeName, const MTypeId& typeId, MCreatorFunction creatorFunction,
                         MInitializeFunction initFunction, MPxNode::Type type = MPxNode::kDependNode,
                         const MString* classification = NULL);
    MStatus deregisterNode(const MTypeId& typeId);

private:
    MFnPlugin(const MFnPlugin&);
    MFnPlugin& operator=(const MFnPlugin&);
    friend struct standin::detail::Access;
    standin::detail::PluginRecord* fImpl;
};

#endif
