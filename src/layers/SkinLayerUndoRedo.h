#ifndef LAYERS_SKINLAYERUNDOREDO_H
#define LAYERS_SKINLAYERUNDOREDO_H
// Per-vertex undo records, filled one vertex at a time while an edit runs whose vertices are found only
// as it goes (a brush stroke, a mirror). Callers save a vertex before every change of it; nothing is
// merged. The first undo takes the redo records (the state after the last change of every recorded
// vertex); undo and redo may then alternate any number of times.
//
// LayerWeightsChange bundles the records of a layer's weights, mask and blend weights.

#include "layers/InfluenceWeightsMap.h"
#include "layers/SkinLayerWeightList.h"

#include <algorithm>
#include <cstddef>
#include <iterator>
#include <limits>
#include <new>
#include <utility>
#include <vector>

class SkinLayer;

namespace SkinLayerUndoRedo {

// A row as its cells that are not +0.0 (every restore starts from a row of +0.0), in physical order, each
// with its logical index.
struct VertexInfluenceData {
    VertexInfluenceData() : vertex(0) {}

    unsigned vertex;
    std::vector<double> rowWeights;
    std::vector<unsigned> physicalToLogical;
};

// One value of a list, with the list's size of the time (0: the list was absent).
struct VertexWeightData {
    VertexWeightData() : vertex(0), listSize(0), value(0.0) {}

    unsigned vertex;
    unsigned listSize;
    double value;
};

void snapshot(const InfluenceWeightsMap& map, VertexInfluenceData& data, unsigned vertex);
// The row becomes 0, then every recorded influence gets its recorded value. The map must map every
// recorded influence (maps only gain columns, so the map the record was taken from always does).
void restore(const VertexInfluenceData& data, InfluenceWeightsMap& map);
void snapshot(const SkinLayerWeightList& list, VertexWeightData& data, unsigned vertex);
// A record of an absent list releases the list; otherwise the list grows to the recorded size (fill 0)
// and the vertex takes its value.
void restore(const VertexWeightData& data, SkinLayerWeightList& list);

// True when a snapshot of the record's vertex would equal the record, bit for bit (so restoring it would
// change nothing); takes no snapshot, so it allocates nothing.
bool holdsState(const InfluenceWeightsMap& map, const VertexInfluenceData& data);
bool holdsState(const SkinLayerWeightList& list, const VertexWeightData& data);

// Whether a restore touches only its own vertex. A row restore does; a list record of an absent list
// releases the whole list, so the order of list records across vertices matters.
inline bool restoresOnlyItsVertex(const VertexInfluenceData*) { return true; }
inline bool restoresOnlyItsVertex(const VertexWeightData*) { return false; }

// The records of one per-vertex undo record, newest first. A stroke's record grows sample by sample: the
// storage is a list of chunks, newest first, that are never moved or regrown, each twice the size of the
// one before up to a few kilobytes; an empty queue holds no memory at all.
template <typename T>
class RecordQueue {
    struct Chunk {
        Chunk* older;
        unsigned count;
        unsigned capacity;

        static size_t itemsOffset() { return (sizeof(Chunk) + alignof(T) - 1) / alignof(T) * alignof(T); }
        T* items() { return reinterpret_cast<T*>(reinterpret_cast<char*>(this) + itemsOffset()); }
        const T* items() const {
            return reinterpret_cast<const T*>(reinterpret_cast<const char*>(this) + itemsOffset());
        }
    };

    template <typename Value, typename ChunkPointer>
    class Iterator {
    public:
        typedef std::forward_iterator_tag iterator_category;
        typedef T value_type;
        typedef std::ptrdiff_t difference_type;
        typedef Value* pointer;
        typedef Value& reference;

        Iterator() : chunk(NULL), index(0) {}
        // From a mutable iterator.
        template <typename V, typename C>
        Iterator(const Iterator<V, C>& other) : chunk(other.chunk), index(other.index) {}

        reference operator*() const { return chunk->items()[index - 1]; }
        pointer operator->() const { return &**this; }
        Iterator& operator++() {
            if (--index == 0) {
                chunk = chunk->older;
                skipEmpty();
            }
            return *this;
        }
        Iterator operator++(int) {
            Iterator before = *this;
            ++*this;
            return before;
        }
        bool operator==(const Iterator& other) const { return chunk == other.chunk && index == other.index; }
        bool operator!=(const Iterator& other) const { return !(*this == other); }

    private:
        friend class RecordQueue;
        template <typename V, typename C>
        friend class Iterator;

        explicit Iterator(ChunkPointer newest) : chunk(newest), index(newest != NULL ? newest->count : 0) {
            skipEmpty();
        }
        void skipEmpty() {
            while (chunk != NULL && chunk->count == 0) {
                chunk = chunk->older;
            }
            index = chunk != NULL ? chunk->count : 0;
        }

        ChunkPointer chunk;
        // One past the current item within its chunk (items are pushed at the chunk's end).
        unsigned index;
    };

public:
    typedef T value_type;
    typedef Iterator<T, Chunk*> iterator;
    typedef Iterator<const T, const Chunk*> const_iterator;

    RecordQueue() : newest(NULL), records(0) {}
    ~RecordQueue() { clear(); }
    RecordQueue(const RecordQueue&) = delete;
    RecordQueue& operator=(const RecordQueue&) = delete;

    iterator begin() { return iterator(newest); }
    iterator end() { return iterator(); }
    const_iterator begin() const { return const_iterator(static_cast<const Chunk*>(newest)); }
    const_iterator end() const { return const_iterator(); }

    bool empty() const { return begin() == end(); }
    // Kept as a count: a failed brush sample compares it with the count from before the sample.
    size_t size() const { return records; }
    T& front() { return *begin(); }
    const T& front() const { return *begin(); }

    void push_front(T&& item) {
        makeRoom(1);
        new (newest->items() + newest->count) T(std::move(item));
        newest->count++;
        records++;
    }
    void push_front(const T& item) {
        makeRoom(1);
        new (newest->items() + newest->count) T(item);
        newest->count++;
        records++;
    }

    // Destroys the newest record (the queue must not be empty).
    void pop_front() {
        while (newest->count == 0) {
            dropNewestChunk();
        }
        newest->count--;
        records--;
        newest->items()[newest->count].~T();
        if (newest->count == 0) {
            dropNewestChunk();
        }
    }

    // Sizes the storage for `count` more records, so that a queue of known length takes no more memory
    // than it needs: the next chunk holds them all, or as many as a chunk of the largest size.
    void reserve(size_t count) {
        if (count == 0 || (newest != NULL && newest->capacity - newest->count >= count)) {
            return;
        }
        addChunk(std::min(count, static_cast<size_t>(chunkLimit())));
    }

    // Destroys every record and frees all storage.
    void clear() {
        while (newest != NULL) {
            Chunk* chunk = newest;
            newest = chunk->older;
            T* items = chunk->items();
            for (unsigned i = 0; i < chunk->count; i++) {
                items[i].~T();
            }
            ::operator delete(chunk);
        }
        records = 0;
    }

    void swap(RecordQueue& other) {
        std::swap(newest, other.newest);
        std::swap(records, other.records);
    }

private:
    void dropNewestChunk() {
        Chunk* chunk = newest;
        newest = chunk->older;
        ::operator delete(chunk);
    }

    // Chunks grow to about this many bytes of records.
    static unsigned chunkLimit() {
        const size_t items = 16384 / sizeof(T);
        return items > 0 ? static_cast<unsigned>(items) : 1u;
    }

    void makeRoom(size_t count) {
        if (newest != NULL && newest->capacity - newest->count >= count) {
            return;
        }
        const size_t doubled = newest != NULL ? 2 * static_cast<size_t>(newest->capacity) : 1;
        addChunk(std::max(count, std::min(doubled, static_cast<size_t>(chunkLimit()))));
    }

    void addChunk(size_t capacity) {
        if (capacity > std::numeric_limits<unsigned>::max()) {
            throw std::bad_alloc();
        }
        Chunk* chunk = static_cast<Chunk*>(::operator new(Chunk::itemsOffset() + capacity * sizeof(T)));
        chunk->older = newest;
        chunk->count = 0;
        chunk->capacity = static_cast<unsigned>(capacity);
        newest = chunk;
    }

    Chunk* newest;
    size_t records;
};

template <typename Data, typename Container>
class WeightsChange {
public:
    typedef RecordQueue<Data> Records;

    WeightsChange() : redoTaken(false) {}

    void saveUndoInfo(const Container& container, unsigned vertex) {
        Data data;
        snapshot(container, data, vertex);
        undoRecords.push_front(std::move(data));
    }

    // saveUndoInfo for vertices 0..count-1.
    void saveUndoInfoForAll(const Container& container, unsigned count) {
        undoRecords.reserve(count);
        for (unsigned v = 0; v < count; v++) {
            saveUndoInfo(container, v);
        }
    }

    // Takes the redo records (once, before the first undo), the only part of an undo that allocates:
    // an owner of several records prepares them all before it restores any.
    void prepareUndo(const Container& container) {
        if (!redoTaken) {
            // Taken before anything is restored: every redo record holds the state after the last change.
            redoRecords.reserve(undoRecords.size());
            for (typename Records::const_iterator i = undoRecords.begin(); i != undoRecords.end(); ++i) {
                Data data;
                snapshot(container, data, i->vertex);
                redoRecords.push_front(std::move(data));
            }
            redoTaken = true;
        }
    }

    void undo(Container& container) {
        prepareUndo(container);
        // Newest first, so the oldest record of a vertex (its state before the first change) wins.
        for (typename Records::const_iterator i = undoRecords.begin(); i != undoRecords.end(); ++i) {
            restore(*i, container);
        }
    }

    void redo(Container& container) {
        for (typename Records::const_iterator i = redoRecords.begin(); i != redoRecords.end(); ++i) {
            restore(*i, container);
        }
    }

    size_t undoRecordCount() const { return undoRecords.size(); }

    // Puts back, newest first, and forgets the undo records taken after the first `count`: an edit that
    // fails part way leaves the container as it found it, and the record as it was.
    void takeBackTo(Container& container, size_t count) {
        for (size_t n = undoRecords.size(); n > count; n--) {
            restore(undoRecords.front(), container);
            undoRecords.pop_front();
        }
    }

    // Forgets the undo records of every vertex that the container holds as its oldest record has it: undo
    // would leave such a vertex as it is. Where a restore touches only its own vertex, also the newer
    // records of the other vertices: undo ends with each vertex's oldest record. Called right after an
    // edit, so that the record keeps what the edit changed rather than every vertex it visited. Before
    // the first undo, or by owners that repeat their edit instead of calling redo() (the redo records of
    // forgotten vertices are not touched).
    void dropUnchanged(const Container& container) {
        unsigned end = 0;
        for (typename Records::const_iterator i = undoRecords.begin(); i != undoRecords.end(); ++i) {
            end = std::max(end, i->vertex + 1);
        }
        // The oldest record of a vertex is the last one in the queue.
        std::vector<const Data*> oldest(end, static_cast<const Data*>(NULL));
        size_t count = 0;
        for (typename Records::const_iterator i = undoRecords.begin(); i != undoRecords.end(); ++i) {
            oldest[i->vertex] = &*i;
            count++;
        }
        std::vector<bool> unchanged(end, false);
        bool any = false;
        for (unsigned v = 0; v < end; v++) {
            if (oldest[v] != NULL) {
                unchanged[v] = holdsState(container, *oldest[v]);
                any = any || unchanged[v];
            }
        }
        const bool oldestOnly = restoresOnlyItsVertex(static_cast<const Data*>(NULL));
        if (!any && !(oldestOnly && count > end)) {
            return;
        }
        // Newest first, as the queue holds them; pushed back oldest first.
        std::vector<Data*> kept;
        for (typename Records::iterator i = undoRecords.begin(); i != undoRecords.end(); ++i) {
            if (!unchanged[i->vertex] && (!oldestOnly || oldest[i->vertex] == &*i)) {
                kept.push_back(&*i);
            }
        }
        Records compact;
        compact.reserve(kept.size());
        for (size_t k = kept.size(); k-- > 0;) {
            compact.push_front(std::move(*kept[k]));
        }
        undoRecords.swap(compact);
    }

    // Newest at the front.
    Records undoRecords;
    Records redoRecords;
    bool redoTaken;
};

}  // namespace SkinLayerUndoRedo

// The undo record of one paint stroke or flood: one per-vertex record for each kind of weight data of a
// layer. Undo and redo flatten the whole layer once.
class LayerWeightsChange {
public:
    LayerWeightsChange() {}
    LayerWeightsChange(const LayerWeightsChange&) = delete;
    LayerWeightsChange& operator=(const LayerWeightsChange&) = delete;

    void undo(SkinLayer& layer);
    void redo(SkinLayer& layer);

    SkinLayerUndoRedo::WeightsChange<SkinLayerUndoRedo::VertexInfluenceData, InfluenceWeightsMap> influenceRecord;
    SkinLayerUndoRedo::WeightsChange<SkinLayerUndoRedo::VertexWeightData, SkinLayerWeightList> maskRecord;
    SkinLayerUndoRedo::WeightsChange<SkinLayerUndoRedo::VertexWeightData, SkinLayerWeightList> dqRecord;
};

#endif
