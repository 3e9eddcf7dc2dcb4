#ifndef STANDIN_TESTING_H
#define STANDIN_TESTING_H
// Test hooks of the stand-in host: failure injection, call logs, captured messages, counters.
// Main thread only. Never included by plug-in source.

#include <maya/MApiNamespace.h>
#include <maya/MStatus.h>

#include <string>
#include <vector>

namespace standin {
namespace testing {

// Restores every hook below and runs "file -f -new" (plug-ins stay loaded).
void reset();

// The nth call of fn from now (and later ones when persistent) does nothing and returns the status.
void failCall(const std::string& fn, unsigned nth, MStatus::MStatusCode code = MStatus::kFailure,
              bool persistent = false);
void clearFailures();
unsigned long callCount(const std::string& fn);

const std::vector<std::string>& registrationLog();
void clearRegistrationLog();

enum class MessageKind { info, warning, error, result };
struct Message {
    MessageKind kind;
    std::string text;
};
const std::vector<Message>& messages();
void clearMessages();
// Whether messages are also written to standard output (the standin program turns it on).
void setEcho(bool echo);

long counter(const std::string& name);
void resetCounters();

bool isDirty(const MPlug& plug);
unsigned undoQueueLength();
unsigned redoQueueLength();

void setProcessorClockOffset(long ticks);
void advanceProcessorClock(double seconds);
void freezeProcessorClock(long ticks);
// While frozen, every read of the clock moves it on by this much (0 after freezeProcessorClock).
void stepProcessorClock(double secondsPerRead);
void realProcessorClock();

void cancelProgressAfter(unsigned n);
const std::vector<std::string>& progressLog();

const std::vector<std::string>& drawLog();
void clearDrawLog();
const std::vector<std::string>& paintLog();

// The argument list the scene reader hands a data value's readASCII for `text`, the value as a scene file
// writes it after -type "<data type>" (numbers, words, "strings" and {"string", ...} lists), for tests
// that call a reader directly. A text the reader cannot split gives an empty list.
MArgList dataValueArguments(const std::string& text);

// 0: tasks run serially on the caller.
void setWorkerThreads(unsigned n);
int threadPoolRefCount();

}  // namespace testing
}  // namespace standin

#endif
