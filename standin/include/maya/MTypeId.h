/*
 * Declares MTypeId, a wrapper around an unsigned integer id. Ids are compared by value, and a
 * default-constructed id holds 0.
 */
#ifndef STANDIN_MTYPEID_H
#define STANDIN_MTYPEID_H

#include <maya/MApiNamespace.h>
#include <maya/MStatus.h>

#include <cstddef>

// The id of a node or data type.
class MTypeId {
public:
    MTypeId() : fId(0) {}
    explicit MTypeId(unsigned int id) : fId(id) {}

    // Writes kSuccess into ReturnStatus whenever one is given; a null pointer is simply skipped.
    unsigned int id(MStatus* ReturnStatus = NULL) const {
        if (ReturnStatus) *ReturnStatus = MStatus::kSuccess;
        return fId;
    }
    bool operator==(const MTypeId& other) const { return fId == other.fId; }
    bool operator!=(const MTypeId& other) const { return fId != other.fId; }

private:
    unsigned int fId;
};

#endif
