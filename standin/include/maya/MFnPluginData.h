/*
 * Function set for values of registered plug-in data types: create() makes a data object for a
 * type id, and data() or constData() give access to the MPxData it owns, so callers must not
 * delete that pointer.
 */
#ifndef STANDIN_MFNPLUGINDATA_H
#define STANDIN_MFNPLUGINDATA_H

#include <maya/MApiNamespace.h>
#include <maya/MFnData.h>
#include <maya/MTypeId.h>

class MPxData;

// Values of plug-in data types. The object owns its MPxData.
class MFnPluginData : public MFnData {
public:
    MFnPluginData();
    MFnPluginData(const MObject& object, MStatus* ReturnStatus = NULL);
    virtual ~MFnPluginData();
    virtual MFn::Type type() const;

    MObject create(const MTypeId& id, MStatus* ReturnStatus = NULL);
    MTypeId typeId(MStatus* ReturnStatus = NULL) const;
    MPxData* data(MStatus* ReturnStatus = NULL);
    const MPxData* constData(MStatus* ReturnStatus = NULL) const;
};

#endif
