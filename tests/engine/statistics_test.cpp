// The statistics text: built on the main thread, only while visible or when forced.

#include <gtest/gtest.h>

#include <limits>

#include "settings/setting_keys.hpp"
#include "engine/statistics.hpp"
#include "support/controller_harness.hpp"

namespace coastwheel::testing {
namespace {

// Follows the scrolled-pixel totals from the counters into the sentence shown in the settings
// window. Counters change as events and momentum ticks are handled, but the label is written by
// work queued for the main thread, and just while the window is visible or when opening it forces
// a refresh. The label is therefore read after runTo or an explicit drain.
TEST(StatisticsTextTest, RoundsBothTotals) {
    EXPECT_EQ(statisticsText(0.0f, 0.0f), "Scrolled 0 pixels using device and 0 pixels scrolled automatically by Coastwheel.");
    EXPECT_EQ(statisticsText(1234567.0f, 2.5f),
              "Scrolled 1234567 pixels using device and 2 pixels scrolled automatically by Coastwheel.");
}

TEST(StatisticsTest, OpeningTheSettingsWindowRightAfterLaunchShowsZeros) {
    FullHarness h;
    h.launch();
    h.controller.showSettingsWindow();
    EXPECT_EQ(h.sim.statsLabel.setCount, 0) << "the refresh is queued, after the window came forward";
    EXPECT_TRUE(h.sim.settingsWindow.visible);
    h.sim.mainThread.drain();
    EXPECT_EQ(h.sim.statsLabel.value, "Scrolled 0 pixels using device and 0 pixels scrolled automatically by Coastwheel.");
}

TEST(StatisticsTest, TheTextFollowsScrollingWhileTheWindowIsVisible) {
    FullHarness h;
    h.launch();
    h.controller.showSettingsWindow();
    h.scroll(0, 10.0);
    h.runTo(0);
    EXPECT_EQ(h.sim.statsLabel.value, "Scrolled 10 pixels using device and 0 pixels scrolled automatically by Coastwheel.");
    h.runTo(1000);
    // The momentum posts 7, 4, 1 and 0, which add up to 12.
    EXPECT_EQ(h.sim.statsLabel.value, "Scrolled 10 pixels using device and 12 pixels scrolled automatically by Coastwheel.");
}

TEST(StatisticsTest, WhileHiddenOnlyTheCountersChangeUntilTheForcedRefresh) {
    FullHarness h;
    h.launch();
    h.scroll(0, -2.7, 3.9);
    h.runTo(1000);
    EXPECT_EQ(h.sim.statsLabel.setCount, 0);
    EXPECT_EQ(h.controller.statistics().deviceScrolledY(), 2.0f);
    EXPECT_EQ(h.controller.statistics().deviceScrolledX(), 3.0f);
    h.controller.showSettingsWindow();
    h.sim.mainThread.drain();
    EXPECT_EQ(h.sim.statsLabel.value, "Scrolled 5 pixels using device and 1 pixels scrolled automatically by Coastwheel.")
        << "the momentum took the horizontal 3.9 to 1";
}

TEST(StatisticsTest, ACounterAtTwoToTheTwentyFourStopsGrowingByOne) {
    FullHarness h;
    h.launch();
    h.controller.statistics().countDevice(16777216.0, 0.0);
    ASSERT_EQ(h.controller.statistics().deviceScrolledY(), 16777216.0f);
    h.scroll(0, 1.0);
    h.runTo(0);
    EXPECT_EQ(h.controller.statistics().deviceScrolledY(), 16777216.0f);
}

TEST(StatisticsTest, FractionsOfAPixelAddUpAcrossEvents) {
    FullHarness h;
    h.launch();
    Statistics& statistics = h.controller.statistics();
    // A hi-res wheel's eighths of a 10 px detent, up and down: each event alone is one whole pixel.
    for (int i = 0; i < 8; ++i) statistics.countDevice(i % 2 == 0 ? -1.25 : 1.25, 0.0);
    EXPECT_EQ(statistics.deviceScrolledY(), 10.0f);
    // 0.7 alone counts nothing; what it leaves makes the next 0.4 a whole pixel.
    statistics.countDevice(0.0, 0.7);
    EXPECT_EQ(statistics.deviceScrolledX(), 0.0f);
    statistics.countDevice(0.0, -0.4);
    EXPECT_EQ(statistics.deviceScrolledX(), 1.0f);
    // NaN counts nothing and keeps what was carried (0.1 + 0.9 is a pixel).
    statistics.countDevice(0.0, std::numeric_limits<double>::quiet_NaN());
    statistics.countDevice(0.0, 0.9);
    EXPECT_EQ(statistics.deviceScrolledX(), 2.0f);
    // Each counter carries its own: half a pixel of the device and half of a momentum are no pixel.
    statistics.countDevice(0.5, 0.0);
    statistics.countMomentum(0.5f, 0.0f);
    EXPECT_EQ(statistics.deviceScrolledY(), 10.0f);
    EXPECT_EQ(statistics.automaticScrolledY(), 0.0f);
    statistics.countHold(0, 0.75f);
    statistics.countHold(0, 0.75f);
    EXPECT_EQ(statistics.automaticScrolledX(), 1.0f);
}

TEST(StatisticsTest, ReducedBuildsCountNothing) {
    ControllerHarness h{builds::standard};
    h.launch();
    h.scroll(0, 10.0);
    h.runTo(1000);
    EXPECT_EQ(h.controller.statistics().deviceScrolledY(), 0.0f);
    EXPECT_EQ(h.controller.statistics().automaticScrolledY(), 0.0f);
    EXPECT_EQ(h.sim.mainThread.pending(), 0u);
    EXPECT_EQ(h.posts().size(), 4u);
}

}  // namespace
}  // namespace coastwheel::testing
