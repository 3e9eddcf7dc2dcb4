/*
 * Replaces every global operator new and delete of the test program with counting versions built
 * on malloc and free. Each allocation gets a size header in front of its block, adds that size to
 * the bytes held and raises the peak, and each release subtracts the header's size again. An armed
 * target number makes exactly that allocation fail, throwing std::bad_alloc or returning null for
 * the nothrow forms. The counters are atomics, so allocations made on several threads are all
 * counted; the peak is read relative to the base set by resetPeak.
 */
#include "allocations.h"

#include <atomic>
#include <cstdlib>
#include <new>

namespace {

// Room in front of each block for its size, keeping the block aligned for any type.
const size_t HEADER = alignof(std::max_align_t) > sizeof(size_t) ? alignof(std::max_align_t) : sizeof(size_t);

std::atomic<size_t> held(0);
std::atomic<size_t> peakHeld(0);
std::atomic<size_t> base(0);
std::atomic<size_t> made(0);
// Absolute number of the allocation that is to fail; 0 means none is armed.
std::atomic<size_t> failAt(0);
std::atomic<bool> hasFailed(false);

void* allocate(size_t size, bool nothrow) {
    // Numbers start at 1, and a failed allocation still takes its number.
    const size_t number = made.fetch_add(1) + 1;
    const size_t target = failAt.load();
    if (target != 0 && number == target) {
        // Disarmed before throwing, so allocations made while the bad_alloc is handled succeed and
        // only one fails.
        failAt.store(0);
        hasFailed.store(true);
        if (nothrow) return nullptr;
        throw std::bad_alloc();
    }
    void* block = std::malloc(size + HEADER);
    if (block == nullptr) {
        if (nothrow) return nullptr;
        throw std::bad_alloc();
    }
    *static_cast<size_t*>(block) = size;
    const size_t now = held.fetch_add(size) + size;
    size_t peak = peakHeld.load();
    // When the exchange loses a race it reloads peak and retries, so the peak only rises, and the
    // loop ends once the stored peak is at least now.
    while (now > peak && !peakHeld.compare_exchange_weak(peak, now)) {
    }
    return static_cast<char*>(block) + HEADER;
}

void release(void* p) {
    if (p == nullptr) return;
    char* block = static_cast<char*>(p) - HEADER;
    // The size comes from the header that allocate wrote, so the sized delete forms can ignore
    // their size argument.
    held.fetch_sub(*reinterpret_cast<size_t*>(block));
    std::free(block);
}

}  // namespace

namespace allocations {

size_t current() { return held.load(); }
void resetPeak() {
    base.store(held.load());
    peakHeld.store(held.load());
}
size_t peakSinceReset() {
    const size_t peak = peakHeld.load();
    const size_t from = base.load();
    return peak > from ? peak - from : 0;
}
size_t count() { return made.load(); }
void failNth(size_t nth) {
    hasFailed.store(false);
    // The target is made absolute: after 100 allocations, failNth(3) sets it to 103, and the third
    // following call fails.
    failAt.store(nth == 0 ? 0 : made.load() + nth);
}
bool failed() { return hasFailed.load(); }

}  // namespace allocations

void* operator new(size_t size) { return allocate(size, false); }
void* operator new[](size_t size) { return allocate(size, false); }
void* operator new(size_t size, const std::nothrow_t&) noexcept { return allocate(size, true); }
void* operator new[](size_t size, const std::nothrow_t&) noexcept { return allocate(size, true); }
void operator delete(void* p) noexcept { release(p); }
void operator delete[](void* p) noexcept { release(p); }
void operator delete(void* p, size_t) noexcept { release(p); }
void operator delete[](void* p, size_t) noexcept { release(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { release(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { release(p); }
