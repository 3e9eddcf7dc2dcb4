/*
 * Declares the handle to one attribute value, obtained from a data block. The as* readers return
 * references so that a value can be edited in place. Per the class comment, when the stored kind
 * must be converted, the reference points at a copy kept in the handle, so writes through it do
 * not reach the stored value. Most set overloads have a named twin (setBool, setInt and so on)
 * that takes the same value. The handle keeps its state behind fImpl and declares copy
 * construction and assignment.
 */
#ifndef STANDIN_MDATAHANDLE_H
#define STANDIN_MDATAHANDLE_H

#include <maya/MApiNamespace.h>
#include <maya/MFnData.h>
#include <maya/MFnNumericData.h>
#include <maya/MMatrix.h>
#include <maya/MObject.h>
#include <maya/MStatus.h>
#include <maya/MString.h>
#include <maya/MTypes.h>

namespace standin {
namespace detail {
struct HandleImpl;
}  // namespace detail
}  // namespace standin

// One attribute value in a node's data block. Readers of the wrong kind give a neutral value;
// a reference returned for a converted kind refers to a copy inside the handle.
class MDataHandle {
public:
    MDataHandle();
    MDataHandle(const MDataHandle& other);
    MDataHandle& operator=(const MDataHandle& other);
    ~MDataHandle();

    bool isNumeric() const;
    bool isGeneric(bool& isNumeric, bool& isNull) const;
    MFnNumericData::Type numericType() const;
    MFnData::Type type() const;
    MObject attribute();
    MObject data();

    // When the value was converted, the returned reference lives only as long as this handle,
    // since it points into the handle's own copy.
    bool& asBool() const;
    char& asChar() const;
    short& asShort() const;
    int& asInt() const;
    float& asFloat() const;
    double& asDouble() const;
    MMatrix& asMatrix() const;
    double3& asDouble3() const;
    float3& asFloat3() const;
    int3& asInt3() const;
    MString& asString() const;
    MObject asMesh() const;
    MPxData* asPluginData() const;

    void set(bool value);
    void set(char value);
    void set(short value);
    void set(int value);
    void set(float value);
    void set(double value);
    void set(const MMatrix& value);
    // The three-value setters fill int3, float3 or double3 values, which asInt3, asFloat3 and
    // asDouble3 read back.
    void set(int value1, int value2, int value3);
    void set(float value1, float value2, float value3);
    void set(double value1, double value2, double value3);
    void set(const MString& value);
    // Unlike the plain value setters, the object and MPxData setters return a status, so a failed
    // store can be reported.
    MStatus set(const MObject& data);
    MStatus set(MPxData* data);

    void setBool(bool value);
    void setChar(char value);
    void setShort(short value);
    void setInt(int value);
    void setFloat(float value);
    void setDouble(double value);
    void setMMatrix(const MMatrix& value);
    void setString(const MString& value);
    MStatus setMObject(const MObject& data);
    MStatus setMPxData(MPxData* data);

    // Reaches the value of one child of a compound attribute, named either by plug or by attribute
    // object.
    MDataHandle child(const MPlug& plug);
    MDataHandle child(const MObject& attribute);
    MStatus copy(const MDataHandle& src);
    void setClean();

private:
    friend struct standin::detail::Access;
    standin::detail::HandleImpl* fImpl;
};

#endif
