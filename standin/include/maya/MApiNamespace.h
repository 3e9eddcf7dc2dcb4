/*
 * Declares the API class names without defining them, so headers can refer to them by pointer or
 * reference without including each other. It also declares the private Object and Access names.
 * Classes befriend Access to reach their hidden implementation pointers, as MArgParser and
 * MArrayDataHandle do.
 */
#ifndef STANDIN_MAPINAMESPACE_H
#define STANDIN_MAPINAMESPACE_H
// Forward declarations of the API classes, and the stand-in's private access point.

namespace standin {
namespace detail {
class Object;
struct Access;
}  // namespace detail
}  // namespace standin

class MStatus;
class MString;
class MStringArray;
class MIntArray;
class MUintArray;
class MDoubleArray;
class MFloatArray;
class MPoint;
class MPointArray;
class MFloatPoint;
class MFloatPointArray;
class MVector;
class MVectorArray;
class MFloatVector;
class MMatrix;
class MColor;
class MColorArray;
class MTypeId;
class MWeight;
class MObject;
class MObjectArray;
class MObjectHandle;
class MPlug;
class MPlugArray;
class MDagPath;
class MDagPathArray;
class MSelectionList;
class MRichSelection;
class MArgList;
class MSyntax;
class MArgParser;
class MArgDatabase;
class MPxCommand;
class MPxNode;
class MPxData;
class MDataBlock;
class MDataHandle;
class MArrayDataHandle;
class MDGModifier;
class MDGContext;
class MFnBase;
class MFnDependencyNode;
class MFnDagNode;
class MFnMesh;
class MPxContext;
class MPxContextCommand;
class MPxToolCommand;
class MEvent;

#endif
