/*
 * Replaces the global operator new and delete so that allocations made from one loaded shared
 * object can be counted and the Nth one made to fail. findRange walks program headers with
 * dl_iterate_phdr to find that object's executable address range. allocate compares each caller's
 * return address against the range. If the object is not loaded yet, watchWhenLoaded stores a
 * file-name suffix, and the first allocation whose caller dladdr resolves to a matching file sets
 * the range. failNth resets the count and arms the failure, and failed and counted report the
 * results.
 */
#include "pluginAllocations.h"

#include <dlfcn.h>
#include <link.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>

namespace {

// Half-open range [codeBegin, codeEnd) of watched code; when both are 0, no caller can match.
std::atomic<uintptr_t> codeBegin(0);
std::atomic<uintptr_t> codeEnd(0);
// seen counts watched allocations since failNth; failAt is the 1-based number to fail, and 0 means
// none.
std::atomic<size_t> seen(0);
std::atomic<size_t> failAt(0);
std::atomic<bool> hasFailed(false);
// While set, the file name (its end) of the object to watch once it is loaded.
std::atomic<const char*> pending(nullptr);
// Owns the characters that pending points at, so it must stay unchanged while pending is set.
std::string pendingName;

bool findRange(const char* name);

// The caller lies in the object awaited: from now on it is watched by its address range.
bool inPendingObject(uintptr_t at) {
    const char* name = pending.load();
    if (name == nullptr) return false;
    Dl_info info;
    if (dladdr(reinterpret_cast<void*>(at), &info) == 0 || info.dli_fname == nullptr) return false;
    const size_t length = std::strlen(info.dli_fname);
    const size_t wanted = std::strlen(name);
    if (length < wanted || std::strcmp(info.dli_fname + length - wanted, name) != 0) return false;
    // Cleared before findRange, so later allocations skip dladdr even if the search finds nothing.
    pending.store(nullptr);
    return findRange(name);
}

void* allocate(size_t size, bool nothrow, void* caller) {
    const uintptr_t at = reinterpret_cast<uintptr_t>(caller);
    if ((at >= codeBegin.load(std::memory_order_relaxed) && at < codeEnd.load(std::memory_order_relaxed)) ||
        inPendingObject(at)) {
        // After failNth(3), the third watched allocation gets number 3 and fails; failAt is then
        // reset to 0, so later ones succeed.
        const size_t number = seen.fetch_add(1) + 1;
        if (number == failAt.load()) {
            failAt.store(0);
            hasFailed.store(true);
            if (nothrow) return nullptr;
            throw std::bad_alloc();
        }
    }
    // malloc(0) may return null, so at least 1 byte is requested to get a distinct non-null
    // pointer.
    void* block = std::malloc(size == 0 ? 1 : size);
    if (block == nullptr) {
        if (nothrow) return nullptr;
        throw std::bad_alloc();
    }
    return block;
}

struct Search {
    const char* name;
    uintptr_t begin;
    uintptr_t end;
};

// Callback for dl_iterate_phdr that matches objects by file-name suffix, as inPendingObject does.
int visit(struct dl_phdr_info* info, size_t, void* data) {
    Search& search = *static_cast<Search*>(data);
    const size_t length = std::strlen(info->dlpi_name);
    const size_t wanted = std::strlen(search.name);
    if (length < wanted || std::strcmp(info->dlpi_name + length - wanted, search.name) != 0) return 0;
    for (int i = 0; i < info->dlpi_phnum; i++) {
        const ElfW(Phdr)& segment = info->dlpi_phdr[i];
        // Only loadable executable segments count, and the range spans lowest start to highest
        // end: segments 0x1000..0x2000 and 0x3000..0x3800 give 0x1000..0x3800.
        if (segment.p_type != PT_LOAD || (segment.p_flags & PF_X) == 0) continue;
        const uintptr_t begin = info->dlpi_addr + segment.p_vaddr;
        const uintptr_t end = begin + segment.p_memsz;
        if (search.begin == 0 || begin < search.begin) search.begin = begin;
        if (end > search.end) search.end = end;
    }
    // A non-zero return stops the iteration at the first matching object that has code.
    return search.begin != 0 ? 1 : 0;
}

bool findRange(const char* name) {
    Search search = {name, 0, 0};
    dl_iterate_phdr(visit, &search);
    codeBegin.store(search.begin);
    codeEnd.store(search.end);
    return search.begin != 0;
}

}  // namespace

namespace pluginallocations {

// Returns false if no loaded object's name ends with fileName, leaving the range cleared.
bool watch(const std::string& fileName) {
    pending.store(nullptr);
    return findRange(fileName.c_str());
}

void watchWhenLoaded(const std::string& fileName) {
    // The range is cleared so that only the pending name check applies until the object is seen.
    codeBegin.store(0);
    codeEnd.store(0);
    pendingName = fileName;
    pending.store(pendingName.c_str());
}

void failNth(size_t nth) {
    // failAt is zeroed first so that no allocation during the reset fails against a stale count.
    failAt.store(0);
    seen.store(0);
    hasFailed.store(false);
    failAt.store(nth);
}

bool failed() { return hasFailed.load(); }

size_t counted() { return seen.load(); }

}  // namespace pluginallocations

// Each operator takes its own return address, so the caller checked is the code that called new,
// not allocate.
void* operator new(size_t size) { return allocate(size, false, __builtin_return_address(0)); }
void* operator new[](size_t size) { return allocate(size, false, __builtin_return_address(0)); }
void* operator new(size_t size, const std::nothrow_t&) noexcept {
    return allocate(size, true, __builtin_return_address(0));
}
void* operator new[](size_t size, const std::nothrow_t&) noexcept {
    return allocate(size, true, __builtin_return_address(0));
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, size_t) noexcept { std::free(p); }
void operator delete[](void* p, size_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }
