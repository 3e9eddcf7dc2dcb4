/*
 * Function set for matrix data values: create() makes a data object holding a given matrix or,
 * with no argument, one whose value set() can fill in later.
 */
#ifndef STANDIN_MFNMATRIXDATA_H
#define STANDIN_MFNMATRIXDATA_H

#include <maya/MApiNamespace.h>
#include <maya/MFnData.h>
#include <maya/MMatrix.h>

class MFnMatrixData : public MFnData {
public:
    MFnMatrixData();
    MFnMatrixData(const MObject& object, MStatus* ReturnStatus = NULL);
    virtual ~MFnMatrixData();
    virtual MFn::Type type() const;

    MObject create(const MMatrix& in, MStatus* ReturnStatus = NULL);
    MObject create(MStatus* ReturnStatus = NULL);
    const MMatrix& matrix(MStatus* ReturnStatus = NULL) const;
    MStatus set(const MMatrix& in);
};

#endif
