#ifndef STANDIN_MMESSAGE_H
#define STANDIN_MMESSAGE_H

#include <maya/MApiNamespace.h>
#include <maya/MStatus.h>

#include <cstddef>

typedef size_t MUintPtrSz;
typedef MUintPtrSz MCallbackId;

class MPlug;

// Base of the message classes: the callback types they share and the removal of a callback.
class MMessage {
public:
    // A connection between srcPlug and destPlug was made (made true) or broken.
    typedef void (*MConnFunction)(MPlug& srcPlug, MPlug& destPlug, bool made, void* clientData);

    // An id that no registered callback has (never registered, or removed already): kFailure.
    static MStatus removeCallback(MCallbackId id);
};

#endif
