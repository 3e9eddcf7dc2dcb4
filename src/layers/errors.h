#ifndef LAYERS_ERRORS_H
#define LAYERS_ERRORS_H
// The error raised by plug-in code when a host call fails or an argument is unusable, the two ways of
// raising it, the message-only error of the influence weights map, and the one guard that every entry
// point the host calls runs its body through.

#include <maya/MStatus.h>
#include <maya/MString.h>

#include <exception>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <utility>

// Carries the host status back to the command, node or data boundary that catches it.
class StatusException : public std::runtime_error {
public:
    StatusException(const MStatus& status, const char* message);
    virtual ~StatusException() throw();

    MStatus getStatus() const { return status; }

    MStatus status;
    MString message;
};

// Raised by InfluenceWeightsMap::setInfluenceWeights when a column or the vertex count does not fit.
class SkinLayerException : public std::exception {
public:
    explicit SkinLayerException(std::string message) : message(message) {}
    virtual ~SkinLayerException() throw() {}

    std::string message;
};

// Builds a StatusException from the status and the message and throws it.
[[noreturn]] void throwStatusException(const char* message, const MStatus& status);

// Raises when the status is a failure; placed after host calls the caller cannot continue from.
inline void CHECK_STATUS(const char* message, const MStatus& status) {
    if (!status) {
        throwStatusException(message, status);
    }
}

// Entry points ---------------------------------------------------------------------------------------------
//
// The host must never see an exception: commands' doIt, undoIt and redoIt, context and tool callbacks,
// message callbacks, the data type's readers, writers and copy, node methods, and the plug-in's load and
// unload each run their body through guardEntryPoint:
//
//     MStatus MyCommand::doIt(const MArgList& args) {
//         return guardEntryPoint(COMMAND_NAME, [&]() { return run(args); });
//     }
//     void MyNode::postConstructor() {
//         guardEntryPoint(NODENAME, [&]() { setUp(); });
//     }
//
// The body returns MStatus (handed back as it is) or nothing (success). An error leaving it is turned into
// one error line, "<where>: <what failed>", and a failure status: a StatusException gives its own status,
// std::bad_alloc kInsufficientMemory, anything else kFailure.

namespace EntryGuard {

// The failure of the exception being handled; only called inside a catch block. Shows the error line.
MStatus failureOfCurrentException(const char* where);
// Shows the warning "<what>: <what failed>" for the exception being handled, where an error cannot be
// handed on (a destructor); only called inside a catch block. Raises nothing.
void warnOfCurrentException(const char* what);

template <class Body>
typename std::enable_if<std::is_void<decltype(std::declval<Body&>()())>::value, MStatus>::type call(Body& body) {
    body();
    return MStatus(MStatus::kSuccess);
}

template <class Body>
typename std::enable_if<!std::is_void<decltype(std::declval<Body&>()())>::value, MStatus>::type call(Body& body) {
    return body();
}

}  // namespace EntryGuard

template <class Body>
MStatus guardEntryPoint(const char* where, Body body) {
    try {
        return EntryGuard::call(body);
    } catch (...) {
        return EntryGuard::failureOfCurrentException(where);
    }
}

#endif
