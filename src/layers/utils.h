#ifndef LAYERS_UTILS_H
#define LAYERS_UTILS_H
// Scene helpers (the Utils namespace): finding shapes, the skinCluster upstream of a mesh, the mesh
// downstream of a plug, child attributes, selections from name lists, and switching a mesh's
// vertex-colour display. And the readers of the comma-separated number lists that commands take as text
// ("0.5,1,0", "3,7,12").
//
// All run on the host's main thread and keep no state.

#include <maya/MDagPath.h>
#include <maya/MDoubleArray.h>
#include <maya/MIntArray.h>
#include <maya/MObject.h>
#include <maya/MPlug.h>
#include <maya/MSelectionList.h>
#include <maya/MString.h>

namespace Utils {

// Moves a path that ends at a transform to the first non-intermediate shape directly below it (the host's
// own extendToShape does not skip construction-history shapes). A path that ends at a shape, intermediate
// or not, stays as it is. Returns whether the path now ends at a shape; on false it is unchanged.
bool saferExtendToShape(MDagPath& path);

// The first skinCluster upstream of the mesh's "inMesh", also behind other deformers; the null object
// when there is none or the path leads to no usable shape. Raises StatusException when no DAG node can
// be attached to the shape or the graph cannot be walked from its "inMesh".
MObject findSkinCluster(MDagPath path);

// Adds each "/"-separated name of names to list; a name that matches nothing adds nothing.
void getSelectionFromString(MString names, MSelectionList& list);

// child becomes the child attribute of the compound parentAttribute whose long name is name; false, and
// the null object, when there is none.
bool findChildAttr(MObject& parentAttribute, MString name, MObject& child);

// The first mesh node downstream of plug (the plug's own node included). False, and mesh unchanged, when
// there is none.
bool findOutputMesh(MPlug& plug, MObject& mesh);

// Shows or hides the mesh's vertex colours ("displayColors", and "displayColorChannel" "None" while shown,
// "Ambient+Diffuse" otherwise). Failures are not reported.
void enableDisplayColors(MObject& mesh, bool enable);

}  // namespace Utils

// values becomes one number per comma-separated piece; blanks around a piece are allowed, and an empty
// or blank text is an empty list. Raises StatusException (invalid parameter, "invalid number list") when
// a piece is not one finite number (empty, trailing letters, NaN or infinity); values is then unchanged.
void mStringToDoubleArray(const MString& text, MDoubleArray& values);

// values becomes one integer per comma-separated piece, with the same rules. Raises StatusException
// (invalid parameter, "invalid integer list") when a piece is not an integer that fits an int; values is
// then unchanged.
void mStringToIntArray(const MString& text, MIntArray& values);

#endif
