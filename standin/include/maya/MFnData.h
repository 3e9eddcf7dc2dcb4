/*
 * Declares the base function set for data objects, together with the Type enum that names what a
 * typed attribute holds, from numeric and string data through arrays and geometry to kAny.
 */
#ifndef STANDIN_MFNDATA_H
#define STANDIN_MFNDATA_H

#include <maya/MApiNamespace.h>
#include <maya/MFnBase.h>

// The base of the data function sets, and the kinds of data a typed attribute holds.
class MFnData : public MFnBase {
public:
    // Values count up from kInvalid at 0 with no gaps, so kAny is 24 and kLast, placed after it,
    // is 25, the number of entries before it.
    enum Type {
        kInvalid = 0,
        kNumeric,
        kPlugin,
        kPluginGeometry,
        kString,
        kMatrix,
        kStringArray,
        kDoubleArray,
        kFloatArray,
        kIntArray,
        kPointArray,
        kVectorArray,
        kMatrixArray,
        kComponentList,
        kMesh,
        kLattice,
        kNurbsCurve,
        kNurbsSurface,
        kSphere,
        kDynArrayAttrs,
        kDynSweptGeometry,
        kSubdSurface,
        kNObject,
        kNId,
        kAny,
        kLast
    };

    MFnData();
    MFnData(const MObject& object, MStatus* ReturnStatus = NULL);
    virtual ~MFnData();
    virtual MFn::Type type() const;
};

#endif
