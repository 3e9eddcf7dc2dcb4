/*
 * Declares the function set for reading and changing an attribute's flags, such as readable,
 * writable, connectable, storable, array and hidden. Each flag has a getter that reports through
 * an optional status and a setter that returns a status. Per the class comment, setters succeed
 * only while the owning node type is being set up or before the attribute is added. Subclasses
 * such as the compound attribute set override type and add their own create methods.
 */
#ifndef STANDIN_MFNATTRIBUTE_H
#define STANDIN_MFNATTRIBUTE_H

#include <maya/MApiNamespace.h>
#include <maya/MFnBase.h>
#include <maya/MString.h>

// Properties of an attribute. Setters work while the owning node type is being initialised (or
// before the attribute is added), and fail afterwards.
class MFnAttribute : public MFnBase {
public:
    // The values read by disconnectBehavior and written by setDisconnectBehavior.
    enum DisconnectBehavior { kDelete, kReset, kNothing };

    MFnAttribute();
    MFnAttribute(const MObject& object, MStatus* ReturnStatus = NULL);
    virtual ~MFnAttribute();
    virtual MFn::Type type() const;

    MString name(MStatus* ReturnStatus = NULL) const;
    MString shortName(MStatus* ReturnStatus = NULL) const;
    MObject parent(MStatus* ReturnStatus = NULL) const;

    bool isReadable(MStatus* ReturnStatus = NULL) const;
    bool isWritable(MStatus* ReturnStatus = NULL) const;
    bool isConnectable(MStatus* ReturnStatus = NULL) const;
    bool isStorable(MStatus* ReturnStatus = NULL) const;
    bool isCached(MStatus* ReturnStatus = NULL) const;
    bool isArray(MStatus* ReturnStatus = NULL) const;
    bool isKeyable(MStatus* ReturnStatus = NULL) const;
    bool isHidden(MStatus* ReturnStatus = NULL) const;
    bool isChannelBoxFlagSet(MStatus* ReturnStatus = NULL) const;
    bool indexMatters(MStatus* ReturnStatus = NULL) const;
    bool usesArrayDataBuilder(MStatus* ReturnStatus = NULL) const;
    bool internal(MStatus* ReturnStatus = NULL) const;
    bool isDynamic(MStatus* ReturnStatus = NULL) const;
    DisconnectBehavior disconnectBehavior(MStatus* ReturnStatus = NULL) const;

    MStatus setReadable(bool state);
    MStatus setWritable(bool state);
    MStatus setConnectable(bool state);
    MStatus setStorable(bool state);
    MStatus setCached(bool state);
    MStatus setArray(bool state);
    MStatus setKeyable(bool state);
    MStatus setHidden(bool state);
    MStatus setChannelBox(bool state);
    MStatus setIndexMatters(bool state);
    MStatus setUsesArrayDataBuilder(bool state);
    // Plug writes of an internal attribute are offered to the node's setInternalValueInContext first.
    MStatus setInternal(bool state);
    MStatus setDisconnectBehavior(DisconnectBehavior behavior);
    // Unlike the other setters, this one has no matching getter here.
    MStatus setAffectsAppearance(bool state);
};

#endif
