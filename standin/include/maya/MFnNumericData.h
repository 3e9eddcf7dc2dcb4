/*
 * Function set for numeric data objects: create() makes a value of one of the Type kinds, and
 * getData and setData read or write its three components as ints, floats or doubles. numericType()
 * reports the kind the object was created as.
 */
#ifndef STANDIN_MFNNUMERICDATA_H
#define STANDIN_MFNNUMERICDATA_H

#include <maya/MApiNamespace.h>
#include <maya/MFnData.h>

// Numeric data values: three ints, floats or doubles (the value of a 3-compound numeric attribute).
class MFnNumericData : public MFnData {
public:
    enum Type {
        kInvalid = 0,
        kBoolean,
        kByte,
        kChar,
        kShort,
        k2Short,
        k3Short,
        kLong,
        // kInt, k2Int and k3Int are aliases of the Long values, so the two spellings compare equal
        // and can be used interchangeably.
        kInt = kLong,
        kAddr,
        k2Long,
        k2Int = k2Long,
        k3Long,
        k3Int = k3Long,
        kFloat,
        k2Float,
        k3Float,
        kDouble,
        k2Double,
        k3Double,
        k4Double,
        // kLast comes after every real type and is only an end marker.
        kLast
    };

    MFnNumericData();
    MFnNumericData(const MObject& object, MStatus* ReturnStatus = NULL);
    virtual ~MFnNumericData();
    virtual MFn::Type type() const;

    MObject create(Type dataType, MStatus* ReturnStatus = NULL);
    Type numericType(MStatus* ReturnStatus = NULL) const;

    MStatus getData(int& val1, int& val2, int& val3);
    MStatus getData(float& val1, float& val2, float& val3);
    MStatus getData(double& val1, double& val2, double& val3);
    MStatus setData(int val1, int val2, int val3);
    MStatus setData(float val1, float val2, float val3);
    MStatus setData(double val1, double val2, double val3);
};

#endif
