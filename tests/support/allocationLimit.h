#ifndef TESTS_SUPPORT_ALLOCATIONLIMIT_H
#define TESTS_SUPPORT_ALLOCATIONLIMIT_H
// A counting global operator new for tests that feed readers crafted input: while an AllocationLimit
// is alive, every request that would take the bytes live above its start past the limit is refused
// with std::bad_alloc and counted, and the peak is kept. So a reader that believes a count in its input
// and asks for gigabytes fails the test at once instead of taking the machine's memory.
//
// Exactly one source file of a test executable defines QV_DEFINE_COUNTING_ALLOCATOR before including
// this header; that executable's operator new and delete are then the counting ones.

#include <cstddef>

namespace allocation {

class AllocationLimit {
public:
    explicit AllocationLimit(std::size_t limitBytes);
    ~AllocationLimit();
    // Most bytes live at once above the level at the start.
    std::size_t peak() const;
    // Requests refused because they would have passed the limit.
    std::size_t refused() const;

private:
    AllocationLimit(const AllocationLimit&);
    AllocationLimit& operator=(const AllocationLimit&);
};

}  // namespace allocation

#ifdef QV_DEFINE_COUNTING_ALLOCATOR

#include <atomic>
#include <cstdlib>
#include <new>

namespace allocation {
namespace {

// Each block carries its size in front, so delete knows what it gives back; 16 bytes keep the
// alignment malloc gives.
// Signed: blocks from before the limit may be given back while it is alive.
const std::size_t kHeader = 16;
std::atomic<long long> live(0);
std::atomic<long long> base(0);
std::atomic<long long> highest(0);
std::atomic<long long> limit(0);  // 0: no limit
std::atomic<std::size_t> refusals(0);

void* allocate(std::size_t size) {
    const long long cap = limit.load();
    if (cap != 0) {
        const long long now = live.load() - base.load();
        if (size > static_cast<unsigned long long>(cap) || now > cap - static_cast<long long>(size)) {
            refusals++;
            throw std::bad_alloc();
        }
    }
    if (size > (1ULL << 62)) throw std::bad_alloc();
    void* block = std::malloc(size + kHeader);
    if (block == nullptr) throw std::bad_alloc();
    *static_cast<std::size_t*>(block) = size;
    const long long total = live += static_cast<long long>(size);
    long long seen = highest.load();
    while (total > seen && !highest.compare_exchange_weak(seen, total)) {
    }
    return static_cast<char*>(block) + kHeader;
}

void release(void* p) {
    if (p == nullptr) return;
    void* block = static_cast<char*>(p) - kHeader;
    live -= static_cast<long long>(*static_cast<std::size_t*>(block));
    std::free(block);
}

}  // namespace

AllocationLimit::AllocationLimit(std::size_t limitBytes) {
    base = live.load();
    highest = live.load();
    refusals = 0;
    limit = static_cast<long long>(limitBytes);
}

AllocationLimit::~AllocationLimit() { limit = 0; }

std::size_t AllocationLimit::peak() const {
    const long long above = highest.load() - base.load();
    return above > 0 ? static_cast<std::size_t>(above) : 0;
}

std::size_t AllocationLimit::refused() const { return refusals.load(); }

}  // namespace allocation

// The other forms (arrays, nothrow, sized delete) of the standard library forward to these two.
void* operator new(std::size_t size) { return allocation::allocate(size); }
void operator delete(void* p) noexcept { allocation::release(p); }
void operator delete(void* p, std::size_t) noexcept { allocation::release(p); }

#endif

#endif
