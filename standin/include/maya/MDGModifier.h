#ifndef STANDIN_MDGMODIFIER_H
#define STANDIN_MDGMODIFIER_H

#include <maya/MApiNamespace.h>
#include <maya/MObject.h>
#include <maya/MPlug.h>
#include <maya/MStatus.h>
#include <maya/MString.h>
#include <maya/MTypeId.h>

namespace standin {
namespace detail {
class ModifierImpl;
}  // namespace detail
}  // namespace standin

// Queued graph edits. createNode builds the node at once (outside the scene); doIt runs what was
// queued since the last doIt, all or nothing; undoIt reverts everything done, newest first; a doIt
// after undoIt redoes it on the same node objects before running newly queued edits.
class MDGModifier {
public:
    MDGModifier();
    virtual ~MDGModifier();

    MObject createNode(const MTypeId& typeId, MStatus* ReturnStatus = NULL);
    MObject createNode(const MString& type, MStatus* ReturnStatus = NULL);
    MStatus deleteNode(const MObject& node);
    MStatus renameNode(const MObject& node, const MString& newName);
    MStatus connect(const MObject& sourceNode, const MObject& sourceAttr, const MObject& destNode,
                    const MObject& destAttr);
    MStatus connect(const MPlug& source, const MPlug& dest);
    MStatus disconnect(const MObject& sourceNode, const MObject& sourceAttr, const MObject& destNode,
                       const MObject& destAttr);
    MStatus disconnect(const MPlug& source, const MPlug& dest);

    MStatus newPlugValue(const MPlug& plug, const MObject& plugValue);
    MStatus newPlugValueBool(const MPlug& plug, bool plugValue);
    MStatus newPlugValueInt(const MPlug& plug, int plugValue);
    MStatus newPlugValueFloat(const MPlug& plug, float plugValue);
    MStatus newPlugValueDouble(const MPlug& plug, double plugValue);
    MStatus newPlugValueString(const MPlug& plug, const MString& plugValue);

    // Queues the removal of an existing element of an array plug (an element that does not exist is
    // left alone; one with connections makes doIt fail).
    MStatus removeMultiInstance(const MPlug& plugToRemove, bool breakConnections);

    MStatus doIt();
    MStatus undoIt();

private:
    MDGModifier(const MDGModifier&);
    MDGModifier& operator=(const MDGModifier&);
    friend struct standin::detail::Access;
    standin::detail::ModifierImpl* fImpl;
};

#endif
