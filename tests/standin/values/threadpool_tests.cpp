/*
 * Exercises the host's thread pool through its public calls: reference-counted init and release
 * that start and join worker threads, parallel regions whose callback queues tasks on a root and
 * joins them, and the misuse and exception paths that fail a call and bump host counters. Every
 * test starts from a reset host holding no pool reference, and TearDown drops whatever references
 * remain, so workers never outlive a test. Threads are counted through /proc/self/task, so the
 * thread-count checks depend on that Linux directory. Tasks write through small shared structs
 * such as Counters and Slot, so each run can be checked after the region returns.
 */
#include <dirent.h>
#include <gtest/gtest.h>
#include <maya/MSpinLock.h>
#include <maya/MThreadPool.h>
#include <standin/testing.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

// Host internals the tests observe directly (exported by libstandin).
namespace standin {
namespace detail {
// True when the calling thread is marked as running a pool task; several tests below check that
// mark from inside and outside tasks.
bool onPoolThread();
}  // namespace detail
}  // namespace standin

namespace {

using standin::testing::counter;
using standin::testing::threadPoolRefCount;

// Counts the process's threads as the entries of /proc/self/task, skipping the dot entries;
// returns 0 if the directory cannot be opened.
unsigned processThreads() {
    unsigned n = 0;
    if (DIR* d = opendir("/proc/self/task")) {
        while (dirent* e = readdir(d))
            if (e->d_name[0] != '.') ++n;
        closedir(d);
    }
    return n;
}

// A joined thread may linger in /proc for a moment after join returns.
unsigned settledThreads(unsigned expected) {
    unsigned n = processThreads();
    // Polls every 10 ms for at most 500 rounds, about five seconds, and returns the last count
    // even if it never matched, so the caller's assertion shows the real number.
    for (int i = 0; i < 500 && n != expected; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        n = processThreads();
    }
    return n;
}

class ThreadPoolTest : public ::testing::Test {
protected:
    // Resets the host's test state and asserts that no pool reference survives an earlier test;
    // the throwaway thread is joined before any test takes its baseline from processThreads.
    void SetUp() override {
        standin::testing::reset();
        ASSERT_EQ(0, threadPoolRefCount());
        // Sanitizer runtimes start a helper thread with the first thread: do that before counting.
        std::thread([]() {}).join();
    }
    // Drops every remaining reference, so workers started by a test that stopped midway are joined
    // before the next test counts threads.
    void TearDown() override {
        while (threadPoolRefCount() > 0) MThreadPool::release();
    }
};

// Runs `body(root)` as a region callback.
template <class F>
MStatus region(F body) {
    // The lambda captures nothing, so it converts to the plain function pointer the pool takes;
    // body is passed by address as the data pointer and stays on this frame until
    // newParallelRegion returns, which lets callers capture by reference.
    return MThreadPool::newParallelRegion(
        [](void* data, MThreadRootTask* root) { (*static_cast<F*>(data))(root); }, &body);
}

// One atomic run counter per task slot; atomic because tasks on different workers increment
// entries at the same time.
struct Counters {
    std::vector<std::atomic<int>> runs;
    explicit Counters(size_t n) : runs(n) {}
};

// A task's argument: which Counters object and which entry it bumps; the slots vector must outlive
// the region, since tasks hold only its address.
struct Slot {
    Counters* counters;
    size_t index;
};

// Adds one to its slot's counter, so a test can check afterwards that each task ran exactly once.
MThreadRetVal countRun(void* data) {
    Slot* s = static_cast<Slot*>(data);
    s->counters->runs[s->index].fetch_add(1);
    return nullptr;
}

// Does nothing; used where only the status returned by createTask matters.
MThreadRetVal noop(void*) { return nullptr; }

// Collects the text of the host's error-kind messages in the order they were reported, dropping
// every other kind.
std::vector<std::string> errorMessages() {
    std::vector<std::string> out;
    for (const standin::testing::Message& m : standin::testing::messages())
        if (m.kind == standin::testing::MessageKind::error) out.push_back(m.text);
    return out;
}

}  // namespace

// Runs the same workload against several worker counts, including none at all.
class ThreadPoolWorkers : public ThreadPoolTest, public ::testing::WithParamInterface<int> {};

TEST_P(ThreadPoolWorkers, EveryTaskRunsExactlyOnce) {
    // Only a non-negative parameter overrides the count, so the -1 instance runs with the host's
    // default.
    if (GetParam() >= 0) standin::testing::setWorkerThreads(static_cast<unsigned>(GetParam()));
    ASSERT_TRUE(MThreadPool::init());
    const size_t n = 2000;
    Counters counters(n);
    std::vector<Slot> slots(n);
    for (size_t i = 0; i < n; ++i) slots[i] = Slot{&counters, i};

    // Status of each batch's join, checked after the region has returned.
    MStatus joined[2];
    EXPECT_TRUE(region([&](MThreadRootTask* root) {
        // Two batches in one region: the first half, then the rest.
        for (size_t b = 0; b < 2; ++b) {
            // With n = 2000, batch 0 queues slots 0 to 999 and batch 1 queues 1000 to 1999, so
            // each slot is queued once and any rerun of the first batch would show as a count of
            // 2.
            for (size_t i = b * n / 2; i < (b + 1) * n / 2; ++i)
                EXPECT_TRUE(MThreadPool::createTask(countRun, &slots[i], root));
            joined[b] = MThreadPool::executeAndJoin(root);
        }
        EXPECT_TRUE(MThreadPool::executeAndJoin(root));  // nothing left: a no-op
    }));
    EXPECT_TRUE(joined[0]);
    EXPECT_TRUE(joined[1]);
    // ASSERT stops at the first slot not run exactly once, printing its index, instead of
    // reporting up to 2000 failures.
    for (size_t i = 0; i < n; ++i) ASSERT_EQ(1, counters.runs[i].load()) << i;
    EXPECT_EQ(0, counter("threadPoolMisuse"));
}

// -1: the default worker count.
INSTANTIATE_TEST_SUITE_P(WorkerCounts, ThreadPoolWorkers, ::testing::Values(0, 1, 3, -1));

TEST_F(ThreadPoolTest, ZeroWorkersRunTasksSeriallyOnTheCaller) {
    standin::testing::setWorkerThreads(0);
    // With zero workers init must start no thread at all, so the count is the same before and
    // after.
    const unsigned before = processThreads();
    ASSERT_TRUE(MThreadPool::init());
    EXPECT_EQ(before, processThreads());

    // Plain vectors with no lock: the test relies on every task running on the calling thread, one
    // after another.
    struct Record {
        std::vector<int> order;
        std::vector<std::thread::id> threads;
        // Starts true, so the later EXPECT_FALSE passes only if the region callback actually ran
        // and wrote it.
        bool onPool = true;
    } record;
    struct Item {
        Record* record;
        int index;
    };
    std::vector<Item> items;
    for (int i = 0; i < 20; ++i) items.push_back(Item{&record, i});
    EXPECT_TRUE(region([&](MThreadRootTask* root) {
        record.onPool = standin::detail::onPoolThread();
        for (Item& item : items)
            MThreadPool::createTask(
                [](void* d) -> MThreadRetVal {
                    Item* item = static_cast<Item*>(d);
                    item->record->order.push_back(item->index);
                    item->record->threads.push_back(std::this_thread::get_id());
                    return nullptr;
                },
                &item, root);
        MThreadPool::executeAndJoin(root);
    }));
    EXPECT_FALSE(record.onPool);  // the region callback itself is not a task
    ASSERT_EQ(20u, record.order.size());
    // Tasks ran in creation order, 0 to 19.
    for (int i = 0; i < 20; ++i) EXPECT_EQ(i, record.order[i]);
    for (std::thread::id id : record.threads) EXPECT_EQ(std::this_thread::get_id(), id);
}

TEST_F(ThreadPoolTest, ReferenceCountStartsAndJoinsTheWorkers) {
    standin::testing::setWorkerThreads(3);
    const unsigned base = processThreads();
    ASSERT_TRUE(MThreadPool::init());
    EXPECT_EQ(1, threadPoolRefCount());
    // Init with three workers adds exactly three threads; the second init below only raises the
    // reference count.
    EXPECT_EQ(base + 3, processThreads());
    ASSERT_TRUE(MThreadPool::init());
    EXPECT_EQ(2, threadPoolRefCount());
    EXPECT_EQ(base + 3, processThreads());

    // A changed count takes effect at once while the pool is idle.
    standin::testing::setWorkerThreads(5);
    // The count changes while two references are held, with no release in between; settledThreads
    // waits because the new workers may take a moment to appear.
    EXPECT_EQ(base + 5, settledThreads(base + 5));

    MThreadPool::release();
    EXPECT_EQ(1, threadPoolRefCount());
    // One release leaves one reference, so all five workers stay.
    EXPECT_EQ(base + 5, processThreads());
    MThreadPool::release();
    EXPECT_EQ(0, threadPoolRefCount());
    // The last release joins the workers; settledThreads waits for their /proc entries to go.
    EXPECT_EQ(base, settledThreads(base));

    // Each successful init and release is logged once, in call order.
    const std::vector<std::string> expected = {"MThreadPool::init", "MThreadPool::init",
                                               "MThreadPool::release", "MThreadPool::release"};
    EXPECT_EQ(expected, standin::testing::registrationLog());
    EXPECT_EQ(0, counter("threadPoolMisuse"));
}

TEST_F(ThreadPoolTest, DefaultWorkerCountFollowsTheHardware) {
    const unsigned hw = std::thread::hardware_concurrency();
    // The default is the hardware concurrency clamped to 2..16: 1 core gives 2, 8 give 8, 32 give
    // 16, and a reported 0 gives 2.
    const unsigned expected = std::max(2u, std::min(16u, hw));
    const unsigned base = processThreads();
    ASSERT_TRUE(MThreadPool::init());
    EXPECT_EQ(base + expected, processThreads());
    MThreadPool::release();
    EXPECT_EQ(base, settledThreads(base));
}

TEST_F(ThreadPoolTest, InjectedInitFailureChangesNothing) {
    // Injects one failure into init, with kInsufficientMemory as its status.
    standin::testing::failCall("MThreadPool::init", 1, MStatus::kInsufficientMemory);
    EXPECT_EQ(MStatus::kInsufficientMemory, MThreadPool::init().statusCode());
    EXPECT_EQ(0, threadPoolRefCount());
    EXPECT_TRUE(MThreadPool::init());  // one-shot
    EXPECT_EQ(1, threadPoolRefCount());
    // Both calls are counted, the failed one included, but only the successful one took a
    // reference; the log marks the injected failure.
    EXPECT_EQ(2u, standin::testing::callCount("MThreadPool::init"));
    const std::vector<std::string> expected = {"MThreadPool::init failed (injected)", "MThreadPool::init"};
    EXPECT_EQ(expected, standin::testing::registrationLog());
}

TEST_F(ThreadPoolTest, UseOutsideInitAndReleaseIsRefused) {
    int calls = 0;
    // Without init the region is refused and its callback never runs.
    EXPECT_EQ(MStatus::kFailure, region([&](MThreadRootTask*) { ++calls; }).statusCode());
    EXPECT_EQ(0, calls);
    // Any root pointer: nothing is dereferenced before the checks.
    MThreadRootTask* bogus = reinterpret_cast<MThreadRootTask*>(&calls);
    EXPECT_EQ(MStatus::kFailure, MThreadPool::createTask(noop, nullptr, bogus).statusCode());
    EXPECT_EQ(MStatus::kFailure, MThreadPool::executeAndJoin(bogus).statusCode());
    // Each refused call adds one misuse: the region, createTask and executeAndJoin make 3.
    EXPECT_EQ(3, counter("threadPoolMisuse"));

    MThreadPool::release();  // below zero: diagnosed, nothing else
    EXPECT_EQ(4, counter("threadPoolMisuse"));
    // The reference count stays at 0 rather than going negative, and the refused release leaves
    // the log empty.
    EXPECT_EQ(0, threadPoolRefCount());
    EXPECT_TRUE(standin::testing::registrationLog().empty());

    ASSERT_TRUE(MThreadPool::init());
    MThreadPool::release();
    // After a matching init and release the pool is closed again, so a region is refused as
    // before.
    EXPECT_EQ(MStatus::kFailure, region([&](MThreadRootTask*) { ++calls; }).statusCode());
    EXPECT_EQ(0, calls);
    EXPECT_EQ(5, counter("threadPoolMisuse"));
}

TEST_F(ThreadPoolTest, RegionsNestOnTheCallerButNotInTasks) {
    ASSERT_TRUE(MThreadPool::init());
    std::atomic<int> innerRuns(0);
    // innerRegion starts as kFailure, so the EXPECT_TRUE below passes only if the inner region ran
    // and succeeded.
    MStatus innerRegion(MStatus::kFailure), outerRootInInner, fromTask[2];
    MThreadRootTask* outerRoot = nullptr;

    EXPECT_TRUE(region([&](MThreadRootTask* outer) {
        outerRoot = outer;
        // A region inside a region callback, on the same thread, is fine.
        innerRegion = region([&](MThreadRootTask* inner) {
            MThreadPool::createTask(
                [](void* d) -> MThreadRetVal {
                    static_cast<std::atomic<int>*>(d)->fetch_add(1);
                    return nullptr;
                },
                &innerRuns, inner);
            MThreadPool::executeAndJoin(inner);
            // The outer root is not this callback's.
            outerRootInInner = MThreadPool::createTask(noop, nullptr, outer);
        });

        // From inside a task: no regions, and the region's root is not the task's to use.
        struct FromTask {
            MThreadRootTask* root;
            MStatus* results;
        } fromTaskData{outer, fromTask};
        // Queues a task that tries to open a region and to add a task to the outer root; both must
        // fail, adding two misuses.
        MThreadPool::createTask(
            [](void* d) -> MThreadRetVal {
                FromTask* f = static_cast<FromTask*>(d);
                f->results[0] = region([](MThreadRootTask*) {});
                f->results[1] = MThreadPool::createTask(noop, nullptr, f->root);
                return nullptr;
            },
            &fromTaskData, outer);
        MThreadPool::executeAndJoin(outer);
    }));
    EXPECT_TRUE(innerRegion);
    EXPECT_EQ(1, innerRuns.load());
    EXPECT_EQ(MStatus::kFailure, outerRootInInner.statusCode());
    EXPECT_EQ(MStatus::kFailure, fromTask[0].statusCode());
    EXPECT_EQ(MStatus::kFailure, fromTask[1].statusCode());
    // Three misuses so far: the outer root used inside the inner region, and the two attempts from
    // the task.
    EXPECT_EQ(3, counter("threadPoolMisuse"));

    // A root whose region has ended.
    EXPECT_EQ(MStatus::kFailure, MThreadPool::createTask(noop, nullptr, outerRoot).statusCode());
    // Using the stored root after its region ended adds one misuse per call, so 3 + 2 = 5.
    EXPECT_EQ(MStatus::kFailure, MThreadPool::executeAndJoin(outerRoot).statusCode());
    EXPECT_EQ(5, counter("threadPoolMisuse"));
}

TEST_F(ThreadPoolTest, TasksNeverJoinedAreJoinedAtRegionEnd) {
    ASSERT_TRUE(MThreadPool::init());
    const size_t n = 3;
    Counters counters(n);
    std::vector<Slot> slots(n);
    for (size_t i = 0; i < n; ++i) slots[i] = Slot{&counters, i};
    // The callback queues three tasks and never joins them.
    MStatus status = region([&](MThreadRootTask* root) {
        for (Slot& s : slots) MThreadPool::createTask(countRun, &s, root);
    });
    // The region still runs all three to completion, but reports kFailure and counts one misuse
    // for the missing join.
    EXPECT_EQ(MStatus::kFailure, status.statusCode());
    EXPECT_EQ(1, counter("threadPoolMisuse"));
    for (size_t i = 0; i < n; ++i) EXPECT_EQ(1, counters.runs[i].load());
}

TEST_F(ThreadPoolTest, ExceptionsAreCaughtAndFailTheCall) {
    ASSERT_TRUE(MThreadPool::init());
    const size_t n = 50;
    Counters counters(n);
    std::vector<Slot> slots(n);
    for (size_t i = 0; i < n; ++i) slots[i] = Slot{&counters, i};
    MStatus joined;
    EXPECT_TRUE(region([&](MThreadRootTask* root) {
        for (size_t i = 0; i < n; ++i) {
            // At i == 17 a throwing task is queued before that slot's counting task, so 51 tasks
            // run in all.
            if (i == 17)
                MThreadPool::createTask(
                    [](void*) -> MThreadRetVal { throw std::runtime_error("task failed"); }, nullptr, root);
            MThreadPool::createTask(countRun, &slots[i], root);
        }
        joined = MThreadPool::executeAndJoin(root);
    }));
    // One throwing task fails the whole join, yet each of the 50 counting tasks still ran once;
    // the exception is counted and reported, not propagated.
    EXPECT_EQ(MStatus::kFailure, joined.statusCode());
    EXPECT_EQ(1, counter("uncaughtException"));
    for (size_t i = 0; i < n; ++i) EXPECT_EQ(1, counters.runs[i].load()) << i;

    // A callback that raises: the region fails and its queued tasks, which may point into the
    // unwound frame, are dropped.
    Counters dropped(1);
    Slot slot{&dropped, 0};
    MStatus status = region([&](MThreadRootTask* root) {
        MThreadPool::createTask(countRun, &slot, root);
        // Not a std::exception; the host reports it as a non-standard exception.
        throw 42;
    });
    EXPECT_EQ(MStatus::kFailure, status.statusCode());
    EXPECT_EQ(2, counter("uncaughtException"));
    // The queued task never ran.
    EXPECT_EQ(0, dropped.runs[0].load());
    EXPECT_EQ(0, counter("threadPoolMisuse"));
    EXPECT_EQ(errorMessages(), (std::vector<std::string>{"// Error: uncaught exception in plug-in: task failed //",
                                                         "// Error: uncaught exception in plug-in: non-standard exception //"}));
}

// Tasks that raise on several workers at once are each reported (run under ThreadSanitizer too).
TEST_F(ThreadPoolTest, TasksRaisingTogetherAreEachReported) {
    standin::testing::setWorkerThreads(4);
    ASSERT_TRUE(MThreadPool::init());
    const int n = 64;
    std::atomic<int> started(0);
    MStatus joined;
    EXPECT_TRUE(region([&](MThreadRootTask* root) {
        for (int i = 0; i < n; ++i)
            MThreadPool::createTask(
                [](void* d) -> MThreadRetVal {
                    // Hold the first few until several run, so that their reports overlap.
                    auto* count = static_cast<std::atomic<int>*>(d);
                    // The first four tasks to start yield in a loop until four have started, or
                    // 100000 spins pass, so several workers throw at nearly the same moment; later
                    // tasks throw at once.
                    if (count->fetch_add(1) < 4)
                        for (int spin = 0; spin < 100000 && count->load() < 4; ++spin) std::this_thread::yield();
                    throw std::runtime_error("raised together");
                },
                &started, root);
        joined = MThreadPool::executeAndJoin(root);
    }));
    EXPECT_EQ(MStatus::kFailure, joined.statusCode());
    // Each of the 64 throws is counted and gets its own error message, none lost to the overlap.
    EXPECT_EQ(n, counter("uncaughtException"));
    std::vector<std::string> errors = errorMessages();
    EXPECT_EQ(static_cast<size_t>(n), errors.size());
    for (const std::string& e : errors) EXPECT_EQ("// Error: uncaught exception in plug-in: raised together //", e);
}

TEST_F(ThreadPoolTest, TasksRunMarkedAsPoolThreads) {
    standin::testing::setWorkerThreads(2);
    ASSERT_TRUE(MThreadPool::init());
    const int n = 64;
    std::atomic<int> marked(0);
    EXPECT_TRUE(region([&](MThreadRootTask* root) {
        for (int i = 0; i < n; ++i)
            MThreadPool::createTask(
                [](void* d) -> MThreadRetVal {
                    // Counts only tasks that found the pool-thread mark set; all 64 must have it,
                    // whichever thread ran them.
                    if (standin::detail::onPoolThread()) static_cast<std::atomic<int>*>(d)->fetch_add(1);
                    return nullptr;
                },
                &marked, root);
        MThreadPool::executeAndJoin(root);
        EXPECT_FALSE(standin::detail::onPoolThread());  // the caller is unmarked again
    }));
    EXPECT_EQ(n, marked.load());
}

TEST_F(ThreadPoolTest, ReleaseInsideARegionTakesEffectAtItsEnd) {
    standin::testing::setWorkerThreads(2);
    const unsigned base = processThreads();
    ASSERT_TRUE(MThreadPool::init());
    MStatus after;
    EXPECT_TRUE(region([&](MThreadRootTask* root) {
        // Drops the only reference while the region is open: the region still succeeds, but the
        // next createTask is refused as misuse.
        MThreadPool::release();
        after = MThreadPool::createTask(noop, nullptr, root);
    }));
    EXPECT_EQ(MStatus::kFailure, after.statusCode());
    EXPECT_EQ(1, counter("threadPoolMisuse"));
    // Once that region ends, the workers are joined.
    EXPECT_EQ(base, settledThreads(base));
}

// A held lock refuses tryLock whether it was taken by tryLock or by lock.
TEST(MSpinLockTest, TryLockAndExclusion) {
    MSpinLock lock;
    EXPECT_TRUE(lock.tryLock());
    EXPECT_FALSE(lock.tryLock());
    lock.unlock();
    lock.lock();
    EXPECT_FALSE(lock.tryLock());
    lock.unlock();
}

// Disjoint writes, a spin-locked shared total, and regions opened from two threads at once: what the
// plug-in's parallel sections do, checked under ThreadSanitizer in the sanitizer build.
TEST_F(ThreadPoolTest, ConcurrentRegionsWithSharedLock) {
    standin::testing::setWorkerThreads(4);
    ASSERT_TRUE(MThreadPool::init());

    // One region's data per round: each part writes its own cells, while total is shared and
    // updated under the spin lock.
    struct Shared {
        MSpinLock lock;
        long total = 0;
        std::vector<int> cells;
    };
    struct Part {
        Shared* shared;
        size_t begin, end;
    };
    auto work = [](Shared& shared) {
        // 16 parts of 100 cells give 1600 cells; part p covers [p*100, (p+1)*100).
        const size_t parts = 16, per = 100;
        shared.cells.assign(parts * per, 0);
        std::vector<Part> ranges;
        for (size_t p = 0; p < parts; ++p) ranges.push_back(Part{&shared, p * per, (p + 1) * per});
        // ranges lives on this lambda's frame and region returns only after joining, so each Part
        // pointer stays valid for its task.
        return region([&](MThreadRootTask* root) {
            for (Part& r : ranges)
                MThreadPool::createTask(
                    [](void* d) -> MThreadRetVal {
                        Part* r = static_cast<Part*>(d);
                        for (size_t i = r->begin; i < r->end; ++i) {
                            r->shared->cells[i] = static_cast<int>(i);
                            r->shared->lock.lock();
                            r->shared->total += static_cast<long>(i);
                            r->shared->lock.unlock();
                        }
                        return nullptr;
                    },
                    &r, root);
            MThreadPool::executeAndJoin(root);
        });
    };

    for (int round = 0; round < 20; ++round) {
        Shared a, b;
        MStatus statusB;
        // Region b opens on a second thread while region a opens on this one, so two regions share
        // the pool at once.
        std::thread other([&]() { statusB = work(b); });
        MStatus statusA = work(a);
        other.join();
        ASSERT_TRUE(statusA);
        ASSERT_TRUE(statusB);
        // Sum of 0..1599: 1600 * 1599 / 2 = 1279200.
        const long expected = 1600L * 1599L / 2;
        ASSERT_EQ(expected, a.total);
        ASSERT_EQ(expected, b.total);
        // Only a's cells are checked one by one; b's writes are covered by its total.
        for (size_t i = 0; i < a.cells.size(); ++i) ASSERT_EQ(static_cast<int>(i), a.cells[i]);
    }
    EXPECT_EQ(0, counter("threadPoolMisuse"));
}
