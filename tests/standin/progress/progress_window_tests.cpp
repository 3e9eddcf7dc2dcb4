#include <gtest/gtest.h>
#include <maya/MProgressWindow.h>
#include <maya/MString.h>
#include <standin/testing.h>

#include <ctime>
#include <functional>
#include <string>
#include <vector>

// Marks the calling thread as a pool thread (exported by libstandin).
namespace standin {
namespace detail {
// Marks the calling thread as a pool thread; host calls from it are then refused and counted under
// "hostCallFromPool".
void setPoolThread(bool onPool);
}  // namespace detail
}  // namespace standin

namespace {

using standin::testing::progressLog;

class ProgressWindowTest : public ::testing::Test {
protected:
    // Resets the window, log and injections before and after each test, so a reservation from one
    // test cannot block the next.
    void SetUp() override { standin::testing::reset(); }
    void TearDown() override { standin::testing::reset(); }

    // Reserves, configures and starts the window as a well-behaved user does.
    static void startWindow(bool interruptable) {
        // Uses ASSERT, so it must return void, and callers continue after a failed step. The range
        // is always 0 to 10.
        ASSERT_TRUE(MProgressWindow::reserve());
        ASSERT_EQ(MStatus::kSuccess, MProgressWindow::setProgressRange(0, 10).statusCode());
        ASSERT_EQ(MStatus::kSuccess, MProgressWindow::setInterruptable(interruptable).statusCode());
        ASSERT_EQ(MStatus::kSuccess, MProgressWindow::startProgress().statusCode());
    }
};

TEST_F(ProgressWindowTest, LifecycleIsLoggedWithArguments) {
    EXPECT_TRUE(MProgressWindow::reserve());
    EXPECT_FALSE(MProgressWindow::reserve());  // held
    EXPECT_TRUE(MProgressWindow::setProgressRange(0, 10));
    EXPECT_TRUE(MProgressWindow::setTitle("relax"));
    EXPECT_TRUE(MProgressWindow::setInterruptable(true));
    EXPECT_TRUE(MProgressWindow::setProgress(5));
    EXPECT_TRUE(MProgressWindow::startProgress());
    EXPECT_TRUE(MProgressWindow::setProgressStatus("relax"));
    EXPECT_TRUE(MProgressWindow::advanceProgress(2));
    // The status starts as kFailure, so the check below proves that progress() wrote success.
    MStatus status(MStatus::kFailure);
    // 7 is the 5 set before the start plus the advance of 2.
    EXPECT_EQ(7, MProgressWindow::progress(&status));
    EXPECT_TRUE(status);
    EXPECT_FALSE(MProgressWindow::isCancelled());
    EXPECT_TRUE(MProgressWindow::endProgress());
    // endProgress released the reservation taken by the first reserve.
    EXPECT_TRUE(MProgressWindow::reserve());  // given back by the end

    const std::vector<std::string> expected = {
        "reserve() -> true",      "reserve() -> false",           "setProgressRange(0, 10)",
        "setTitle(\"relax\")",    "setInterruptable(true)",       "setProgress(5)",
        "startProgress()",        "setProgressStatus(\"relax\")", "advanceProgress(2)",
        "progress() -> 7",        "isCancelled() -> false",       "endProgress()",
        "reserve() -> true"};
    // Calls that report a result log it after " -> ", and plain setters log only their arguments.
    EXPECT_EQ(expected, progressLog());
}

TEST_F(ProgressWindowTest, CallsOutOfOrderFail) {
    struct Case {
        const char* what;
        std::function<void()> before;
        std::function<MStatus()> call;
    };
    const std::vector<Case> cases = {
        {"range unreserved", [] {}, [] { return MProgressWindow::setProgressRange(0, 1); }},
        {"title unreserved", [] {}, [] { return MProgressWindow::setTitle("t"); }},
        {"status unreserved", [] {}, [] { return MProgressWindow::setProgressStatus("t"); }},
        {"interruptable unreserved", [] {}, [] { return MProgressWindow::setInterruptable(true); }},
        {"progress unreserved", [] {}, [] { return MProgressWindow::setProgress(1); }},
        {"start unreserved", [] {}, [] { return MProgressWindow::startProgress(); }},
        {"advance unreserved", [] {}, [] { return MProgressWindow::advanceProgress(1); }},
        {"advance before start", [] { MProgressWindow::reserve(); }, [] { return MProgressWindow::advanceProgress(1); }},
        {"second start", [] { startWindow(false); }, [] { return MProgressWindow::startProgress(); }},
        {"end unreserved", [] {}, [] { return MProgressWindow::endProgress(); }},
        {"end reserved, not started", [] { MProgressWindow::reserve(); }, [] { return MProgressWindow::endProgress(); }},
        {"reversed range", [] { MProgressWindow::reserve(); }, [] { return MProgressWindow::setProgressRange(5, 1); }},
        {"read unreserved", [] {}, [] {
             MStatus s;
             EXPECT_EQ(0, MProgressWindow::progress(&s));
             return s;
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case starts from a cleared window, so its setup step alone decides the state.
        standin::testing::reset();
        c.before();
        size_t logged = progressLog().size();
        MStatus status = c.call();
        EXPECT_FALSE(status);
        // Every refused call logs exactly one line, and that line carries its failing result.
        ASSERT_EQ(logged + 1, progressLog().size());
        EXPECT_NE(std::string::npos, progressLog().back().find(" -> "));
    }
}

TEST_F(ProgressWindowTest, EndingAnUnstartedWindowGivesItBack) {
    ASSERT_TRUE(MProgressWindow::reserve());
    // Ending a window that never started fails but still releases the reservation.
    EXPECT_FALSE(MProgressWindow::endProgress());
    EXPECT_TRUE(MProgressWindow::reserve());
}

TEST_F(ProgressWindowTest, ProgressStaysInRange) {
    startWindow(false);
    // Progress is clamped to the range: 25 stops at 10, -4 becomes 0, and narrowing the range to 2
    // to 8 lifts 0 to the new minimum 2.
    MProgressWindow::advanceProgress(25);
    EXPECT_EQ(10, MProgressWindow::progress());
    MProgressWindow::setProgress(-4);
    EXPECT_EQ(0, MProgressWindow::progress());
    MProgressWindow::setProgressRange(2, 8);
    EXPECT_EQ(2, MProgressWindow::progress());
}

TEST_F(ProgressWindowTest, InjectedCancelNeedsStartedInterruptableWindow) {
    // Arms a cancel from the 3rd isCancelled call on. Calls made before the window starts still
    // count, which is why the 1st call is made unstarted.
    standin::testing::cancelProgressAfter(3);
    EXPECT_FALSE(MProgressWindow::isCancelled());  // 1st: not started
    startWindow(true);
    EXPECT_FALSE(MProgressWindow::isCancelled());  // 2nd
    EXPECT_TRUE(MProgressWindow::isCancelled());   // 3rd
    EXPECT_TRUE(MProgressWindow::isCancelled());   // and later ones
    MProgressWindow::endProgress();
    // Ending the window stops it from reporting a cancel, and the next window starts uncancelled.
    EXPECT_FALSE(MProgressWindow::isCancelled());
    startWindow(true);
    EXPECT_FALSE(MProgressWindow::isCancelled());  // the end cleared the cancel
    MProgressWindow::endProgress();

    standin::testing::cancelProgressAfter(1);
    startWindow(false);
    EXPECT_FALSE(MProgressWindow::isCancelled());  // the user cannot interrupt this one
    MProgressWindow::endProgress();
}

TEST_F(ProgressWindowTest, NoCancelWithoutInjection) {
    startWindow(true);
    // Without cancelProgressAfter, even an interruptable window is never cancelled.
    for (int i = 0; i < 100; ++i) ASSERT_FALSE(MProgressWindow::isCancelled());
}

TEST_F(ProgressWindowTest, ResetClearsWindowLogAndCancel) {
    standin::testing::cancelProgressAfter(1);
    ASSERT_TRUE(MProgressWindow::reserve());
    // The reset drops the reservation, the log and the armed cancel together.
    standin::testing::reset();
    EXPECT_TRUE(progressLog().empty());
    startWindow(true);  // reserved again after the reset
    EXPECT_FALSE(MProgressWindow::isCancelled());
}

TEST_F(ProgressWindowTest, InjectedFailures) {
    standin::testing::failCall("MProgressWindow::reserve", 1);
    EXPECT_FALSE(MProgressWindow::reserve());
    EXPECT_TRUE(MProgressWindow::reserve());  // the failed call reserved nothing
    // The count includes the failed call, so injected failures still count as calls.
    EXPECT_EQ(2u, standin::testing::callCount("MProgressWindow::reserve"));

    standin::testing::failCall("MProgressWindow::startProgress", 1, MStatus::kInvalidParameter);
    EXPECT_EQ(MStatus::kInvalidParameter, MProgressWindow::startProgress().statusCode());
    EXPECT_FALSE(MProgressWindow::advanceProgress(1));  // not started
    EXPECT_TRUE(MProgressWindow::startProgress());

    standin::testing::failCall("MProgressWindow::endProgress", 1);
    EXPECT_FALSE(MProgressWindow::endProgress());
    EXPECT_FALSE(MProgressWindow::reserve());  // the failed end released nothing
    EXPECT_TRUE(MProgressWindow::advanceProgress(1));
    EXPECT_TRUE(MProgressWindow::endProgress());
    // The entries after the failed end are "reserve() -> false", "advanceProgress(1)" and
    // "endProgress()", so the failure is 4 from the back.
    EXPECT_EQ("endProgress() -> Failure", progressLog()[progressLog().size() - 4]);
}

TEST_F(ProgressWindowTest, TextLineOnStandardError) {
    ::testing::internal::CaptureStderr();
    ASSERT_TRUE(MProgressWindow::reserve());
    MProgressWindow::setProgressRange(0, 4);
    MProgressWindow::setTitle("Limit Weights");
    MProgressWindow::startProgress();
    MProgressWindow::advanceProgress(1);
    MProgressWindow::endProgress();
    std::string err = ::testing::internal::GetCapturedStderr();
    // One advance over a range of 0 to 4 is 1/4, shown as 25%, and the captured output ends with a
    // newline.
    EXPECT_NE(std::string::npos, err.find("Limit Weights 25% (1/4)")) << err;
    EXPECT_EQ('\n', err.back());
}

TEST_F(ProgressWindowTest, RefusedFromPoolThreads) {
    standin::detail::setPoolThread(true);
    // All three calls run on a pool thread; each is refused and counted, and the reservation is
    // not taken.
    bool reserved = MProgressWindow::reserve();
    MStatus titled = MProgressWindow::setTitle("t");
    bool cancelled = MProgressWindow::isCancelled();
    standin::detail::setPoolThread(false);
    EXPECT_FALSE(reserved);
    EXPECT_FALSE(titled);
    EXPECT_FALSE(cancelled);
    EXPECT_EQ(3, standin::testing::counter("hostCallFromPool"));
    EXPECT_TRUE(MProgressWindow::reserve());  // nothing was held
}

class ProcessorClockTest : public ::testing::Test {
protected:
    void TearDown() override { standin::testing::reset(); }

    // Reads process CPU time and converts it to microseconds as seconds times 1000000 plus
    // nanoseconds divided by 1000.
    static long cpuMicros() {
        timespec ts;
        clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
        return static_cast<long>(ts.tv_sec) * 1000000 + ts.tv_nsec / 1000;
    }
};

TEST_F(ProcessorClockTest, RealClockIsProcessTimeInMicroseconds) {
    long before = cpuMicros();
    // Being read between two CPU-time readings shows that clock() ticks are process CPU
    // microseconds.
    long ticks = static_cast<long>(clock());
    long after = cpuMicros();
    EXPECT_LE(before, ticks);
    EXPECT_LE(ticks, after);
}

TEST_F(ProcessorClockTest, OffsetFreezeAndAdvance) {
    // A frozen clock returns 5 every time. Advancing by 1.5 seconds adds 1500000 ticks, giving
    // 1500005.
    standin::testing::freezeProcessorClock(5);
    EXPECT_EQ(5, static_cast<long>(clock()));
    EXPECT_EQ(5, static_cast<long>(clock()));
    standin::testing::advanceProcessorClock(1.5);
    EXPECT_EQ(1500005, static_cast<long>(clock()));

    // Moves the clock back to real CPU time plus 3 seconds. The later advance of -1.0 lowers the
    // offset to 2 seconds.
    standin::testing::setProcessorClockOffset(3000000);  // unfreezes
    long before = cpuMicros();
    long ticks = static_cast<long>(clock());
    long after = cpuMicros();
    EXPECT_LE(before + 3000000, ticks);
    EXPECT_LE(ticks, after + 3000000);

    standin::testing::advanceProcessorClock(-1.0);
    ticks = static_cast<long>(clock());
    EXPECT_LE(before + 2000000, ticks);
    EXPECT_LE(ticks, cpuMicros() + 2000000);

    // Drops the offset so that clock() tracks CPU time again.
    standin::testing::realProcessorClock();
    before = cpuMicros();
    ticks = static_cast<long>(clock());
    EXPECT_LE(before, ticks);
    EXPECT_LE(ticks, cpuMicros());
}

TEST_F(ProcessorClockTest, ResetRestoresTheRealClock) {
    // reset removes a freeze, and below it removes an offset of 1000000000 ticks that would
    // otherwise put clock() above the current CPU time.
    standin::testing::freezeProcessorClock(42);
    standin::testing::reset();
    long before = cpuMicros();
    long ticks = static_cast<long>(clock());
    EXPECT_LE(before, ticks);
    EXPECT_LE(ticks, cpuMicros());

    standin::testing::setProcessorClockOffset(1000000000);
    standin::testing::reset();
    ticks = static_cast<long>(clock());
    EXPECT_LE(ticks, cpuMicros());
}

}  // namespace
