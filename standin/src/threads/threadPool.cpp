// The host thread pool: reference-counted std::thread workers, parallel regions and their tasks.
//
// A region belongs to the thread that opened it. Its callback queues tasks on the region's root;
// executeAndJoin publishes them as a batch that the workers and the calling thread drain together.
// Misuse the real host would crash or hang on is reported, counted ("threadPoolMisuse") and refused.
#include <maya/MThreadPool.h>
#include <standin/testing.h>

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <iostream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "support/exceptionBoundary.h"
#include "support/testHooks.h"

namespace {

struct Task {
    MThreadFunc func;
    void* data;
};

// The tasks of one executeAndJoin. Counters are guarded by the pool mutex; `tasks` is not changed
// once the batch is published.
struct Batch {
    std::vector<Task> tasks;
    size_t next = 0;
    size_t finished = 0;
    bool failed = false;
    std::condition_variable done;
};

}  // namespace

// Lives on the stack of the region's thread; only that thread touches `queued`.
class MThreadRootTask {
public:
    std::vector<Task> queued;
};

namespace {

struct Pool {
    std::mutex mutex;
    std::condition_variable work;
    std::deque<Batch*> open;  // batches with tasks nobody has claimed yet
    std::vector<std::thread> workers;
    unsigned generation = 0;  // workers of an older generation leave
    bool running = false;     // workers started (possibly zero of them)
    int refCount = 0;
    int requestedWorkers = -1;  // -1: the default count
    int activeRegions = 0;
};

Pool& pool() {
    static Pool* p = new Pool;  // never destroyed: a plug-in may keep its reference until exit
    return *p;
}

// Roots of the regions the current thread has open, innermost last.
thread_local std::vector<MThreadRootTask*> tlsRegions;

unsigned defaultWorkerCount() {
    unsigned hw = std::thread::hardware_concurrency();
    return std::max(2u, std::min(16u, hw));
}

unsigned wantedWorkerCount(const Pool& p) {
    return p.requestedWorkers < 0 ? defaultWorkerCount() : static_cast<unsigned>(p.requestedWorkers);
}

MStatus misuse(const char* fn, const std::string& what) {
    std::cerr << "standin: thread pool misuse: MThreadPool::" << fn << ": " << what << std::endl;
    STANDIN_COUNT("threadPoolMisuse");
    return MStatus::kFailure;
}

// Runs a task on the current thread, which counts as a pool thread meanwhile (also the caller's own
// thread during executeAndJoin, so that what a task may do does not depend on who picks it up).
bool runTask(const Task& t) {
    const bool wasPool = standin::detail::onPoolThread();
    standin::detail::setPoolThread(true);
    bool ok = standin::detail::guardedVoid([&]() { t.func(t.data); });
    standin::detail::setPoolThread(wasPool);
    return ok;
}

// Claims the next task of b (the lock is held on entry and on return) and runs it unlocked.
void runNext(std::unique_lock<std::mutex>& lock, Batch* b) {
    Pool& p = pool();
    const size_t i = b->next++;
    if (b->next == b->tasks.size()) p.open.erase(std::find(p.open.begin(), p.open.end(), b));
    lock.unlock();
    const bool ok = runTask(b->tasks[i]);
    lock.lock();
    if (!ok) b->failed = true;
    if (++b->finished == b->tasks.size()) b->done.notify_all();
}

void workerLoop(unsigned generation) {
    standin::detail::setPoolThread(true);
    Pool& p = pool();
    std::unique_lock<std::mutex> lock(p.mutex);
    for (;;) {
        p.work.wait(lock, [&]() { return p.generation != generation || !p.open.empty(); });
        if (p.generation != generation) return;
        runNext(lock, p.open.front());
    }
}

void startWorkers(Pool& p) {
    const unsigned n = wantedWorkerCount(p);
    for (unsigned i = 0; i < n; ++i) p.workers.emplace_back(workerLoop, p.generation);
    p.running = true;
}

// Only while no region is active, so no batch is open. Releases the lock while joining; when an
// init came in meanwhile, starts the next workers.
void stopWorkers(std::unique_lock<std::mutex>& lock) {
    Pool& p = pool();
    std::vector<std::thread> workers;
    workers.swap(p.workers);
    ++p.generation;
    p.running = false;
    p.work.notify_all();
    lock.unlock();
    for (std::thread& t : workers) t.join();
    lock.lock();
    if (p.refCount > 0 && !p.running) startWorkers(p);
}

// Applies a changed worker count while the pool is idle.
void reconfigureIfIdle(std::unique_lock<std::mutex>& lock) {
    Pool& p = pool();
    if (!p.running || p.activeRegions > 0 || p.workers.size() == wantedWorkerCount(p)) return;
    stopWorkers(lock);
}

// Runs and empties the root's queue; false when a task raised.
bool runQueued(MThreadRootTask* root) {
    Batch b;
    b.tasks.swap(root->queued);
    if (b.tasks.empty()) return true;
    Pool& p = pool();
    std::unique_lock<std::mutex> lock(p.mutex);
    if (p.workers.empty()) {
        lock.unlock();
        bool ok = true;
        for (const Task& t : b.tasks) ok = runTask(t) && ok;
        return ok;
    }
    p.open.push_back(&b);
    p.work.notify_all();
    while (b.next < b.tasks.size()) runNext(lock, &b);
    b.done.wait(lock, [&]() { return b.finished == b.tasks.size(); });
    return !b.failed;
}

// A root is usable only by the region callback that received it: on the region's thread, as the
// innermost region, and not from inside a task.
bool isCurrentRoot(MThreadRootTask* root) {
    return root && !standin::detail::onPoolThread() && !tlsRegions.empty() && tlsRegions.back() == root;
}

void resetThreadPoolHooks() {
    Pool& p = pool();
    std::unique_lock<std::mutex> lock(p.mutex);
    p.requestedWorkers = -1;
    reconfigureIfIdle(lock);
}

struct RegisterResetHook {
    RegisterResetHook() { standin::detail::addResetHook(resetThreadPoolHooks); }
} registerResetHook;

}  // namespace

MStatus MThreadPool::init() {
    MStatus injected;
    if (STANDIN_INJECT("MThreadPool::init", &injected)) {
        standin::detail::logRegistration("MThreadPool::init failed (injected)");
        return injected;
    }
    Pool& p = pool();
    std::unique_lock<std::mutex> lock(p.mutex);
    if (p.refCount++ == 0 && !p.running) startWorkers(p);
    standin::detail::logRegistration("MThreadPool::init");
    return MStatus::kSuccess;
}

void MThreadPool::release() {
    Pool& p = pool();
    std::unique_lock<std::mutex> lock(p.mutex);
    if (p.refCount == 0) {
        lock.unlock();
        misuse("release", "released more often than initialised");
        return;
    }
    standin::detail::logRegistration("MThreadPool::release");
    // With a region still open (a release from inside one) the workers go when it ends.
    if (--p.refCount == 0 && p.activeRegions == 0 && p.running) stopWorkers(lock);
}

MStatus MThreadPool::newParallelRegion(MThreadCallbackFunc func, void* data) {
    Pool& p = pool();
    {
        std::unique_lock<std::mutex> lock(p.mutex);
        if (p.refCount == 0) {
            lock.unlock();
            return misuse("newParallelRegion", "the pool is not initialised");
        }
        if (standin::detail::onPoolThread()) {
            lock.unlock();
            return misuse("newParallelRegion", "region opened on a pool thread");
        }
        if (!func) return MStatus::kInvalidParameter;
        reconfigureIfIdle(lock);
        ++p.activeRegions;
    }

    MThreadRootTask root;
    tlsRegions.push_back(&root);
    MStatus status;
    if (!standin::detail::guardedVoid([&]() { func(data, &root); })) {
        // The callback's frame is gone; its unjoined tasks may point into it, so they are dropped.
        root.queued.clear();
        status = MStatus::kFailure;
    } else if (!root.queued.empty()) {
        status = misuse("newParallelRegion",
                        std::to_string(root.queued.size()) + " task(s) never joined; joined at region end");
        runQueued(&root);
    }
    tlsRegions.pop_back();

    std::unique_lock<std::mutex> lock(p.mutex);
    if (--p.activeRegions == 0 && p.refCount == 0 && p.running) stopWorkers(lock);
    return status;
}

MStatus MThreadPool::createTask(MThreadFunc func, void* data, MThreadRootTask* root) {
    {
        Pool& p = pool();
        std::lock_guard<std::mutex> lock(p.mutex);
        if (p.refCount == 0) return misuse("createTask", "the pool is not initialised");
    }
    if (!isCurrentRoot(root)) return misuse("createTask", "root task of another region or thread");
    if (!func) return MStatus::kInvalidParameter;
    root->queued.push_back(Task{func, data});
    return MStatus::kSuccess;
}

MStatus MThreadPool::executeAndJoin(MThreadRootTask* root) {
    {
        Pool& p = pool();
        std::lock_guard<std::mutex> lock(p.mutex);
        if (p.refCount == 0) return misuse("executeAndJoin", "the pool is not initialised");
    }
    if (!isCurrentRoot(root)) return misuse("executeAndJoin", "root task of another region or thread");
    return runQueued(root) ? MStatus::kSuccess : MStatus::kFailure;
}

namespace standin {
namespace testing {

void setWorkerThreads(unsigned n) {
    Pool& p = pool();
    std::unique_lock<std::mutex> lock(p.mutex);
    p.requestedWorkers = static_cast<int>(n);
    reconfigureIfIdle(lock);
}

int threadPoolRefCount() {
    Pool& p = pool();
    std::lock_guard<std::mutex> lock(p.mutex);
    return p.refCount;
}

}  // namespace testing
}  // namespace standin
