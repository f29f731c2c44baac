// The menu-bar status item: made at launch, hidden and shown again, and the basic build's
// always-present item.

#include <gtest/gtest.h>

#include "settings/setting_keys.hpp"
#include "support/controller_harness.hpp"

namespace coastwheel::testing {
namespace {

using Log = std::vector<std::string>;

// Casting a null pointer gives null, so a missing image and one that is not a simulated image both
// read as the empty string. The missing-image cases rely on that.
std::string fileOf(const platform::ImageRef& image) {
    const auto* simImage = dynamic_cast<const sim::SimImage*>(image.get());
    return simImage == nullptr ? "" : simImage->file.filename().string();
}

/// A settings window that notes, as it comes forward, what the store and the menu bar hold.
class ProbeWindow final : public platform::Window {
public:
    explicit ProbeWindow(sim::SimPlatform& sim) : sim_(sim) {}
    bool isVisible() const override { return false; }
    void center() override {}
    // The readings are taken inside the call, since by the time the setter returns the item is
    // gone and the order could no longer be told from the state.
    void showInFront() override {
        sim_.uiLog.push_back("probe.showInFront");
        storedHidden = sim_.defaults.readBool(keys::hideTrayIcon);
        synchronizations = sim_.defaults.synchronizeCount;
        itemsShown = sim_.tray.shownItems().size();
    }
    platform::View* contentView() override { return nullptr; }

    // The starting values differ from what the test expects (true, one more synchronisation than
    // before, one item), so a window that is never brought forward fails all three checks.
    bool storedHidden = false;
    int synchronizations = -1;
    std::size_t itemsShown = 0;

private:
    // A reference, so the simulated platform has to outlive the probe.
    sim::SimPlatform& sim_;
};

// The parameter is a pointer to a feature set, so each build's launch is checked against what that
// build has.
class EveryBuildStatusItemTest : public ::testing::TestWithParam<const builds::FeatureSet*> {};
INSTANTIATE_TEST_SUITE_P(AllBuilds, EveryBuildStatusItemTest, ::testing::ValuesIn(builds::all), deliverableName);

TEST_P(EveryBuildStatusItemTest, LaunchMakesExactlyOneSquareItemWithImagesMenuAndHighlight) {
    const builds::FeatureSet& features = *GetParam();
    ControllerHarness h{features};
    h.launch();
    // The expected log is built on the spot: the steps of making item 1, preceded by centring the
    // settings window in the builds that have a preferences window.
    EXPECT_EQ(h.sim.uiLog, [&] {
        Log log = statusItemMadeLog(features, 1);
        if (features.preferencesWindow) log.insert(log.begin(), "settings.center");
        return log;
    }());
    ASSERT_EQ(h.sim.tray.made.size(), 1u);
    // Binds to the made item itself, so its address can be compared with the controller's pointer
    // below.
    const auto& item = *h.sim.tray.made[0];
    EXPECT_TRUE(item.shown);
    EXPECT_EQ(item.length, -2.0);
    EXPECT_EQ(fileOf(item.image), "MenuIcon.png");
    EXPECT_EQ(fileOf(item.alternateImage), "MenuIconSel.png");
    EXPECT_EQ(item.menu, &h.sim.statusMenu);
    EXPECT_TRUE(item.highlightMode);
    EXPECT_EQ(h.controller.statusItem.get(), &item) << "the controller keeps the item";
}

class HideableIconTest : public ::testing::TestWithParam<const builds::FeatureSet*> {
protected:
    // Every test of this fixture starts after launch, with one item shown and its making already
    // in the log. Tests that compare the log clear it first.
    void SetUp() override { harness.launch(); }
    // The test parameter is set before the fixture is constructed, which is what allows a member
    // initialiser to read it.
    ControllerHarness harness{*GetParam()};
};
// The basic build is left out because its icon cannot be hidden; its own tests stand further down.
INSTANTIATE_TEST_SUITE_P(HideableBuilds, HideableIconTest, ::testing::Values(&builds::full, &builds::standard),
                         deliverableName);

TEST_P(HideableIconTest, AbsentSettingReadsShown) {
    // The key has to be missing here, or the test would show how a stored false reads instead of
    // what the default is.
    EXPECT_FALSE(this->harness.sim.defaults.has(keys::hideTrayIcon));
    EXPECT_FALSE(this->harness.controller.trayIconHidden());
    EXPECT_EQ(this->harness.sim.tray.shownItems().size(), 1u);
}

TEST_P(HideableIconTest, HidingStoresThenBringsTheWindowForwardBeforeTheItemGoes) {
    auto& h = this->harness;
    ProbeWindow probe(h.sim);
    // From here on the controller brings the probe forward instead of the harness's settings
    // window, so the log reads "probe.showInFront".
    h.controller.setWindow(&probe);
    // The observer reads the property in both steps, which places the write to the store between
    // "will" and "did".
    h.controller.addObserver([&](std::string_view key, KeyValueChange change) {
        const bool after = change == KeyValueChange::didChange;
        h.sim.uiLog.push_back(std::string(after ? "did " : "will ") + std::string(key) + " reads " +
                              (h.controller.trayIconHidden() ? "hidden" : "shown"));
    });
    // Taken after launch and setup, so that the comparison covers the setter's own synchronisation
    // alone.
    const int synchronizationsBefore = h.sim.defaults.synchronizeCount;
    h.sim.uiLog.clear();

    h.controller.setTrayIconHidden(true);

    // Five steps in a fixed order. The window comes forward before the item is removed, so at no
    // moment are both the icon and the window missing.
    EXPECT_EQ(h.sim.uiLog, (Log{"will hideMenuBarIcon reads shown", "application.activate", "probe.showInFront",
                                "tray.removeStatusItem(statusItem1)", "did hideMenuBarIcon reads hidden"}));
    EXPECT_TRUE(probe.storedHidden) << "the store is written before the window comes forward";
    // The probe counted this while coming forward, so the synchronisation has happened by then and
    // is not left until after the item goes.
    EXPECT_EQ(probe.synchronizations, synchronizationsBefore + 1) << "and synchronised at once";
    EXPECT_EQ(probe.itemsShown, 1u) << "the icon is still there while the window comes forward";
    EXPECT_TRUE(h.sim.application.active);
    EXPECT_EQ(h.controller.statusItem, nullptr);
    EXPECT_TRUE(h.sim.tray.shownItems().empty());
    EXPECT_TRUE(h.controller.trayIconHidden());
}

TEST_P(HideableIconTest, ShowingAgainMakesANewItemWithTheSameImagesAndMenu) {
    auto& h = this->harness;
    // Hides the icon first, so that showing it has something to do; the counter and the log are
    // reset afterwards to leave this step out.
    h.controller.setTrayIconHidden(true);
    const int synchronizationsBefore = h.sim.defaults.synchronizeCount;
    h.sim.uiLog.clear();

    h.controller.setTrayIconHidden(false);

    // The log equals that of a launch except for the item's number, 2: the old item is not
    // revived, a new one is made.
    EXPECT_EQ(h.sim.uiLog, statusItemMadeLog(*GetParam(), 2)) << "no window, no activation";
    EXPECT_EQ(h.sim.defaults.synchronizeCount, synchronizationsBefore + 1);
    EXPECT_FALSE(h.controller.trayIconHidden());
    EXPECT_TRUE(h.sim.defaults.has(keys::hideTrayIcon)) << "false is stored, not removed";
    ASSERT_EQ(h.sim.tray.made.size(), 2u);
    // The first item was removed, yet the simulated tray keeps it in its list of made items, so
    // its images and menu can still be compared.
    const auto& first = *h.sim.tray.made[0];
    const auto& second = *h.sim.tray.made[1];
    // Just the second item is shown, so the hidden one did not come back beside it.
    EXPECT_EQ(h.sim.tray.shownItems(), std::vector<sim::SimStatusItem*>{h.sim.tray.made[1].get()});
    EXPECT_EQ(fileOf(second.image), fileOf(first.image));
    EXPECT_EQ(fileOf(second.alternateImage), fileOf(first.alternateImage));
    EXPECT_EQ(second.menu, first.menu);
    EXPECT_TRUE(second.highlightMode);
    EXPECT_EQ(h.sim.settingsMenuItem.view, &h.sim.menuSettingsView);
    EXPECT_EQ(h.controller.statusItem.get(), &second);
}

TEST_P(HideableIconTest, HidingWhileHiddenOnlyWritesAndBringsTheWindowForward) {
    auto& h = this->harness;
    h.controller.setTrayIconHidden(true);
    const int synchronizationsBefore = h.sim.defaults.synchronizeCount;
    h.sim.uiLog.clear();

    // Repeating the call is not a no-op: the value is stored and synchronised again and the window
    // comes forward, although no item is left to remove.
    h.controller.setTrayIconHidden(true);

    // No removal appears in the log, and the window is the harness's own, as no probe was set.
    EXPECT_EQ(h.sim.uiLog, (Log{"application.activate", "settings.showInFront"}));
    EXPECT_EQ(h.sim.defaults.synchronizeCount, synchronizationsBefore + 1);
    EXPECT_EQ(h.sim.tray.made.size(), 1u);
    EXPECT_TRUE(h.controller.trayIconHidden());
}

TEST_P(HideableIconTest, ShowingWhileShownKeepsTheOneItem) {
    auto& h = this->harness;
    // Clears the launch's entries, so an empty log afterwards proves that no item was made or
    // removed and no window came forward.
    h.sim.uiLog.clear();
    h.controller.setTrayIconHidden(false);
    EXPECT_TRUE(h.sim.uiLog.empty());
    EXPECT_EQ(h.sim.tray.made.size(), 1u);
    EXPECT_EQ(h.sim.tray.shownItems().size(), 1u);
}

TEST_P(HideableIconTest, ObserversReadTheOldValueBeforeAndTheNewOneAfter) {
    auto& h = this->harness;
    // Each entry holds the key, the step and the value read during that step, so a notice sent too
    // early or too late shows as a wrong boolean.
    std::vector<std::tuple<std::string, KeyValueChange, bool>> seen;
    const auto token = h.controller.addObserver([&](std::string_view key, KeyValueChange change) {
        seen.emplace_back(std::string(key), change, h.controller.trayIconHidden());
    });
    h.controller.setTrayIconHidden(true);
    h.controller.setTrayIconHidden(false);
    // After this the third change must go unseen: two observed changes give four entries, where
    // three would give six.
    h.controller.removeObserver(token);
    h.controller.setTrayIconHidden(true);
    EXPECT_EQ(seen, (std::vector<std::tuple<std::string, KeyValueChange, bool>>{
                        {"hideMenuBarIcon", KeyValueChange::willChange, false},
                        {"hideMenuBarIcon", KeyValueChange::didChange, true},
                        {"hideMenuBarIcon", KeyValueChange::willChange, true},
                        {"hideMenuBarIcon", KeyValueChange::didChange, false},
                    }));
}

TEST(StatusItemTest, RemovingWithoutAnItemDoesNothing) {
    FullHarness h;
    // Stored before launch, so launch makes no item and the removal below really meets the case
    // without one.
    h.set(keys::hideTrayIcon, true);
    h.launch();
    h.sim.uiLog.clear();
    h.controller.removeTrayIcon();
    EXPECT_TRUE(h.sim.uiLog.empty());
    EXPECT_TRUE(h.sim.tray.made.empty());
}

TEST(StatusItemTest, WithoutAStatusAreaNoItemIsKeptAndTheMenuStillGetsItsView) {
    FullHarness h;
    // Set before launch, because that is when the item would be made.
    h.sim.tray.available = false;
    h.launch();
    EXPECT_EQ(h.controller.statusItem, nullptr);
    EXPECT_EQ(h.sim.settingsMenuItem.view, &h.sim.menuSettingsView);
    // The setting is still stored and read back when there is no item to remove.
    h.controller.setTrayIconHidden(true);
    EXPECT_TRUE(h.controller.trayIconHidden());
    EXPECT_EQ(h.sim.threads.started, 1) << "launch carries on";
}

// An image can be missing in two ways, and each has its own set. The last two fields are the file
// names the item should end up with, empty for no image.
struct MissingImageCase {
    std::string name;
    std::set<std::string> resourcesRemoved;  ///< the resources lack these
    std::set<std::string> filesRemoved;      ///< the resources name them but the files are gone
    std::string image;
    std::string alternateImage;
};

// The test framework finds this function through the type's namespace and prints the case's name
// instead of its raw contents.
void PrintTo(const MissingImageCase& value, std::ostream* out) { *out << value.name; }

class MissingImageTest : public ::testing::TestWithParam<MissingImageCase> {};

TEST_P(MissingImageTest, TheItemIsMadeWithoutTheMissingImage) {
    const auto& param = GetParam();
    FullHarness h;
    // The two loops break different steps: the first makes the lookup of the resource's name fail,
    // the second lets the lookup succeed and the loading of the file fail. Both have to come
    // before launch, which loads the images.
    for (const auto& resource : param.resourcesRemoved) h.sim.resources.names.erase(resource);
    for (const auto& file : param.filesRemoved) h.sim.images.files.erase(sim::kSimResourceDirectory / file);
    h.launch();
    ASSERT_EQ(h.sim.tray.shownItems().size(), 1u);
    // The list holds pointers, so this refers to the item in the tray and stays valid after the
    // returned list is gone.
    const auto& item = *h.sim.tray.shownItems()[0];
    EXPECT_EQ(fileOf(item.image), param.image);
    EXPECT_EQ(fileOf(item.alternateImage), param.alternateImage);
    EXPECT_EQ(item.menu, &h.sim.statusMenu);
    EXPECT_TRUE(item.highlightMode);
    EXPECT_EQ(h.sim.settingsMenuItem.view, &h.sim.menuSettingsView);
    EXPECT_TRUE(h.sim.diagnostics.messages.empty()) << "nothing is reported";
}

// The last case mixes both ways: the alternate image loses its resource name and the main one its
// file, so the item is made with neither. The names become parts of test names, hence letters
// alone.
INSTANTIATE_TEST_SUITE_P(
    StatusItemTest, MissingImageTest,
    ::testing::Values(MissingImageCase{"NoMenuIconResource", {"MenuIcon.png"}, {}, "", "MenuIconSel.png"},
                      MissingImageCase{"MenuIconSelFileGone", {}, {"MenuIconSel.png"}, "MenuIcon.png", ""},
                      MissingImageCase{"NeitherImage", {"MenuIconSel.png"}, {"MenuIcon.png"}, "", ""}),
    [](const ::testing::TestParamInfo<MissingImageCase>& testInfo) { return testInfo.param.name; });

TEST(StatusItemTest, BasicBuildShowsTheItemEvenWhenStoredHiddenAndHostsTheWindowContent) {
    ControllerHarness h{builds::basic};
    // The setting is there before launch, so the item below appears in spite of it and not because
    // nothing was stored.
    h.set(keys::hideTrayIcon, true);
    h.launch();
    EXPECT_EQ(h.sim.uiLog, statusItemMadeLog(builds::basic, 1));
    EXPECT_EQ(h.sim.tray.shownItems().size(), 1u);
    // In this build the menu entry carries the settings window's own content view, where the
    // others get the separate menu view.
    EXPECT_EQ(h.sim.settingsMenuItem.view, h.sim.settingsWindow.contentView());
    EXPECT_NE(h.sim.settingsMenuItem.view, &h.sim.menuSettingsView);
    EXPECT_FALSE(h.sim.settingsWindow.visible) << "the content shows only inside the menu";
}

TEST(StatusItemTest, TheBasicBuildsIconCannotBeHidden) {
    ControllerHarness h{builds::basic};
    h.launch();
    // Counts both "will" and "did" notices, so zero shows that the setter gives up before it tells
    // observers anything.
    int told = 0;
    h.controller.addObserver([&](std::string_view, KeyValueChange) { ++told; });
    const int synchronizationsBefore = h.sim.defaults.synchronizeCount;
    h.sim.uiLog.clear();

    // Both ways to lose the item are tried, the setting and the direct removal, and neither may
    // touch it.
    h.controller.setTrayIconHidden(true);
    h.controller.removeTrayIcon();

    EXPECT_TRUE(h.sim.uiLog.empty()) << "no window comes forward, no item is removed";
    EXPECT_EQ(h.sim.tray.shownItems().size(), 1u);
    EXPECT_NE(h.controller.statusItem, nullptr);
    EXPECT_FALSE(h.sim.defaults.has(keys::hideTrayIcon)) << "nothing is stored";
    EXPECT_EQ(h.sim.defaults.synchronizeCount, synchronizationsBefore);
    EXPECT_EQ(told, 0) << "the property does not change";
    // Writes the setting directly, past the setter that refused it, to show that the getter does
    // not trust the stored value either.
    h.set(keys::hideTrayIcon, true);
    EXPECT_FALSE(h.controller.trayIconHidden()) << "a stored hidden icon does not count";
}

}  // namespace
}  // namespace coastwheel::testing
