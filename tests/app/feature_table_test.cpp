// The feature table of the three deliverables, row by row, through each deliverable's
// controller on the simulated platform. The expectations are written out per deliverable here
// rather than taken from the feature sets, so a wrong feature set fails.

#include <gtest/gtest.h>

#include "settings/setting_keys.hpp"
#include "support/controller_harness.hpp"

namespace coastwheel::testing {
namespace {

// One row of the table. The rows in expectedOf are filled by position, and neighbouring bools
// convert without complaint, so a field added or moved here must move in all three lists too.
struct Expected {
    bool keepsAndReenablesTap;
    bool sameWindowCheck;
    bool compatibilityMode;
    bool holdAndScroll;
    bool statistics;
    std::size_t defaultsWritten;
    bool followsPreferencesUpdated;
    bool centresSettingsWindow;
    bool iconCanBeHidden;
    // The view's name exactly as the UI log spells it inside settingsMenuItem.setView(...).
    const char* prefItemShows;
};

// Feature sets are told apart by address, so the argument must point at the object in builds
// itself, not at a copy. Whatever is neither full nor standard gets the last row.
Expected expectedOf(const builds::FeatureSet* features) {
    if (features == &builds::full) return {true, true, true, true, true, 4, true, true, true, "menuSettingsView"};
    if (features == &builds::standard) return {false, false, false, false, false, 2, false, false, true, "menuSettingsView"};
    return {false, false, false, false, false, 2, false, false, false, "settings.contentView"};
}

// Each test gets a fresh harness, so a setting stored before launch() reaches that test alone.
class FeatureTableTest : public ::testing::TestWithParam<const builds::FeatureSet*> {
protected:
    ControllerHarness harness{*GetParam()};
    const Expected expected = expectedOf(GetParam());
};

INSTANTIATE_TEST_SUITE_P(Deliverables, FeatureTableTest, ::testing::ValuesIn(builds::all), deliverableName);

TEST_P(FeatureTableTest, TapOnItsOwnThreadTakenUpAgainAfterFallingBehindOnlyInTheFullBuild) {
    auto& h = this->harness;
    h.launch();
    EXPECT_EQ(h.sim.threads.started, 1);
    EXPECT_TRUE(h.sim.events.tapInstalled());
    // The stop is only queued for 0 ms; runTo(0) lets the controller answer it before the tap is
    // looked at.
    h.sim.tapStopped(ms(0), platform::TapStop::fellBehind);
    h.runTo(0);
    EXPECT_EQ(h.sim.events.tapEnabled(), this->expected.keepsAndReenablesTap);
}

TEST_P(FeatureTableTest, InvertingMomentumAndTwoFingersInEveryBuild) {
    auto& h = this->harness;
    h.launch();
    h.set(keys::invertScrolling, true);
    h.scroll(0, 10.0);
    h.runTo(1000);
    EXPECT_EQ(axis1(h.passes().at(0)), -10.0);
    // Each tick takes 3 off the size, 10 to 7, 4 and 1, and the closing post is 0.
    EXPECT_EQ(h.postedAxis1(), (std::vector<double>{-7, -4, -1, 0}));

    // The burst ends at 2050 ms and ticks follow every 25 ms: one at 2075, then the fingers at
    // 2080 forestall the one at 2100. With the four posts from before, that makes five.
    h.scroll(2000, 100.0);
    h.gesture(2080, 2);
    h.runTo(3000);
    EXPECT_EQ(h.posts().size(), 5u) << "two fingers stop the momentum after its first tick";
}

TEST_P(FeatureTableTest, SameWindowCheck) {
    auto& h = this->harness;
    h.sim.windowFinder.windows = {{{400, 400, 200, 200}, 9}};
    h.launch();
    h.scroll(0, 10.0, 0, 0, {500, 500});
    // Long enough for a whole momentum, so an empty list means it was withheld, not that it is
    // still to come.
    h.runTo(1000);
    EXPECT_EQ(h.posts().empty(), this->expected.sameWindowCheck);
}

TEST_P(FeatureTableTest, CompatibilityMode) {
    auto& h = this->harness;
    h.set(keys::useCompatibilityMode, true);
    h.launch();
    h.scroll(0, 10.0);
    h.runTo(0);
    EXPECT_EQ(h.recordsOf(sim::RecordKind::drop).size(), this->expected.compatibilityMode ? 1u : 0u);
}

TEST_P(FeatureTableTest, HoldAndScroll) {
    auto& h = this->harness;
    // Switched on in every build, so the reduced ones show that the stored setting alone does not
    // bring the feature.
    h.set(keys::holdAndScrollEnabled, true);
    h.set(keys::holdAndScrollDelay, 2.0f);
    h.launch();
    h.gesture(0, 2);
    h.runTo(300);
    EXPECT_EQ(h.controller.hold().holding(), this->expected.holdAndScroll);
    EXPECT_EQ(h.sim.popups.built(), this->expected.holdAndScroll ? 1u : 0u);
}

TEST_P(FeatureTableTest, Statistics) {
    auto& h = this->harness;
    h.launch();
    h.scroll(0, 10.0);
    h.runTo(1000);
    EXPECT_EQ(h.controller.statistics().deviceScrolledY(), this->expected.statistics ? 10.0f : 0.0f);
    // The sum of the momentum ticks, 7 + 4 + 1 + 0 = 12, kept apart from the 10 the device sent.
    EXPECT_EQ(h.controller.statistics().automaticScrolledY(), this->expected.statistics ? 12.0f : 0.0f);
}

TEST_P(FeatureTableTest, DefaultsWrittenAtFirstRun) {
    auto& h = this->harness;
    h.launch();
    // The exact count also catches a default that a build writes without being expected to.
    EXPECT_EQ(h.sim.defaults.contents()->size(), this->expected.defaultsWritten);
    EXPECT_EQ(h.sim.defaults.readFloat(keys::decelerationSpeed), 100.0f);
    EXPECT_TRUE(h.sim.defaults.readBool(keys::useInertialScrolling));
}

TEST_P(FeatureTableTest, PreferencesUpdatedAndTheSettingsWindow) {
    auto& h = this->harness;
    h.launch();
    h.sim.notifications.postFromOutside("PreferencesUpdated", GetParam()->applicationId);
    h.sim.mainThread.drain();
    EXPECT_EQ(h.sim.defaults.synchronizeCount, this->expected.followsPreferencesUpdated ? 1 : 0);
    const auto& log = h.sim.uiLog;
    // Nothing here asks for the settings window, so the one centring in the full build comes from
    // launching.
    EXPECT_EQ(std::count(log.begin(), log.end(), "settings.center"), this->expected.centresSettingsWindow ? 1 : 0);
}

TEST_P(FeatureTableTest, AboutPanelInEveryBuild) {
    auto& h = this->harness;
    h.launch();
    h.controller.showAboutWindow();
    EXPECT_EQ(h.sim.uiLog.back(), "application.aboutPanel");
}

TEST_P(FeatureTableTest, StatusItemAndTheViewItsMenuHosts) {
    auto& h = this->harness;
    h.set(keys::hideTrayIcon, true);
    h.launch();
    EXPECT_EQ(h.sim.tray.shownItems().size(), this->expected.iconCanBeHidden ? 0u : 1u)
        << "a stored hidden icon counts only where it can be hidden";
    EXPECT_EQ(h.controller.shouldHandleReopen(false), !this->expected.iconCanBeHidden)
        << "reopening shows the settings window while the icon is hidden";
    // A reference, so the entries logged after setTrayIconHidden below are seen through it as
    // well.
    const auto& log = h.sim.uiLog;
    const std::string hosted = std::string("settingsMenuItem.setView(") + this->expected.prefItemShows + ")";
    if (!this->expected.iconCanBeHidden) {
        EXPECT_NE(std::find(log.begin(), log.end(), hosted), log.end());
    }
    // The icon starts hidden here, so the hosted view is looked for only once the item is shown.
    if (this->expected.iconCanBeHidden) {
        h.controller.setTrayIconHidden(false);
        EXPECT_EQ(h.sim.tray.shownItems().size(), 1u);
        EXPECT_NE(std::find(log.begin(), log.end(), hosted), log.end());
    }
}

TEST_P(FeatureTableTest, StartAtLoginInEveryBuild) {
    auto& h = this->harness;
    h.launch();
    EXPECT_FALSE(h.controller.startAtLogin());
    h.controller.setStartAtLogin(true);
    EXPECT_TRUE(h.controller.startAtLogin());
    // Comparing the whole list proves that exactly one entry exists and that it points at this
    // program.
    EXPECT_EQ(h.sim.autostart.targets(), (std::vector<std::filesystem::path>{h.controller.programLocation()}));
}

}  // namespace
}  // namespace coastwheel::testing
