#ifndef TOOLS_GEOMETRYINFO_H
#define TOOLS_GEOMETRYINFO_H
// What a weight tool keeps for each skinned mesh of its run: the mesh bound to its skinCluster and,
// when the mesh's layer manager has a current layer, to that layer (layer mode; otherwise skinCluster
// mode, fixed at init). It reads the skinCluster's input geometry, owns the mesh's vertex records,
// pairs the skinCluster's influences with the tool's global influence indices, reads the starting
// weights of the vertices that need them, writes the computed weights and restores the starting ones.
//
// In layer mode the layer's transparency (1 minus the row's sum) takes part as one more influence,
// paired with the logical index TRANSPARENCY_INFLUENCE; it is never written back.

#include "layers/StrayElements.h"
#include "tools/BlockStore.h"
#include "tools/StartRows.h"

#include <maya/MDagPath.h>
#include <maya/MDagPathArray.h>
#include <maya/MDoubleArray.h>
#include <maya/MMatrix.h>
#include <maya/MObject.h>
#include <maya/MPointArray.h>

#include <map>
#include <set>
#include <utility>
#include <vector>

class MFnMesh;
class MItMeshVertex;
class MFnMeshData;
class MFnSkinCluster;
class SkinLayer;
class WeightedVertex;
class WeightsChange;
class WeightsModifierEngine;

// A skinCluster's influence list with the maps between local indices (positions in the list, as
// getWeights and setWeights use them) and logical indices (the "matrix" indices plugs and layers use).
struct InfluenceData {
    std::map<unsigned long, unsigned int> localToLogical;
    std::map<unsigned int, unsigned long> logicalToLocal;
    MDagPathArray paths;
};

class GeometryInfo {
public:
    static const unsigned int TRANSPARENCY_INFLUENCE = 0xFFFFFF;

    explicit GeometryInfo(WeightsModifierEngine* engine);
    virtual ~GeometryInfo();
    GeometryInfo(const GeometryInfo&) = delete;
    GeometryInfo& operator=(const GeometryInfo&) = delete;

    // Binds the layer (when there is a current one), reads the input geometry and the influence list.
    // Called after meshPath and skinClusterNode are set. Raises StatusException when a host call fails.
    virtual void init();
    void initGeomFn();

    // The record of a vertex, made when missing; NULL for an index at or past the point count.
    WeightedVertex* initVertex(unsigned int index);
    // False for a vertex that has a record; else whether it was listed as invisible.
    bool isInvisibleVert(unsigned long index) const;
    bool isLayerMode() const { return targetLayer != NULL; }

    // Length of every weight row of this mesh: 1 + the highest global index paired here.
    unsigned long numVertWeights() const { return usedInfluences.size(); }
    // The global indices this mesh uses, ascending: usedInfluences as a list, for the row loops. And the
    // used indices that are not locked, and all other indices below numVertWeights().
    const std::vector<unsigned>& usedIndexList() const;
    const std::vector<unsigned>& unlockedIndexList() const;
    const std::vector<unsigned>& fixedIndexList() const;
    unsigned long addLogicalMapping(unsigned int logical);
    bool getLogicalInfluencePath(unsigned int logical, MDagPath& path) const;
    void addLogicalToGlobalMapping(unsigned int logical, unsigned long global);

    // Pairs the influences this mesh takes part with (weights read vertex by vertex, influenceCount per
    // vertex, local order).
    void calcUsedInfluences(MDoubleArray& weights, unsigned int influenceCount);
    // Reads the starting weights of every vertex that needs them. rowsAlone: no row changes but those of
    // the editable vertices, each after keepStartRowOf(its vertex); the starts can then be kept one at
    // a time, while each row is in the cache for its change, instead of in a pass of their own.
    void initSkinWeights(bool rowsAlone = false);
    // Keeps v's start, when initSkinWeights left it to this call; before v's row first changes.
    void keepStartRowOf(const WeightedVertex& v);
    // Pairs the influences of this skinCluster that other meshes of the run brought in.
    void finishInfluenceLists();
    void calcLockedInfluences();
    // Writes the computed weights (keeping what undo needs); nothing without a vertex that needs
    // weights. Raises StatusException when the skinCluster refuses them.
    void writeSkinWeights();
    // Puts back what the last writeSkinWeights replaced.
    void writeOldSkinWeights();

    // A row of `length` weights for one of this mesh's vertex records, zero-filled unless the caller
    // fills it itself. The rows of a mesh lie side by side in a few large blocks that the mesh record
    // owns, which keeps a run from making and freeing three small arrays per vertex and keeps
    // neighbouring rows close in memory.
    double* newWeightRow(size_t length, bool zeroed = true);
    // Space for one vertex record (see WeightedVertex::operator new), 16-byte aligned, from a store of
    // a few large blocks: records made one after another lie side by side, in the order they were
    // made, instead of wherever the heap has room. Released with this mesh record, after its vertex
    // records.
    void* newRecordSpace(size_t bytes);
    // A vertex iterator over the input geometry, made once and set to a vertex by each use: the edge
    // neighbours of every vertex are read through it.
    MItMeshVertex& surfaceWalk();

    // SkinCluster mode, when the first write does not replace exactly what was read (see
    // chooseWrittenVerts): what the writes replace, every influence in local order, for the vertices
    // they write, as the host returned it.
    MDoubleArray oldSkinWeights;
    WeightsChange* layerChange;
    SkinLayer* targetLayer;
    WeightsModifierEngine* engine;
    MDagPath meshPath;
    MMatrix meshMatrix;
    MFnMesh* meshFn;
    MFnMeshData* meshDataFn;
    MObject skinClusterNode;
    MFnSkinCluster* skinClusterFn;
    MPointArray points;
    std::vector<WeightedVertex*> vertices;
    InfluenceData influences;
    std::vector<bool> usedInfluences;
    std::vector<bool> lockedInfluences;
    std::set<unsigned int> usedLogicalInfluences;
    std::map<unsigned int, unsigned long> logicalToGlobal;
    std::map<unsigned long, unsigned int> globalToLogical;
    std::set<unsigned long> invisibleVerts;

private:
    // The records that need weights, ascending.
    void neededVerts(std::vector<WeightedVertex*>& records) const;
    // A row of the row store for each record, not zeroed.
    void newRowsOf(const std::vector<WeightedVertex*>& records);
    void writeLayerWeights(const std::vector<WeightedVertex*>& records);
    void writeSkinClusterWeights(const std::vector<WeightedVertex*>& records);
    // On the first write in skinCluster mode: which records the write takes (writtenVerts), and whether
    // the weights read serve as what it replaces (oldFromRead).
    void chooseWrittenVerts(const std::vector<WeightedVertex*>& records,
                            const std::vector<std::pair<unsigned, unsigned long> >& columns);
    // Another record of the run writes the same skinCluster.
    bool sharesSkinCluster() const;

    // SkinCluster mode: the weight elements of logical indices that are no influence (left by one
    // deleted or cut off) in the vertices written, as they were before the first write. Every write sets
    // them to 0, so that a row holds the weights written and nothing else; undo gives them back.
    void zeroStrayElements();
    bool straysRead;
    StrayElements strays;

    MItMeshVertex* walk;
    // Whether the last writeSkinWeights reached the skinCluster (skinCluster mode).
    bool skinWritten;
    // SkinCluster mode: the records whose weights were read, with the influence count of the read; the
    // records every write and undo take, fixed by the first write; whether that write replaces exactly
    // what was read (oldFromRead: the same records, read in full, and no other record of the run on the
    // same skinCluster).
    std::vector<WeightedVertex*> readRecords;
    unsigned readInfluenceCount;
    std::vector<WeightedVertex*> writtenVerts;
    bool writeListReady;
    bool oldFromRead;
    // The weights read, every influence in local order. When rowsLieInReadWeights, the records' rows
    // lie in it (rows of numVertWeights() side by side); with oldFromRead, the first write puts the
    // values it writes into it, where they stay for redo, and the rows that lay there end (a record's
    // row pointers into it become NULL): the array may move when it is resized.
    MDoubleArray readWeights;
    bool rowsLieInReadWeights;
    // The weights read as each row's entries other than +0 (bit for bit), kept when the first write may
    // replace exactly what was read: what tells a row changed, and what undo puts back. A few entries
    // per row instead of a whole row per vertex.
    StartRows startRows;
    // For each record of writtenVerts (oldFromRead), its place in readRecords.
    std::vector<size_t> readIndexOfWritten;
    // Lays the rows of the records read in readWeights, in place (n <= the read's influence count),
    // keeping their starts, or leaving them to keepStartRowOf when rowsAlone and the rows are the rows
    // read (startsKeptOnFirstChange).
    void layRowsInRead(const std::vector<WeightedVertex*>& records,
                       const std::vector<std::pair<unsigned, unsigned long> >& columns, bool identity,
                       bool rowsAlone);
    // The starts of the rows read are not kept yet: keepStartRowOf keeps each before its row first
    // changes.
    bool startsKeptOnFirstChange;
    // The stores of newWeightRow and newRecordSpace, and the records made. Released after the vertex
    // records, which the destructor deletes first.
    BlockStore rowStore;
    BlockStore recordStore;
    size_t recordCount;
    // The index lists, rebuilt after the pairing or the locks changed.
    void buildIndexLists() const;
    mutable std::vector<unsigned> usedList;
    mutable std::vector<unsigned> unlockedList;
    mutable std::vector<unsigned> fixedList;
    mutable bool indexListsValid;
};

#endif
