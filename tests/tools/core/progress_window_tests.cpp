#include <gtest/gtest.h>
#include <maya/MProgressWindow.h>
#include <standin/testing.h>

#include <ctime>
#include <string>
#include <vector>

#include "tools/ProgressWindow.h"

namespace {

using standin::testing::advanceProcessorClock;
using standin::testing::progressLog;

// The processor clock is frozen so that only the test moves it. Where a test adds several units before
// the delay passes, each clock read spends a millisecond (stepProcessorClock): units that slow read the
// clock on every add, as units of a millisecond or more do.
class ProgressWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        standin::testing::reset();
        standin::testing::freezeProcessorClock(7000000);
    }
    void TearDown() override { standin::testing::reset(); }

    static std::vector<std::string> opening(const std::string& title, int maximum, int progress) {
        return {"reserve() -> true",
                "setProgressRange(0, " + std::to_string(maximum) + ")",
                "setTitle(\"" + title + "\")",
                "setInterruptable(true)",
                "setProgress(" + std::to_string(progress) + ")",
                "startProgress()",
                "setProgressStatus(\"" + title + "\")"};
    }
    static std::vector<std::string> plus(std::vector<std::string> lines, const std::vector<std::string>& more) {
        lines.insert(lines.end(), more.begin(), more.end());
        return lines;
    }
};

TEST_F(ProgressWindowTest, RunWithinOneSecondMakesNoHostCall) {
    {
        ProgressWindow progress("relax", 10);
        for (int i = 0; i < 5; ++i) {
            progress.add(1);
            EXPECT_FALSE(progress.isCanceled());
        }
        advanceProcessorClock(1.0);  // exactly one second is not yet past it
        progress.add(1);
        EXPECT_FALSE(progress.isCanceled());
    }
    EXPECT_TRUE(progressLog().empty());
}

TEST_F(ProgressWindowTest, HiddenProgressIsCarriedIntoTheWindow) {
    standin::testing::stepProcessorClock(0.001);
    {
        ProgressWindow progress("relax", 12);
        for (int i = 0; i < 5; ++i) progress.add(1);
        advanceProcessorClock(1.000001);
        progress.add(1);
        progress.add(2);
        EXPECT_EQ(8, MProgressWindow::progress());
        EXPECT_FALSE(progress.isCanceled());
    }
    EXPECT_EQ(plus(opening("relax", 12, 5), {"advanceProgress(1)", "advanceProgress(2)", "progress() -> 8",
                                            "isCancelled() -> false", "endProgress()"}),
              progressLog());
}

TEST_F(ProgressWindowTest, DelayCountsFromStart) {
    standin::testing::stepProcessorClock(0.001);
    ProgressWindow progress("Rigid Weights", 3);
    advanceProcessorClock(5.0);
    progress.start("Limit Weights", 4);  // a restart measures the second from now
    progress.add(1);
    EXPECT_TRUE(progressLog().empty());
    advanceProcessorClock(1.5);
    progress.add(1);
    EXPECT_EQ(plus(opening("Limit Weights", 4, 1), {"advanceProgress(1)"}), progressLog());
}

TEST_F(ProgressWindowTest, BusyWindowKeepsCountingHidden) {
    ASSERT_TRUE(MProgressWindow::reserve());  // someone else holds the window
    ProgressWindow progress("assign weights by closest joint", 20);
    advanceProcessorClock(2.0);
    progress.add(3);
    progress.add(4);
    EXPECT_FALSE(progress.isCanceled());
    ASSERT_TRUE(MProgressWindow::startProgress());
    ASSERT_TRUE(MProgressWindow::endProgress());

    standin::testing::failCall("MProgressWindow::reserve", 1);
    progress.add(1);  // refused once more
    progress.add(2);  // now it opens, at 3 + 4 + 1
    EXPECT_EQ(10, MProgressWindow::progress());

    // The test's own window, two refused attempts, nothing asked while hidden, the release, the
    // injected refusal, then the opening.
    std::vector<std::string> expected = {"reserve() -> true", "reserve() -> false", "reserve() -> false",
                                         "startProgress()",   "endProgress()",      "reserve() -> false"};
    expected = plus(expected, opening("assign weights by closest joint", 20, 8));
    expected = plus(expected, {"advanceProgress(2)", "progress() -> 10"});
    EXPECT_EQ(expected, progressLog());
}

TEST_F(ProgressWindowTest, CancelOnlyOnceShown) {
    standin::testing::stepProcessorClock(0.001);
    standin::testing::cancelProgressAfter(1);
    ProgressWindow progress("relax", 100);
    progress.add(1);
    EXPECT_FALSE(progress.isCanceled());  // hidden: the host is not asked
    advanceProcessorClock(1.1);
    progress.add(1);
    EXPECT_TRUE(progress.isCanceled());  // the first question the host gets
    EXPECT_TRUE(progress.isCanceled());
    progress.stop();
    EXPECT_FALSE(progress.isCanceled());
}

TEST_F(ProgressWindowTest, CancelAfterSomeUnits) {
    standin::testing::cancelProgressAfter(3);
    ProgressWindow progress("Rigid Weights", 10);
    advanceProcessorClock(2.0);
    int units = 0;
    for (; units < 10; ++units) {
        progress.add(1);
        if (progress.isCanceled()) break;
    }
    EXPECT_EQ(2, units);
}

TEST_F(ProgressWindowTest, SecondStopDoesNothing) {
    {
        ProgressWindow progress("relax", 2);
        advanceProcessorClock(1.5);
        progress.add(1);
        progress.stop();
        progress.stop();
    }
    ASSERT_FALSE(progressLog().empty());
    EXPECT_EQ("endProgress()", progressLog().back());
    EXPECT_EQ(plus(opening("relax", 2, 0), {"advanceProgress(1)", "endProgress()"}), progressLog());
    EXPECT_TRUE(MProgressWindow::reserve());  // the window was given back
}

TEST_F(ProgressWindowTest, FailedEndIsReported) {
    standin::testing::failCall("MProgressWindow::endProgress", 1);
    ProgressWindow progress("relax", 2);
    advanceProcessorClock(1.5);
    progress.add(1);
    ::testing::internal::CaptureStderr();
    progress.stop();
    std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(std::string::npos, err.find("\nAPI error detected in src/ProgressWindow at line 31\nFailure\n")) << err;

    ::testing::internal::CaptureStderr();
    progress.stop();  // shown was cleared despite the failure
    EXPECT_EQ("", ::testing::internal::GetCapturedStderr());
    EXPECT_EQ("endProgress() -> Failure", progressLog().back());
}

TEST_F(ProgressWindowTest, FailedStartStillClosesTheWindow) {
    standin::testing::failCall("MProgressWindow::startProgress", 1);
    ::testing::internal::CaptureStderr();
    {
        ProgressWindow progress("relax", 2);
        advanceProcessorClock(1.5);
        progress.add(1);
        EXPECT_FALSE(progress.isCanceled());
    }
    std::string err = ::testing::internal::GetCapturedStderr();
    // The host refuses to end a window that never started; the counter reports it.
    EXPECT_NE(std::string::npos, err.find("API error detected in src/ProgressWindow at line 31")) << err;
    EXPECT_TRUE(MProgressWindow::reserve());
}

TEST_F(ProgressWindowTest, UsesTheProcessorClock) {
    standin::testing::realProcessorClock();
    ProgressWindow progress("relax", 2);
    progress.add(1);
    EXPECT_TRUE(progressLog().empty());
    standin::testing::setProcessorClockOffset(2000000);
    // Fast units read the clock only now and then: the window opens within a few adds.
    int hidden = 1;
    while (progressLog().empty() && hidden < 64) {
        progress.add(1);
        hidden++;
    }
    EXPECT_EQ(plus(opening("relax", 2, hidden - 1), {"advanceProgress(1)"}), progressLog());
}

// Units of a microsecond: the clock is read about once a millisecond of work, yet the window opens
// within a millisecond of the delay.
TEST_F(ProgressWindowTest, FastUnitsReadTheClockAboutOnceAMillisecond) {
    {
        // Each read spends two microseconds and the units nothing: the clock's advance counts the reads.
        standin::testing::stepProcessorClock(0.000002);
        const clock_t before = clock();
        ProgressWindow progress("Limit Weights", 200000);
        for (int i = 0; i < 200000; i++) progress.add(1);
        const long reads = (clock() - before) / 2 - 1;
        EXPECT_GE(reads, 1);
        EXPECT_LE(reads, 40);
        EXPECT_TRUE(progressLog().empty());
    }
    {
        standin::testing::freezeProcessorClock(7000000);
        ProgressWindow progress("Limit Weights", 2000000);
        int units = 0;
        while (progressLog().empty() && units < 2000000) {
            progress.add(1);
            units++;
            standin::testing::advanceProcessorClock(0.000001);
        }
        ASSERT_FALSE(progressLog().empty());
        const long late = static_cast<long>(clock()) - (7000000 + 1000000);
        EXPECT_GT(late, 0);
        EXPECT_LE(late, 1000) << "opened " << late << " us after the delay";
        EXPECT_EQ(opening("Limit Weights", 2000000, units - 1), std::vector<std::string>(progressLog().begin(),
                                                                                   progressLog().begin() + 7));
    }
}

}  // namespace
