/*
 * Sums a buffer's 8-byte words as unsigned integers, either on the calling thread or split over
 * threads, and copies bytes; these are the reference passes the benchmarks compare against.
 * plainPass adds 64-byte blocks into independent accumulators (SSE2 lanes or eight scalar sums),
 * then the remaining whole words, then any trailing bytes one at a time. plainPassParallel cuts
 * the buffer into consecutive parts on 64-byte boundaries and runs plainPass on each part, with
 * the calling thread taking the first.
 */
#include "plainPass.h"

#include "benchTiming.h"

#include <benchmark/benchmark.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <algorithm>
#include <cstring>
#include <thread>
#include <vector>

namespace benchsupport {

uint64_t plainPass(const void* data, size_t bytes) {
    const unsigned char* p = static_cast<const unsigned char*>(data);
    size_t i = 0;
    uint64_t sum = 0;
#if defined(__SSE2__)
    // Four 128-bit accumulators: eight words in flight per step.
    __m128i a0 = _mm_setzero_si128();
    __m128i a1 = _mm_setzero_si128();
    __m128i a2 = _mm_setzero_si128();
    __m128i a3 = _mm_setzero_si128();
    // Stops once fewer than 64 bytes remain; i carries on into the word loop below, so each byte
    // is added once. Both branches give the same sum because 64-bit unsigned addition wraps and
    // its order does not matter.
    for (; i + 64 <= bytes; i += 64) {
        a0 = _mm_add_epi64(a0, _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i)));
        a1 = _mm_add_epi64(a1, _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i + 16)));
        a2 = _mm_add_epi64(a2, _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i + 32)));
        a3 = _mm_add_epi64(a3, _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i + 48)));
    }
    uint64_t parts[2];
    _mm_storeu_si128(reinterpret_cast<__m128i*>(parts), _mm_add_epi64(_mm_add_epi64(a0, a1), _mm_add_epi64(a2, a3)));
    sum = parts[0] + parts[1];
#else
    uint64_t s[8] = {0, 0, 0, 0, 0, 0, 0, 0};
    for (; i + 64 <= bytes; i += 64) {
        for (int k = 0; k < 8; k++) {
            uint64_t w;
            // memcpy reads a word at any alignment.
            std::memcpy(&w, p + i + 8 * k, 8);
            s[k] += w;
        }
    }
    for (int k = 0; k < 8; k++) sum += s[k];
#endif
    for (; i + 8 <= bytes; i += 8) {
        uint64_t w;
        std::memcpy(&w, p + i, 8);
        sum += w;
    }
    // For example, 70 bytes give one 64-byte block, no whole word, and 6 single bytes.
    for (; i < bytes; i++) sum += p[i];
    return sum;
}

uint64_t plainPassParallel(const void* data, size_t bytes, unsigned threads) {
    if (threads <= 1) return plainPass(data, bytes);
    const unsigned char* p = static_cast<const unsigned char*>(data);
    // Parts on 64-byte boundaries.
    const size_t part = ((bytes / threads) + 63) / 64 * 64;
    std::vector<uint64_t> sums(threads, 0);
    std::vector<std::thread> workers;
    for (unsigned t = 1; t < threads; t++) {
        const size_t first = std::min(bytes, part * t);
        const size_t last = std::min(bytes, first + part);
        // Each worker writes only its own slot; sums is read only after every join.
        workers.emplace_back([&sums, t, p, first, last]() { sums[t] = plainPass(p + first, last - first); });
    }
    sums[0] = plainPass(p, std::min(bytes, part));
    for (std::thread& w : workers) w.join();
    uint64_t sum = 0;
    for (uint64_t s : sums) sum += s;
    return sum;
}

void plainCopy(void* to, const void* from, size_t bytes) {
    std::memcpy(to, from, bytes);
    // Makes the compiler treat memory as written, so the copy is not dropped.
    benchmark::ClobberMemory();
}

unsigned referenceThreads() { return poolThreads(); }

}  // namespace benchsupport
