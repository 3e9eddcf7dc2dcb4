#ifndef STANDIN_MARGDATABASE_H
#define STANDIN_MARGDATABASE_H

#include <maya/MApiNamespace.h>
#include <maya/MArgParser.h>
#include <maya/MStatus.h>

// The argument parser with the objects as a selection list.
class MArgDatabase : public MArgParser {
public:
    MArgDatabase();
    MArgDatabase(const MSyntax& syntax, const MArgList& argList, MStatus* ReturnStatus = NULL);
    MArgDatabase(const MArgDatabase& other);
    virtual ~MArgDatabase();
    MArgDatabase& operator=(const MArgDatabase& other);

    using MArgParser::getObjects;
    // The objects given, or a copy of the active selection when the syntax defaults to it.
    MStatus getObjects(MSelectionList& result) const;
};

#endif
