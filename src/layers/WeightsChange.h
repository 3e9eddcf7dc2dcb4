#ifndef LAYERS_WEIGHTSCHANGE_H
#define LAYERS_WEIGHTSCHANGE_H
// Snapshot undo record of layer weights, taken once before a bulk edit whose vertices are known: a
// contiguous range or a list of vertices of one weights map, or a range of one weight list. restore()
// writes the recorded state back (it does not notify the flattener; SkinLayer::restoreWeights does).
//
// Also the vertex index iterators that let one restore loop serve range and list records.

#include "layers/InfluenceWeightsMap.h"
#include "layers/SkinLayerWeightList.h"

#include <cstddef>
#include <stdint.h>

template <typename T>
class AbstractVertIndexIterator {
public:
    virtual bool isDone() const = 0;
    virtual void next() = 0;
    virtual void reset() = 0;
    virtual T index() const = 0;
    virtual ~AbstractVertIndexIterator() {}
};

// first..last inclusive, ascending.
template <typename T>
class VertIndexIteratorRange : public AbstractVertIndexIterator<T> {
public:
    VertIndexIteratorRange(T first, T last) : first(first), last(last), current(first) {}
    bool isDone() const override { return current > last; }
    void next() override { current++; }
    void reset() override { current = first; }
    T index() const override { return current; }

private:
    T first;
    T last;
    T current;
};

// The indices in array order, duplicates included.
template <typename T>
class VertIndexIteratorRandom : public AbstractVertIndexIterator<T> {
public:
    VertIndexIteratorRandom(const T* indices, T count) : indices(indices), count(count), position(0) {}
    bool isDone() const override { return position >= count; }
    void next() override { position++; }
    void reset() override { position = 0; }
    T index() const override { return indices[position]; }

private:
    const T* indices;
    T count;
    T position;
};

class WeightsChange {
public:
    WeightsChange();
    ~WeightsChange();
    WeightsChange(const WeightsChange&) = delete;
    WeightsChange& operator=(const WeightsChange&) = delete;

    // Records rows first..last of map (its mapped columns, with its mapping). Rows past the map's end
    // record zeros; a map without rows records nothing.
    void initializeMapRange(unsigned first, unsigned last, InfluenceWeightsMap& map);
    // Records the rows listed in vertices (count entries, allocated with new[]; the record takes them
    // and frees them). An index not below the map's row count records zeros.
    void initializeMapRandomAccess(const unsigned* vertices, unsigned count, InfluenceWeightsMap& map);
    // Records values first..last of list, or that it is absent.
    void initializeListRange(unsigned first, unsigned last, SkinLayerWeightList& list);
    // Records of map the rows that `other` records: its range, or a copy of its vertex list.
    void initializeMapRowsOf(const WeightsChange& other, InfluenceWeightsMap& map);

    // Every recorded row gets back exactly the influences it had (influences added since read 0 there);
    // rows not recorded, the row count and the mapping stay. A list record of an absent list releases
    // the list; one of a present list recreates it when it is absent now. An empty record does nothing.
    // Only that recreation allocates, before anything is written: a restore that fails changes nothing.
    void restore() const;

    // Forgets what restore() would not change now: a map record keeps only the rows whose cells differ
    // from the map's (bit for bit; it becomes a list record when rows go), a list record only the span
    // of values that differ. Called right after the recorded edit, so that an undo record holds what the
    // edit changed and not the whole layer.
    void dropUnchangedRows();

    // True while restore() does nothing (nothing recorded, or nothing left to restore).
    bool isEmpty() const { return targetWeights == NULL && targetList == NULL; }

    unsigned getFirstVert() const { return firstVert; }
    unsigned getLastVert() const { return lastVert; }
    // NULL for a range record.
    const unsigned* getRandomAccess() const { return randomAccess; }
    unsigned getRandomAccessLength() const { return randomAccessLength; }

private:
    // A record whose filling fails is left empty (it restores nothing), never half filled.
    void forget();
    void recordMapRange(unsigned first, unsigned last, InfluenceWeightsMap& map);
    void recordMapRowsOf(const WeightsChange& other, InfluenceWeightsMap& map);
    void recordRows(const InfluenceWeightsMap& map, const unsigned* vertices, unsigned count);
    template <class Source>
    void buildRows(const Source& source, const unsigned* logicals, unsigned columns, const unsigned* listed,
                   unsigned listedCount);
    void setRandomAccess(const unsigned* vertices, unsigned count, bool owned);
    void releaseRandomAccess();

    // Everything recorded, in one allocation (NULL: nothing, or an absent list): for a map, the logical
    // index of each recorded column and each recorded row either whole (over those columns) or as its
    // cells that are not +0.0, which is where every restored row starts from; whichever is smaller. For
    // a list, its values. A list record's vertex list may live there too.
    uint64_t* recorded;
    InfluenceWeightsMap* targetWeights;
    SkinLayerWeightList* targetList;
    unsigned firstVert;
    unsigned lastVert;
    unsigned targetSize;
    unsigned randomAccessLength;
    const unsigned* randomAccess;
    // randomAccess was allocated on its own (with new[]) rather than inside `recorded`.
    bool ownsRandomAccess;
};

#endif
