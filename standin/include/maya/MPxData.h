#ifndef STANDIN_MPXDATA_H
#define STANDIN_MPXDATA_H

#include <maya/MApiNamespace.h>
#include <maya/MStatus.h>
#include <maya/MString.h>
#include <maya/MTypeId.h>

#include <iosfwd>

// The base of plug-in data types. The host makes values through the type's creator; it calls copy()
// only when a plug getter hands out a value, and the readers and writers for scene files.
class MPxData {
public:
    enum Type { kData = 0, kGeometryData, kLast };

    MPxData();
    virtual ~MPxData();
    virtual MStatus readASCII(const MArgList& argList, unsigned int& endOfTheLastParsedElement);
    virtual MStatus readBinary(std::istream& in, unsigned int length);
    virtual MStatus writeASCII(std::ostream& out);
    virtual MStatus writeBinary(std::ostream& out);
    virtual void copy(const MPxData& src) = 0;
    virtual MTypeId typeId() const = 0;
    virtual MString name() const = 0;
};

#endif
