// Launch, reopen requests and the window actions.

#include <gtest/gtest.h>

#include "settings/setting_keys.hpp"
#include "support/controller_harness.hpp"

namespace coastwheel::testing {
namespace {

using Log = std::vector<std::string>;

// Takes the first log by value, so the appending works on a copy and the caller's logs stay
// unchanged.
Log joined(Log first, const Log& second, const Log& third = {}) {
    first.insert(first.end(), second.begin(), second.end());
    first.insert(first.end(), third.begin(), third.end());
    return first;
}

TEST(LifecycleTest, LaunchRegistersCentresAndStartsTheTapThreadLast) {
    FullHarness h;
    h.launch();
    // Fatal on purpose: the next lines index element 0, which must exist.
    ASSERT_EQ(h.sim.notifications.observers.size(), 1u);
    EXPECT_EQ(h.sim.notifications.observers[0].name, "PreferencesUpdated");
    EXPECT_EQ(h.sim.notifications.observers[0].object, "org.coastwheel.Coastwheel");
    EXPECT_EQ(h.sim.uiLog, joined({"settings.center"}, statusItemMadeLog(builds::full, 1))) << "centred, not shown";
    EXPECT_FALSE(h.sim.settingsWindow.visible);
    EXPECT_EQ(h.sim.threads.started, 1);
}

// A false result means the controller dealt with the reopen itself. The setting is written before
// launch, so the expected log has no status item entries between centring and activation.
TEST(LifecycleTest, ReopenWithTheIconHiddenShowsTheSettingsWindow) {
    FullHarness h;
    h.set(keys::hideTrayIcon, true);
    h.launch();
    EXPECT_FALSE(h.controller.shouldHandleReopen(false));
    EXPECT_EQ(h.sim.uiLog,
              (std::vector<std::string>{"settings.center", "application.activate", "settings.showInFront"}));
    EXPECT_TRUE(h.sim.settingsWindow.key);
}

TEST(LifecycleTest, AReopenThatShowsTheWindowRefreshesTheStatisticsAsTheActionDoes) {
    FullHarness h;
    h.set(keys::hideTrayIcon, true);
    h.launch();
    h.controller.shouldHandleReopen(false);
    // The refresh is queued on the main thread, so the count can be checked after the queue has
    // been drained.
    h.sim.mainThread.drain();
    EXPECT_EQ(h.sim.statsLabel.setCount, 1) << "a window that comes forward by a second start shows the counts of now";
    // Left to the platform, nothing is refreshed.
    h.set(keys::hideTrayIcon, false);
    // With the icon shown again the controller declines the reopen, so draining finds no new
    // refresh and the count stays at 1.
    h.controller.shouldHandleReopen(false);
    h.sim.mainThread.drain();
    EXPECT_EQ(h.sim.statsLabel.setCount, 1);
}

TEST(LifecycleTest, ReopenWithTheIconShownIsLeftToThePlatform) {
    FullHarness h;
    h.launch();
    EXPECT_TRUE(h.controller.shouldHandleReopen(true));
    // The log equals the one right after launch: the reopen added no activation and no window
    // call.
    EXPECT_EQ(h.sim.uiLog, joined({"settings.center"}, statusItemMadeLog(builds::full, 1)));
}

TEST(LifecycleTest, ReopenFollowsAnOutsideChangeOnceSynchronised) {
    FullHarness h;
    h.launch();
    h.sim.defaults.writeFromOutside(keys::hideTrayIcon, true);
    // The outside write is followed by the notification the controller registered for at launch,
    // and the drain lets queued work run before the reopen reads the setting.
    h.sim.notifications.postFromOutside("PreferencesUpdated", "org.coastwheel.Coastwheel");
    h.sim.mainThread.drain();
    EXPECT_FALSE(h.controller.shouldHandleReopen(false));
}

TEST(LifecycleTest, BasicBuildHasNoReopenHandler) {
    ControllerHarness h{builds::basic};
    h.set(keys::hideTrayIcon, true);
    h.launch();
    // True even though the icon is set to hidden, where the full build returns false. The log
    // below also shows the status item being made regardless of that setting.
    EXPECT_TRUE(h.controller.shouldHandleReopen(false));
    EXPECT_EQ(h.sim.uiLog, statusItemMadeLog(builds::basic, 1))
        << "the basic build neither centres nor shows the window";
}

TEST(LifecycleTest, ShowPreferencesWindowBringsItForwardAndRefreshesAfterwards) {
    FullHarness h;
    h.launch();
    h.controller.showSettingsWindow();
    // Hiding the window between the request and the drain separates a forced refresh from one that
    // depends on visibility. The second call leaves the window open, and the count goes from 1 to
    // 2.
    h.sim.settingsWindow.orderOut();  // closed again before the queued refresh runs
    h.sim.mainThread.drain();
    EXPECT_EQ(h.sim.statsLabel.setCount, 1) << "a forced refresh runs even with the window hidden";
    h.controller.showSettingsWindow();
    h.sim.mainThread.drain();
    EXPECT_EQ(h.sim.statsLabel.setCount, 2);
    EXPECT_TRUE(h.sim.settingsWindow.key);
}

TEST(LifecycleTest, AboutActivatesThenShowsThePanel) {
    FullHarness h;
    h.launch();
    h.controller.showAboutWindow();
    EXPECT_EQ(h.sim.uiLog, joined({"settings.center"}, statusItemMadeLog(builds::full, 1),
                                  {"application.activate", "application.aboutPanel"}));
}

TEST(LifecycleTest, AMissingSettingsWindowIsTolerated) {
    FullHarness h;
    // The two launch steps are called directly, in this order, instead of through the harness's
    // launch, so no window, menu or view is in place. The log therefore has "setMenu(null)" and no
    // "settings.center", and showing the settings gets as far as activating the application.
    h.controller.writeFirstRunDefaults();
    h.controller.finishLaunching();
    h.controller.showSettingsWindow();
    h.sim.mainThread.drain();
    EXPECT_EQ(h.sim.threads.started, 1);
    EXPECT_EQ(h.sim.uiLog, (Log{"tray.makeStatusItem(-2) -> statusItem1", "statusItem1.setImage(MenuIcon.png)",
                                "statusItem1.setHighlightedImage(MenuIconSel.png)", "statusItem1.setMenu(null)",
                                "statusItem1.setHighlightMode(true)", "application.activate"}))
        << "without a menu or a view the item is still made";
}

}  // namespace
}  // namespace coastwheel::testing
