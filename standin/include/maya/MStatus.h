/*
 * Defines the status value that API calls return: a code plus an optional detail string. Copies
 * share the detail string instead of duplicating it. The status converts to true only for
 * kSuccess, and equality compares codes alone, so two failures with different detail text compare
 * equal. The MS namespace re-exports the codes. The CHECK_MSTATUS macros print the file, line and
 * error text to std::cerr for any code other than kSuccess, and can also return from the caller.
 */
#ifndef STANDIN_MSTATUS_H
#define STANDIN_MSTATUS_H

#include <maya/MApiNamespace.h>

#include <iostream>
#include <memory>
#include <string>

class MString;

class MStatus {
public:
    enum MStatusCode {
        kSuccess = 0,
        kFailure = 1,
        kInsufficientMemory = 2,
        kInvalidParameter = 3,
        kLicenseFailure = 4,
        kUnknownParameter = 5,
        kNotImplemented = 6,
        kNotFound = 7,
        kEndOfFile = 8
    };

    MStatus() : fStatusCode(kSuccess) {}
    // Implicit, so a bare code such as MS::kFailure can be returned where an MStatus is expected;
    // it carries no detail.
    MStatus(MStatusCode code) : fStatusCode(code) {}
    MStatus(const MStatus& other) : fStatusCode(other.fStatusCode), fDetail(other.fDetail) {}
    MStatus& operator=(const MStatus& other) {
        fStatusCode = other.fStatusCode;
        fDetail = other.fDetail;
        return *this;
    }

    bool operator==(const MStatus& other) const { return fStatusCode == other.fStatusCode; }
    bool operator==(MStatusCode code) const { return fStatusCode == code; }
    bool operator!=(const MStatus& other) const { return fStatusCode != other.fStatusCode; }
    bool operator!=(MStatusCode code) const { return fStatusCode != code; }
    // if (status) holds only for kSuccess, so kNotFound and kEndOfFile also count as false.
    operator bool() const { return fStatusCode == kSuccess; }

    bool error() const { return fStatusCode != kSuccess; }
    // Resets to success and drops only this object's reference to the detail; other copies keep
    // theirs.
    void clear() {
        fStatusCode = kSuccess;
        fDetail.reset();
    }
    MStatusCode statusCode() const { return fStatusCode; }
    MString errorString() const;
    void perror(const char* prefix = NULL) const;
    void perror(const MString& prefix) const;

private:
    friend struct standin::detail::Access;
    MStatusCode fStatusCode;
    // Null until a detail is attached. It points to const, so copies can share it without one
    // changing what another sees.
    std::shared_ptr<const std::string> fDetail;
};

namespace MS {
typedef MStatus::MStatusCode MStatusCode;
const MStatusCode kSuccess = MStatus::kSuccess;
const MStatusCode kFailure = MStatus::kFailure;
const MStatusCode kInsufficientMemory = MStatus::kInsufficientMemory;
const MStatusCode kInvalidParameter = MStatus::kInvalidParameter;
const MStatusCode kLicenseFailure = MStatus::kLicenseFailure;
const MStatusCode kUnknownParameter = MStatus::kUnknownParameter;
const MStatusCode kNotImplemented = MStatus::kNotImplemented;
const MStatusCode kNotFound = MStatus::kNotFound;
const MStatusCode kEndOfFile = MStatus::kEndOfFile;
}  // namespace MS

// Stores _status in a local once, so a call passed in runs a single time. The do/while(0) wrapper
// lets the macro sit under an unbraced if and requires a trailing semicolon.
#define CHECK_MSTATUS(_status)                                                          \
    do {                                                                                \
        MStatus _maya_status = (_status);                                               \
        if (MStatus::kSuccess != _maya_status.statusCode()) {                           \
            std::cerr << "\nAPI error detected in " << __FILE__ << " at line " << __LINE__ \
                      << std::endl;                                                     \
            _maya_status.perror("");                                                    \
        }                                                                               \
    } while (0)

// Reports the same way, then returns _retVal from the enclosing function, whose return type must
// accept _retVal.
#define CHECK_MSTATUS_AND_RETURN(_status, _retVal)                                      \
    do {                                                                                \
        MStatus _maya_status = (_status);                                               \
        if (MStatus::kSuccess != _maya_status.statusCode()) {                           \
            std::cerr << "\nAPI error detected in " << __FILE__ << " at line " << __LINE__ \
                      << std::endl;                                                     \
            _maya_status.perror("");                                                    \
            return (_retVal);                                                           \
        }                                                                               \
    } while (0)

// The argument is used both for the check and for the returned value, so it is evaluated again on
// failure; pass a variable, not a call.
#define CHECK_MSTATUS_AND_RETURN_IT(_status) CHECK_MSTATUS_AND_RETURN((_status), (_status))

#endif
