// The processor-clock seam: this library defines the C library's clock(), so the plug-in's
// processor-time measurements (the progress window's delay) can be moved or frozen by tests. As a
// direct dependency of every program that links it, the library comes before libc in symbol lookup.
#include <standin/testing.h>

#include <atomic>
#include <cmath>
#include <ctime>

#include "support/testHooks.h"

namespace {

// Constant-initialised, so clock() works before and after this library's static initialisers.
std::atomic<long> offsetTicks(0);
std::atomic<long> frozenTicks(0);
std::atomic<bool> frozen(false);
// Added to the frozen clock after each read: a run then seems to spend processor time by itself.
std::atomic<long> stepTicks(0);

const long TICKS_PER_SECOND = 1000000;  // CLOCKS_PER_SEC on this platform

long processTicks() {
    timespec ts;
    if (clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts) != 0) return -1;
    return static_cast<long>(ts.tv_sec) * TICKS_PER_SECOND + ts.tv_nsec / 1000;
}

void resetClock() { standin::testing::realProcessorClock(); }

struct RegisterReset {
    RegisterReset() { standin::detail::addResetHook(&resetClock); }
} registerReset;

}  // namespace

static_assert(CLOCKS_PER_SEC == 1000000, "the seam counts microseconds");

extern "C" __attribute__((visibility("default"))) clock_t clock() noexcept {
    if (frozen.load(std::memory_order_acquire)) return static_cast<clock_t>(frozenTicks.fetch_add(stepTicks.load()));
    long ticks = processTicks();
    if (ticks < 0) return static_cast<clock_t>(-1);
    return static_cast<clock_t>(ticks + offsetTicks.load(std::memory_order_relaxed));
}

namespace standin {
namespace testing {

void setProcessorClockOffset(long ticks) {
    offsetTicks.store(ticks);
    frozen.store(false, std::memory_order_release);
}

void advanceProcessorClock(double seconds) {
    long delta = std::lround(seconds * TICKS_PER_SECOND);
    if (frozen.load(std::memory_order_acquire))
        frozenTicks.fetch_add(delta);
    else
        offsetTicks.fetch_add(delta);
}

void freezeProcessorClock(long ticks) {
    stepTicks.store(0);
    frozenTicks.store(ticks);
    frozen.store(true, std::memory_order_release);
}

void stepProcessorClock(double secondsPerRead) {
    stepTicks.store(std::lround(secondsPerRead * TICKS_PER_SECOND));
}

void realProcessorClock() {
    offsetTicks.store(0);
    stepTicks.store(0);
    frozen.store(false, std::memory_order_release);
}

}  // namespace testing
}  // namespace standin
