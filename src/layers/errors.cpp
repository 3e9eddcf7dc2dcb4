#include "layers/errors.h"

#include <maya/MGlobal.h>

#include <new>

StatusException::StatusException(const MStatus& status, const char* message)
    : std::runtime_error(message), status(status), message(message) {}

StatusException::~StatusException() throw() {}

void throwStatusException(const char* message, const MStatus& status) {
    throw StatusException(status, message);
}

namespace EntryGuard {

namespace {

// The status and the text of the exception being handled.
MStatus describeCurrentException(MString& text) {
    try {
        throw;
    } catch (const StatusException& e) {
        MStatus status = e.getStatus();
        if (status) {
            // A raised error is a failure even when it carries a success status.
            status = MStatus(MStatus::kFailure);
        }
        text = e.message.length() != 0 ? e.message : status.errorString();
        return status;
    } catch (const std::bad_alloc&) {
        text = "not enough memory";
        return MStatus(MStatus::kInsufficientMemory);
    } catch (const SkinLayerException& e) {
        text = e.message.c_str();
    } catch (const std::length_error&) {
        // A container asked for more than it can ever hold.
        text = "not enough memory";
        return MStatus(MStatus::kInsufficientMemory);
    } catch (const std::out_of_range&) {
        // The library's own text ("vector::_M_range_check: ...") says nothing to the rigger.
        text = "an index is outside the data it reads";
    } catch (const std::exception&) {
        text = "unexpected error";
    } catch (...) {
        text = "unexpected error";
    }
    return MStatus(MStatus::kFailure);
}

MString joined(const char* first, const MString& second) {
    MString line(first);
    line += ": ";
    line += second;
    return line;
}

}  // namespace

MStatus failureOfCurrentException(const char* where) {
    MStatus result(MStatus::kFailure);
    try {
        MString text;
        result = describeCurrentException(text);
        MGlobal::displayError(joined(where, text));
    } catch (...) {
        // Showing the line failed too (no memory left for the text): the status still goes back.
    }
    return result;
}

void warnOfCurrentException(const char* what) {
    try {
        MString text;
        describeCurrentException(text);
        MGlobal::displayWarning(joined(what, text));
    } catch (...) {
    }
}

}  // namespace EntryGuard
