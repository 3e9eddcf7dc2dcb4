// The undo queue: entries are single commands or chunks of them.
#include <maya/MPxCommand.h>

#include "support/exceptionBoundary.h"
#include "commands/commands.h"
#include "support/testHooks.h"
#include "support/object.h"
#include "plugins/loader.h"

#include <deque>

namespace standin {
namespace detail {
namespace {

struct Entry {
    std::vector<MPxCommand*> commands;  // in execution order
    std::vector<std::string> texts;
};

struct UndoQueue {
    std::deque<Entry> entries;
    size_t done = 0;  // entries [0, done) can be undone; the rest is the redo tail
    bool on = true;
    unsigned limit = 0;  // 0: unlimited
    unsigned chunkDepth = 0;
    bool chunkOpen = false;  // the newest entry is the open chunk
};

UndoQueue& queue() {
    static UndoQueue* q = new UndoQueue;
    return *q;
}

// Deleting commands may destroy limbo nodes they own; a command may not reach the queue meanwhile.
void destroy(Entry& e) {
    for (MPxCommand* c : e.commands) delete c;
    e.commands.clear();
}

void dropRedoTail() {
    UndoQueue& q = queue();
    while (q.entries.size() > q.done) {
        Entry e = std::move(q.entries[q.done]);
        q.entries.erase(q.entries.begin() + static_cast<long>(q.done));
        destroy(e);
    }
}

void applyLimit() {
    UndoQueue& q = queue();
    if (q.limit == 0) return;
    while (q.entries.size() > q.limit && q.done > 0 && !(q.chunkOpen && q.entries.size() == 1)) {
        Entry e = std::move(q.entries.front());
        q.entries.pop_front();
        --q.done;
        destroy(e);
    }
}

std::string joined(const Entry& e) {
    std::string t;
    for (size_t i = 0; i < e.texts.size(); ++i) {
        if (i) t += "; ";
        t += e.texts[i];
    }
    return t;
}

// undoIt and redoIt run with a result frame of their own whose results are dropped.
MStatus runGuarded(MPxCommand* c, bool undo) {
    ResultFrame frame;
    frame.dropResults = true;
    pushResultFrame(&frame);
    MStatus s = guardedStatus([&]() { return undo ? c->undoIt() : c->redoIt(); });
    popResultFrame();
    return s;
}

// Puts command j of an entry back after a failed undo (undo false: redoIt) or redo (undoIt).
void restore(Entry& e, size_t j, bool undo) {
    MStatus s = runGuarded(e.commands[j], undo);
    if (!s)
        displayError(std::string(undo ? "redo: undoIt" : "undo: redoIt") + " of \"" + e.texts[j] +
                     "\" failed while putting it back: " + std::string(s.errorString().asChar()));
}

}  // namespace

void queueCommand(MPxCommand* command, std::string text) {
    UndoQueue& q = queue();
    if (!q.on) {
        delete command;
        return;
    }
    if (q.chunkOpen) {
        Entry& e = q.entries.back();
        e.commands.push_back(command);
        e.texts.push_back(std::move(text));
        return;
    }
    dropRedoTail();
    Entry e;
    e.commands.push_back(command);
    e.texts.push_back(std::move(text));
    q.entries.push_back(std::move(e));
    q.done = q.entries.size();
    if (q.chunkDepth > 0) q.chunkOpen = true;
    applyLimit();
}

void openUndoChunk() { ++queue().chunkDepth; }

void closeUndoChunk() {
    UndoQueue& q = queue();
    if (q.chunkDepth == 0) return;
    if (--q.chunkDepth == 0) {
        q.chunkOpen = false;
        applyLimit();
    }
}

MStatus undoStep() {
    UndoQueue& q = queue();
    q.chunkDepth = 0;
    q.chunkOpen = false;
    if (q.done == 0) {
        displayWarning("undo: there are no more commands to undo");
        return MStatus();
    }
    Entry& e = q.entries[q.done - 1];
    for (size_t i = e.commands.size(); i-- > 0;) {
        MStatus s = runGuarded(e.commands[i], true);
        if (!s) {
            displayError("undo: undoIt of \"" + e.texts[i] + "\" failed: " +
                         std::string(s.errorString().asChar()));
            // All or nothing: the newer commands this undo reverted are done again, so that the
            // entry stays whole where the queue position stays.
            for (size_t j = i + 1; j < e.commands.size(); ++j) restore(e, j, false);
            return s;
        }
    }
    --q.done;
    displayInfo("// Undo: " + joined(e) + " //");
    return MStatus();
}

MStatus redoStep() {
    UndoQueue& q = queue();
    q.chunkDepth = 0;
    q.chunkOpen = false;
    if (q.done == q.entries.size()) {
        displayWarning("redo: there are no more commands to redo");
        return MStatus();
    }
    Entry& e = q.entries[q.done];
    for (size_t i = 0; i < e.commands.size(); ++i) {
        MStatus s = runGuarded(e.commands[i], false);
        if (!s) {
            displayError("redo: redoIt of \"" + e.texts[i] + "\" failed: " +
                         std::string(s.errorString().asChar()));
            for (size_t j = i; j-- > 0;) restore(e, j, true);
            return s;
        }
    }
    ++q.done;
    displayInfo("// Redo: " + joined(e) + " //");
    return MStatus();
}

bool undoQueueOn() { return queue().on; }

void setUndoQueueOn(bool on) {
    if (!on) flushUndoQueue();
    queue().on = on;
}

unsigned undoQueueLimit() { return queue().limit; }

void setUndoQueueLimit(unsigned limit) {
    queue().limit = limit;
    applyLimit();
}

void flushUndoQueue() {
    UndoQueue& q = queue();
    q.chunkOpen = false;
    // Oldest first, one at a time: a destructor may look at the queue.
    while (!q.entries.empty()) {
        Entry e = std::move(q.entries.front());
        q.entries.pop_front();
        if (q.done > 0) --q.done;
        destroy(e);
    }
    q.done = 0;
}

namespace {
void resetUndo() {
    flushUndoQueue();
    UndoQueue& q = queue();
    q.on = true;
    q.limit = 0;
    q.chunkDepth = 0;
}

struct RegisterReset {
    RegisterReset() { addResetHook(&resetUndo); }
} registerReset;
}  // namespace

}  // namespace detail

namespace testing {

unsigned undoQueueLength() { return static_cast<unsigned>(detail::queue().done); }
unsigned redoQueueLength() {
    auto& q = detail::queue();
    return static_cast<unsigned>(q.entries.size() - q.done);
}

}  // namespace testing
}  // namespace standin
