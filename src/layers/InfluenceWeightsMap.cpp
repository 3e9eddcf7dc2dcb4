#include "layers/InfluenceWeightsMap.h"

#include "layers/NeighbourAssociationInfo.h"
#include "layers/errors.h"

#include <boost/checked_delete.hpp>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <algorithm>
#include <atomic>
#include <cstring>
#include <limits>
#include <new>

namespace {

// Every buffer is made here, so no size can wrap and a failed allocation leaves the caller's map as it
// was.
boost::shared_array<double> allocateBuffer(size_t cells) {
    if (cells > std::numeric_limits<size_t>::max() / sizeof(double)) {
        throw std::bad_alloc();
    }
    return boost::shared_array<double>(new double[cells], boost::checked_array_deleter<double>());
}

// Above this limit the influence limit selects with nth_element instead of a running top list.
const unsigned SMALL_LIMIT = 16;

// The columns of a row's non-zero cells. Listed branch-free, since weight rows are mostly zeros at
// unpredictable places; rows up to STACK_COLUMNS wide need no allocation.
class NonZeroColumns {
public:
    NonZeroColumns(const double* row, unsigned width) : columns(stackColumns), count(0) {
        if (width > STACK_COLUMNS) {
            heapColumns.resize(width);
            columns = &heapColumns[0];
        }
        // A local count: the stores into `columns` could otherwise alias the member.
        unsigned n = 0;
        for (unsigned c = 0; c < width; c++) {
            columns[n] = c;
            n += row[c] != 0.0 ? 1u : 0u;
        }
        count = n;
    }

    unsigned size() const { return count; }
    unsigned operator[](unsigned i) const { return columns[i]; }

private:
    static const unsigned STACK_COLUMNS = 256;
    unsigned stackColumns[STACK_COLUMNS];
    std::vector<unsigned> heapColumns;
    unsigned* columns;
    unsigned count;
};

const unsigned NO_COLUMN = 0xFFFFFFFFu;

// Never 0, never given twice (maps are made on pool threads too).
unsigned long long newMappingStamp() {
    static std::atomic<unsigned long long> last(0);
    return ++last;
}

// a > b ? a : b, and a < b ? a : b (b when they are equal or either is NaN), without a branch.
inline double largerOf(double a, double b) {
#if defined(__SSE2__)
    return _mm_cvtsd_f64(_mm_max_sd(_mm_set_sd(a), _mm_set_sd(b)));
#else
    return a > b ? a : b;
#endif
}

inline double smallerOf(double a, double b) {
#if defined(__SSE2__)
    return _mm_cvtsd_f64(_mm_min_sd(_mm_set_sd(a), _mm_set_sd(b)));
#else
    return a < b ? a : b;
#endif
}

// The logical index of a physical column; spare columns rank after every mapped one.
inline unsigned logicalOf(const std::vector<unsigned>& logicals, unsigned column) {
    return column < logicals.size() ? logicals[column] : NO_COLUMN;
}

// Fills kept[0..count) with the columns, among the listed ones, of the cells equal to value that have
// the lowest logical indices (ascending).
void keepLowestLogical(const double* row, const NonZeroColumns& columns, const std::vector<unsigned>& logicals,
                       double value, unsigned* kept, unsigned count) {
    unsigned filled = 0;
    for (unsigned i = 0; i < columns.size(); i++) {
        const unsigned column = columns[i];
        if (row[column] != value) {
            continue;
        }
        const unsigned logical = logicalOf(logicals, column);
        if (filled == count && logical >= logicalOf(logicals, kept[count - 1])) {
            continue;
        }
        unsigned at = filled < count ? filled++ : count - 1;
        for (; at > 0 && logical < logicalOf(logicals, kept[at - 1]); at--) {
            kept[at] = kept[at - 1];
        }
        kept[at] = column;
    }
}

}  // namespace

const unsigned InfluenceWeightsMap::NOT_MAPPED;

InfluenceWeightsMap::InfluenceWeightsMap()
    : parentMap(NULL),
      cachedParentBuffer(NULL),
      mappingStamp(newMappingStamp()),
      checkedParent(NULL),
      checkedParentStamp(0),
      checkedOwnStamp(0),
      numVerts(0),
      numInfluences(0),
      parentInfluences(NULL) {}

InfluenceWeightsMap::~InfluenceWeightsMap() { invalidateParentMapping(); }

void InfluenceWeightsMap::setBufferToZero(double* buffer, size_t count) {
    if (count != 0) {
        std::memset(buffer, 0, count * sizeof(double));
    }
}

void InfluenceWeightsMap::resize(unsigned newVerts, unsigned newInfluences, bool keep) {
    if (newVerts == numVerts && newInfluences == numInfluences) {
        return;
    }

    boost::shared_array<double> buffer;
    if (newVerts != 0 && newInfluences != 0) {
        buffer = allocateBuffer(cellCount(newVerts, newInfluences));
        if (keep && weights) {
            // Only the cells both shapes have are kept; everything else of the new buffer is 0.
            const unsigned rows = std::min(numVerts, newVerts);
            const unsigned columns = std::min(numInfluences, newInfluences);
            for (unsigned v = 0; v < rows; v++) {
                const double* from = weights.get() + cellOffset(v, 0, numInfluences);
                double* to = buffer.get() + cellOffset(v, 0, newInfluences);
                std::copy(from, from + columns, to);
                setBufferToZero(to + columns, newInfluences - columns);
            }
            setBufferToZero(buffer.get() + cellOffset(rows, 0, newInfluences),
                            cellCount(newVerts - rows, newInfluences));
        } else {
            setBufferToZero(buffer.get(), cellCount(newVerts, newInfluences));
        }
    }

    weights.swap(buffer);
    numVerts = newVerts;
    numInfluences = newInfluences;
}

void InfluenceWeightsMap::resizeForOverwrite(unsigned newVerts, unsigned newInfluences) {
    if (newVerts == numVerts && newInfluences == numInfluences) {
        return;
    }
    boost::shared_array<double> buffer;
    if (newVerts != 0 && newInfluences != 0) {
        buffer = allocateBuffer(cellCount(newVerts, newInfluences));
    }
    weights.swap(buffer);
    numVerts = newVerts;
    numInfluences = newInfluences;
}

void InfluenceWeightsMap::mapNewInfluence(unsigned logical) {
    const unsigned physical = static_cast<unsigned>(physicalToLogical.size());
    // The table towards the parent has one entry per mapped column: it goes before the count grows, so
    // that a failure further on cannot leave it shorter than the columns.
    invalidateParentMapping();
    // Room first: a failed allocation must not leave a logical index without its column.
    if (physicalToLogical.size() == physicalToLogical.capacity()) {
        physicalToLogical.reserve(std::max<size_t>(physicalToLogical.size() * 2, 4));
    }
    logicalToPhysical[logical] = physical;
    physicalToLogical.push_back(logical);
    mappingStamp = newMappingStamp();
}

void InfluenceWeightsMap::addInfluenceMapping(unsigned logical) {
    if (hasLogicalInfluence(logical)) {
        return;
    }
    if (physicalToLogical.size() >= numInfluences) {
        // A quarter more columns (at least one): influences added one at a time cost amortised time
        // instead of a copy of the whole map each. The spare columns hold 0 and are never written.
        const unsigned extra = std::max(1u, numInfluences / 4);
        if (numInfluences > std::numeric_limits<unsigned>::max() - extra) {
            throw std::bad_alloc();
        }
        resize(numVerts, numInfluences + extra, true);
    }
    mapNewInfluence(logical);
    invalidateParentMapping();
}

void InfluenceWeightsMap::addInfluenceMapping(unsigned verts, unsigned logical) {
    if (numVerts == 0) {
        resize(verts, numInfluences, false);
    }
    addInfluenceMapping(logical);
}

void InfluenceWeightsMap::addInfluenceMappings(const std::vector<unsigned>& logicals) {
    std::vector<unsigned> added;
    std::set<unsigned> seen;
    for (size_t i = 0; i < logicals.size(); i++) {
        if (!hasLogicalInfluence(logicals[i]) && seen.insert(logicals[i]).second) {
            added.push_back(logicals[i]);
        }
    }
    if (added.empty()) {
        return;
    }
    const size_t needed = physicalToLogical.size() + added.size();
    if (needed > numInfluences) {
        if (needed > std::numeric_limits<unsigned>::max()) {
            throw std::bad_alloc();
        }
        resize(numVerts, static_cast<unsigned>(needed), true);
    }
    for (size_t i = 0; i < added.size(); i++) {
        mapNewInfluence(added[i]);
    }
    invalidateParentMapping();
}

void InfluenceWeightsMap::copyFromRange(const InfluenceWeightsMap& source, unsigned first, unsigned last) {
    if (source.numVerts == 0) {
        return;
    }
    const unsigned count = last - first + 1;
    resize(count, source.numInfluences, false);
    logicalToPhysical = source.logicalToPhysical;
    physicalToLogical = source.physicalToLogical;
    mappingStamp = newMappingStamp();
    if (!weights) {
        return;
    }
    for (unsigned i = 0; i < count; i++) {
        double* to = getVertWeights(i);
        const unsigned v = first + i;
        if (v >= first && v < source.numVerts) {
            const double* from = source.getVertWeights(v);
            std::copy(from, from + numInfluences, to);
        } else {
            setBufferToZero(to, numInfluences);
        }
    }
}

void InfluenceWeightsMap::copyFromRandomAccess(const InfluenceWeightsMap& source, const unsigned* vertices,
                                               unsigned count) {
    if (source.numVerts == 0) {
        return;
    }
    resize(count, source.numInfluences, false);
    logicalToPhysical = source.logicalToPhysical;
    physicalToLogical = source.physicalToLogical;
    mappingStamp = newMappingStamp();
    if (!weights) {
        return;
    }
    for (unsigned i = 0; i < count; i++) {
        double* to = getVertWeights(i);
        if (vertices[i] < source.numVerts) {
            const double* from = source.getVertWeights(vertices[i]);
            std::copy(from, from + numInfluences, to);
        } else {
            setBufferToZero(to, numInfluences);
        }
    }
}

double* InfluenceWeightsMap::getLogicalInfluence(unsigned logical) {
    std::map<unsigned, unsigned>::const_iterator found = logicalToPhysical.find(logical);
    if (found == logicalToPhysical.end() || !weights) {
        return NULL;
    }
    return weights.get() + found->second;
}

const double* InfluenceWeightsMap::getLogicalInfluence(unsigned logical) const {
    return const_cast<InfluenceWeightsMap*>(this)->getLogicalInfluence(logical);
}

double* InfluenceWeightsMap::getLogicalInfluence(unsigned logical, unsigned v) {
    double* column = getLogicalInfluence(logical);
    return column == NULL ? NULL : column + cellOffset(v, 0, numInfluences);
}

const double* InfluenceWeightsMap::getLogicalInfluence(unsigned logical, unsigned v) const {
    return const_cast<InfluenceWeightsMap*>(this)->getLogicalInfluence(logical, v);
}

unsigned InfluenceWeightsMap::getPhysicalIndex(unsigned logical) const {
    std::map<unsigned, unsigned>::const_iterator found = logicalToPhysical.find(logical);
    return found == logicalToPhysical.end() ? NOT_MAPPED : found->second;
}

bool InfluenceWeightsMap::hasLogicalInfluence(unsigned logical) const {
    return logicalToPhysical.find(logical) != logicalToPhysical.end();
}

void InfluenceWeightsMap::getInfluenceWeights(unsigned c, MDoubleArray& out) const {
    out.setLength(numVerts);
    for (unsigned v = 0; v < numVerts; v++) {
        out[v] = *getVertWeights(v, c);
    }
}

void InfluenceWeightsMap::getLogicalInfluenceWeights(unsigned logical, MDoubleArray& out) const {
    if (!hasLogicalInfluence(logical)) {
        // An influence without a column has no weight anywhere.
        out.setLength(numVerts);
        for (unsigned v = 0; v < numVerts; v++) {
            out[v] = 0.0;
        }
        return;
    }
    getInfluenceWeights(getPhysicalIndex(logical), out);
}

bool InfluenceWeightsMap::isPhysicalInfluenceUsed(unsigned c) const {
    for (unsigned v = 0; v < numVerts; v++) {
        if (*getVertWeights(v, c) > 0.0) {
            return true;
        }
    }
    return false;
}

bool InfluenceWeightsMap::isLogicalInfluenceUsed(unsigned logical) const {
    return hasLogicalInfluence(logical) && isPhysicalInfluenceUsed(getPhysicalIndex(logical));
}

double InfluenceWeightsMap::vertexWeightSum(unsigned v) const {
    const double* row = getVertWeights(v);
    double sum = 0.0;
    for (unsigned c = 0; c < numInfluences; c++) {
        sum += row[c];
    }
    return sum;
}

bool InfluenceWeightsMap::isNormalized(unsigned, double sum) const { return sum <= 1.000001; }

double InfluenceWeightsMap::forceWeightCap(unsigned v) {
    double* row = getVertWeights(v);
    double sum = 0.0;
    for (unsigned c = 0; c < numInfluences; c++) {
        double value = row[c];
        if (!(value >= 0.0)) {
            value = 0.0;
        } else if (value > 1.0) {
            value = 1.0;
        }
        row[c] = value;
        sum += value;
    }
    return sum;
}

double InfluenceWeightsMap::sumNeighbourInfluenceWeight(unsigned v, unsigned c,
                                                        NeighbourAssociationInfo& neighbours) const {
    const NeighbourAssociationInfo::Neighbours& around = neighbours.getVertexNeighbours(v);
    double sum = 0.0;
    for (NeighbourAssociationInfo::Neighbours::const_iterator n = around.begin(); n != around.end(); ++n) {
        if (n->first < numVerts) {
            sum += n->second * *getVertWeights(n->first, c);
        }
    }
    return sum;
}

double InfluenceWeightsMap::sumNeightbourOpacity(unsigned v, NeighbourAssociationInfo& neighbours) const {
    const NeighbourAssociationInfo::Neighbours& around = neighbours.getVertexNeighbours(v);
    double sum = 0.0;
    for (NeighbourAssociationInfo::Neighbours::const_iterator n = around.begin(); n != around.end(); ++n) {
        if (n->first < numVerts) {
            sum += n->second * vertexWeightSum(n->first);
        }
    }
    return sum;
}

void InfluenceWeightsMap::setInfluenceWeights(unsigned c, const MDoubleArray& values) {
    if (!hasPhysicalInfluence(c)) {
        throw SkinLayerException("invalid influence specified");
    }
    if (values.length() != numVerts) {
        throw SkinLayerException("invalid source vertex count");
    }
    for (unsigned v = 0; v < numVerts; v++) {
        const double value = values[v];
        *getVertWeights(v, c) = value;
        Normalization::capOthersToMaxValue(*this, static_cast<int>(v), 1.0 - value, c);
    }
}

void InfluenceWeightsMap::setLogicalInfluenceWeights(unsigned logical, const MDoubleArray& values) {
    addInfluenceMapping(logical);
    setInfluenceWeights(getPhysicalIndex(logical), values);
}

void InfluenceWeightsMap::setParentMap(InfluenceWeightsMap* parent) {
    if (parent == parentMap) {
        return;
    }
    parentMap = parent;
    invalidateParentMapping();
}

void InfluenceWeightsMap::invalidateParentMapping() {
    delete[] parentInfluences;
    parentInfluences = NULL;
}

bool InfluenceWeightsMap::isParentMapValid() const {
    if (parentMap == NULL) {
        return false;
    }
    if (parentInfluences == NULL && numInfluences != 0) {
        return false;
    }
    return parentMap->weights.get() == cachedParentBuffer;
}

void InfluenceWeightsMap::initializeParentMapping() {
    if (parentMap == NULL || isParentMapValid()) {
        return;
    }
    invalidateParentMapping();
    if (numInfluences == 0) {
        return;
    }
    cachedParentBuffer = parentMap->weights.get();
    const size_t mapped = physicalToLogical.size();
    parentInfluences = new double*[mapped];
    for (size_t j = 0; j < mapped; j++) {
        parentInfluences[j] = parentMap->getLogicalInfluence(physicalToLogical[j]);
    }
}

void InfluenceWeightsMap::ensureParentHasAllInfluences() {
    InfluenceWeightsMap& parent = *parentMap;
    // The parent had every influence of this map when both mappings were as they are now; only its
    // width can have changed since.
    if (checkedParent == parentMap && checkedParentStamp == parent.mappingStamp && checkedOwnStamp == mappingStamp &&
        parent.numInfluences >= std::max(physicalToLogical.size(), parent.physicalToLogical.size())) {
        return;
    }
    ensureParentColumns(parent);
    checkedParent = parentMap;
    checkedParentStamp = parent.mappingStamp;
    checkedOwnStamp = mappingStamp;
}

void InfluenceWeightsMap::ensureParentColumns(InfluenceWeightsMap& parent) {
    std::vector<unsigned> missing;
    for (size_t j = 0; j < physicalToLogical.size(); j++) {
        if (!parent.hasLogicalInfluence(physicalToLogical[j])) {
            missing.push_back(physicalToLogical[j]);
        }
    }
    // One widening covers both this map's column count and the parent's new columns.
    const size_t needed =
        std::max(physicalToLogical.size(), parent.physicalToLogical.size() + missing.size());
    if (parent.numInfluences < needed) {
        if (needed > std::numeric_limits<unsigned>::max()) {
            throw std::bad_alloc();
        }
        parent.resize(parent.numVerts, static_cast<unsigned>(needed), true);
    }
    if (missing.empty()) {
        return;
    }
    parent.addInfluenceMappings(missing);
    // The parent may have taken the new columns in spare space without a new buffer; a table built
    // before would keep its NULL entries for them.
    invalidateParentMapping();
}

void InfluenceWeightsMap::pruneWeights(int vertex, double threshold) {
    double* row = getVertWeights(static_cast<unsigned>(vertex));
    // Zero cells add nothing to either sum and stay zero, so only the non-zero cells are visited (in
    // column order, so the sums are those of the whole row), and lines holding only zeros are not
    // written.
    const NonZeroColumns columns(row, numInfluences);
    double total = 0.0;
    double removed = 0.0;
    for (unsigned i = 0; i < columns.size(); i++) {
        const double value = row[columns[i]];
        total += value;
        if (value <= threshold) {
            removed += value;
            row[columns[i]] = 0.0;
        }
    }
    if (total != 0.0 && removed != 0.0 && !isCloseTo(total, removed)) {
        // Restores the row's former sum.
        const double factor = total / (total - removed);
        for (unsigned i = 0; i < columns.size(); i++) {
            row[columns[i]] *= factor;
        }
    }
}

void InfluenceWeightsMap::pruneWeights(double threshold) {
    for (unsigned v = 0; v < numVerts; v++) {
        pruneWeights(static_cast<int>(v), threshold);
    }
}

void InfluenceWeightsMap::limitNumberOfInfluences(int vertex, unsigned limit) {
    if (limit > physicalToLogical.size()) {
        return;
    }
    double* row = getVertWeights(static_cast<unsigned>(vertex));
    const unsigned count = numInfluences;

    if (limit == 0) {
        setBufferToZero(row, count);
        return;
    }
    if (limit <= SMALL_LIMIT) {
        limitSmall(row, limit);
        return;
    }

    // NaN cells are dropped, which also keeps the ordering below a strict weak one.
    for (unsigned c = 0; c < count; c++) {
        if (row[c] != row[c]) {
            row[c] = 0.0;
        }
    }
    const unsigned kept = std::min(limit, count);
    std::vector<unsigned> order(count);
    for (unsigned c = 0; c < count; c++) {
        order[c] = c;
    }
    const CompareByWeightValue larger(row, physicalToLogical);
    if (kept < count) {
        std::nth_element(order.begin(), order.begin() + kept, order.end(), larger);
    }
    // Summed largest first: the same order whatever columns the weights sit in.
    std::sort(order.begin(), order.begin() + kept, larger);
    for (unsigned i = kept; i < count; i++) {
        row[order[i]] = 0.0;
    }
    double sum = 0.0;
    for (unsigned i = 0; i < kept; i++) {
        sum += row[order[i]];
    }
    if (sum != 0.0) {
        for (unsigned i = 0; i < kept; i++) {
            row[order[i]] /= sum;
        }
    }
}

void InfluenceWeightsMap::limitSmall(double* row, unsigned limit) {
    // The `limit` largest non-zero cells, in descending order (a later cell displaces a kept one only
    // when strictly larger). Zero cells need no writing whether kept or not; every non-zero cell is
    // zeroed at the end, and the kept ones are written back.
    double keptValue[SMALL_LIMIT];
    unsigned keptColumn[SMALL_LIMIT];
    for (unsigned k = 0; k < limit; k++) {
        keptValue[k] = -std::numeric_limits<double>::infinity();
        keptColumn[k] = NO_COLUMN;
    }

    const NonZeroColumns columns(row, numInfluences);
    // Few candidates: a branch-free insertion network, since whether a sparse cell makes the list is
    // unpredictable. Many: a filter on the smallest kept value, which soon rejects almost every cell.
    const bool network = columns.size() * limit <= 128;
    for (unsigned i = 0; i < columns.size(); i++) {
        unsigned column = columns[i];
        double value = row[column];
        if (network) {
            for (unsigned k = 0; k < limit; k++) {
                // Values through the processor's max and min, columns through a mask: compilers
                // turn plain conditionals on doubles into branches.
                const double keptV = keptValue[k];
                const unsigned keptC = keptColumn[k];
                const unsigned larger = 0u - static_cast<unsigned>(value > keptV);
                keptColumn[k] = (column & larger) | (keptC & ~larger);
                column = (keptC & larger) | (column & ~larger);
                keptValue[k] = largerOf(value, keptV);
                value = smallerOf(keptV, value);
            }
        } else if (value > keptValue[limit - 1]) {
            unsigned at = limit - 1;
            for (; at > 0 && value > keptValue[at - 1]; at--) {
                keptValue[at] = keptValue[at - 1];
                keptColumn[at] = keptColumn[at - 1];
            }
            keptValue[at] = value;
            keptColumn[at] = column;
        }
    }

    // Zero cells rank above negative ones: a negative cell is kept only while the positive cells and
    // the zeros leave a place.
    unsigned kept = 0;
    while (kept < limit && keptColumn[kept] != NO_COLUMN && keptValue[kept] > 0.0) {
        kept++;
    }
    const unsigned zeros = numInfluences - columns.size();
    if (kept + zeros < limit) {
        unsigned places = limit - kept - zeros;
        while (places > 0 && kept < limit && keptColumn[kept] != NO_COLUMN) {
            kept++;
            places--;
        }
    }

    // Equal weights at the boundary: the lower logical indices are kept, so that the choice does not
    // depend on the order of the columns (which a scene load rebuilds). The scan found the cells in
    // column order; which of them it kept is redone among all cells of the smallest kept value.
    if (kept != 0) {
        const double smallest = keptValue[kept - 1];
        unsigned keptEqual = 0;
        while (keptEqual < kept && keptValue[kept - 1 - keptEqual] == smallest) {
            keptEqual++;
        }
        unsigned equal = 0;
        for (unsigned i = 0; i < columns.size(); i++) {
            equal += row[columns[i]] == smallest ? 1u : 0u;
        }
        if (equal > keptEqual) {
            keepLowestLogical(row, columns, physicalToLogical, smallest, keptColumn + kept - keptEqual, keptEqual);
        }
    }
    for (unsigned i = 0; i < columns.size(); i++) {
        row[columns[i]] = 0.0;
    }

    double sum = 0.0;
    for (unsigned i = 0; i < kept; i++) {
        sum += keptValue[i];
    }
    for (unsigned i = 0; i < kept; i++) {
        row[keptColumn[i]] = sum != 0.0 ? keptValue[i] / sum : keptValue[i];
    }
}

