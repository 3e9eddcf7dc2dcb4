/*
 * Turns a status code into fixed English text and appends the optional detail after ": ".
 * errorString returns that text as an MString, and both perror overloads write it to standard
 * error behind a prefix.
 */
#include <maya/MStatus.h>
#include <maya/MString.h>

#include <cstdio>

namespace {
const char* codeText(MStatus::MStatusCode code) {
    switch (code) {
        case MStatus::kSuccess: return "Success";
        case MStatus::kFailure: return "Failure";
        case MStatus::kInsufficientMemory: return "Insufficient memory";
        case MStatus::kInvalidParameter: return "Invalid parameter";
        case MStatus::kLicenseFailure: return "License failure";
        case MStatus::kUnknownParameter: return "Unknown parameter";
        case MStatus::kNotImplemented: return "Not implemented";
        case MStatus::kNotFound: return "Not found";
        case MStatus::kEndOfFile: return "End of file";
    }
    return "Unknown status";
}
}  // namespace

MString MStatus::errorString() const {
    std::string text = codeText(fStatusCode);
    // E.g. kNotFound with the detail "x" gives "Not found: x"; without a detail the code's text
    // stands alone.
    if (fDetail) text += ": " + *fDetail;
    return MString(text.c_str(), static_cast<int>(text.size()));
}

void MStatus::perror(const char* prefix) const {
    std::string text = codeText(fStatusCode);
    if (fDetail) text += ": " + *fDetail;
    // A null or empty prefix prints the text alone, without a leading ": ".
    if (prefix && *prefix)
        std::cerr << prefix << ": " << text << "\n";
    else
        std::cerr << text << "\n";
}

void MStatus::perror(const MString& prefix) const { perror(prefix.asChar()); }
