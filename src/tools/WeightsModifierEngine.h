#ifndef TOOLS_WEIGHTSMODIFIERENGINE_H
#define TOOLS_WEIGHTSMODIFIERENGINE_H
// The framework the batch weight tools share. For one run of one tool it turns the objects (or the
// host's soft selection) into mesh records and an ordered list of editable vertex records, numbers the
// influences of all its meshes in one tool-wide index space (the global influence index), optionally
// spreads a soft selection of its own along vertex neighbours and builds a point cloud for association
// by volume, reads the starting weights (from each mesh's current layer, else from its skinCluster),
// blends the engine's result back towards them by intensity and selection weight, and writes the result
// and restores the starting weights on undo.
//
// The owner sets the fields, calls execute() once, then writeSkinWeights() for the first application and
// every redo and writeOldSkinWeights() for every undo, and asks canUndo() whether to keep the command.
// A run that was cancelled or left by an error is not finished: writing and undoing then do nothing.
// Main thread only.

#include <maya/MDagPath.h>
#include <maya/MSelectionList.h>

#include <cstring>
#include <map>
#include <set>
#include <vector>

class GeometryInfo;
class IPointCloud;
class WeightedVertex;

// Influence paths ordered by their full path names, byte-wise.
struct MDagPathCompareByPath {
    bool operator()(const MDagPath& a, const MDagPath& b) const {
        return std::strcmp(a.fullPathName().asChar(), b.fullPathName().asChar()) < 0;
    }
};

class WeightsModifierEngine {
public:
    typedef std::map<MDagPath, unsigned long, MDagPathCompareByPath> InfluenceIndexMap;

    WeightsModifierEngine();
    virtual ~WeightsModifierEngine();
    WeightsModifierEngine(const WeightsModifierEngine&) = delete;
    WeightsModifierEngine& operator=(const WeightsModifierEngine&) = delete;

    // Factories of the records: each engine makes its own vertex type.
    virtual WeightedVertex* createVertexInfoInstance(GeometryInfo& geometry);
    virtual GeometryInfo* createGeometryInfoInstance();
    virtual void execute() = 0;
    virtual bool canUndo() const { return finishedRun; }

    void finished() { finishedRun = true; }
    const std::vector<WeightedVertex*>& getVertList() const { return vertList; }
    bool isEditable(const WeightedVertex* v) const;
    // Appends v to the editable list (once), with selection weight 1 and its weights needed.
    void makeEditable(WeightedVertex* v);

    // The index recorded for the path, or a new one.
    unsigned long getInfluenceGlobalIndex(const MDagPath& path);
    // A new index for one mesh's layer transparency (each call gives another).
    unsigned long getTransparencyGlobalIndex();

    GeometryInfo* findGeometry(MDagPath& path);
    // The mesh's record, made and set up when missing; NULL when no skinCluster deforms the mesh.
    GeometryInfo* initGeometry(MDagPath& path);

    // Steps of a run, in this order (relax only: the invisible vertices and the cloud).
    void initVertList();
    void initInvisibleVerts();
    void initVolumeAssociationCloud();
    void initializeVertCloud(IPointCloud* cloud);
    void initVertSoftSelection();
    // Spreads v's selection weight to its neighbours, less their distance times factor (grow: more, and
    // only lowering them), and on from each vertex it changed.
    void updateSoftSelection(WeightedVertex* v, bool grow, double factor);
    void initSkinWeights();
    // initSkinWeights in two: the meshes' reads and influence lists, then each editable vertex's start
    // (its row normalised, its free weight).
    void readSkinWeights(bool rowsAlone = false);
    static void initStartWeights(WeightedVertex& v);
    void applySelectionWeights();

    // Writes every mesh's result; when one mesh refuses, the meshes written before it are put back and
    // the error leaves.
    void writeSkinWeights();
    // Puts back every mesh's starting weights, newest mesh first; when one mesh refuses, the meshes put
    // back before it get the run's result again and the error leaves.
    void writeOldSkinWeights();

    friend unsigned long reserveNextGlobalIndex(WeightsModifierEngine& engine, const MDagPath* path);

protected:
    bool finishedRun;
    std::vector<GeometryInfo*> geometryInfos;
    // The editable records, in the order they became editable; each record's own flag says whether it
    // is listed, which spares a set node per vertex.
    std::vector<WeightedVertex*> vertList;

public:
    bool useAllInfluences;
    InfluenceIndexMap influenceGlobalIndices;

protected:
    unsigned long nextGlobalIndex;

public:
    bool preserveLockedInfluences;
    MSelectionList objects;
    MSelectionList invisibleVerts;
    double volumeAssociationRadius;
    IPointCloud* pointCloud;
    double softSelectionRadius;
    bool useNativeSoftSelection;

    const std::vector<GeometryInfo*>& getGeometryInfos() const { return geometryInfos; }
};

// Hands out the engine's next global index, recorded for path when one is given.
unsigned long reserveNextGlobalIndex(WeightsModifierEngine& engine, const MDagPath* path);

// The engines that blend their result with the starting weights by an effect intensity.
class AssignWeightsEngineBase : public WeightsModifierEngine {
public:
    AssignWeightsEngineBase() : intensity(1.0) {}
    ~AssignWeightsEngineBase() override {}

    // Clamped into 0..1; NaN gives 0.
    void setIntensity(double x);
    double getIntensity() const { return intensity; }
    // Blends every editable vertex towards its starting weights when the intensity is below 1.
    void applyEffectIntensity();

protected:
    // The run of an assign engine: the set-up steps, solveVertex for every editable vertex under a
    // cancellable progress window with the given title, then the blends by intensity and selection
    // weight. A cancelled run stays unfinished.
    void solveEachVertex(const char* progressTitle);
    virtual void solveVertex(WeightedVertex& v) = 0;
    // Whether solveVertex reads no row but its vertex's own: then each vertex's start is made right
    // before it is solved, while its row is in the cache, instead of in a pass of its own over all rows.
    virtual bool solvesEachRowAlone() const { return false; }

private:
    double intensity;
};

#endif
