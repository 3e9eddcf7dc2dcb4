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
#include <vector>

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

    // Every recorded row gets back exactly the influences it had (influences added since read 0 there);
    // rows not recorded, the row count and the mapping stay. A list record of an absent list releases
    // the list; one of a present list recreates it when it is absent now. An empty record does nothing.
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
    void recordRows(const InfluenceWeightsMap& map, AbstractVertIndexIterator<unsigned>& vertices, unsigned count);
    void clearRows();
    void dropUnusedColumns();
    bool rowUnchanged(unsigned k, unsigned vertex, const std::vector<const double*>& columns) const;
    // The target's vertex-0 cell of each recorded column (NULL where the target lacks the influence).
    void targetColumns(std::vector<const double*>& columns) const;

    // A map record: the logical index of each recorded column, and per recorded row either all its cells
    // (dense) or only those that are not +0.0, which is where every restored row starts from. Whichever
    // is smaller is kept, so a record never outgrows the rows it holds.
    std::vector<unsigned> recordedLogicals;
    bool mapRecorded;
    bool denseRows;
    unsigned recordedRowCount;
    // Sparse: row k's cells are entries rowStarts[k] .. rowStarts[k + 1] - 1.
    std::vector<size_t> rowStarts;
    std::vector<unsigned> cellColumns;
    std::vector<double> cellValues;

    SkinLayerWeightList snapshotList;
    InfluenceWeightsMap* targetWeights;
    SkinLayerWeightList* targetList;
    unsigned firstVert;
    unsigned lastVert;
    unsigned targetSize;
    const unsigned* randomAccess;
    unsigned randomAccessLength;
};

#endif
