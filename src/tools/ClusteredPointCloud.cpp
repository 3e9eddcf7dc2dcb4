/*
 * Stores points in a sparse grid of cubic cells keyed by integer cell coordinates, each cell a
 * list threaded through one preallocated array of entries. addPoint links a new entry in front of
 * its cell's list, creating the cell on first use. getNearbyVerts resets the cloud's one shared
 * iterator, which gathers the existing cells among the 27 around the query cell and then walks
 * their points, yielding those strictly closer than the radius. Since the iterator is shared, a
 * new query restarts any walk in progress.
 */
#include "tools/ClusteredPointCloud.h"

#include <climits>
#include <cmath>
#include <memory>

namespace {

// A tiny cell size puts scene coordinates far outside the int range; far cells then share the edge
// cell, and the distance test still filters them. NaN lands in the lowest cell.
int cellCoordinate(double coordinate, double clusterSize) {
    // Floor rather than truncation keeps cells from merging across zero: with clusterSize 1, 2.5
    // lands in cell 2 and -0.5 in cell -1, not 0.
    double cell = std::floor(coordinate / clusterSize);
    if (!(cell >= static_cast<double>(INT_MIN))) return INT_MIN;
    if (cell > static_cast<double>(INT_MAX)) return INT_MAX;
    return static_cast<int>(cell);
}

// The neighbour of an edge cell on the far side of the int range does not exist.
bool neighbourCoordinate(int cell, int delta, int& result) {
    // The sum is taken in long long so that INT_MAX + 1 is caught here instead of overflowing an
    // int.
    long long c = static_cast<long long>(cell) + delta;
    if (c < INT_MIN || c > INT_MAX) return false;
    result = static_cast<int>(c);
    return true;
}

}  // namespace

ClusteredPointCloud::ClusteredPointCloudIterator::ClusteredPointCloudIterator()
    : radius(0.0), currentCluster(NULL), currentPoint(NULL), distance(0.0), cloud(NULL) {
    for (int i = 0; i < CLUSTER_SLOTS; ++i) clusterList[i] = NULL;
}

void* ClusteredPointCloud::ClusteredPointCloudIterator::getData() const { return currentPoint->data; }

double ClusteredPointCloud::ClusteredPointCloudIterator::getDistance() const { return distance; }

void ClusteredPointCloud::ClusteredPointCloudIterator::reset(MPoint point, double radius) {
    center = point;
    this->radius = radius;

    ClusterIndex centre;
    cloud->getClusterIndexByCoords(point, centre);

    int count = 0;
    for (int dx = -1; dx <= 1; ++dx) {
        for (int dy = -1; dy <= 1; ++dy) {
            for (int dz = -1; dz <= 1; ++dz) {
                ClusterIndex index;
                if (!neighbourCoordinate(centre.x, dx, index.x) || !neighbourCoordinate(centre.y, dy, index.y) ||
                    !neighbourCoordinate(centre.z, dz, index.z))
                    continue;
                ClusterMap::const_iterator found = cloud->clusters.find(index);
                if (found != cloud->clusters.end()) clusterList[count++] = found->second;
            }
        }
    }
    clusterList[count] = NULL;
    currentCluster = NULL;
    currentPoint = NULL;
}

bool ClusteredPointCloud::ClusteredPointCloudIterator::next() {
    // currentCluster is NULL only before the first call; once it reaches the null end of
    // clusterList, this and every later call return false until reset.
    while (currentCluster == NULL || *currentCluster != NULL) {
        if (currentPoint != NULL) currentPoint = currentPoint->nextInCluster;
        if (currentPoint == NULL) {
            // The first call starts at the first listed cell; later ones move to the next cell
            // once the current cell's list runs out.
            currentCluster = currentCluster == NULL ? clusterList : currentCluster + 1;
            if (*currentCluster == NULL) return false;
            currentPoint = (*currentCluster)->head;
        }
        distance = currentPoint->position.distanceTo(center);
        if (distance < radius) return true;
    }
    return false;
}

ClusteredPointCloud::ClusteredPointCloud(double clusterSize)
    : iterator(new ClusteredPointCloudIterator), points(NULL), pointCount(0), clusterSize(clusterSize) {
    iterator->cloud = this;
}

ClusteredPointCloud::~ClusteredPointCloud() {
    delete[] points;
    delete iterator;
    for (ClusterMap::iterator it = clusters.begin(); it != clusters.end(); ++it) delete it->second;
}

void ClusteredPointCloud::setCapacity(unsigned int capacity) {
    // Cells point into the entry array through head and nextInCluster, so replacing it after an
    // addPoint would leave them pointing into freed storage.
    if (pointCount != 0) throw "cannot set another capacity";
    VertexCluster::VertexData* store = new VertexCluster::VertexData[capacity];
    delete[] points;
    points = store;
}

void ClusteredPointCloud::addPoint(void* data, MPoint point) {
    VertexCluster::VertexData& entry = points[pointCount++];
    entry.data = data;
    entry.position = point;
    VertexCluster* cluster = getCluster(point);
    entry.nextInCluster = cluster->head;
    cluster->head = &entry;
}

IPointCloud::IPointIterator* ClusteredPointCloud::getNearbyVerts(double radius, MPoint point) {
    iterator->reset(point, radius);
    return iterator;
}

VertexCluster* ClusteredPointCloud::getCluster(MPoint point) {
    ClusterIndex index;
    getClusterIndexByCoords(point, index);
    ClusterMap::iterator found = clusters.lower_bound(index);
    // found is the first key not less than index; index is present only when it is also not less
    // than that key. Otherwise found serves as the insert hint, and unique_ptr frees the new cell
    // if the insert throws.
    if (found != clusters.end() && !clusters.key_comp()(index, found->first)) return found->second;
    std::unique_ptr<VertexCluster> cluster(new VertexCluster);
    clusters.insert(found, ClusterMap::value_type(index, cluster.get()));
    return cluster.release();
}

void ClusteredPointCloud::getClusterIndexByCoords(MPoint point, ClusterIndex& index) const {
    index.x = cellCoordinate(point.x, clusterSize);
    index.y = cellCoordinate(point.y, clusterSize);
    index.z = cellCoordinate(point.z, clusterSize);
}
