#include "tools/GeometryInfo.h"

#include <maya/MFn.h>
#include <maya/MFnDependencyNode.h>
#include <maya/MFnMesh.h>
#include <maya/MFnMeshData.h>
#include <maya/MFnSingleIndexedComponent.h>
#include <maya/MFnSkinCluster.h>
#include <maya/MIntArray.h>
#include <maya/MItMeshVertex.h>
#include <maya/MPlug.h>
#include <maya/MPxGeometryFilter.h>

#include <algorithm>
#include <cstring>
#include <utility>

#include "layers/SkinLayer.h"
#include "layers/SkinLayerManager.h"
#include "layers/WeightsChange.h"
#include "layers/errors.h"
#include "layers/flattener.h"
#include "layers/normalization.h"
#include "layers/utils.h"
#include "tools/WeightedVertex.h"
#include "tools/WeightsModifierEngine.h"

namespace {

typedef std::vector<std::pair<unsigned, unsigned long> > ColumnPairs;

MObject vertexComponent(const std::vector<WeightedVertex*>& records) {
    MFnSingleIndexedComponent component;
    MObject object = component.create(MFn::kMeshVertComponent);
    MIntArray elements(static_cast<unsigned>(records.size()));
    for (size_t k = 0; k < records.size(); k++) {
        elements[static_cast<unsigned>(k)] = static_cast<int>(records[k]->vertIndex);
    }
    component.addElements(elements);
    return object;
}

// Rows per block of the row store.
const size_t ROWS_PER_BLOCK = 4096;
// Vertex records in the first block of the record store.
const size_t RECORDS_PER_BLOCK = 4096;

}  // namespace

const unsigned int GeometryInfo::TRANSPARENCY_INFLUENCE;

GeometryInfo::GeometryInfo(WeightsModifierEngine* engine)
    : layerChange(NULL),
      targetLayer(NULL),
      engine(engine),
      meshFn(NULL),
      meshDataFn(NULL),
      skinClusterFn(NULL),
      straysRead(false),
      walk(NULL),
      skinWritten(false),
      readInfluenceCount(0),
      writeListReady(false),
      oldFromRead(false),
      rowsLieInReadWeights(false),
      startsKeptOnFirstChange(false),
      recordCount(0),
      indexListsValid(false) {}

GeometryInfo::~GeometryInfo() {
    delete walk;
    delete meshFn;
    delete skinClusterFn;
    delete meshDataFn;
    for (size_t i = 0; i < vertices.size(); i++) {
        delete vertices[i];
    }
    delete layerChange;
}

void* GeometryInfo::newRecordSpace(size_t bytes) {
    bytes = (bytes + 15) & ~static_cast<size_t>(15);
    // A new block holds as many records as all blocks before it (a mesh's records are all of one size),
    // at least RECORDS_PER_BLOCK and at most one per vertex not yet recorded: few blocks, and room only
    // for records that can still be made.
    const size_t remaining = vertices.size() > recordCount ? vertices.size() - recordCount : 1;
    const size_t records = std::min(std::max(RECORDS_PER_BLOCK, recordCount), remaining);
    recordCount++;
    return recordStore.take(bytes, bytes * records);
}

double* GeometryInfo::newWeightRow(size_t length, bool zeroed) {
    const size_t bytes = length * sizeof(double);
    double* row = static_cast<double*>(rowStore.take(bytes, bytes * ROWS_PER_BLOCK));
    if (zeroed) {
        std::fill(row, row + length, 0.0);
    }
    return row;
}

void GeometryInfo::init() {
    MDagPath path(meshPath);
    SkinLayerManager* manager = SkinLayerManager::findManager(path);
    if (manager != NULL) {
        targetLayer = manager->currentLayer;
    }
    meshMatrix = meshPath.inclusiveMatrix();
    initGeomFn();

    MStatus status;
    skinClusterFn = new MFnSkinCluster(skinClusterNode, &status);
    CHECK_STATUS("skinCluster FN in geomInfo init()", status);
    skinClusterFn->influenceObjects(influences.paths, &status);
    CHECK_STATUS("skin influences in geomInfo init()", status);
    // Without an influence there is no weight to read or write: every row of the run would be empty.
    if (influences.paths.length() == 0) {
        throwStatusException("the skinCluster has no influences", MStatus(MStatus::kFailure));
    }
    for (unsigned i = 0; i < influences.paths.length(); i++) {
        addLogicalMapping(skinClusterFn->indexForInfluenceObject(influences.paths[i]));
    }
    // The points bound the vertex records, the layer's rows bound what a write and its undo may touch:
    // a mesh connected since the layers were made must not be edited through them.
    if (manager != NULL && isLayerMode()) {
        manager->requireVertCount(points.length());
    }
    vertices.assign(points.length(), static_cast<WeightedVertex*>(NULL));
}

void GeometryInfo::initGeomFn() {
    MStatus status;
    MFnDependencyNode skinNode(skinClusterNode);
    MPlug inputPlug = skinNode.findPlug(MPxGeometryFilter::input, &status);
    CHECK_STATUS("find input plug", status);
    MPlug element = inputPlug.elementByPhysicalIndex(0, &status);
    CHECK_STATUS("first child of geom plug", status);
    MPlug geometryPlug = element.child(MPxGeometryFilter::inputGeom, &status);
    CHECK_STATUS("find input geom plug", status);
    MObject data = geometryPlug.asMObject();
    meshDataFn = new MFnMeshData(data);
    meshFn = new MFnMesh(meshDataFn->object(), &status);
    CHECK_STATUS("MFnMesh creation in geomInfo init()", status);
    status = meshFn->getPoints(points, MSpace::kObject);
    CHECK_STATUS("retreiving points in geomInfo init()", status);
}

MItMeshVertex& GeometryInfo::surfaceWalk() {
    if (walk == NULL) {
        walk = new MItMeshVertex(meshDataFn->object());
    }
    return *walk;
}

WeightedVertex* GeometryInfo::initVertex(unsigned int index) {
    if (index >= vertices.size()) {
        return NULL;
    }
    WeightedVertex*& record = vertices[index];
    if (record == NULL) {
        record = engine->createVertexInfoInstance(*this);
        record->vertIndex = index;
    }
    return record;
}

bool GeometryInfo::isInvisibleVert(unsigned long index) const {
    if (index < vertices.size() && vertices[index] != NULL) {
        return false;
    }
    return invisibleVerts.find(index) != invisibleVerts.end();
}

unsigned long GeometryInfo::addLogicalMapping(unsigned int logical) {
    std::map<unsigned int, unsigned long>::const_iterator found = influences.logicalToLocal.find(logical);
    if (found != influences.logicalToLocal.end()) {
        return found->second;
    }
    const unsigned long local = influences.logicalToLocal.size();
    influences.logicalToLocal[logical] = local;
    influences.localToLogical[local] = logical;
    return local;
}

bool GeometryInfo::getLogicalInfluencePath(unsigned int logical, MDagPath& path) const {
    std::map<unsigned int, unsigned long>::const_iterator found = influences.logicalToLocal.find(logical);
    if (found == influences.logicalToLocal.end() || found->second >= influences.paths.length()) {
        return false;
    }
    path = influences.paths[static_cast<unsigned>(found->second)];
    return true;
}

void GeometryInfo::buildIndexLists() const {
    usedList.clear();
    unlockedList.clear();
    fixedList.clear();
    for (size_t i = 0; i < usedInfluences.size(); i++) {
        const unsigned index = static_cast<unsigned>(i);
        const bool locked = i < lockedInfluences.size() && lockedInfluences[i];
        if (usedInfluences[i]) {
            usedList.push_back(index);
        }
        if (usedInfluences[i] && !locked) {
            unlockedList.push_back(index);
        } else {
            fixedList.push_back(index);
        }
    }
    indexListsValid = true;
}

const std::vector<unsigned>& GeometryInfo::usedIndexList() const {
    if (!indexListsValid) {
        buildIndexLists();
    }
    return usedList;
}

const std::vector<unsigned>& GeometryInfo::unlockedIndexList() const {
    if (!indexListsValid) {
        buildIndexLists();
    }
    return unlockedList;
}

const std::vector<unsigned>& GeometryInfo::fixedIndexList() const {
    if (!indexListsValid) {
        buildIndexLists();
    }
    return fixedList;
}

void GeometryInfo::addLogicalToGlobalMapping(unsigned int logical, unsigned long global) {
    if (!usedLogicalInfluences.insert(logical).second) {
        return;
    }
    indexListsValid = false;
    if (usedInfluences.size() <= global) {
        usedInfluences.resize(global + 1, false);
    }
    usedInfluences[global] = true;
    logicalToGlobal[logical] = global;
    globalToLogical[global] = logical;
}

void GeometryInfo::calcUsedInfluences(MDoubleArray& weights, unsigned int influenceCount) {
    usedLogicalInfluences.clear();
    if (isLayerMode()) {
        addLogicalToGlobalMapping(TRANSPARENCY_INFLUENCE, engine->getTransparencyGlobalIndex());
    }
    if (engine->useAllInfluences) {
        for (std::map<unsigned long, unsigned int>::const_iterator it = influences.localToLogical.begin();
             it != influences.localToLogical.end(); ++it) {
            if (it->first < influences.paths.length()) {
                addLogicalToGlobalMapping(it->second,
                                          engine->getInfluenceGlobalIndex(influences.paths[static_cast<unsigned>(it->first)]));
            }
        }
        return;
    }

    // Which influences carry weight, in one pass along the rows (a column walk would stride through
    // the whole array once per influence).
    std::vector<bool> weighted(influenceCount, false);
    if (!isLayerMode()) {
        const unsigned vertexCount = influenceCount == 0 ? 0 : weights.length() / influenceCount;
        unsigned missing = influenceCount;
        for (unsigned k = 0; k < vertexCount && missing > 0; k++) {
            const unsigned base = k * influenceCount;
            for (unsigned i = 0; i < influenceCount; i++) {
                // A NaN counts as weight.
                if (!weighted[i] && !(weights[base + i] == 0.0)) {
                    weighted[i] = true;
                    missing--;
                }
            }
        }
    }
    for (unsigned i = 0; i < influenceCount && i < influences.paths.length(); i++) {
        const unsigned logical = influences.localToLogical[i];
        const MDagPath& path = influences.paths[i];
        WeightsModifierEngine::InfluenceIndexMap::const_iterator known = engine->influenceGlobalIndices.find(path);
        // A path looked up once: a known one keeps its index, a new one with weight gets the next.
        if (known != engine->influenceGlobalIndices.end()) {
            addLogicalToGlobalMapping(logical, known->second);
        } else if (weighted[i]) {
            addLogicalToGlobalMapping(logical, reserveNextGlobalIndex(*engine, &path));
        }
    }

    if (isLayerMode()) {
        const std::vector<unsigned>& columns = targetLayer->influenceWeights.physicalToLogical;
        for (size_t c = 0; c < columns.size(); c++) {
            MDagPath path;
            if (getLogicalInfluencePath(columns[c], path)) {
                addLogicalToGlobalMapping(columns[c], engine->getInfluenceGlobalIndex(path));
            }
        }
    }
}

void GeometryInfo::neededVerts(std::vector<WeightedVertex*>& records) const {
    records.clear();
    for (size_t i = 0; i < vertices.size(); i++) {
        if (vertices[i] != NULL && vertices[i]->needsWeights) {
            records.push_back(vertices[i]);
        }
    }
}

void GeometryInfo::layRowsInRead(const std::vector<WeightedVertex*>& records, const ColumnPairs& columns,
                                 bool identity, bool rowsAlone) {
    const size_t count = readInfluenceCount;
    const size_t n = numVertWeights();
    double* read = &readWeights[0];
    rowsLieInReadWeights = true;
    if (identity) {
        startsKeptOnFirstChange = rowsAlone;
        for (size_t k = 0; k < records.size(); k++) {
            records[k]->weights = read + k * count;
            if (!startsKeptOnFirstChange) {
                startRows.keepRow(k, read + k * count);
            }
        }
        return;
    }
    // Row k, n <= count entries, goes to k * n: it covers only rows read up to k, and row k is taken
    // out first.
    std::vector<double> taken(count);
    for (size_t k = 0; k < records.size(); k++) {
        std::copy(read + k * count, read + (k + 1) * count, taken.begin());
        startRows.keepRow(k, &taken[0]);
        double* row = read + k * n;
        std::fill(row, row + n, 0.0);
        for (size_t c = 0; c < columns.size(); c++) {
            row[columns[c].second] = taken[columns[c].first];
        }
        records[k]->weights = row;
    }
}

void GeometryInfo::keepStartRowOf(const WeightedVertex& v) {
    if (!startsKeptOnFirstChange) {
        return;
    }
    // The row is still the row read: its place in the array tells which it is.
    const size_t count = readInfluenceCount;
    const size_t k = (reinterpret_cast<uintptr_t>(v.weights) - reinterpret_cast<uintptr_t>(&readWeights[0])) /
                     (count * sizeof(double));
    if (k < readRecords.size() && readRecords[k] == &v) {
        startRows.keepRow(k, v.weights);
    }
}

void GeometryInfo::newRowsOf(const std::vector<WeightedVertex*>& records) {
    // Not zeroed: each row is zeroed, where it is not copied whole, right before it is filled, while it
    // is in the cache, instead of in a pass of its own over all rows.
    const size_t n = numVertWeights();
    rowStore.reserve(records.size() * n * sizeof(double));  // every row in one block
    for (size_t k = 0; k < records.size(); k++) {
        records[k]->weights = newWeightRow(n, false);
    }
}

void GeometryInfo::initSkinWeights(bool rowsAlone) {
    std::vector<WeightedVertex*> records;
    neededVerts(records);

    // An empty component would read the whole mesh: without vertices to read, no weight is read and
    // no influence is claimed for weight.
    MDoubleArray& weights = readWeights;
    weights.clear();
    oldSkinWeights.clear();
    startRows.clear();
    rowsLieInReadWeights = false;
    startsKeptOnFirstChange = false;
    unsigned influenceCount = influences.paths.length();
    if (!records.empty()) {
        MStatus status = skinClusterFn->getWeights(meshPath, vertexComponent(records), weights, influenceCount);
        CHECK_STATUS("skin fn get weights in initSkinWeights()", status);
    }
    calcUsedInfluences(weights, influenceCount);
    readRecords = records;
    readInfluenceCount = influenceCount;
    writeListReady = false;
    const size_t n = numVertWeights();

    if (!isLayerMode()) {
        ColumnPairs columns;  // local index, global index
        for (unsigned i = 0; i < influenceCount; i++) {
            std::map<unsigned long, unsigned int>::const_iterator logical = influences.localToLogical.find(i);
            if (logical == influences.localToLogical.end()) {
                continue;
            }
            std::map<unsigned int, unsigned long>::const_iterator global = logicalToGlobal.find(logical->second);
            if (global != logicalToGlobal.end()) {
                columns.push_back(std::make_pair(i, global->second));
            }
        }
        const bool complete = weights.length() >= records.size() * influenceCount;
        // Every influence used, each at its own local index: a row is the row read.
        bool identity = columns.size() == n && n == influenceCount;
        for (size_t c = 0; c < columns.size() && identity; c++) {
            identity = columns[c].first == columns[c].second;
        }
        // When the first write is to replace exactly what was read (see chooseWrittenVerts), the read
        // is kept as its few non-zero weights per row, and the rows are laid in the array read itself:
        // no other copy of a whole mesh's rows is made.
        if (!records.empty() && influenceCount != 0 && weights.length() == records.size() * influenceCount &&
            influenceCount == influences.paths.length() && !sharesSkinCluster()) {
            startRows.start(records.size(), influenceCount);
            if (n != 0 && n <= influenceCount) {
                layRowsInRead(records, columns, identity, rowsAlone);
                return;
            }
            for (size_t k = 0; k < records.size(); k++) {
                startRows.keepRow(k, &weights[static_cast<unsigned>(k * influenceCount)]);
            }
        }
        newRowsOf(records);
        for (size_t k = 0; k < records.size(); k++) {
            double* row = records[k]->weights;
            if (!complete) {
                std::fill(row, row + n, 0.0);
                continue;
            }
            const double* read = &weights[static_cast<unsigned>(k) * influenceCount];
            if (identity) {
                std::copy(read, read + n, row);
                continue;
            }
            std::fill(row, row + n, 0.0);
            for (size_t c = 0; c < columns.size(); c++) {
                row[columns[c].second] = read[columns[c].first];
            }
        }
        return;
    }
    newRowsOf(records);
    weights = MDoubleArray();  // layer mode reads the layer, not these

    const InfluenceWeightsMap& map = targetLayer->influenceWeights;
    ColumnPairs columns;  // physical column, global index
    for (size_t c = 0; c < map.physicalToLogical.size(); c++) {
        std::map<unsigned int, unsigned long>::const_iterator global = logicalToGlobal.find(map.physicalToLogical[c]);
        if (global != logicalToGlobal.end()) {
            columns.push_back(std::make_pair(static_cast<unsigned>(c), global->second));
        }
    }
    const unsigned long transparency = logicalToGlobal[TRANSPARENCY_INFLUENCE];
    for (size_t k = 0; k < records.size(); k++) {
        double* row = records[k]->weights;
        std::fill(row, row + n, 0.0);
        const unsigned v = static_cast<unsigned>(records[k]->vertIndex);
        double sum = 0.0;
        if (v < map.getNumVerts() && map.isInitialized()) {
            const double* cells = map.getVertWeights(v);
            for (size_t c = 0; c < columns.size(); c++) {
                const double x = cells[columns[c].first];
                sum += x;
                row[columns[c].second] = x;
            }
        }
        row[transparency] = 1.0 - sum;
    }
}

void GeometryInfo::finishInfluenceLists() {
    const size_t before = numVertWeights();
    for (unsigned j = 0; j < influences.paths.length(); j++) {
        WeightsModifierEngine::InfluenceIndexMap::const_iterator known =
            engine->influenceGlobalIndices.find(influences.paths[j]);
        if (known != engine->influenceGlobalIndices.end()) {
            addLogicalToGlobalMapping(influences.localToLogical[j], known->second);
        }
    }
    const size_t after = numVertWeights();
    if (after <= before) {
        return;
    }
    // The rows leave the array read, where keepStartRowOf finds which row it is given: starts left to it
    // are kept now, while every row is still the row read. (Rows left there for their starts pair every
    // influence of the skinCluster already, so no other mesh should add one here.)
    if (startsKeptOnFirstChange) {
        for (size_t k = 0; k < readRecords.size(); k++) {
            startRows.keepRow(k, readRecords[k]->weights);
        }
        startsKeptOnFirstChange = false;
    }
    for (size_t i = 0; i < vertices.size(); i++) {
        WeightedVertex* record = vertices[i];
        if (record != NULL && record->needsWeights) {
            double* row = newWeightRow(after);
            if (record->weights != NULL) {
                std::copy(record->weights, record->weights + before, row);
            }
            record->weights = row;
        }
    }
    rowsLieInReadWeights = false;
}

void GeometryInfo::calcLockedInfluences() {
    indexListsValid = false;
    lockedInfluences.assign(numVertWeights(), false);
    if (isLayerMode() || !engine->preserveLockedInfluences) {
        return;
    }
    MStatus status;
    MFnDependencyNode skinNode(skinClusterNode, &status);
    CHECK_STATUS("get skin cluster node", status);
    MPlug locks = skinNode.findPlug("lockWeights", &status);
    CHECK_STATUS("get lockWeights", status);
    for (std::map<unsigned long, unsigned int>::const_iterator it = globalToLogical.begin(); it != globalToLogical.end();
         ++it) {
        MPlug lock = locks.elementByLogicalIndex(it->second, &status);
        CHECK_STATUS("get plug by logical index", status);
        lockedInfluences[it->first] = lock.asBool();
    }
}

void GeometryInfo::writeSkinWeights() {
    std::vector<WeightedVertex*> records;
    neededVerts(records);
    if (records.empty()) {
        return;
    }
    if (isLayerMode()) {
        writeLayerWeights(records);
    } else {
        writeSkinClusterWeights(records);
    }
}

void GeometryInfo::writeLayerWeights(const std::vector<WeightedVertex*>& records) {
    SkinLayerManager& manager = targetLayer->getManager();
    InfluenceWeightsMap& map = targetLayer->influenceWeights;

    // The record owns the index list from the start of its set-up; a failure before it is kept
    // frees both and leaves the last write's record in place.
    WeightsChange* change = new WeightsChange();
    try {
        unsigned* indices = new unsigned[records.size()];
        for (size_t k = 0; k < records.size(); k++) {
            indices[k] = static_cast<unsigned>(records[k]->vertIndex);
        }
        change->initializeMapRandomAccess(indices, static_cast<unsigned>(records.size()), map);
    } catch (...) {
        delete change;
        throw;
    }
    delete layerChange;
    layerChange = change;

    Flattener::FlattenerSuspendScope suspend(manager.flattener);
    // Columns first, so that the buffer is widened at most once.
    std::vector<unsigned> missing;
    for (std::map<unsigned long, unsigned int>::const_iterator it = globalToLogical.begin(); it != globalToLogical.end();
         ++it) {
        if (it->second != TRANSPARENCY_INFLUENCE && !map.hasLogicalInfluence(it->second)) {
            missing.push_back(it->second);
        }
    }
    if (!missing.empty()) {
        map.addInfluenceMapping(manager.getMeshVertCount(), missing[0]);
        map.addInfluenceMappings(missing);
    }
    ColumnPairs columns;  // physical column, global index
    for (std::map<unsigned long, unsigned int>::const_iterator it = globalToLogical.begin(); it != globalToLogical.end();
         ++it) {
        if (it->second != TRANSPARENCY_INFLUENCE) {
            columns.push_back(std::make_pair(map.getPhysicalIndex(it->second), it->first));
        }
    }
    for (size_t k = 0; k < records.size(); k++) {
        const unsigned v = static_cast<unsigned>(records[k]->vertIndex);
        if (v >= map.getNumVerts()) {
            continue;
        }
        const double* row = records[k]->weights;
        double* cells = map.getVertWeights(v);
        for (size_t c = 0; c < columns.size(); c++) {
            cells[columns[c].first] = row[columns[c].second];
        }
        Normalization::capWeightsToMaxValue(map, static_cast<int>(v), 1.0);
        targetLayer->vertexChanged(v, VertexRange::CHANGE_WEIGHTS);
    }
}

bool GeometryInfo::sharesSkinCluster() const {
    const std::vector<GeometryInfo*>& all = engine->getGeometryInfos();
    for (size_t i = 0; i < all.size(); i++) {
        if (all[i] != this && all[i]->skinClusterNode == skinClusterNode) {
            return true;
        }
    }
    return false;
}

void GeometryInfo::chooseWrittenVerts(const std::vector<WeightedVertex*>& records,
                                      const std::vector<std::pair<unsigned, unsigned long> >& columns) {
    // The weights read are what the first write replaces when nothing has written these vertices since:
    // the same records, read in full (startRows kept), and no other record of the run writing the same
    // skinCluster (its write would come between).
    oldFromRead = !startRows.empty() && records == readRecords;
    writtenVerts.clear();
    readIndexOfWritten.clear();
    if (!oldFromRead) {
        writtenVerts = records;
        writeListReady = true;
        return;
    }
    // A vertex whose every written weight is, to the bit, the one read is not written: the skinCluster
    // holds those values already. The values of the others go into the array read, front to back: the
    // write's array is the read's, in memory already, instead of a new one as large. A row that lies in
    // that array (rowsLieInReadWeights) is taken out before anything is written over it; the values of
    // row k end before the row of record k + 1 begins, so they never reach a row not yet taken.
    const size_t count = readInfluenceCount;
    const size_t m = columns.size();
    const size_t n = numVertWeights();
    writtenVerts.reserve(records.size());
    readIndexOfWritten.reserve(records.size());
    bool identity = m == count;
    for (size_t c = 0; c < m && identity; c++) {
        identity = columns[c].first == c && columns[c].second == c;
    }
    std::vector<double> start(count);
    std::vector<double> taken(n);
    double* read = readWeights.length() == 0 ? NULL : &readWeights[0];
    // The rows laid in the array read end here, each once its values are taken (whichever of a record's
    // rows the tool left there): the values written take their place, and the array is resized below,
    // which may move it. No record keeps a pointer into it; the write and redo reach the values through
    // the array, undo through startRows. Done in this pass, which has each record in the cache already.
    const bool rowsEnd = rowsLieInReadWeights;
    const uintptr_t readBegin = reinterpret_cast<uintptr_t>(read);
    const uintptr_t readEnd = readBegin + readWeights.length() * sizeof(double);
    auto endRowsInRead = [&](WeightedVertex& v) {
        if (!rowsEnd) {
            return;
        }
        double** rows[] = {&v.weights, &v.nextWeights, &v.originalWeights};
        for (size_t r = 0; r < 3; r++) {
            const uintptr_t at = reinterpret_cast<uintptr_t>(*rows[r]);
            if (at >= readBegin && at < readEnd) {
                *rows[r] = NULL;
            }
        }
    };
    size_t kept = 0;
    for (size_t k = 0; k < records.size(); k++) {
        // A row whose start was left to keepStartRowOf and never kept has not changed.
        if (!startRows.kept(k)) {
            endRowsInRead(*records[k]);
            continue;
        }
        const double* row = records[k]->weights;
        bool same = true;
        if (identity) {
            same = startRows.sameAs(k, row);
        } else {
            startRows.expand(k, count == 0 ? NULL : &start[0]);
            for (size_t c = 0; c < m && same; c++) {
                same = sameBits(row[columns[c].second], start[columns[c].first]);
            }
        }
        if (same) {
            endRowsInRead(*records[k]);
            continue;
        }
        double* out = read + kept * m;
        if (identity) {
            // Rows of m entries: row k's values land on row kept <= k.
            if (row != out) {
                std::memcpy(out, row, m * sizeof(double));
            }
        } else {
            if (rowsLieInReadWeights && row == read + k * n) {
                std::copy(row, row + n, taken.begin());
                row = &taken[0];
            }
            for (size_t c = 0; c < m; c++) {
                out[c] = row[columns[c].second];
            }
        }
        endRowsInRead(*records[k]);
        kept++;
        writtenVerts.push_back(records[k]);
        readIndexOfWritten.push_back(k);
    }
    readWeights.setLength(static_cast<unsigned>(kept * m));
    rowsLieInReadWeights = false;
    writeListReady = true;
}

void GeometryInfo::writeSkinClusterWeights(const std::vector<WeightedVertex*>& records) {
    MIntArray influenceList;
    ColumnPairs columns;  // local index, global index, by ascending logical index
    for (std::set<unsigned int>::const_iterator it = usedLogicalInfluences.begin(); it != usedLogicalInfluences.end();
         ++it) {
        const unsigned local = static_cast<unsigned>(influences.logicalToLocal[*it]);
        influenceList.append(static_cast<int>(local));
        columns.push_back(std::make_pair(local, logicalToGlobal[*it]));
    }
    if (!writeListReady) {
        chooseWrittenVerts(records, columns);
    }
    skinWritten = false;
    if (writtenVerts.empty()) {
        readWeights = MDoubleArray();
        startRows.clear();
        return;
    }
    MObject component = vertexComponent(writtenVerts);
    if (oldFromRead) {
        // The values are in the array read (chooseWrittenVerts), for this write and every redo.
        MStatus status = skinClusterFn->setWeights(meshPath, component, influenceList, readWeights, false);
        CHECK_STATUS("skinfn set weights in writeSkinWeights()", status);
        skinWritten = true;
        zeroStrayElements();
        return;
    }
    const size_t m = columns.size();
    MDoubleArray values(static_cast<unsigned>(writtenVerts.size() * m));
    // The row holds the written weights in their order: one copy per row.
    bool identity = true;
    for (size_t c = 0; c < m && identity; c++) {
        identity = columns[c].second == c;
    }
    double* out = m == 0 ? NULL : &values[0];
    for (size_t k = 0; k < writtenVerts.size(); k++, out += m) {
        const double* row = writtenVerts[k]->weights;
        if (identity) {
            std::copy(row, row + m, out);
            continue;
        }
        for (size_t c = 0; c < m; c++) {
            out[c] = row[columns[c].second];
        }
    }
    MStatus status = skinClusterFn->setWeights(meshPath, component, influenceList, values, false, &oldSkinWeights);
    CHECK_STATUS("skinfn set weights in writeSkinWeights()", status);
    skinWritten = true;
    zeroStrayElements();
}

void GeometryInfo::zeroStrayElements() {
    if (!straysRead) {
        straysRead = true;
        MStatus status;
        MFnDependencyNode skinNode(skinClusterNode);
        // Only looked for while a "matrix" element has no influence: weights may stand under it then.
        MIntArray matrices;
        skinNode.findPlug("matrix", &status).getExistingArrayAttributeIndices(matrices, &status);
        bool mayStand = false;
        for (unsigned e = 0; e < matrices.length() && !mayStand; e++) {
            mayStand = influences.logicalToLocal.find(static_cast<unsigned>(matrices[e])) ==
                       influences.logicalToLocal.end();
        }
        MPlug weightList = skinNode.findPlug("weightList", &status);
        CHECK_STATUS("find weight list plug", status);
        MObject weightsAttribute;
        MObject weightListAttribute = weightList.attribute();
        Utils::findChildAttr(weightListAttribute, "weights", weightsAttribute);
        if (!mayStand || weightsAttribute.isNull()) {
            return;
        }
        MPlug row(skinClusterNode, weightsAttribute);
        MIntArray present;
        for (size_t k = 0; k < writtenVerts.size(); k++) {
            const unsigned v = static_cast<unsigned>(writtenVerts[k]->vertIndex);
            CHECK_STATUS("find weight list plug", row.selectAncestorLogicalIndex(v, weightListAttribute));
            row.getExistingArrayAttributeIndices(present, &status);
            for (unsigned w = 0; w < present.length(); w++) {
                const unsigned logical = static_cast<unsigned>(present[w]);
                if (influences.logicalToLocal.find(logical) == influences.logicalToLocal.end()) {
                    strays.add(row, v, logical);
                }
            }
        }
    }
    strays.write(skinClusterNode, true);
}

void GeometryInfo::writeOldSkinWeights() {
    if (isLayerMode()) {
        if (layerChange != NULL) {
            targetLayer->restoreWeights(*layerChange, NULL);
        }
        return;
    }
    if (!skinWritten) {
        return;
    }
    MObject component = vertexComponent(writtenVerts);
    MIntArray influenceList(influences.paths.length());
    for (unsigned i = 0; i < influences.paths.length(); i++) {
        influenceList[i] = static_cast<int>(i);
    }
    if (oldFromRead) {
        // The rows read of the vertices written, in an array for this write only.
        const size_t count = readInfluenceCount;
        MDoubleArray saved(static_cast<unsigned>(writtenVerts.size() * count), 0.0);
        for (size_t w = 0; w < readIndexOfWritten.size(); w++) {
            startRows.expand(readIndexOfWritten[w], &saved[static_cast<unsigned>(w * count)]);
        }
        MStatus status = skinClusterFn->setWeights(meshPath, component, influenceList, saved, false);
        CHECK_STATUS("skinfn set weights in writeOldSkinWeights()", status);
        strays.write(skinClusterNode, false);
        return;
    }
    MStatus status = skinClusterFn->setWeights(meshPath, component, influenceList, oldSkinWeights, false);
    CHECK_STATUS("skinfn set weights in writeOldSkinWeights()", status);
    strays.write(skinClusterNode, false);
}
