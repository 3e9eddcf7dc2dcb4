#ifndef TOOLS_BLOCKSTORE_H
#define TOOLS_BLOCKSTORE_H
// A few large blocks handed out piece by piece and released together: the rows and vertex records of a
// weight tool's mesh record.

#include <cstddef>
#include <vector>

class BlockStore {
public:
    BlockStore() : space(NULL), left(0) {}
    ~BlockStore();
    // bytes from the newest block, or from a new block of blockBytes (at least bytes) when it has
    // no room left. Blocks are aligned as operator new aligns.
    void* take(size_t bytes, size_t blockBytes) {
        // Inline: a mesh record takes a row or a record space per vertex, most of them from the newest
        // block.
        if (bytes > left) {
            addBlock(bytes > blockBytes ? bytes : blockBytes);
        }
        void* taken = space;
        space += bytes;
        left -= bytes;
        return taken;
    }
    // Room for the next `bytes` in one block: a new one of that size when the newest has less (on
    // large pages when it is large).
    void reserve(size_t bytes);

private:
    BlockStore(const BlockStore&) = delete;
    BlockStore& operator=(const BlockStore&) = delete;
    // Makes a block of `size` bytes the newest (on large pages when it is large).
    void addBlock(size_t size);
    std::vector<char*> blocks;
    std::vector<bool> large;  // per block: made on large pages (freed with free)
    char* space;
    size_t left;
};

#endif
