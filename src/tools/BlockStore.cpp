#include "tools/BlockStore.h"

#include <cstdlib>
#include <new>

#include <sys/mman.h>

BlockStore::~BlockStore() {
    for (size_t i = 0; i < blocks.size(); i++) {
        if (large[i]) {
            std::free(blocks[i]);
        } else {
            ::operator delete(blocks[i]);
        }
    }
}

namespace {

// A block of this size or more is laid on the system's large pages where it offers them: the rows read
// and the record store's later blocks take megabytes, whose first touch costs a page fault per 4 KB page
// otherwise.
const size_t LARGE_PAGE = 2 * 1024 * 1024;

char* newLargeBlock(size_t size) {
    void* block = NULL;
    if (posix_memalign(&block, LARGE_PAGE, size) != 0 || block == NULL) {
        throw std::bad_alloc();
    }
#ifdef MADV_HUGEPAGE
    madvise(block, size - size % LARGE_PAGE, MADV_HUGEPAGE);  // a hint: refused, it changes nothing
#endif
    return static_cast<char*>(block);
}

}  // namespace

void BlockStore::addBlock(size_t size) {
    // Room in the lists first, so that a block is never made that the lists cannot hold.
    blocks.reserve(blocks.size() + 1);
    large.reserve(large.size() + 1);
    const bool onLargePages = size >= LARGE_PAGE;
    char* block = onLargePages ? newLargeBlock(size) : static_cast<char*>(::operator new(size));
    blocks.push_back(block);
    large.push_back(onLargePages);
    space = block;
    left = size;
}

void BlockStore::reserve(size_t bytes) {
    if (bytes > left) {
        addBlock(bytes);
    }
}
