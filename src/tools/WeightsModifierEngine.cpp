/*
 * Builds and runs the shared set-up and write-back of a weight tool. Mesh records are found or
 * made per selected shape and owned in geometryInfos, together with the point cloud. Vertex
 * records become editable only through makeEditable, which appends them to vertList. That list is
 * the work list for soft-selection spreading, for reading start weights, for the solve and for the
 * blends. Influences and layer transparencies draw numbers from one counter. finishedRun gates
 * both writing passes, so an unfinished run writes and restores nothing.
 */
#include "tools/WeightsModifierEngine.h"

#include "layers/defs.h"
#include "layers/errors.h"
#include "layers/utils.h"
#include "tools/ClusteredPointCloud.h"
#include "tools/GeometryInfo.h"
#include "tools/ProgressWindow.h"
#include "tools/WeightedVertex.h"

#include <maya/MFn.h>
#include <maya/MFnComponent.h>
#include <maya/MFnMesh.h>
#include <maya/MGlobal.h>
#include <maya/MItMeshVertex.h>
#include <maya/MItSelectionList.h>
#include <maya/MObject.h>
#include <maya/MRichSelection.h>
#include <maya/MWeight.h>

#include <cmath>
#include <set>

// Both radii start at 0, so neither the built-in soft selection nor the volume cloud runs until
// the owner sets a positive radius.
WeightsModifierEngine::WeightsModifierEngine()
    : finishedRun(false),
      useAllInfluences(false),
      nextGlobalIndex(0),
      preserveLockedInfluences(false),
      volumeAssociationRadius(0.0),
      pointCloud(NULL),
      softSelectionRadius(0.0),
      useNativeSoftSelection(false) {}

// Only the mesh records and the cloud are deleted here; vertex records are made through an
// operator new that takes their mesh record.
WeightsModifierEngine::~WeightsModifierEngine() {
    for (size_t i = 0; i < geometryInfos.size(); i++) {
        delete geometryInfos[i];
    }
    delete pointCloud;
}

WeightedVertex* WeightsModifierEngine::createVertexInfoInstance(GeometryInfo& geometry) {
    // Placement form of new with the mesh record as its argument; subclasses override this method
    // to produce their own vertex type.
    return new (geometry) WeightedVertex(geometry);
}

GeometryInfo* WeightsModifierEngine::createGeometryInfoInstance() { return new GeometryInfo(this); }

// NULL counts as not editable, so neighbour tests need no separate null check.
bool WeightsModifierEngine::isEditable(const WeightedVertex* v) const { return v != NULL && v->editable; }

// The editable flag is the only guard against listing a vertex twice; an already listed vertex
// keeps its current selection weight, because the early return skips the reset to 1.
void WeightsModifierEngine::makeEditable(WeightedVertex* v) {
    if (v->editable) {
        return;
    }
    vertList.push_back(v);
    v->editable = true;
    v->needsWeights = true;
    v->selectionWeight = 1.0;
}

// Influences and transparencies share one counter that only increases: influences A and B get 0
// and 1, a transparency gets 2, and the next new influence gets 3. A NULL path is never recorded,
// so each such call uses up a fresh number.
unsigned long reserveNextGlobalIndex(WeightsModifierEngine& engine, const MDagPath* path) {
    const unsigned long index = engine.nextGlobalIndex++;
    if (path != NULL) {
        engine.influenceGlobalIndices[*path] = index;
    }
    return index;
}

// The map compares full path names, so the same influence reached through two equal paths gets one
// index.
unsigned long WeightsModifierEngine::getInfluenceGlobalIndex(const MDagPath& path) {
    InfluenceIndexMap::const_iterator found = influenceGlobalIndices.find(path);
    if (found != influenceGlobalIndices.end()) {
        return found->second;
    }
    return reserveNextGlobalIndex(*this, &path);
}

unsigned long WeightsModifierEngine::getTransparencyGlobalIndex() { return reserveNextGlobalIndex(*this, NULL); }

// A linear scan comparing each record's meshPath with path; NULL when no record has been made yet.
GeometryInfo* WeightsModifierEngine::findGeometry(MDagPath& path) {
    for (size_t i = 0; i < geometryInfos.size(); i++) {
        if (geometryInfos[i]->meshPath == path) {
            return geometryInfos[i];
        }
    }
    return NULL;
}

// An existing record is returned without running init again, so a mesh selected twice is set up
// once.
GeometryInfo* WeightsModifierEngine::initGeometry(MDagPath& path) {
    GeometryInfo* found = findGeometry(path);
    if (found != NULL) {
        return found;
    }
    MObject skinCluster = Utils::findSkinCluster(path);
    if (skinCluster.isNull()) {
        // Meshes without a skinCluster give NULL and are skipped by the callers.
        return NULL;
    }
    GeometryInfo* geometry = createGeometryInfoInstance();
    geometry->meshPath = path;
    geometry->skinClusterNode = skinCluster;
    // Listed before its set-up, so that a set-up that fails is released with the engine.
    try {
        geometryInfos.push_back(geometry);
    } catch (...) {
        delete geometry;
        throw;
    }
    geometry->init();
    return geometry;
}

void WeightsModifierEngine::initVertList() {
    // With native soft selection, the host's rich selection replaces whatever the owner put in
    // objects.
    if (useNativeSoftSelection) {
        MRichSelection rich;
        MGlobal::getRichSelection(rich, true);
        objects.clear();
        rich.getSelection(objects);
    }

    std::vector<GeometryInfo*> wholeMeshes;
    std::set<GeometryInfo*> byComponents;
    for (MItSelectionList it(objects); !it.isDone(); it.next()) {
        MDagPath path;
        MObject component;
        if (!it.getDagPath(path, component)) {
            continue;  // not a DAG object
        }
        Utils::saferExtendToShape(path);
        GeometryInfo* geometry = initGeometry(path);
        if (geometry == NULL) {
            continue;
        }
        // A whole-object entry only queues meshes; any other deformed shape still gets a record
        // but no editable vertices.
        if (component.isNull()) {
            if (path.apiType() == MFn::kMesh) {
                wholeMeshes.push_back(geometry);
            }
            continue;
        }
        // Edge, face and other component types are ignored, although the mesh record was already
        // made above.
        if (component.apiType() != MFn::kMeshVertComponent) {
            continue;
        }
        byComponents.insert(geometry);
        MFnComponent weighted(component);
        // Per-vertex weights are read only under native soft selection; otherwise each vertex
        // keeps the 1 set by makeEditable.
        const bool withWeights = useNativeSoftSelection && weighted.hasWeights();
        int place = 0;
        // place counts positions within the component, which is how weight() is indexed. It is
        // separate from vertex.index() and advances even when a record is NULL, so positions stay
        // aligned.
        for (MItMeshVertex vertex(path, component); !vertex.isDone(); vertex.next(), place++) {
            WeightedVertex* record = geometry->initVertex(static_cast<unsigned>(vertex.index()));
            if (record == NULL) {
                continue;
            }
            makeEditable(record);
            if (withWeights) {
                record->selectionWeight = static_cast<double>(weighted.weight(place).influence());
            }
        }
    }

    // Whole-mesh fills run after all components are seen. A mesh with any selected vertex edits
    // only those vertices, and the filled set stops a mesh listed twice from being filled twice.
    std::set<GeometryInfo*> filled;
    for (size_t i = 0; i < wholeMeshes.size(); i++) {
        GeometryInfo* geometry = wholeMeshes[i];
        if (byComponents.count(geometry) != 0 || !filled.insert(geometry).second) {
            continue;
        }
        const int count = MFnMesh(geometry->meshPath).numVertices();
        for (int v = 0; v < count; v++) {
            WeightedVertex* record = geometry->initVertex(static_cast<unsigned>(v));
            if (record != NULL) {
                makeEditable(record);
            }
        }
    }
}

// Only meshes that already have records are marked, so this must follow initVertList. Whole-object
// entries and non-vertex components mark nothing.
void WeightsModifierEngine::initInvisibleVerts() {
    for (MItSelectionList it(invisibleVerts); !it.isDone(); it.next()) {
        MDagPath path;
        MObject component;
        if (!it.getDagPath(path, component) || component.isNull() ||
            component.apiType() != MFn::kMeshVertComponent) {
            continue;
        }
        GeometryInfo* geometry = findGeometry(path);
        if (geometry == NULL) {
            continue;
        }
        for (MItMeshVertex vertex(path, component); !vertex.isDone(); vertex.next()) {
            geometry->invisibleVerts.insert(static_cast<unsigned long>(vertex.index()));
        }
    }
}

void WeightsModifierEngine::initVolumeAssociationCloud() {
    // A radius of 0, a negative radius or NaN fails the test and leaves the cloud off; a second
    // call keeps the existing cloud.
    if (!(volumeAssociationRadius > 0.0) || pointCloud != NULL) {
        return;
    }
    pointCloud = new ClusteredPointCloud(volumeAssociationRadius);
    initializeVertCloud(pointCloud);
}

// The first pass sums every mesh's point count, invisible points included, so the capacity is an
// upper bound. The second pass adds each visible vertex in world space, and initVertex gives
// records to non-editable vertices too.
void WeightsModifierEngine::initializeVertCloud(IPointCloud* cloud) {
    unsigned capacity = 0;
    for (size_t i = 0; i < geometryInfos.size(); i++) {
        capacity += geometryInfos[i]->points.length();
    }
    cloud->setCapacity(capacity);
    for (size_t i = 0; i < geometryInfos.size(); i++) {
        GeometryInfo& geometry = *geometryInfos[i];
        const unsigned count = geometry.points.length();
        for (unsigned v = 0; v < count; v++) {
            if (geometry.isInvisibleVert(v)) {
                continue;
            }
            cloud->addPoint(geometry.initVertex(v), geometry.points[v] * geometry.meshMatrix);
        }
    }
}

void WeightsModifierEngine::initVertSoftSelection() {
    // The built-in spread never runs on top of the host's soft selection.
    if (useNativeSoftSelection || !(softSelectionRadius > 0.0)) {
        return;
    }
    // Each unit of neighbour distance costs 1/radius of weight: with radius 2, an edge of length
    // 0.5 lowers the weight by 0.25.
    const double factor = 1.0 / softSelectionRadius;
    // The count is taken before spreading, because updateSoftSelection appends newly reached
    // vertices to vertList.
    const size_t selected = vertList.size();

    std::vector<WeightedVertex*> border;
    // Only selected vertices with at least one non-editable neighbour seed the spread; an interior
    // vertex at 1 surrounded by 1s would change nothing.
    for (size_t i = 0; i < selected; i++) {
        WeightedVertex* v = vertList[i];
        v->initNeighbours();
        const WeightedVertex::NeighbourMap& around = v->getNeighbours();
        for (WeightedVertex::NeighbourMap::const_iterator n = around.begin(); n != around.end(); ++n) {
            if (!isEditable(n->first)) {
                border.push_back(v);
                v->selectionWeight = 1.0;
                break;
            }
        }
    }
    for (size_t i = 0; i < border.size(); i++) {
        updateSoftSelection(border[i], false, factor);
    }

    // The literals, not pi: a selected vertex ends a hair below 1, within the tolerance of a full blend.
    for (size_t i = 0; i < vertList.size(); i++) {
        WeightedVertex* v = vertList[i];
        // A sine ease over 0..1: 0 stays near 0 and 0.5 stays 0.5, while 0.25 becomes about 0.146.
        v->selectionWeight = (std::sin(3.14 * v->selectionWeight - 1.57) + 1.0) / 2.0;
    }
}

void WeightsModifierEngine::updateSoftSelection(WeightedVertex* start, bool grow, double factor) {
    // Its own stack instead of recursion: a large radius on a dense mesh reaches deep.
    std::vector<WeightedVertex*> pending(1, start);
    while (!pending.empty()) {
        WeightedVertex* v = pending.back();
        pending.pop_back();
        // The neighbour map is filled here before it is read directly through the field.
        v->initNeighbours();
        if (v->weldParent != NULL) {
            continue;
        }
        const WeightedVertex::NeighbourMap& around = v->neighbours;
        for (WeightedVertex::NeighbourMap::const_iterator n = around.begin(); n != around.end(); ++n) {
            WeightedVertex* m = n->first;
            if (m->weldParent != NULL) {
                continue;
            }
            const double value = grow ? v->selectionWeight + n->second * factor : v->selectionWeight - n->second * factor;
            if (isCloseTo(value, m->selectionWeight)) {
                continue;
            }
            // Shrink only raises a neighbour and grow only lowers one, so each vertex ends at the
            // best value any path gives it.
            if (grow ? m->selectionWeight < value : m->selectionWeight > value) {
                continue;
            }
            // makeEditable must come first, because for a newly listed vertex it resets the weight
            // to 1, which the next line overwrites.
            makeEditable(m);
            m->selectionWeight = value;
            pending.push_back(m);
        }
    }
}

void WeightsModifierEngine::initSkinWeights() {
    readSkinWeights();
    for (size_t i = 0; i < vertList.size(); i++) {
        initStartWeights(*vertList[i]);
    }
}

// Every mesh is read before any mesh finishes its influence list or computes its locked
// influences.
void WeightsModifierEngine::readSkinWeights(bool rowsAlone) {
    for (size_t i = 0; i < geometryInfos.size(); i++) {
        geometryInfos[i]->initSkinWeights(rowsAlone);
    }
    for (size_t i = 0; i < geometryInfos.size(); i++) {
        geometryInfos[i]->finishInfluenceLists();
        geometryInfos[i]->calcLockedInfluences();
    }
}

void WeightsModifierEngine::initStartWeights(WeightedVertex& v) {
    // The row is normalised before the free weight is derived from it.
    v.normalizeWeights();
    v.initFreeWeight();
}

void WeightsModifierEngine::applySelectionWeights() {
    // With neither soft mode on, every selection weight is 1 and the blend would change nothing.
    if (!(softSelectionRadius > 0.0) && !useNativeSoftSelection) {
        return;
    }
    for (size_t i = 0; i < vertList.size(); i++) {
        vertList[i]->applySelectionWeight();
    }
}

// With meshes 0, 1 and 2, if mesh 2 throws, mesh 1 and then mesh 0 get their starting weights
// back, and the failing mesh itself is not rewritten.
void WeightsModifierEngine::writeSkinWeights() {
    if (!finishedRun) {
        return;
    }
    for (size_t i = 0; i < geometryInfos.size(); i++) {
        try {
            geometryInfos[i]->writeSkinWeights();
        } catch (...) {
            // All meshes or none: put back those already written, newest first.
            for (size_t j = i; j-- > 0;) {
                geometryInfos[j]->writeOldSkinWeights();
            }
            throw;
        }
    }
}

// With meshes 0, 1 and 2, if mesh 1 throws after mesh 2 was restored, mesh 2 gets the run's result
// again.
void WeightsModifierEngine::writeOldSkinWeights() {
    if (!finishedRun) {
        return;
    }
    // Newest first: two records of one shape then end at the weights the first one found.
    for (size_t i = geometryInfos.size(); i-- > 0;) {
        try {
            geometryInfos[i]->writeOldSkinWeights();
        } catch (...) {
            // All meshes or none: the meshes already put back get the run's result again, in the order of
            // the forward write, and the refusal leaves. A refusal of that write too changes nothing more.
            for (size_t j = i + 1; j < geometryInfos.size(); j++) {
                try {
                    geometryInfos[j]->writeSkinWeights();
                } catch (...) {
                }
            }
            throw;
        }
    }
}

void AssignWeightsEngineBase::setIntensity(double x) {
    intensity = clampUnit(x);
}

void AssignWeightsEngineBase::applyEffectIntensity() {
    // The default intensity of 1 leaves the solved weights untouched.
    if (!(getIntensity() < 1.0)) {
        return;
    }
    const std::vector<WeightedVertex*>& list = getVertList();
    for (size_t i = 0; i < list.size(); i++) {
        list[i]->mixInOriginalWeights(getIntensity());
    }
}

// When solvesEachRowAlone is true, only the reads run up front and each vertex gets its start row
// just before its solve; otherwise all starts are made first. The blends run only after every
// vertex is solved, intensity first, then selection weight.
void AssignWeightsEngineBase::solveEachVertex(const char* progressTitle) {
    initVertList();
    initVertSoftSelection();
    const bool alone = solvesEachRowAlone();
    if (alone) {
        readSkinWeights(true);
    } else {
        initSkinWeights();
    }

    const std::vector<WeightedVertex*>& list = getVertList();
    // The vertex count is narrowed to int for the progress window.
    ProgressWindow progress(progressTitle, static_cast<int>(list.size()));
    for (size_t i = 0; i < list.size(); i++) {
        if (alone) {
            list[i]->geometry->keepStartRowOf(*list[i]);
            initStartWeights(*list[i]);
        }
        solveVertex(*list[i]);
        progress.add(1);
        // Checked after each solve, so at least one vertex is solved before a cancel; the early
        // return skips finished(), so writing and undo do nothing afterwards.
        if (progress.isCanceled()) {
            return;
        }
    }
    applyEffectIntensity();
    applySelectionWeights();
    finished();
}
