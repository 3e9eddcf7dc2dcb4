// Script forms of the progress and clock hooks.
#include "fixture.h"

#include <maya/MProgressWindow.h>

#include <ctime>

namespace tooltest {
namespace {

// Reserves the progress window, makes it interruptible and starts it, asks isCancelled calls
// times, then ends it and returns the answers in order. A failed reserve is recorded on the
// current test.
std::vector<bool> cancelAnswers(int calls) {
    std::vector<bool> out;
    EXPECT_TRUE(MProgressWindow::reserve());
    MProgressWindow::setInterruptable(true);
    MProgressWindow::startProgress();
    for (int i = 0; i < calls; ++i) out.push_back(MProgressWindow::isCancelled());
    MProgressWindow::endProgress();
    return out;
}

TEST_F(ToolTest, ProgressCancelsFromTheNthQuestionUntilCleared) {
    ASSERT_TRUE(run("standinProgress -cancelAfter 3;"));
    // cancelAfter 3: the first two questions answer false, the third and every later one true.
    EXPECT_EQ(std::vector<bool>({false, false, true, true}), cancelAnswers(4));
    ASSERT_TRUE(run("standinProgress -cancelAfter 1; standinProgress -clear;"));
    // -clear removes the earlier -cancelAfter 1, so no question is answered true.
    EXPECT_EQ(std::vector<bool>({false, false}), cancelAnswers(2));
    // No flag, a count of 0, a negative count and both flags together are each refused.
    for (const char* bad : {"standinProgress;", "standinProgress -cancelAfter 0;", "standinProgress -cancelAfter -2;",
                            "standinProgress -cancelAfter 2 -clear;"})
        EXPECT_FALSE(run(bad)) << bad;
}

TEST_F(ToolTest, ClockCanBeSetAdvancedAndFreed) {
    ASSERT_TRUE(run("standinClock -set 5;"));
    EXPECT_EQ(static_cast<clock_t>(5 * CLOCKS_PER_SEC), clock());
    // Calling clock() twice gives the same value while the clock is set.
    EXPECT_EQ(static_cast<clock_t>(5 * CLOCKS_PER_SEC), clock()) << "a set clock stands still";
    ASSERT_TRUE(run("standinClock -advance 0.25;"));
    // Advancing a set clock by 0.25 moves 5 seconds to 5.25 seconds.
    EXPECT_EQ(static_cast<clock_t>(5.25 * CLOCKS_PER_SEC), clock());
    ASSERT_TRUE(run("standinClock -real;"));
    clock_t real = clock();
    ASSERT_TRUE(run("standinClock -advance 100;"));
    // After -real, an advance of 100 still shifts the running clock by at least 100 seconds.
    EXPECT_GE(clock() - real, static_cast<clock_t>(100 * CLOCKS_PER_SEC)) << "an advance moves a running clock";
    ASSERT_TRUE(run("standinClock -real;"));
    // A second -real drops the advance, so less than 100 seconds separate the two readings.
    EXPECT_LT(clock() - real, static_cast<clock_t>(100 * CLOCKS_PER_SEC));
    for (const char* bad : {"standinClock;", "standinClock -set -1;", "standinClock -set 1 -real;"})
        EXPECT_FALSE(run(bad)) << bad;
}

}  // namespace
}  // namespace tooltest
