#ifndef TOOLS_WEIGHTEDVERTEX_H
#define TOOLS_WEIGHTEDVERTEX_H
// What a weight tool keeps for one vertex of one of its meshes: its neighbours (along edges and, with
// association by volume, through the tool's point cloud), its weld to a coincident vertex, its
// selection weight and its weight rows, indexed by the tool's global influence index.
//
// Records are made on demand by their mesh record through the tool's factory, so that each engine can
// use its own subclass. Main thread only.

#include <maya/MPoint.h>

#include <cstddef>
#include <map>

class GeometryInfo;

class WeightedVertex {
public:
    // Neighbour record to its distance (later the relax engine's tension).
    typedef std::map<WeightedVertex*, double> NeighbourMap;

    explicit WeightedVertex(GeometryInfo& geometry);
    virtual ~WeightedVertex();

    // Records made with `new (store) Vertex(...)` lie side by side in the record store of their mesh
    // record, which releases them all at once; records made with plain `new` come from the heap.
    // `delete` works on both.
    static void* operator new(std::size_t size);
    static void* operator new(std::size_t size, GeometryInfo& store);
    static void operator delete(void* p);
    static void operator delete(void* p, GeometryInfo& store);

    // The weld parent's neighbours for a welded vertex, else its own.
    NeighbourMap& getNeighbours();
    bool containsNeighbour(WeightedVertex* v) const;

    // Collects the neighbours once (not for a welded vertex).
    void initNeighbours();
    // Edge neighbours, then volume neighbours when association by volume is on, of other (this record or
    // a vertex being welded to it) into this record's map.
    void addNeighbours(WeightedVertex& other);
    void addNeighboursBySurface(WeightedVertex& other);
    void addNeighboursByVolume(WeightedVertex& other);
    // Welds v to this record: v is edited, and its neighbours become this record's.
    void weldJump(WeightedVertex& v);

    // The object-space point of the skinCluster's input geometry.
    MPoint vertPosition() const;

    // Scales the used entries of row (NULL: weights) to sum 1 unless they already sum to 1 or to 0,
    // within 1e-6.
    void normalizeWeights(double* row = 0);
    // freeWeight = 1 minus the row's locked weight (with preserve-locked on), 0 when close to 0.
    void initFreeWeight(double* row = 0);

    // Makes nextWeights and originalWeights as copies of weights, once.
    void initializeSecondaryWeightsBuffers();
    void swapWeightsBuffers();

    // weights = weights * x + originalWeights * (1 - x); nothing when x is 1 (within 1e-6) or no
    // starting weights were saved.
    void mixInOriginalWeights(double x);
    // Blends by the selection weight (a welded vertex takes its parent's first); a selection weight of 0
    // or NaN gives back the starting weights.
    void applySelectionWeight();
    // The factor that rescales other's weights on the influences this mesh shares with it to a total of
    // 1; 1.0 on the same mesh, 0 when other has (within 1e-6) no weight on shared influences.
    double getCommonWeightMultiplier(const WeightedVertex& other) const;

    NeighbourMap neighbours;
    WeightedVertex* weldParent;
    unsigned long vertIndex;
    double selectionWeight;
    GeometryInfo* geometry;
    bool needsWeights;
    // In the engine's list of editable vertices (WeightsModifierEngine::makeEditable).
    bool editable;
    // Rows of numVertWeights() entries from the mesh record's row store (GeometryInfo::newWeightRow).
    double* weights;
    double* nextWeights;
    double* originalWeights;
    double freeWeight;

    WeightedVertex(const WeightedVertex&) = delete;
    WeightedVertex& operator=(const WeightedVertex&) = delete;
};

#endif
