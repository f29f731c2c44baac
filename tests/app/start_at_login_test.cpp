// Start at login: the controller's property over the user's login items.

#include <gtest/gtest.h>

#include "support/controller_harness.hpp"

namespace coastwheel::testing {
namespace {

using Log = std::vector<std::string>;
using Paths = std::vector<std::filesystem::path>;

// An unrelated program, whose entry has to stay in the list whatever the setting does.
const std::filesystem::path kOther = "/usr/bin/other-utility";
// A program in another directory; since the tests expect its entry not to count, entries have to
// be compared by full path.
const std::filesystem::path kCopy = "/media/backup/Coastwheel/bin/coastwheel";

// None of these tests launches the harness, because the property works on the login items without
// it; the logs therefore hold nothing but list operations.
class StartAtLoginTest : public ::testing::Test {
protected:
    /// The login-item operations logged since the last call.
    Log takeLog() {
        // A moved-from vector is valid but its contents are unspecified, so the clear is what
        // guarantees that the next call starts from an empty log.
        Log taken = std::move(h.sim.uiLog);
        h.sim.uiLog.clear();
        return taken;
    }
    // The ids come in list order, front first. They are numbered in the order the entries were
    // made, so an entry enabled after item1 reads as item2 although it stands in front.
    std::vector<std::string> ids() const {
        std::vector<std::string> found;
        for (const auto& entry : h.sim.autostart.entries) found.push_back(entry.id);
        return found;
    }

    // The harness has to be declared first: the two members below are initialised from it, in
    // declaration order.
    FullHarness h;
    sim::SimAutostart& items = h.sim.autostart;
    // A copy, not a reference: it keeps the first location even after a test gives the bundle
    // service another one.
    const std::filesystem::path here = h.sim.resources.location;
};

TEST_F(StartAtLoginTest, TheLocationIsTheBundleServicesAnswerNow) {
    EXPECT_EQ(h.controller.programLocation(), here);
    // The location changes after the controller was built and asked once, so an answer kept from
    // the first call would fail the next expectation.
    h.sim.resources.location = "/home/user/bin/coastwheel";
    EXPECT_EQ(h.controller.programLocation(), "/home/user/bin/coastwheel");
}

TEST_F(StartAtLoginTest, EnablingAddsOneEntryAtTheFrontAndEnablingAgainAddsNone) {
    items.addFromOutside(kOther);
    EXPECT_FALSE(h.controller.startAtLogin());

    h.controller.setStartAtLogin(true);
    EXPECT_EQ(items.targets(), (Paths{here, kOther}));
    // Drops the log of the first enabling, so that the next check sees the second call alone.
    takeLog();

    h.controller.setStartAtLogin(true);
    EXPECT_EQ(items.targets(), (Paths{here, kOther}));
    // The outside entry is item1 and the one made by enabling is item2, now in front, so resolving
    // item2 settles the search and item1 is not resolved.
    EXPECT_EQ(takeLog(), (Log{"autostart.create", "autostart.snapshot", "autostart.resolve(item2)", "autostart.release"}))
        << "the search stops at the program's entry and inserts nothing";
    EXPECT_TRUE(h.controller.startAtLogin());
}

TEST_F(StartAtLoginTest, DisablingRemovesOnlyTheFirstOfTwoEntriesForTheProgram) {
    // The list becomes item1 for the other program, then item2 and item3 for this one.
    items.addFromOutside(kOther);
    items.addFromOutside(here);
    items.addFromOutside(here);

    h.controller.setStartAtLogin(false);

    // The search runs from the front: item1 resolves to another program, item2 matches and is
    // removed, and item3 is not even resolved.
    EXPECT_EQ(takeLog(), (Log{"autostart.create", "autostart.snapshot", "autostart.resolve(item1)",
                              "autostart.resolve(item2)", "autostart.removeItem(item2)", "autostart.release"}));
    EXPECT_EQ(ids(), (std::vector<std::string>{"item1", "item3"}));
    EXPECT_TRUE(h.controller.startAtLogin()) << "the second entry still starts the program";
}

TEST_F(StartAtLoginTest, AnEntryForACopyElsewhereIsLeftAlone) {
    items.addFromOutside(kCopy);
    EXPECT_FALSE(h.controller.startAtLogin());

    h.controller.setStartAtLogin(true);
    EXPECT_EQ(items.targets(), (Paths{here, kCopy}));

    // The first disabling removes the program's own entry; the second finds the copy's alone and
    // has to leave it.
    h.controller.setStartAtLogin(false);
    EXPECT_EQ(items.targets(), (Paths{kCopy}));
    h.controller.setStartAtLogin(false);
    EXPECT_EQ(items.targets(), (Paths{kCopy}));
}

TEST_F(StartAtLoginTest, AnUnresolvableEntryIsSkippedAndKept) {
    items.addFromOutside(here, false);  // say, on a volume that is not mounted
    EXPECT_FALSE(h.controller.startAtLogin());

    // An entry that does not resolve cannot be recognised as the program's, so enabling inserts
    // item2 before it.
    h.controller.setStartAtLogin(true);
    EXPECT_EQ(ids(), (std::vector<std::string>{"item2", "item1"}));

    // The first call removes item2. The second meets just item1, which names the right program but
    // cannot be resolved, and so removes nothing.
    h.controller.setStartAtLogin(false);
    h.controller.setStartAtLogin(false);
    EXPECT_EQ(ids(), (std::vector<std::string>{"item1"})) << "never removed";
}

TEST_F(StartAtLoginTest, AfterTheProgramMovedOnlyAnEntryForTheNewPlaceCounts) {
    h.controller.setStartAtLogin(true);
    h.sim.resources.location = "/home/user/Applications/coastwheel";
    EXPECT_FALSE(h.controller.startAtLogin());
    h.controller.setStartAtLogin(true);
    // The entry for the old place stays behind the new one; enabling neither updates nor removes
    // it.
    EXPECT_EQ(items.targets(), (Paths{"/home/user/Applications/coastwheel", here}));
    EXPECT_TRUE(h.controller.startAtLogin());
}

TEST_F(StartAtLoginTest, ObserversAreToldBeforeTheListIsTouchedAndReadItAfter) {
    // The observer writes to the log that the list operations use, so a single comparison proves
    // the order of both.
    h.controller.addObserver([&](std::string_view key, KeyValueChange change) {
        if (change == KeyValueChange::willChange) {
            h.sim.uiLog.push_back("will " + std::string(key));
            // Returning here keeps the getter out of the "will" step; its own create and snapshot
            // would otherwise appear before the change.
            return;
        }
        h.sim.uiLog.push_back("did " + std::string(key));
        h.sim.uiLog.push_back(h.controller.startAtLogin() ? "reads on" : "reads off");
    });

    h.controller.setStartAtLogin(true);

    // The second create to release run belongs to the observer's getter, and "reads on" follows it
    // because the argument is evaluated before it is pushed.
    EXPECT_EQ(takeLog(), (Log{"will startAtLogin", "autostart.create", "autostart.snapshot",
                              "autostart.insertAtFront(" + here.string() + ")", "autostart.release",
                              "did startAtLogin", "autostart.create", "autostart.snapshot",
                              "autostart.resolve(item1)", "autostart.release", "reads on"}));
}

TEST_F(StartAtLoginTest, ObserversReadTheRealStateWhenTheChangeDidNotTake) {
    items.addFromOutside(here);
    // Insertions and removals now have no effect, so a setter that reported the wanted value would
    // be found out.
    items.refuseChanges = true;
    std::vector<bool> readAfter;
    h.controller.addObserver([&](std::string_view, KeyValueChange change) {
        if (change == KeyValueChange::didChange) readAfter.push_back(h.controller.startAtLogin());
    });
    // Off is asked for but the entry stays, so observers read true. The list is then emptied
    // directly, on is asked for, nothing is inserted, and they read false.
    h.controller.setStartAtLogin(false);
    items.entries.clear();
    h.controller.setStartAtLogin(true);
    EXPECT_EQ(readAfter, (std::vector<bool>{true, false}));
}

TEST_F(StartAtLoginTest, WithoutAListTheGetterReadsOffAndTheSetterDoesNothing) {
    items.addFromOutside(here);
    items.available = false;
    EXPECT_FALSE(h.controller.startAtLogin());
    h.controller.setStartAtLogin(false);
    h.controller.setStartAtLogin(true);
    EXPECT_EQ(ids(), (std::vector<std::string>{"item1"}));
    // One attempt each for the getter and the two setters. No release follows, since there was no
    // list to release.
    EXPECT_EQ(takeLog(), (Log{"autostart.create -> null", "autostart.create -> null", "autostart.create -> null"}));
}

TEST_F(StartAtLoginTest, WithoutASnapshotTheListCountsAsEmpty) {
    items.addFromOutside(here);
    items.snapshotsAvailable = false;
    EXPECT_FALSE(h.controller.startAtLogin());
    h.controller.setStartAtLogin(false);
    EXPECT_EQ(items.entries.size(), 1u) << "nothing found, nothing removed";
    // Without a snapshot the existing entry cannot be seen, so enabling adds a second one for the
    // same program.
    h.controller.setStartAtLogin(true);
    EXPECT_EQ(items.targets(), (Paths{here, here})) << "enabling inserts";
}

TEST(StartAtLoginClassOperationsTest, TakeTheServiceAndTheLocation) {
    sim::SimPlatform sim;
    const std::filesystem::path location = "/srv/tools/coastwheel-basic";
    // These static operations need no controller, just the service and the path to look for.
    EXPECT_FALSE(ScrollController::autostartStarts(sim.autostart, location));
    ScrollController::setStartAtLogin(sim.autostart, location, true);
    EXPECT_TRUE(ScrollController::autostartStarts(sim.autostart, location));
    // This path is the beginning of the stored one, so a comparison by prefix would wrongly accept
    // it.
    EXPECT_FALSE(ScrollController::autostartStarts(sim.autostart, "/srv/tools/coastwheel"));
    EXPECT_TRUE(ScrollController::autostartStarts(sim.autostart, location));
    ScrollController::setStartAtLogin(sim.autostart, location, false);
    EXPECT_TRUE(sim.autostart.entries.empty());
}

}  // namespace
}  // namespace coastwheel::testing
