/*
 * Function set for components whose elements are single indices. create() makes an empty component
 * of a given type, addElement and addElements append to it, and element() and getElements() read
 * the indices back in the order they were added.
 */
#ifndef STANDIN_MFNSINGLEINDEXEDCOMPONENT_H
#define STANDIN_MFNSINGLEINDEXEDCOMPONENT_H

#include <maya/MApiNamespace.h>
#include <maya/MFn.h>
#include <maya/MFnComponent.h>
#include <maya/MIntArray.h>
#include <maya/MObject.h>
#include <maya/MStatus.h>

// Components addressed by one index (mesh vertices, polygons, edges). Elements keep the order they
// were added in, duplicates included.
class MFnSingleIndexedComponent : public MFnComponent {
public:
    MFnSingleIndexedComponent();
    MFnSingleIndexedComponent(const MObject& object, MStatus* ReturnStatus = NULL);
    virtual ~MFnSingleIndexedComponent();

    virtual MFn::Type type() const;

    MObject create(MFn::Type compType, MStatus* ReturnStatus = NULL);
    // Adding an index twice keeps both copies, so a vertex iterator over the component visits that
    // vertex twice.
    MStatus addElement(int element);
    MStatus addElements(MIntArray& elements);
    int element(int index, MStatus* ReturnStatus = NULL) const;
    MStatus getElements(MIntArray& elements) const;

private:
    MFnSingleIndexedComponent(const MFnSingleIndexedComponent&);
    MFnSingleIndexedComponent& operator=(const MFnSingleIndexedComponent&);
};

#endif
