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

void showError(const char* where, const MString& what) {
    MString line(where);
    line += ": ";
    line += what;
    MGlobal::displayError(line);
}

}  // namespace

MStatus failureOfCurrentException(const char* where) {
    MStatus result(MStatus::kFailure);
    try {
        try {
            throw;
        } catch (const StatusException& e) {
            result = e.getStatus();
            if (result) {
                // A raised error is a failure even when it carries a success status.
                result = MStatus(MStatus::kFailure);
            }
            showError(where, e.message.length() != 0 ? e.message : result.errorString());
        } catch (const std::bad_alloc&) {
            result = MStatus(MStatus::kInsufficientMemory);
            showError(where, "not enough memory");
        } catch (const SkinLayerException& e) {
            showError(where, e.message.c_str());
        } catch (const std::exception& e) {
            showError(where, e.what());
        } catch (...) {
            showError(where, "unexpected error");
        }
    } catch (...) {
        // Showing the line failed too (no memory left for the text): the status still goes back.
    }
    return result;
}

}  // namespace EntryGuard
