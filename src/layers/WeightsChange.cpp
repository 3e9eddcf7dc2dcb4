#include "layers/WeightsChange.h"

#include <algorithm>
#include <cstring>
#include <stdint.h>
#include <vector>

namespace {

// +0.0 is what a restored row starts from; -0.0 and NaN payloads must come back as they were.
inline bool isPlusZero(double value) {
    uint64_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    return bits == 0;
}

inline bool sameBits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

}  // namespace

WeightsChange::WeightsChange()
    : mapRecorded(false),
      denseRows(false),
      recordedRowCount(0),
      targetWeights(NULL),
      targetList(NULL),
      firstVert(0),
      lastVert(0),
      targetSize(0),
      randomAccess(NULL),
      randomAccessLength(0) {}

WeightsChange::~WeightsChange() { delete[] randomAccess; }

void WeightsChange::clearRows() {
    mapRecorded = false;
    denseRows = false;
    recordedRowCount = 0;
    std::vector<unsigned>().swap(recordedLogicals);
    std::vector<size_t>().swap(rowStarts);
    std::vector<unsigned>().swap(cellColumns);
    std::vector<double>().swap(cellValues);
}

void WeightsChange::recordRows(const InfluenceWeightsMap& map, AbstractVertIndexIterator<unsigned>& vertices,
                               unsigned count) {
    clearRows();
    const unsigned rows = map.getNumVerts();
    if (rows == 0) {
        return;
    }
    const std::vector<unsigned>& logicals = map.physicalToLogical;
    const unsigned mapped = static_cast<unsigned>(logicals.size());

    size_t nonZero = 0;
    for (vertices.reset(); !vertices.isDone(); vertices.next()) {
        if (vertices.index() < rows) {
            const double* row = map.getVertWeights(vertices.index());
            for (unsigned c = 0; c < mapped; c++) {
                nonZero += isPlusZero(row[c]) ? 0 : 1;
            }
        }
    }
    const size_t denseBytes = static_cast<size_t>(count) * mapped * sizeof(double);
    const size_t sparseBytes =
        nonZero * (sizeof(double) + sizeof(unsigned)) + (static_cast<size_t>(count) + 1) * sizeof(size_t);
    denseRows = denseBytes <= sparseBytes;

    if (denseRows) {
        cellValues.assign(static_cast<size_t>(count) * mapped, 0.0);
    } else {
        rowStarts.reserve(static_cast<size_t>(count) + 1);
        cellColumns.reserve(nonZero);
        cellValues.reserve(nonZero);
    }
    size_t k = 0;
    for (vertices.reset(); !vertices.isDone(); vertices.next(), k++) {
        if (!denseRows) {
            rowStarts.push_back(cellValues.size());
        }
        if (vertices.index() >= rows) {
            continue;
        }
        const double* row = map.getVertWeights(vertices.index());
        if (denseRows) {
            std::copy(row, row + mapped, cellValues.begin() + static_cast<std::ptrdiff_t>(k * mapped));
            continue;
        }
        for (unsigned c = 0; c < mapped; c++) {
            if (!isPlusZero(row[c])) {
                cellColumns.push_back(c);
                cellValues.push_back(row[c]);
            }
        }
    }
    recordedLogicals = logicals;
    recordedRowCount = count;
    mapRecorded = true;
    if (!denseRows) {
        rowStarts.push_back(cellValues.size());
        dropUnusedColumns();
    }
}

void WeightsChange::dropUnusedColumns() {
    // Only the columns that recorded cells use: a few rows of a wide map need not carry its mapping.
    const unsigned unused = static_cast<unsigned>(-1);
    std::vector<unsigned> newIndex(recordedLogicals.size(), unused);
    std::vector<unsigned> usedLogicals;
    for (size_t j = 0; j < cellColumns.size(); j++) {
        unsigned& index = newIndex[cellColumns[j]];
        if (index == unused) {
            index = static_cast<unsigned>(usedLogicals.size());
            usedLogicals.push_back(recordedLogicals[cellColumns[j]]);
        }
        cellColumns[j] = index;
    }
    recordedLogicals.swap(usedLogicals);
}

void WeightsChange::initializeMapRange(unsigned first, unsigned last, InfluenceWeightsMap& map) {
    delete[] randomAccess;
    randomAccess = NULL;
    randomAccessLength = 0;
    firstVert = first;
    lastVert = last;
    targetWeights = &map;
    targetSize = map.getNumVerts();
    VertIndexIteratorRange<unsigned> vertices(first, last);
    recordRows(map, vertices, last - first + 1);
}

void WeightsChange::initializeMapRandomAccess(const unsigned* vertices, unsigned count, InfluenceWeightsMap& map) {
    if (vertices != randomAccess) {
        delete[] randomAccess;
    }
    randomAccess = vertices;
    randomAccessLength = count;
    targetWeights = &map;
    targetSize = map.getNumVerts();
    VertIndexIteratorRandom<unsigned> listed(vertices, count);
    recordRows(map, listed, count);
}

void WeightsChange::initializeListRange(unsigned first, unsigned last, SkinLayerWeightList& list) {
    firstVert = first;
    lastVert = last;
    targetList = &list;
    targetSize = list.getSize();
    // A record filled again (a redo repeating its edit) must not keep the values of the first run.
    snapshotList.release();
    if (list.isInitialized()) {
        snapshotList.copyFromRange(list, first, last);
    }
}

void WeightsChange::targetColumns(std::vector<const double*>& columns) const {
    columns.assign(recordedLogicals.size(), NULL);
    for (size_t i = 0; i < recordedLogicals.size(); i++) {
        columns[i] = static_cast<const InfluenceWeightsMap*>(targetWeights)->getLogicalInfluence(recordedLogicals[i]);
    }
}

void WeightsChange::restore() const {
    VertIndexIteratorRange<unsigned> range(firstVert, lastVert);
    VertIndexIteratorRandom<unsigned> listed(randomAccess, randomAccessLength);
    AbstractVertIndexIterator<unsigned>& vertices =
        randomAccess != NULL ? static_cast<AbstractVertIndexIterator<unsigned>&>(listed) : range;

    if (targetWeights != NULL) {
        InfluenceWeightsMap& target = *targetWeights;
        // A record of a map without rows holds no mapping and restores nothing.
        if (!mapRecorded || target.getNumVerts() == 0) {
            return;
        }
        const unsigned columns = target.getNumInfluences();
        for (vertices.reset(); !vertices.isDone(); vertices.next()) {
            double* row = target.getVertWeights(vertices.index());
            std::fill(row, row + columns, 0.0);
        }
        // Target column of every recorded column, resolved once (NULL: the target lost that influence,
        // which maps never do).
        std::vector<const double*> columnsFrom;
        targetColumns(columnsFrom);
        std::vector<double*> columnsTo(columnsFrom.size());
        for (size_t i = 0; i < columnsFrom.size(); i++) {
            columnsTo[i] = const_cast<double*>(columnsFrom[i]);
        }
        const size_t mapped = recordedLogicals.size();
        size_t k = 0;
        for (vertices.reset(); !vertices.isDone(); vertices.next(), k++) {
            const size_t offset = InfluenceWeightsMap::cellOffset(vertices.index(), 0, columns);
            if (denseRows) {
                const double* from = cellValues.data() + k * mapped;
                for (size_t i = 0; i < mapped; i++) {
                    if (columnsTo[i] != NULL) {
                        columnsTo[i][offset] = from[i];
                    }
                }
                continue;
            }
            for (size_t j = rowStarts[k]; j < rowStarts[k + 1]; j++) {
                double* column = columnsTo[cellColumns[j]];
                if (column != NULL) {
                    column[offset] = cellValues[j];
                }
            }
        }
        return;
    }

    if (targetList != NULL) {
        SkinLayerWeightList& target = *targetList;
        if (!snapshotList.isInitialized()) {
            target.release();
            return;
        }
        if (!target.isInitialized()) {
            target.resize(targetSize, 0.0);
        }
        unsigned k = 0;
        for (vertices.reset(); !vertices.isDone(); vertices.next(), k++) {
            target.setWeight(vertices.index(), snapshotList.getWeight(k));
        }
    }
}

bool WeightsChange::rowUnchanged(unsigned k, unsigned vertex, const std::vector<const double*>& columns) const {
    const InfluenceWeightsMap& target = *targetWeights;
    const size_t width = target.getNumInfluences();
    const size_t offset = InfluenceWeightsMap::cellOffset(vertex, 0, static_cast<unsigned>(width));
    // The row is what restore() writes when every recorded cell matches and the row holds no other
    // cell that is not +0.0.
    size_t targetNonZero = 0;
    const double* row = target.getVertWeights(vertex);
    for (size_t c = 0; c < target.physicalToLogical.size(); c++) {
        targetNonZero += isPlusZero(row[c]) ? 0 : 1;
    }
    size_t matchedNonZero = 0;
    const size_t mapped = recordedLogicals.size();
    const size_t begin = denseRows ? k * mapped : rowStarts[k];
    const size_t end = denseRows ? begin + mapped : rowStarts[k + 1];
    for (size_t j = begin; j < end; j++) {
        const size_t column = denseRows ? j - begin : cellColumns[j];
        const double now = columns[column] != NULL ? columns[column][offset] : 0.0;
        if (!sameBits(cellValues[j], now)) {
            return false;
        }
        matchedNonZero += isPlusZero(now) ? 0 : 1;
    }
    return matchedNonZero == targetNonZero;
}

void WeightsChange::dropUnchangedRows() {
    if (targetWeights != NULL) {
        if (!mapRecorded || targetWeights->getNumVerts() == 0) {
            return;
        }
        std::vector<const double*> columns;
        targetColumns(columns);
        VertIndexIteratorRange<unsigned> range(firstVert, lastVert);
        VertIndexIteratorRandom<unsigned> listed(randomAccess, randomAccessLength);
        AbstractVertIndexIterator<unsigned>& vertices =
            randomAccess != NULL ? static_cast<AbstractVertIndexIterator<unsigned>&>(listed) : range;
        std::vector<unsigned> keptRows;
        std::vector<unsigned> keptVertices;
        unsigned k = 0;
        for (vertices.reset(); !vertices.isDone(); vertices.next(), k++) {
            const unsigned v = vertices.index();
            if (v >= targetWeights->getNumVerts() || !rowUnchanged(k, v, columns)) {
                keptRows.push_back(k);
                keptVertices.push_back(v);
            }
        }
        if (keptRows.size() == recordedRowCount) {
            return;
        }

        const size_t mapped = recordedLogicals.size();
        std::vector<size_t> starts;
        std::vector<unsigned> cellsColumns;
        std::vector<double> values;
        for (size_t i = 0; i < keptRows.size(); i++) {
            const size_t row = keptRows[i];
            if (denseRows) {
                values.insert(values.end(), cellValues.begin() + static_cast<std::ptrdiff_t>(row * mapped),
                              cellValues.begin() + static_cast<std::ptrdiff_t>((row + 1) * mapped));
                continue;
            }
            starts.push_back(values.size());
            cellsColumns.insert(cellsColumns.end(), cellColumns.begin() + static_cast<std::ptrdiff_t>(rowStarts[row]),
                                cellColumns.begin() + static_cast<std::ptrdiff_t>(rowStarts[row + 1]));
            values.insert(values.end(), cellValues.begin() + static_cast<std::ptrdiff_t>(rowStarts[row]),
                          cellValues.begin() + static_cast<std::ptrdiff_t>(rowStarts[row + 1]));
        }
        if (!denseRows) {
            starts.push_back(values.size());
        }
        rowStarts.swap(starts);
        cellColumns.swap(cellsColumns);
        cellValues.swap(values);
        if (!denseRows) {
            dropUnusedColumns();
        }
        recordedRowCount = static_cast<unsigned>(keptRows.size());

        // A list (possibly of no vertex), so that the layer reports only the rows that come back.
        unsigned* kept = new unsigned[keptVertices.size() + 1];
        std::copy(keptVertices.begin(), keptVertices.end(), kept);
        delete[] randomAccess;
        randomAccess = kept;
        randomAccessLength = static_cast<unsigned>(keptVertices.size());
        return;
    }

    if (targetList != NULL) {
        const SkinLayerWeightList& target = *targetList;
        if (!snapshotList.isInitialized() || !target.isInitialized()) {
            // Absent then and now: restore() would change nothing. Otherwise it must release or recreate.
            if (!snapshotList.isInitialized() && !target.isInitialized()) {
                targetList = NULL;
            }
            return;
        }
        const unsigned count = lastVert - firstVert + 1;
        unsigned low = count;
        unsigned high = 0;
        for (unsigned i = 0; i < count; i++) {
            const unsigned v = firstVert + i;
            if (v >= target.getSize() || !sameBits(snapshotList.getWeight(i), target.getWeight(v))) {
                low = std::min(low, i);
                high = i;
            }
        }
        if (low == count) {
            snapshotList.release();
            targetList = NULL;
            return;
        }
        if (low == 0 && high == count - 1) {
            return;
        }
        SkinLayerWeightList span;
        span.copyFromRange(snapshotList, low, high);
        snapshotList.release();
        snapshotList.copyFromRange(span, 0, high - low);
        lastVert = firstVert + high;
        firstVert += low;
    }
}
