#ifndef STANDIN_MTHREADPOOL_H
#define STANDIN_MTHREADPOOL_H

#include <maya/MApiNamespace.h>
#include <maya/MStatus.h>

// The root of a parallel region's tasks; made by the pool and handed to the region callback.
class MThreadRootTask;

typedef void* MThreadRetVal;
typedef MThreadRetVal (*MThreadFunc)(void*);
typedef void (*MThreadCallbackFunc)(void*, MThreadRootTask*);

// The host's worker pool. init() and release() are reference counted: the first init starts the
// workers, the last release joins them. A region runs its callback on the calling thread; the
// callback queues tasks on the root it is given and runs them with executeAndJoin.
class MThreadPool {
public:
    static MStatus init();
    static void release();
    static MStatus newParallelRegion(MThreadCallbackFunc func, void* data);
    static MStatus createTask(MThreadFunc func, void* data, MThreadRootTask* root);
    static MStatus executeAndJoin(MThreadRootTask* root);
};

#endif
