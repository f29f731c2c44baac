// The tap thread: one session tap for scroll and gesture events, served on the thread's loop.

#include <gtest/gtest.h>

#include "settings/setting_keys.hpp"
#include "support/controller_harness.hpp"

namespace coastwheel::testing {
namespace {

TEST(TapThreadTest, LaunchInstallsOneTapForScrollAndGestureEvents) {
    FullHarness h;
    h.launch();
    EXPECT_EQ(h.sim.threads.started, 1);
    EXPECT_TRUE(h.sim.events.tapInstalled());
    EXPECT_TRUE(h.sim.loop.isRunning());
    EXPECT_EQ(h.sim.loop.sources().size(), 1u);
    // Both kinds reach the handler: a gesture of two fingers stops the momentum of a scroll.
    h.scroll(0, 100.0);
    h.gesture(80, 2);
    h.runTo(1000);
    ASSERT_FALSE(h.passes().empty());
    for (const sim::Record& record : h.passes()) EXPECT_TRUE(record.tapped);
    EXPECT_EQ(h.posts().size(), 1u) << "the gesture came through and stopped the momentum after its first tick";
}

TEST(TapThreadTest, ReducedBuildsDoNotKeepTheTap) {
    ControllerHarness h{builds::standard};
    h.launch();
    EXPECT_TRUE(h.sim.events.tapInstalled());
    EXPECT_EQ(h.sim.loop.sources().size(), 1u) << "the run-loop source keeps it alive";
    h.sim.tapStopped(ms(0), platform::TapStop::fellBehind);
    h.runTo(0);
    EXPECT_FALSE(h.sim.events.tapEnabled()) << "once stopped, it is given up";
}

TEST(TapThreadTest, ReducedBuildsDoNotReenableADisabledTap) {
    ControllerHarness h{builds::standard};
    h.launch();
    h.scroll(0, 10.0);
    h.sim.tapStopped(ms(60), platform::TapStop::fellBehind);
    h.scroll(200, 5.0);
    h.runTo(1000);
    EXPECT_FALSE(h.sim.events.tapEnabled());
    EXPECT_TRUE(h.recordsOf(sim::RecordKind::tapEnabled).empty());
    EXPECT_FALSE(h.passes().back().tapped) << "later events no longer reach the handler";
    EXPECT_EQ(h.posts().size(), 4u) << "a running momentum keeps ticking to its end";
}

TEST(TapThreadTest, ARefusedTapIsReportedAndMakesNoSource) {
    FullHarness h;
    h.sim.events.refuseTaps = true;
    h.launch();
    EXPECT_EQ(h.sim.loop.sources().size(), 0u);
    ASSERT_EQ(h.sim.diagnostics.messages.size(), 1u);
    EXPECT_NE(h.sim.diagnostics.messages[0].find("event tap could not be installed"), std::string::npos);
    h.scroll(0, 10.0);
    h.runTo(1000);
    ASSERT_EQ(h.passes().size(), 1u);
    EXPECT_FALSE(h.passes()[0].tapped) << "events pass untouched";
    h.controller.showAboutWindow();
    EXPECT_EQ(h.sim.uiLog.back(), "application.aboutPanel") << "the rest of the program keeps working";
}

TEST(TapThreadTest, TimersFireBetweenEventsNeverDuringOne) {
    // The handler runs to its end before the loop serves anything else: an event at the very
    // instant the end-of-burst timer falls due is handled first and restarts the burst.
    FullHarness h;
    h.launch();
    h.scroll(0, 10.0);
    h.scroll(50, 10.0);
    h.runTo(99);
    EXPECT_TRUE(h.posts().empty());
    h.runTo(125);
    EXPECT_EQ(h.posts().size(), 1u);
}

}  // namespace
}  // namespace coastwheel::testing
