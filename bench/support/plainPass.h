#ifndef BENCH_SUPPORT_PLAINPASS_H
#define BENCH_SUPPORT_PLAINPASS_H
// The one reference for "a plain pass over the same bytes": every 8-byte word of a buffer read and added
// into several independent accumulators (vectorised), so that it runs at the machine's read bandwidth
// rather than at the latency of one chain of additions. The parallel form splits the buffer over
// threads, for figures of code that runs on the pool. Integer additions: any bytes are fine (no NaN or
// denormal slows the pass), and the sum keeps the compiler from dropping the reads.

#include <cstddef>
#include <cstdint>

namespace benchsupport {

// The sum of the buffer's 8-byte words (a trailing part shorter than 8 bytes is added byte by byte).
uint64_t plainPass(const void* data, size_t bytes);
// The same over `threads` threads (0 or 1: the calling thread), each reading one consecutive part.
uint64_t plainPassParallel(const void* data, size_t bytes, unsigned threads);
// A plain copy: the reference of code that moves bytes from one buffer to another.
void plainCopy(void* to, const void* from, size_t bytes);

// Threads of the parallel pass: the machine's, at most 16 (the flattener's section count).
unsigned referenceThreads();

// Effective bandwidth of `bytes` handled in `seconds`.
inline double gbPerSecond(double bytes, double seconds) { return seconds > 0.0 ? bytes / seconds / 1e9 : 0.0; }

}  // namespace benchsupport

#endif
