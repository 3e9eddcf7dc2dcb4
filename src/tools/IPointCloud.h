#ifndef TOOLS_IPOINTCLOUD_H
#define TOOLS_IPOINTCLOUD_H

#include <maya/MPoint.h>

// Radius queries over stored positions, each carrying an opaque user pointer.
class IPointCloud {
public:
    // Walks the points of one query. next() must be called before the first getData().
    class IPointIterator {
    public:
        // The user pointer of the current point.
        virtual void* getData() const = 0;
        // Distance of the current point from the query position.
        virtual double getDistance() const = 0;
        // Moves to the next point within the radius; false at the end.
        virtual bool next() = 0;
        virtual ~IPointIterator() {}
    };

    virtual ~IPointCloud() {}
    // Sizes the store for every point that will be added; call once, before the first addPoint.
    virtual void setCapacity(unsigned int capacity) = 0;
    virtual void addPoint(void* data, MPoint point) = 0;
    // Starts a query around point; the iterator belongs to the cloud and a new query restarts it.
    virtual IPointIterator* getNearbyVerts(double radius, MPoint point) = 0;
};

#endif
