#include "layers/errors.h"

StatusException::StatusException(const MStatus& status, const char* message)
    : std::runtime_error(message), status(status), message(message) {}

StatusException::~StatusException() throw() {}

void throwStatusException(const char* message, const MStatus& status) {
    throw StatusException(status, message);
}
