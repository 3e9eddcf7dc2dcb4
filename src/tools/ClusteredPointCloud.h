#ifndef TOOLS_CLUSTEREDPOINTCLOUD_H
#define TOOLS_CLUSTEREDPOINTCLOUD_H

#include "tools/IPointCloud.h"

#include <maya/MPoint.h>

#include <map>

// Integer coordinates of one grid cell.
struct ClusterIndex {
    int x;
    int y;
    int z;

    // Lexicographic by x, then y, then z.
    struct ClusterIndexCompare {
        bool operator()(const ClusterIndex& a, const ClusterIndex& b) const {
            if (a.x != b.x) return a.x < b.x;
            if (a.y != b.y) return a.y < b.y;
            return a.z < b.z;
        }
    };
};

// One occupied cell: its points as a list through the store, newest first.
struct VertexCluster {
    struct VertexData {
        VertexData() : data(NULL), nextInCluster(NULL) {}

        void* data;
        MPoint position;
        VertexData* nextInCluster;  // the point added to this cell before this one
    };

    VertexCluster() : head(NULL) {}

    VertexData* head;
};

// A uniform grid of cubic cells of edge clusterSize; only occupied cells are kept.
//
// A query visits the 27 cells around the query position's cell, so it finds every point within the
// radius as long as the radius does not exceed clusterSize. Results come cell by cell (x slowest,
// z fastest) and, within a cell, newest first; a point at exactly the radius is not reported.
// The cloud must be sized with setCapacity for every point before the first addPoint; addPoint
// does not check the capacity.
class ClusteredPointCloud : public IPointCloud {
public:
    class ClusteredPointCloudIterator : public IPointCloud::IPointIterator {
    public:
        ClusteredPointCloudIterator();

        void* getData() const override;
        double getDistance() const override;
        bool next() override;
        ~ClusteredPointCloudIterator() override {}

        // Lists the occupied cells around point's cell and restarts the walk.
        void reset(MPoint point, double radius);

    private:
        friend class ClusteredPointCloud;
        static const int CLUSTER_SLOTS = 28;  // 27 neighbour cells and a null end

        double radius;
        MPoint center;
        VertexCluster* clusterList[CLUSTER_SLOTS];
        VertexCluster** currentCluster;
        VertexCluster::VertexData* currentPoint;
        double distance;
        ClusteredPointCloud* cloud;
    };

    explicit ClusteredPointCloud(double clusterSize);
    ~ClusteredPointCloud() override;

    // Throws "cannot set another capacity" (a plain string) once a point has been added.
    void setCapacity(unsigned int capacity) override;
    void addPoint(void* data, MPoint point) override;
    IPointIterator* getNearbyVerts(double radius, MPoint point) override;

    // The cell of point, created empty when it is not in the map yet.
    VertexCluster* getCluster(MPoint point);
    // floor(coordinate / clusterSize) per axis, clamped to the int range.
    void getClusterIndexByCoords(MPoint point, ClusterIndex& index) const;

private:
    typedef std::map<ClusterIndex, VertexCluster*, ClusterIndex::ClusterIndexCompare> ClusterMap;

    ClusteredPointCloud(const ClusteredPointCloud&) = delete;
    ClusteredPointCloud& operator=(const ClusteredPointCloud&) = delete;

    ClusterMap clusters;
    ClusteredPointCloudIterator* iterator;
    VertexCluster::VertexData* points;
    unsigned int pointCount;
    double clusterSize;
};

#endif
