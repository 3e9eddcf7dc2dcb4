// What the script editor shows: info, warnings, errors, results; recorded for tests and, in the
// standin program, written to standard output.
#include <maya/MGlobal.h>
#include <maya/MPxCommand.h>

#include "support/exceptionBoundary.h"
#include "support/object.h"
#include "commands/commands.h"
#include "support/testHooks.h"

#include <iostream>
#include <mutex>

using standin::detail::text;

namespace standin {
namespace detail {
namespace {

// Exceptions escaping pool tasks are reported from the worker threads, several at once.
struct MessageState {
    // messages is the log that tests read back, and echo copies each message to standard output.
    // errors counts error messages for invokeCommand's double-report check, and uncaught counts
    // exceptions that escaped plug-in code.
    std::mutex mutex;
    std::vector<testing::Message> messages;
    bool echo = false;
    unsigned long errors = 0;
    unsigned long uncaught = 0;
};

MessageState& state() {
    static MessageState* s = new MessageState;  // plug-ins may still print during exit
    return *s;
}

}  // namespace

// The lock is held across both the append and the echo, so messages from several threads neither
// interleave on stdout nor get logged out of order. Errors are counted by kind, whatever their
// text.
void emitMessage(testing::MessageKind kind, const std::string& text, bool newline) {
    MessageState& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    if (kind == testing::MessageKind::error) ++s.errors;
    s.messages.push_back(testing::Message{kind, text});
    if (s.echo) {
        std::cout << text;
        if (newline) std::cout << '\n';
    }
}

void displayInfo(const std::string& text) { emitMessage(testing::MessageKind::info, text); }
void displayWarning(const std::string& text) {
    // Warnings and errors are wrapped before they are recorded. For example, displayError("x")
    // logs "// Error: x //", while info text is logged unchanged.
    emitMessage(testing::MessageKind::warning, "// Warning: " + text + " //");
}
void displayError(const std::string& text) { emitMessage(testing::MessageKind::error, "// Error: " + text + " //"); }

// invokeCommand compares this count before and after a command to see whether the command already
// reported its own failure.
unsigned long errorsShown() {
    std::lock_guard<std::mutex> lock(state().mutex);
    return state().errors;
}
unsigned long uncaughtExceptionTotal() {
    std::lock_guard<std::mutex> lock(state().mutex);
    return state().uncaught;
}

// The lock is released before displayError is called, because emitMessage takes the same mutex and
// a std::mutex cannot be locked twice by one thread.
void reportUncaughtException(const std::string& what) {
    {
        std::lock_guard<std::mutex> lock(state().mutex);
        ++state().uncaught;
    }
    STANDIN_COUNT("uncaughtException");
    displayError("uncaught exception in plug-in: " + what);
}

namespace {
// Clears the log but leaves the error and uncaught-exception counts as they are.
void resetMessages() {
    std::lock_guard<std::mutex> lock(state().mutex);
    state().messages.clear();
}
// Registers resetMessages as a reset hook during static initialisation.
struct RegisterReset {
    RegisterReset() { addResetHook(&resetMessages); }
} registerReset;
}  // namespace

}  // namespace detail

namespace testing {

// Returns the live log, so messages emitted later appear in the same vector.
const std::vector<Message>& messages() { return detail::state().messages; }
void clearMessages() { detail::resetMessages(); }
void setEcho(bool echo) { detail::state().echo = echo; }

}  // namespace testing
}  // namespace standin

namespace {
}  // namespace

// Always reports batch mode with a success status.
MGlobal::MMayaState MGlobal::mayaState(MStatus* ReturnStatus) {
    if (ReturnStatus) *ReturnStatus = MStatus();
    return kBatch;
}

// When refuseFromPool refuses the call, the message is dropped and not recorded.
void MGlobal::displayInfo(const MString& theMessage) {
    if (standin::detail::refuseFromPool("MGlobal::displayInfo", nullptr)) return;
    standin::detail::displayInfo(text(theMessage));
}

void MGlobal::displayWarning(const MString& theWarning) {
    if (standin::detail::refuseFromPool("MGlobal::displayWarning", nullptr)) return;
    standin::detail::displayWarning(text(theWarning));
}

void MGlobal::displayError(const MString& theError) {
    if (standin::detail::refuseFromPool("MGlobal::displayError", nullptr)) return;
    standin::detail::displayError(text(theError));
}

void MPxCommand::displayInfo(const MString& theInfo) { MGlobal::displayInfo(theInfo); }
void MPxCommand::displayWarning(const MString& theWarning) { MGlobal::displayWarning(theWarning); }
void MPxCommand::displayError(const MString& theError) { MGlobal::displayError(theError); }
