/*
 * Declares a value handle that names an attribute on a node, possibly down to one array element,
 * and reads or writes its data. Queries report failure through an optional trailing MStatus
 * pointer. getValue and setValue return the status and pass the data by reference, while the asX
 * and setX pairs return or take the value directly. Reads take a dependency-graph context that
 * defaults to the shared fsNormal one; writes take none. All state sits behind the opaque fImpl
 * pointer, which only this class and the Access friend can reach.
 */
#ifndef STANDIN_MPLUG_H
#define STANDIN_MPLUG_H

#include <maya/MApiNamespace.h>
#include <maya/MDGContext.h>
#include <maya/MObject.h>
#include <maya/MStatus.h>
#include <maya/MString.h>

// Forward declarations are enough because these arrays appear here only as reference parameters.
class MIntArray;
class MPlugArray;

namespace standin {
namespace detail {
// Only a pointer to this type is stored, so its definition is not needed in this header.
struct PlugImpl;
}  // namespace detail
}  // namespace standin

// A node's attribute, with one logical index per array level. Reading a plug evaluates it; writing
// it propagates dirtiness to what depends on it.
class MPlug {
public:
    MPlug();
    MPlug(const MPlug& other);
    MPlug(const MObject& node, const MObject& attribute);
    ~MPlug();
    MPlug& operator=(const MPlug& other);

    MObject node(MStatus* ReturnStatus = NULL) const;
    MObject attribute(MStatus* ReturnStatus = NULL) const;
    MString name(MStatus* ReturnStatus = NULL) const;
    // Every formatting flag defaults to false. The status pointer comes last, so a caller who
    // wants it must spell out all six flags first.
    MString partialName(bool includeNodeName = false, bool includeNonMandatoryIndices = false,
                        bool includeInstancedIndices = false, bool useAlias = false,
                        bool useFullAttributePath = false, bool useLongNames = false,
                        MStatus* ReturnStatus = NULL) const;
    MString info(MStatus* ReturnStatus = NULL) const;

    bool isNull(MStatus* ReturnStatus = NULL) const;
    bool isArray(MStatus* ReturnStatus = NULL) const;
    bool isElement(MStatus* ReturnStatus = NULL) const;
    bool isCompound(MStatus* ReturnStatus = NULL) const;
    bool isChild(MStatus* ReturnStatus = NULL) const;
    bool isConnected(MStatus* ReturnStatus = NULL) const;
    bool isSource(MStatus* ReturnStatus = NULL) const;
    bool isDestination(MStatus* ReturnStatus = NULL) const;
    bool isNetworked(MStatus* ReturnStatus = NULL) const;

    unsigned int numChildren(MStatus* ReturnStatus = NULL) const;
    MPlug child(const MObject& attr, MStatus* ReturnStatus = NULL) const;
    MPlug child(unsigned int index, MStatus* ReturnStatus = NULL) const;
    MPlug parent(MStatus* ReturnStatus = NULL) const;
    MPlug array(MStatus* ReturnStatus = NULL) const;

    unsigned int logicalIndex(MStatus* ReturnStatus = NULL) const;
    MStatus selectAncestorLogicalIndex(unsigned int index, const MObject& attribute = MObject::kNullObj);
    unsigned int numElements(MStatus* ReturnStatus = NULL) const;
    unsigned int evaluateNumElements(MStatus* ReturnStatus = NULL) const;
    MPlug elementByLogicalIndex(unsigned int logicalIndex, MStatus* ReturnStatus = NULL) const;
    MPlug elementByPhysicalIndex(unsigned int physicalIndex, MStatus* ReturnStatus = NULL) const;
    // Takes a physical index, like elementByPhysicalIndex, rather than a logical one, and offers
    // no status out-parameter.
    MPlug operator[](unsigned int physicalIndex) const;
    unsigned int numConnectedElements(MStatus* ReturnStatus = NULL) const;
    MPlug connectionByPhysicalIndex(unsigned int physicalIndex, MStatus* ReturnStatus = NULL) const;
    // Unlike the neighbouring array queries, this one is not const, so it cannot be called on a
    // const plug.
    unsigned int getExistingArrayAttributeIndices(MIntArray& indices, MStatus* ReturnStatus = NULL);
    // asDst and asSrc select which ends of the connections to collect; matches are written into
    // array.
    bool connectedTo(MPlugArray& array, bool asDst, bool asSrc, MStatus* ReturnStatus = NULL) const;

    // ctx is a non-const reference that defaults to the shared fsNormal object, so a temporary
    // context cannot be passed in.
    MStatus getValue(bool& value, MDGContext& ctx = MDGContext::fsNormal) const;
    MStatus getValue(char& value, MDGContext& ctx = MDGContext::fsNormal) const;
    MStatus getValue(short& value, MDGContext& ctx = MDGContext::fsNormal) const;
    MStatus getValue(int& value, MDGContext& ctx = MDGContext::fsNormal) const;
    MStatus getValue(float& value, MDGContext& ctx = MDGContext::fsNormal) const;
    MStatus getValue(double& value, MDGContext& ctx = MDGContext::fsNormal) const;
    MStatus getValue(MString& value, MDGContext& ctx = MDGContext::fsNormal) const;
    MStatus getValue(MObject& value, MDGContext& ctx = MDGContext::fsNormal) const;

    MStatus setValue(bool value);
    MStatus setValue(char value);
    MStatus setValue(short value);
    MStatus setValue(int value);
    MStatus setValue(float value);
    MStatus setValue(double value);
    MStatus setValue(const MString& value);
    // Unlike setMObject, this takes a non-const reference, so a const object or a temporary will
    // not bind to it.
    MStatus setValue(MObject& value);

    // ReturnStatus comes after ctx, so checking for failure means naming a context explicitly, for
    // example MDGContext::fsNormal.
    bool asBool(MDGContext& ctx = MDGContext::fsNormal, MStatus* ReturnStatus = NULL) const;
    char asChar(MDGContext& ctx = MDGContext::fsNormal, MStatus* ReturnStatus = NULL) const;
    short asShort(MDGContext& ctx = MDGContext::fsNormal, MStatus* ReturnStatus = NULL) const;
    int asInt(MDGContext& ctx = MDGContext::fsNormal, MStatus* ReturnStatus = NULL) const;
    float asFloat(MDGContext& ctx = MDGContext::fsNormal, MStatus* ReturnStatus = NULL) const;
    double asDouble(MDGContext& ctx = MDGContext::fsNormal, MStatus* ReturnStatus = NULL) const;
    MString asString(MDGContext& ctx = MDGContext::fsNormal, MStatus* ReturnStatus = NULL) const;
    MObject asMObject(MDGContext& ctx = MDGContext::fsNormal, MStatus* ReturnStatus = NULL) const;

    MStatus setBool(bool value);
    MStatus setChar(char value);
    MStatus setShort(short value);
    MStatus setInt(int value);
    MStatus setFloat(float value);
    MStatus setDouble(double value);
    MStatus setString(const MString& value);
    MStatus setMObject(const MObject& value);

    bool operator==(const MPlug& other) const;
    bool operator==(const MObject& attribute) const;
    bool operator!=(const MPlug& other) const;
    bool operator!=(const MObject& attribute) const;

private:
    friend struct standin::detail::Access;
    // Opaque state; copy, assignment and destruction are declared explicitly because the plug
    // holds this pointer.
    standin::detail::PlugImpl* fImpl;
};

#endif
