#ifndef LAYERS_ERRORS_H
#define LAYERS_ERRORS_H
// The error raised by plug-in code when a host call fails or an argument is unusable, the two ways of
// raising it, and the message-only error of the influence weights map.

#include <maya/MStatus.h>
#include <maya/MString.h>

#include <exception>
#include <stdexcept>
#include <string>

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

#endif
