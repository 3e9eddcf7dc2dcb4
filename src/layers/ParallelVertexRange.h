#ifndef LAYERS_PARALLELVERTEXRANGE_H
#define LAYERS_PARALLELVERTEXRANGE_H
// Runs a task function over a VertexRange on the host thread pool: the range is cut into at most
// NUM_TASKS consecutive, disjoint sections, one pool task each, and run() returns when all are done.
//
// The task function gets its section's sub-range (with the whole range's change bits) and the shared
// task data. Sections never overlap, so a task that writes only its own vertices' data needs no lock;
// anything shared must be prepared before run() and only read inside. An empty range runs nothing.
//
// Failures: run() raises StatusException when the pool cannot run the region or its tasks (for example
// before MThreadPool::init). An exception thrown by the task function is kept off the pool's threads and
// rethrown by run() once every section has finished (the first one, when several sections throw).

#include "layers/VertexRange.h"
#include "layers/errors.h"

#include <maya/MStatus.h>
#include <maya/MThreadPool.h>

#include <cstddef>
#include <exception>
#include <mutex>

namespace ParallelVertexRange {

static const unsigned NUM_TASKS = 16;
static const unsigned MIN_VERTICES_PER_TASK = 1;

template <typename T>
struct SectionData {
    typedef void (*TaskFunc)(const VertexRange& range, T& data);

    SectionData() : data(NULL), taskFunc(NULL) {}

    T* data;
    TaskFunc taskFunc;
    VertexRange range;

    // Failure of creating or joining the tasks, written by the region callback on the calling thread.
    MStatus status;
    // First exception of a task function, under its lock.
    std::mutex errorLock;
    std::exception_ptr error;
};

template <typename S>
struct TaskData {
    TaskData() : section(NULL) {}

    S* section;
    VertexRange range;
};

template <typename S>
MThreadRetVal task(void* taskData) {
    TaskData<S>* record = static_cast<TaskData<S>*>(taskData);
    S& sectionData = *record->section;
    try {
        sectionData.taskFunc(record->range, *sectionData.data);
    } catch (...) {
        std::lock_guard<std::mutex> guard(sectionData.errorLock);
        if (!sectionData.error) {
            sectionData.error = std::current_exception();
        }
    }
    return NULL;
}

template <typename S>
void section(void* sectionData, MThreadRootTask* root) {
    S* sectionRecord = static_cast<S*>(sectionData);
    const VertexRange& whole = sectionRecord->range;

    TaskData<S> records[NUM_TASKS];
    unsigned chunk = (whole.length >> 4) + ((whole.length & 15u) != 0 ? 1u : 0u);
    if (chunk < MIN_VERTICES_PER_TASK) {
        chunk = MIN_VERTICES_PER_TASK;
    }

    unsigned start = whole.first;
    for (unsigned i = 0; i < NUM_TASKS; i++) {
        TaskData<S>& record = records[i];
        record.section = sectionRecord;
        record.range.changeType = whole.changeType;
        record.range.addVertex(start);
        start += chunk;
        record.range.addVertex(start - 1 <= whole.last ? start - 1 : whole.last);

        MStatus status = MThreadPool::createTask(task<S>, &record, root);
        if (!status) {
            sectionRecord->status = status;
            break;
        }
        if (record.range.last == whole.last) {
            break;
        }
    }

    // Joined also after a failed creation: the tasks made so far point into `records`.
    MStatus joined = MThreadPool::executeAndJoin(root);
    if (!joined && sectionRecord->status) {
        sectionRecord->status = joined;
    }
}

template <typename T>
void run(typename SectionData<T>::TaskFunc taskFunc, const VertexRange& range, T& data) {
    if (range.empty()) {
        return;
    }
    SectionData<T> sectionData;
    sectionData.data = &data;
    sectionData.taskFunc = taskFunc;
    sectionData.range = range;

    MStatus status = MThreadPool::newParallelRegion(section<SectionData<T> >, &sectionData);
    if (sectionData.error) {
        std::rethrow_exception(sectionData.error);
    }
    CHECK_STATUS("thread pool region failed", status);
    CHECK_STATUS("thread pool tasks failed", sectionData.status);
}

}  // namespace ParallelVertexRange

#endif
