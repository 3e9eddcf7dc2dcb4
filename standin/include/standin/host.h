#ifndef STANDIN_HOST_H
#define STANDIN_HOST_H
// The host's own entry points, for the standin program and for tests that drive the host in process.

#include <maya/MObject.h>
#include <maya/MStatus.h>
#include <maya/MString.h>

namespace standin {

typedef MStatus (*PluginEntryFunction)(MObject);

// Runs script text; returns the status of the first failing statement. Output is recorded as messages.
MStatus runScript(const MString& text, bool echo = false);
// Runs the load procedure for plug-in code linked into the caller.
MStatus loadLinkedPlugin(const MString& name, PluginEntryFunction initializeFn,
                         PluginEntryFunction uninitializeFn);
// The plug-in object a test passes to initializePlugin itself (registered on first request).
MObject pluginObject(const MString& name);
// Pulls every non-intermediate mesh.
MStatus refresh();
// "file -f -new".
MStatus newScene();

}  // namespace standin

#endif
