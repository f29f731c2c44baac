// First-run defaults and following changes that other processes announce.

#include <gtest/gtest.h>

#include "settings/setting_keys.hpp"
#include "support/controller_harness.hpp"

namespace coastwheel::testing {
namespace {

using platform::DefaultsMap;

// Puts the stored values in place before the launch, so the controller meets them as if left by an
// earlier run, and returns everything the store holds afterwards.
DefaultsMap defaultsAfterLaunch(const builds::FeatureSet& features, const DefaultsMap& stored) {
    ControllerHarness h{features};
    for (const auto& [key, value] : stored) {
        // Anything that is not a bool must be a double, or std::get throws. The value passes
        // through a float, so use numbers a float holds exactly, such as 7.0, if the result is to
        // compare equal.
        if (const bool* flag = std::get_if<bool>(&value)) h.sim.defaults.setBool(*flag, key);
        else h.sim.defaults.setFloat(static_cast<float>(std::get<double>(value)), key);
    }
    h.launch();
    return *h.sim.defaults.contents();
}

TEST(SettingsDefaultsTest, AnEmptyDomainGetsExactlyFourKeys) {
    // Whole maps are compared, so an extra key fails the test just as a missing one does.
    const DefaultsMap expected{{keys::decelerationSpeed, 100.0},
                               {keys::useInertialScrolling, true},
                               {keys::holdAndScrollSpeed, -3.0},
                               {keys::holdAndScrollDelay, 50.0}};
    EXPECT_EQ(defaultsAfterLaunch(builds::full, {}), expected);
}

TEST(SettingsDefaultsTest, ReducedBuildsWriteOnlyTheMomentumDefaults) {
    const DefaultsMap expected{{keys::decelerationSpeed, 100.0}, {keys::useInertialScrolling, true}};
    EXPECT_EQ(defaultsAfterLaunch(builds::standard, {}), expected);
    EXPECT_EQ(defaultsAfterLaunch(builds::basic, {}), expected);
}

TEST(SettingsDefaultsTest, StoredValuesAreNeverOverwritten) {
    // 0.0 and false are chosen on purpose: a stored value that reads as false still counts as
    // present. Three of the four first-run keys are here, so only holdAndScrollDelay may be added.
    const DefaultsMap stored{{keys::decelerationSpeed, 0.0},
                             {keys::useInertialScrolling, false},
                             {keys::holdAndScrollSpeed, 7.0},
                             {keys::invertScrolling, true}};
    DefaultsMap expected = stored;
    expected.emplace(keys::holdAndScrollDelay, 50.0);
    EXPECT_EQ(defaultsAfterLaunch(builds::full, stored), expected);
}

TEST(SettingsDefaultsTest, SameWindowFlagComesFromTheStoreAtLaunchAndIsNeverWritten) {
    struct Case {
        // nullopt leaves the key out of the store, in which case the check must be on.
        std::optional<bool> stored;
        bool expected;
    };
    for (const auto& c : {Case{std::nullopt, true}, Case{false, false}, Case{true, true}}) {
        FullHarness h;
        if (c.stored) h.set(keys::onlyAddInertiaInSameWindow, *c.stored);
        h.launch();
        EXPECT_EQ(h.controller.windowCheck().enabled(), c.expected);
        // The key is present after the launch only if the test stored it.
        EXPECT_EQ(h.sim.defaults.has(keys::onlyAddInertiaInSameWindow), c.stored.has_value());
    }
}

TEST(SettingsDefaultsTest, AnotherProcessChangeActsAfterTheNotification) {
    FullHarness h;
    h.launch();
    // Changes the stored value as another process would, without telling the controller.
    h.sim.defaults.writeFromOutside(keys::invertScrolling, true);
    h.scroll(0, 4.0);
    h.runTo(0);
    EXPECT_EQ(axis1(h.passes().back()), 4.0) << "not seen before it is announced";

    h.sim.notifications.postFromOutside("PreferencesUpdated", "org.coastwheel.Coastwheel");
    // The notification takes effect when the main thread's queue is drained, so this must come
    // before the next scroll.
    h.sim.mainThread.drain();
    EXPECT_EQ(h.sim.defaults.synchronizeCount, 1);
    h.scroll(200, 4.0);
    h.runTo(200);
    EXPECT_EQ(axis1(h.passes().back()), -4.0);
}

TEST(SettingsDefaultsTest, ANotificationForAnotherObjectIsIgnored) {
    FullHarness h;
    h.launch();
    h.sim.defaults.writeFromOutside(keys::invertScrolling, true);
    // Each of the two posts gets one half right: this one has the expected name with a foreign
    // object, the next a foreign name with the expected object.
    h.sim.notifications.postFromOutside("PreferencesUpdated", "org.example.Other");
    h.sim.notifications.postFromOutside("SomethingElse", "org.coastwheel.Coastwheel");
    h.sim.mainThread.drain();
    EXPECT_EQ(h.sim.defaults.synchronizeCount, 0);
    h.scroll(0, 4.0);
    h.runTo(0);
    EXPECT_EQ(axis1(h.passes().back()), 4.0);
}

TEST(SettingsDefaultsTest, TheSameWindowFlagIgnoresLaterNotifications) {
    FullHarness h;
    h.launch();
    h.sim.defaults.writeFromOutside(keys::onlyAddInertiaInSameWindow, false);
    h.sim.notifications.postFromOutside("PreferencesUpdated", "org.coastwheel.Coastwheel");
    h.sim.mainThread.drain();
    // Shows that the new value did reach the store. The flag that stays on below is therefore the
    // value kept from launch, not a sign that the notification was lost.
    EXPECT_FALSE(h.sim.defaults.readBool(keys::onlyAddInertiaInSameWindow));
    EXPECT_TRUE(h.controller.windowCheck().enabled());
}

TEST(SettingsDefaultsTest, ReducedBuildsDoNotFollowNotifications) {
    ControllerHarness h{builds::standard};
    h.launch();
    EXPECT_TRUE(h.sim.notifications.observers.empty());
    // Posted under this deliverable's own id, so the silence cannot be put down to a mismatched
    // object.
    h.sim.notifications.postFromOutside("PreferencesUpdated", "org.coastwheel.CoastwheelStandard");
    h.sim.mainThread.drain();
    EXPECT_EQ(h.sim.defaults.synchronizeCount, 0);
}

TEST(DefaultsValuesTest, TypedReadsOfEveryStoredType) {
    FullHarness h;
    auto& store = h.sim.defaults;
    EXPECT_FALSE(store.readBool("absent"));
    EXPECT_EQ(store.readFloat("absent"), 0.0f);
    store.setFloat(2.5f, "number");
    EXPECT_TRUE(store.readBool("number"));
    store.setFloat(0.0f, "zero");
    EXPECT_FALSE(store.readBool("zero"));
    // A stored zero reads as false, like an absent key; only has() tells them apart.
    EXPECT_TRUE(store.has("zero"));
    store.setBool(true, "flag");
    EXPECT_EQ(store.readFloat("flag"), 1.0f);
    store.writeFromOutside("huge", 1e300);
    // The value written from outside can be read once the store has been synchronized.
    store.synchronize();
    // 1e300 is far above the largest float, about 3.4e38, and must read as infinity.
    EXPECT_EQ(store.readFloat("huge"), std::numeric_limits<float>::infinity());
    store.remove("flag");
    EXPECT_FALSE(store.has("flag"));
}

}  // namespace
}  // namespace coastwheel::testing
