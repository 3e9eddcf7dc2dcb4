/*
 * Function set for numeric attributes: create() makes either a single-value attribute of a given
 * numeric type with a default, or a compound built from existing child attributes. createColor and
 * createPoint make the three-child forms whose children are named R/G/B or X/Y/Z. getDefault and
 * setDefault then read or change the default of the attribute the set is attached to, in the
 * overload matching its type.
 */
#ifndef STANDIN_MFNNUMERICATTRIBUTE_H
#define STANDIN_MFNNUMERICATTRIBUTE_H

#include <maya/MApiNamespace.h>
#include <maya/MFnAttribute.h>
#include <maya/MFnNumericData.h>

// Numeric attributes: bool, int, enum-like ints, float, double, and 3-component compounds whose
// children are <name>X/Y/Z (colours: R/G/B).
class MFnNumericAttribute : public MFnAttribute {
public:
    MFnNumericAttribute();
    MFnNumericAttribute(const MObject& object, MStatus* ReturnStatus = NULL);
    virtual ~MFnNumericAttribute();
    virtual MFn::Type type() const;

    MObject create(const MString& fullName, const MString& briefName, MFnNumericData::Type unitType,
                   double defaultValue = 0, MStatus* ReturnStatus = NULL);
    MObject create(const MString& fullName, const MString& briefName, const MObject& child1,
                   const MObject& child2, const MObject& child3 = MObject::kNullObj,
                   MStatus* ReturnStatus = NULL);
    MObject createColor(const MString& fullName, const MString& briefName, MStatus* ReturnStatus = NULL);
    MObject createPoint(const MString& fullName, const MString& briefName, MStatus* ReturnStatus = NULL);

    MFnNumericData::Type unitType(MStatus* ReturnStatus = NULL) const;

    MStatus getDefault(bool& value);
    MStatus getDefault(int& value);
    MStatus getDefault(float& value);
    MStatus getDefault(double& value);
    // The three-value overloads serve the 3-component compound attributes, one value per child, in
    // X/Y/Z or R/G/B order.
    MStatus getDefault(double& value1, double& value2, double& value3);
    MStatus setDefault(bool value);
    MStatus setDefault(int value);
    MStatus setDefault(float value);
    MStatus setDefault(double value);
    MStatus setDefault(float value1, float value2, float value3);
    MStatus setDefault(double value1, double value2, double value3);
};

#endif
