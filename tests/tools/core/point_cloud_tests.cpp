/*
 * Checks ClusteredPointCloud's radius queries against a brute-force search over the same points,
 * and pins down the rules the cloud keeps: cells are the floor of a coordinate over the cell size,
 * clamped to the int range; cells order by signed x, then y, then z; the radius is exclusive; and
 * only the neighbouring cells are searched. Each point is stored with tag(i) as its user data, so
 * every hit maps back to its index in the test's own vector. Filled builds a cloud the way the
 * tools do, with setCapacity before any addPoint. Queries run through the one iterator each cloud
 * hands out.
 */
#include <gtest/gtest.h>
#include <maya/MPoint.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <random>
#include <vector>

#include "tools/ClusteredPointCloud.h"

namespace {

// User pointers are the indices of the points, so results can be compared with a brute force.
void* tag(size_t i) { return reinterpret_cast<void*>(static_cast<uintptr_t>(i + 1)); }
// Inverts tag; the +1 in tag means no point's user data is a null pointer, even point 0.
size_t untag(void* p) { return static_cast<size_t>(reinterpret_cast<uintptr_t>(p)) - 1; }

// Ordered by point index only, so sorting two hit lists lines them up point by point while their
// distances are compared separately.
struct Hit {
    size_t point;
    double distance;
    bool operator<(const Hit& o) const { return point < o.point; }
};

// Drains the cloud's iterator in the cloud's own order; the iterator is not freed here because the
// cloud hands out the same one on every call.
std::vector<Hit> query(IPointCloud& cloud, double radius, const MPoint& at) {
    std::vector<Hit> hits;
    IPointCloud::IPointIterator* it = cloud.getNearbyVerts(radius, at);
    while (it->next()) hits.push_back(Hit{untag(it->getData()), it->getDistance()});
    return hits;
}

// Strict less-than, matching the exclusive radius the cloud keeps.
std::vector<Hit> bruteForce(const std::vector<MPoint>& points, double radius, const MPoint& at) {
    std::vector<Hit> hits;
    for (size_t i = 0; i < points.size(); ++i) {
        double d = points[i].distanceTo(at);
        if (d < radius) hits.push_back(Hit{i, d});
    }
    return hits;
}

// Takes copies so both lists can be sorted; the size assertion stops the loop from reading past
// the shorter list.
void expectSameHits(std::vector<Hit> expected, std::vector<Hit> actual) {
    std::sort(expected.begin(), expected.end());
    std::sort(actual.begin(), actual.end());
    ASSERT_EQ(expected.size(), actual.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(expected[i].point, actual[i].point);
        EXPECT_DOUBLE_EQ(expected[i].distance, actual[i].distance) << "point " << expected[i].point;
    }
}

// A cloud sized and filled the way the tools do it.
struct Filled {
    Filled(double cellSize, const std::vector<MPoint>& pts) : cloud(cellSize), points(pts) {
        cloud.setCapacity(static_cast<unsigned>(points.size()));
        for (size_t i = 0; i < points.size(); ++i) cloud.addPoint(tag(i), points[i]);
    }
    ClusteredPointCloud cloud;
    std::vector<MPoint> points;
};

// Every case keeps the radius at or below the cell size, since a larger radius would reach points
// beyond the neighbour cells the cloud searches.
TEST(ClusteredPointCloud, RadiusQueriesMatchBruteForce) {
    struct Case {
        double cellSize;
        double radius;
        double extent;  // points in [-extent, extent]^3
    };
    const Case cases[] = {{1.0, 1.0, 4.0}, {0.25, 0.25, 1.0}, {0.5, 0.3, 3.0}, {2.0, 2.0, 50.0}, {0.1, 0.1, 0.35}};
    std::mt19937 rng(1234);
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "cell " << c.cellSize << " radius " << c.radius);
        std::uniform_real_distribution<double> coord(-c.extent, c.extent);
        std::vector<MPoint> points;
        for (int i = 0; i < 600; ++i) points.push_back(MPoint(coord(rng), coord(rng), coord(rng)));
        // Points exactly on cell borders, with negative coordinates among them.
        std::uniform_int_distribution<int> cellSteps(-4, 4);
        // Odd i puts all three coordinates on cell borders; even i leaves z random.
        for (int i = 0; i < 100; ++i)
            points.push_back(MPoint(cellSteps(rng) * c.cellSize, cellSteps(rng) * c.cellSize,
                                    i % 2 ? cellSteps(rng) * c.cellSize : coord(rng)));
        Filled f(c.cellSize, points);

        std::vector<MPoint> queries;
        for (int i = 0; i < 200; ++i) queries.push_back(MPoint(coord(rng), coord(rng), coord(rng)));
        // Every seventh stored point is also a query, so hits at distance 0 are covered.
        for (size_t i = 0; i < points.size(); i += 7) queries.push_back(points[i]);
        for (int i = 0; i < 50; ++i)
            queries.push_back(MPoint(cellSteps(rng) * c.cellSize, cellSteps(rng) * c.cellSize, coord(rng)));
        queries.push_back(MPoint(-1e-12, 1e-12, -c.cellSize));  // just below a border, on the other side

        for (const MPoint& q : queries) {
            SCOPED_TRACE(testing::Message() << "query " << q.x << " " << q.y << " " << q.z);
            expectSameHits(bruteForce(points, c.radius, q), query(f.cloud, c.radius, q));
        }
    }
}

// Floor, not truncation: -0.5 gives cell -1, not 0, and -1.0000001 gives -2. With 2.5-unit cells,
// 7.4 / 2.5 = 2.96 gives 2 and -0.1 / 2.5 = -0.04 gives -1.
TEST(ClusteredPointCloud, CellsUseFloor) {
    ClusteredPointCloud cloud(1.0);
    ClusterIndex index;
    cloud.getClusterIndexByCoords(MPoint(-0.5, 0.5, -1.0), index);
    EXPECT_EQ(-1, index.x);
    EXPECT_EQ(0, index.y);
    EXPECT_EQ(-1, index.z);
    cloud.getClusterIndexByCoords(MPoint(-1.0000001, 2.0, 0.0), index);
    EXPECT_EQ(-2, index.x);
    EXPECT_EQ(2, index.y);
    EXPECT_EQ(0, index.z);

    ClusteredPointCloud coarse(2.5);
    coarse.getClusterIndexByCoords(MPoint(-2.5, 7.4, -0.1), index);
    EXPECT_EQ(-1, index.x);
    EXPECT_EQ(2, index.y);
    EXPECT_EQ(-1, index.z);
}

// Each entry must be strictly less than every later one, so the extremes INT_MIN and INT_MAX are
// ordered as signed values; for example, {0, -3, 9} comes before {0, 0, -2}.
TEST(ClusteredPointCloud, CellOrderIsSignedLexicographic) {
    ClusterIndex::ClusterIndexCompare less;
    const ClusterIndex ordered[] = {{INT_MIN, 5, 5}, {-1, INT_MAX, 0}, {-1, INT_MAX, 1}, {0, -3, 9}, {0, 0, -2},
                                    {0, 0, 0},       {1, INT_MIN, 0}};
    const size_t n = sizeof(ordered) / sizeof(ordered[0]);
    for (size_t i = 0; i < n; ++i) {
        EXPECT_FALSE(less(ordered[i], ordered[i]));
        for (size_t j = i + 1; j < n; ++j) {
            EXPECT_TRUE(less(ordered[i], ordered[j])) << i << " < " << j;
            EXPECT_FALSE(less(ordered[j], ordered[i])) << j << " < " << i;
        }
    }
}

// Covers a cloud whose capacity was never set, one with capacity 0, and a filled cloud queried far
// from its only point.
TEST(ClusteredPointCloud, EmptyOrFarQueriesEndAtOnce) {
    ClusteredPointCloud empty(1.0);
    EXPECT_FALSE(empty.getNearbyVerts(1.0, MPoint())->next());
    empty.setCapacity(0);
    EXPECT_FALSE(empty.getNearbyVerts(1.0, MPoint())->next());

    Filled f(1.0, {MPoint(0.1, 0.1, 0.1)});
    IPointCloud::IPointIterator* it = f.cloud.getNearbyVerts(1.0, MPoint(10, 10, 10));
    EXPECT_FALSE(it->next());
    EXPECT_FALSE(it->next());  // stays at the end
}

// Point 1 lies exactly 0.5 from the query and is left out; point 2 lies 0.25 away and is kept.
TEST(ClusteredPointCloud, RadiusIsExclusive) {
    Filled f(1.0, {MPoint(0.5, 0.5, 0.5), MPoint(1.0, 0.5, 0.5), MPoint(0.5, 0.5, 0.75)});
    std::vector<Hit> hits = query(f.cloud, 0.5, MPoint(0.5, 0.5, 0.5));
    ASSERT_EQ(2u, hits.size());  // the point at exactly 0.5 is left out
    std::sort(hits.begin(), hits.end());
    EXPECT_EQ(0u, hits[0].point);
    EXPECT_EQ(0.0, hits[0].distance);
    EXPECT_EQ(2u, hits[1].point);
    EXPECT_DOUBLE_EQ(0.25, hits[1].distance);
}

// The expected order follows the cells: point 5 in (-1, 0, 0), point 4 in (0, -1, 0), point 6 in
// (0, 0, -1), then points 2, 1, 0 in (0, 0, 0), then point 3 in (0, 0, 1). Every point lies within
// 0.9 of the query.
TEST(ClusteredPointCloud, ResultOrder) {
    // Three points in one cell come newest first; cells come with x slowest and z fastest.
    Filled f(1.0, {MPoint(0.2, 0.2, 0.2), MPoint(0.3, 0.3, 0.3), MPoint(0.4, 0.4, 0.4), MPoint(0.5, 0.5, 1.4),
                   MPoint(0.5, -0.4, 0.5), MPoint(-0.4, 0.5, 0.5), MPoint(0.5, 0.5, -0.4)});
    std::vector<Hit> hits = query(f.cloud, 1.0, MPoint(0.5, 0.5, 0.5));
    std::vector<size_t> order;
    for (const Hit& h : hits) order.push_back(h.point);
    const std::vector<size_t> expected = {5, 4, 6, 2, 1, 0, 3};
    EXPECT_EQ(expected, order);
}

TEST(ClusteredPointCloud, OnlyTheNeighbourCellsAreSearched) {
    // With a radius above the cell size, a point two cells away is within the radius but not found.
    Filled f(1.0, {MPoint(2.5, 0.5, 0.5), MPoint(1.5, 0.5, 0.5)});
    // The query lies in cell x = 0. Point 0 sits in cell x = 2 at distance 2.4 and is missed,
    // while point 1 sits in cell x = 1 at distance 1.4 and is found.
    std::vector<Hit> hits = query(f.cloud, 3.0, MPoint(0.1, 0.5, 0.5));
    ASSERT_EQ(1u, hits.size());
    EXPECT_EQ(1u, hits[0].point);
}

// A second query restarts the cloud's single iterator, so the outer scan sees the inner scan's end
// instead of its own remaining points.
TEST(ClusteredPointCloud, NewQueryEndsTheRunningScan) {
    Filled f(1.0, {MPoint(0.1, 0.1, 0.1), MPoint(0.2, 0.2, 0.2), MPoint(0.3, 0.3, 0.3), MPoint(5, 5, 5)});
    IPointCloud::IPointIterator* outer = f.cloud.getNearbyVerts(1.0, MPoint(0.2, 0.2, 0.2));
    ASSERT_TRUE(outer->next());
    IPointCloud::IPointIterator* inner = f.cloud.getNearbyVerts(1.0, MPoint(5, 5, 5));
    EXPECT_EQ(outer, inner);  // one iterator per cloud
    ASSERT_TRUE(inner->next());
    EXPECT_EQ(3u, untag(inner->getData()));
    EXPECT_FALSE(inner->next());
    EXPECT_FALSE(outer->next());
}

// Capacity may change while the cloud is empty; once it holds a point, setCapacity throws a C
// string. Adding up to the capacity last set (3) still works.
TEST(ClusteredPointCloud, CapacityIsSetOnce) {
    ClusteredPointCloud cloud(1.0);
    cloud.setCapacity(2);
    cloud.setCapacity(3);  // still empty: allowed
    cloud.addPoint(tag(0), MPoint());
    try {
        cloud.setCapacity(4);
        FAIL() << "no exception";
    } catch (const char* message) {
        EXPECT_STREQ("cannot set another capacity", message);
    }
    cloud.addPoint(tag(1), MPoint(0.1, 0, 0));
    cloud.addPoint(tag(2), MPoint(0.2, 0, 0));
    EXPECT_EQ(3u, query(cloud, 1.0, MPoint()).size());
}

// With 1e-9 cells, a coordinate of 100 is 1e11 cells from the origin, past INT_MAX, so it clamps.
// Distinct points then share edge cells, and only the exact distance test separates them; for
// example, the first and fourth points lie 0.5e-9 apart.
TEST(ClusteredPointCloud, TinyCellsFarFromTheOrigin) {
    // Cell coordinates beyond the int range share the edge cells; the distance test keeps answers exact.
    const double cell = 1e-9;
    std::vector<MPoint> points = {MPoint(100, 100, 100),   MPoint(-100, -100, -100), MPoint(100, -100, 0),
                                  MPoint(100, 100, 100.5e-9), MPoint(-100, -100, -100 + 0.5e-9),
                                  MPoint(100, 100, -100)};
    Filled f(cell, points);
    for (const MPoint& q : points) expectSameHits(bruteForce(points, cell, q), query(f.cloud, cell, q));
    expectSameHits(bruteForce(points, cell, MPoint(0, 0, 0)), query(f.cloud, cell, MPoint(0, 0, 0)));

    ClusterIndex index;
    f.cloud.getClusterIndexByCoords(MPoint(100, -100, 0), index);
    EXPECT_EQ(INT_MAX, index.x);
    EXPECT_EQ(INT_MIN, index.y);
    EXPECT_EQ(0, index.z);
}

}  // namespace
