#ifndef BENCH_SUPPORT_BENCHTIMING_H
#define BENCH_SUPPORT_BENCHTIMING_H
// Timing helpers shared by the benchmarks: wall-clock seconds since a start, the host pool's default
// thread count, the best of a few runs of a reference, and the host pool held for the whole program.

#include <maya/MThreadPool.h>

#include <algorithm>
#include <chrono>
#include <thread>

namespace benchsupport {

typedef std::chrono::steady_clock Clock;

inline double seconds(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// What MThreadPool::init starts: max(2, min(16, hardware threads)).
inline unsigned poolThreads() { return std::max(2u, std::min(16u, std::thread::hardware_concurrency())); }

// The fastest of a few runs: a reference should not look slow because of a noisy moment.
template <typename F>
double best(F run, int runs = 3) {
    double fastest = 1e9;
    for (int i = 0; i < runs; i++) {
        fastest = std::min(fastest, run());
    }
    return fastest;
}

// A benchmark program defines one at namespace scope.
struct PoolScope {
    PoolScope() { MThreadPool::init(); }
    ~PoolScope() { MThreadPool::release(); }
};

}  // namespace benchsupport

#endif
