/*
 * Defines a spin lock over an atomic_flag. lock retries test_and_set and yields between tries,
 * while tryLock makes a single attempt. Acquire and release ordering publishes writes made under
 * the lock to its next holder.
 */
#ifndef STANDIN_MSPINLOCK_H
#define STANDIN_MSPINLOCK_H

#include <maya/MApiNamespace.h>

#include <atomic>
#include <thread>

// A busy-waiting lock for short critical sections on pool threads.
class MSpinLock {
public:
    // The explicit clear matters because a default-constructed atomic_flag has an unspecified
    // state before C++20.
    MSpinLock() { fImpl.clear(std::memory_order_relaxed); }
    ~MSpinLock() {}

    void lock() {
        while (fImpl.test_and_set(std::memory_order_acquire)) std::this_thread::yield();
    }
    void unlock() { fImpl.clear(std::memory_order_release); }
    bool tryLock() { return !fImpl.test_and_set(std::memory_order_acquire); }

    MSpinLock(const MSpinLock&) = delete;
    MSpinLock& operator=(const MSpinLock&) = delete;

private:
    friend struct standin::detail::Access;
    std::atomic_flag fImpl;
};

#endif
