/*
 * Checks the hull arithmetic of VertexRange and how ParallelVertexRange::run splits a range into
 * consecutive sections and calls a callback on each through MThreadPool. The run tests expect
 * sections of (length + 15) / 16 vertices, every vertex visited exactly once, all sections
 * finished before run returns, and a task's exception rethrown to the caller after the other
 * sections ran. Visits is the shared task data each callback writes into. The fixture initialises
 * the pool before each test and releases it afterwards, then expects the threadPoolMisuse counter
 * of the test support library to be zero. Without an initialised pool, run is expected to raise a
 * StatusException instead.
 */
#include "layers/ParallelVertexRange.h"
#include "layers/VertexRange.h"

#include <maya/MThreadPool.h>

#include <standin/testing.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <mutex>
#include <set>
#include <stdexcept>
#include <thread>
#include <vector>

namespace {

// A default range starts with first at the largest unsigned value and last at 0, so the first
// added vertex sets both.
TEST(VertexRange, HullArithmetic) {
    VertexRange range;
    EXPECT_EQ(0xFFFFFFFFu, range.first);
    EXPECT_EQ(0u, range.last);
    EXPECT_TRUE(range.empty());

    range.addVertex(5);
    EXPECT_EQ(5u, range.first);
    EXPECT_EQ(5u, range.last);
    EXPECT_EQ(1u, range.length);
    range.addVertex(2);
    EXPECT_EQ(2u, range.first);
    // The hull of 5 and 2 is 2..5, so length is last - first + 1 = 4.
    EXPECT_EQ(4u, range.length);
    range.addVertex(9);
    // Adding 9 widens the hull to 2..9, which is 8 vertices, although only three vertices were
    // added.
    EXPECT_EQ(8u, range.length) << "a hull, not a set";

    range.changeType = 2;
    // setToAllVerts(10) gives 0..9 and leaves changeType untouched. With 0 vertices the range is
    // empty.
    range.setToAllVerts(10);
    EXPECT_EQ(0u, range.first);
    EXPECT_EQ(9u, range.last);
    EXPECT_EQ(10u, range.length);
    EXPECT_EQ(2u, range.changeType);
    range.setToAllVerts(0);
    EXPECT_TRUE(range.empty());

    VertexRange a;
    a.addVertex(10);
    a.changeType = 1;
    VertexRange b;
    b.addVertex(3);
    b.addVertex(4);
    b.changeType = 2;
    // Merging the hull of 10 with the hull of 3..4 gives 3..10, which is 8 vertices.
    a.expandWith(b);
    EXPECT_EQ(3u, a.first);
    EXPECT_EQ(10u, a.last);
    EXPECT_EQ(8u, a.length);
    EXPECT_EQ(1u, a.changeType) << "change bits are not merged";
    EXPECT_TRUE(a.isChangeType(1));
    // isChangeType is expected to be true when the queried bits share a bit with changeType: 1 & 3
    // is 1, but 1 & 2 is 0.
    EXPECT_TRUE(a.isChangeType(3));
    EXPECT_FALSE(a.isChangeType(2));

    range.reset();
    EXPECT_EQ(0xFFFFFFFFu, range.first);
    EXPECT_EQ(0u, range.changeType);
}

// Task data of the parallel tests: a visit counter per vertex, written only by the section that owns the
// vertex (ThreadSanitizer reports any overlap), and the sections seen, under a lock.
struct Visits {
    // Subtracted from each vertex so that counts starts at index 0 even when the range starts at
    // 37.
    unsigned base = 0;
    std::vector<unsigned> counts;
    std::mutex lock;
    std::vector<VertexRange> sections;
    std::set<std::thread::id> threads;
};

// Counts are incremented without the lock because sections cover disjoint vertices. Only the
// shared lists of sections and threads are written under the lock.
void visit(const VertexRange& range, Visits& visits) {
    for (unsigned v = range.first; v <= range.last; v++) {
        visits.counts[v - visits.base]++;
    }
    std::lock_guard<std::mutex> guard(visits.lock);
    visits.sections.push_back(range);
    visits.threads.insert(std::this_thread::get_id());
}

class ParallelVertexRangeTest : public testing::Test {
protected:
    // Counters are reset before the pool starts so that TearDown sees only misuse from this test.
    void SetUp() override {
        standin::testing::resetCounters();
        ASSERT_TRUE(MThreadPool::init());
    }
    // Releasing the pool before reading the counter means misuse reported during release is
    // counted too.
    void TearDown() override {
        MThreadPool::release();
        EXPECT_EQ(0, standin::testing::counter("threadPoolMisuse"));
    }

    // Runs over first..first+length-1 and returns the sections in vertex order.
    std::vector<VertexRange> runOver(unsigned first, unsigned length, Visits& visits,
                                     unsigned changeType = 1) {
        // The hull of the first and last vertex gives the whole span. length must be at least 1
        // for first + length - 1 to name the last vertex.
        VertexRange range;
        range.addVertex(first);
        range.addVertex(first + length - 1);
        range.changeType = changeType;
        visits.base = first;
        visits.counts.assign(length, 0);
        ParallelVertexRange::run(visit, range, visits);
        std::vector<VertexRange> sections = visits.sections;
        // Sections are appended in completion order, which depends on thread timing, so they are
        // sorted by first vertex before any checks.
        std::sort(sections.begin(), sections.end(),
                  [](const VertexRange& a, const VertexRange& b) { return a.first < b.first; });
        return sections;
    }
};

TEST_F(ParallelVertexRangeTest, EveryVertexIsVisitedExactlyOnceInConsecutiveSections) {
    // The lengths straddle the 16-section boundary and include a large odd count. Starting at 37
    // checks that sections keep absolute vertex numbers.
    for (unsigned length : {1u, 2u, 15u, 16u, 17u, 1000u, 100003u}) {
        for (unsigned first : {0u, 37u}) {
            SCOPED_TRACE(testing::Message() << "length " << length << " from " << first);
            Visits visits;
            const std::vector<VertexRange> sections = runOver(first, length, visits);
            // All sections have finished when run returns.
            for (unsigned i = 0; i < length; i++) {
                ASSERT_EQ(1u, visits.counts[i]) << "vertex " << first + i;
            }
            // With length 17, chunk is (17 + 15) / 16 = 2, which gives (17 + 1) / 2 = 9 sections.
            const unsigned chunk = (length + 15) / 16;
            EXPECT_EQ((length + chunk - 1) / chunk, sections.size());
            EXPECT_LE(sections.size(), ParallelVertexRange::NUM_TASKS);
            unsigned next = first;
            for (const VertexRange& s : sections) {
                // Each section must start right after the previous one ends, so there are no gaps
                // and no overlaps.
                EXPECT_EQ(next, s.first);
                EXPECT_EQ(s.last - s.first + 1, s.length);
                EXPECT_LE(s.length, chunk);
                next = s.last + 1;
            }
            EXPECT_EQ(first + length, next);
        }
    }
}

TEST_F(ParallelVertexRangeTest, SectionBoundaries) {
    {
        Visits visits;
        // With 16 vertices from 10, chunk is 1, so each section holds a single vertex, 10 through
        // 25.
        const std::vector<VertexRange> sections = runOver(10, 16, visits);
        ASSERT_EQ(16u, sections.size());
        for (unsigned i = 0; i < 16; i++) {
            EXPECT_EQ(10 + i, sections[i].first);
            EXPECT_EQ(10 + i, sections[i].last);
        }
    }
    {
        Visits visits;
        // With 100 vertices, chunk is 115 / 16 = 7, which gives 15 sections: 0..6, 7..13, and so
        // on, with a short last section 98..99.
        const std::vector<VertexRange> sections = runOver(0, 100, visits);
        ASSERT_EQ(15u, sections.size());
        EXPECT_EQ(0u, sections[0].first);
        EXPECT_EQ(6u, sections[0].last);
        EXPECT_EQ(7u, sections[1].first);
        EXPECT_EQ(13u, sections[1].last);
        EXPECT_EQ(98u, sections[14].first);
        EXPECT_EQ(99u, sections[14].last);
    }
    {
        Visits visits;
        // With 1000 vertices, chunk is 63. Fifteen full sections cover 0..944, and the last
        // section runs from 945 to 999 with 55 vertices.
        const std::vector<VertexRange> sections = runOver(0, 1000, visits);
        ASSERT_EQ(16u, sections.size());
        EXPECT_EQ(63u, sections[0].length);
        EXPECT_EQ(945u, sections[15].first);
        EXPECT_EQ(999u, sections[15].last);
    }
}

// Each section copies the change bits of the range it came from.
TEST_F(ParallelVertexRangeTest, SectionsCarryTheChangeBitsOfTheWholeRange) {
    Visits visits;
    for (const VertexRange& s : runOver(0, 40, visits, 3)) {
        EXPECT_EQ(3u, s.changeType);
    }
}

// Sixteen one-vertex sections that each sleep 20 ms overlap in time, so more than one distinct
// thread id is expected.
TEST_F(ParallelVertexRangeTest, SectionsRunOnPoolThreads) {
    // Sections that take a while give every worker the chance to take one.
    Visits visits;
    VertexRange range;
    range.setToAllVerts(16);
    visits.counts.assign(16, 0);
    ParallelVertexRange::run(
        [](const VertexRange& r, Visits& v) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            visit(r, v);
        },
        range, visits);
    EXPECT_EQ(16u, visits.sections.size());
    EXPECT_GT(visits.threads.size(), 1u);
}

// The pool is restarted with no workers, and every section is then expected to run on the calling
// thread.
TEST_F(ParallelVertexRangeTest, APoolWithoutWorkersRunsEverySectionOnTheCaller) {
    MThreadPool::release();
    standin::testing::setWorkerThreads(0);
    ASSERT_TRUE(MThreadPool::init());
    Visits visits;
    const std::vector<VertexRange> sections = runOver(5, 1000, visits);
    // The worker count is restored before the assertions, because a failing ASSERT returns early
    // and would skip the restore.
    standin::testing::setWorkerThreads(4);
    EXPECT_EQ(16u, sections.size());
    for (unsigned i = 0; i < 1000; i++) {
        ASSERT_EQ(1u, visits.counts[i]) << "vertex " << 5 + i;
    }
    EXPECT_EQ(std::set<std::thread::id>{std::this_thread::get_id()}, visits.threads);
}

TEST_F(ParallelVertexRangeTest, AnEmptyRangeRunsNothing) {
    Visits visits;
    // A default VertexRange is empty, so no section is created and the callback never runs.
    ParallelVertexRange::run(visit, VertexRange(), visits);
    EXPECT_TRUE(visits.sections.empty());
}

// 64 vertices make 16 sections of 4. The section starting at 16 throws, and the test still expects
// all 16 sections recorded and every vertex counted once.
TEST_F(ParallelVertexRangeTest, ATaskErrorReachesTheCallerAfterEverySectionFinished) {
    Visits visits;
    VertexRange range;
    range.setToAllVerts(64);
    visits.counts.assign(64, 0);
    auto throwingVisit = [](const VertexRange& r, Visits& v) {
        visit(r, v);
        if (r.first == 16) {
            throw std::runtime_error("section failed");
        }
    };
    // The unary plus turns the captureless lambda into a plain function pointer.
    EXPECT_THROW(ParallelVertexRange::run(+throwingVisit, range, visits), std::runtime_error);
    EXPECT_EQ(16u, visits.sections.size());
    for (unsigned i = 0; i < 64; i++) {
        EXPECT_EQ(1u, visits.counts[i]) << "vertex " << i;
    }
}

// This is a plain TEST, so no fixture initialises the pool.
TEST(ParallelVertexRangeWithoutPool, RaisesWhenThePoolIsNotInitialised) {
    Visits visits;
    VertexRange range;
    range.setToAllVerts(8);
    visits.counts.assign(8, 0);
    standin::testing::resetCounters();
    try {
        ParallelVertexRange::run(visit, range, visits);
        ADD_FAILURE() << "no exception";
    } catch (const StatusException& e) {
        EXPECT_EQ(MStatus::kFailure, e.getStatus().statusCode());
    }
    EXPECT_TRUE(visits.sections.empty());
    // Exactly one misuse is recorded, and the callback never ran.
    EXPECT_EQ(1, standin::testing::counter("threadPoolMisuse"));
}

}  // namespace
