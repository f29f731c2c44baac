// The applications left alone, on the simulated platform: scrolls over their windows pass as
// they came, no coast starts or goes on there, and the window's application is looked up once
// per burst and place.

#include <gtest/gtest.h>

#include "settings/setting_keys.hpp"
#include "support/case_names.hpp"
#include "support/controller_harness.hpp"

namespace coastwheel::testing {
namespace {

// The first point lies in the game's window, which covers 0 to 100 both ways, the second in the
// editor's, 400 to 600, and the third in neither.
constexpr platform::Point kOverGame{50, 50};
constexpr platform::Point kOverEditor{500, 500};
constexpr platform::Point kOverNothing{300, 50};

// Window 7 belongs to the game and window 9 to the editor. The list of exceptions is not set here,
// so each test chooses its own.
void layOutWindows(sim::SimPlatform& sim) {
    sim.windowFinder.windows = {{{0, 0, 100, 100}, 7}, {{400, 400, 200, 200}, 9}};
    sim.windowFinder.applications = {{7, "org.example.Game"}, {9, "org.example.Editor"}};
}

class ApplicationExceptionsTest : public ::testing::Test {
protected:
    void SetUp() override {
        layOutWindows(h.sim);
        // The same-window check would stop some of these coasts on its own.
        h.set(keys::onlyAddInertiaInSameWindow, false);
        // The game is listed for every test of this fixture, and the editor is the application
        // that still gets its coasts.
        h.sim.defaults.setStringList({"org.example.Game"}, keys::excludedApplications);
        h.launch();
    }
    FullHarness h;
};

// One scroll at one place under one pair of settings, with what should come of it.
struct PlaceCase {
    const char* name;
    platform::Point at;
    bool invert;
    bool compatibility;
    /// What applications receive of a scroll of 10 px.
    double received;
    // Whether the original event is withheld; if so, the received value is not checked.
    bool dropped;
    // Events posted by the program itself: the replacement, if there is one, and the coast.
    std::size_t posts;
};

// Lets the test framework print a failing case by its name.
std::ostream& operator<<(std::ostream& out, const PlaceCase& c) { return out << c.name; }

class LeftAloneByPlaceTest : public ::testing::TestWithParam<PlaceCase> {};

TEST_P(LeftAloneByPlaceTest, OnlyTheListedApplicationsWindowGetsTheScrollAsItCame) {
    const PlaceCase& c = GetParam();
    FullHarness h;
    layOutWindows(h.sim);
    h.set(keys::onlyAddInertiaInSameWindow, false);
    h.set(keys::invertScrolling, c.invert);
    h.set(keys::useCompatibilityMode, c.compatibility);
    h.sim.defaults.setStringList({"org.example.Game"}, keys::excludedApplications);
    h.launch();
    h.scroll(0, 10.0, 0, 0, c.at);
    // Long enough for the short coast of a 10 px scroll to finish, so the count of posts below is
    // final.
    h.runTo(1000);

    // A withheld event leaves one drop record and no pass, so the two branches cannot both hold
    // for one scroll.
    if (c.dropped) {
        EXPECT_TRUE(h.passes().empty());
        EXPECT_EQ(h.recordsOf(sim::RecordKind::drop).size(), 1u);
    } else {
        ASSERT_EQ(h.passes().size(), 1u);
        EXPECT_EQ(axis1(h.passes()[0]), c.received);
    }
    // Compatibility mode's replacement is a post of its own, then the coast's.
    EXPECT_EQ(h.posts().size(), c.posts);
}

// Over the game no setting changes the outcome: 10 px pass and nothing is posted. Over the editor
// a plain scroll gives 4 coast posts, and compatibility mode gives 1 replacement and 4 coast
// posts, 5 in all. The desktop has no application and is treated like an unlisted one.
INSTANTIATE_TEST_SUITE_P(
    Cases, LeftAloneByPlaceTest,
    ::testing::Values(PlaceCase{"game", kOverGame, false, false, 10.0, false, 0},
                      PlaceCase{"game_inverted", kOverGame, true, false, 10.0, false, 0},
                      PlaceCase{"game_compatibility", kOverGame, false, true, 10.0, false, 0},
                      PlaceCase{"editor", kOverEditor, false, false, 10.0, false, 4},
                      PlaceCase{"editor_inverted", kOverEditor, true, false, -10.0, false, 4},
                      PlaceCase{"editor_compatibility", kOverEditor, false, true, 0.0, true, 5},
                      PlaceCase{"desktop", kOverNothing, true, false, -10.0, false, 4}),
    [](const ::testing::TestParamInfo<PlaceCase>& tested) { return std::string(tested.param.name); });

TEST_F(ApplicationExceptionsTest, TheIdsMatchWhateverTheirCase) {
    // Both parts of the id differ in case from the window's, one in upper and one in lower, so
    // folding has to apply to the list and the window alike.
    h.sim.defaults.setStringList({"ORG.EXAMPLE.game"}, keys::excludedApplications);
    h.scroll(0, 10.0, 0, 0, kOverGame);
    h.runTo(1000);
    EXPECT_TRUE(h.posts().empty());
}

TEST_F(ApplicationExceptionsTest, ACoastStopsWhenThePointerReachesAWindowLeftAlone) {
    h.sim.windowFinder.pointer = kOverEditor;
    h.scroll(0, 100.0, 0, 0, kOverEditor);
    h.runTo(110);  // the ticks of 75 and 100 ms
    ASSERT_EQ(h.posts().size(), 2u);
    // Just the pointer moves here and no scroll follows, so the running coast itself has to notice
    // the new window.
    h.sim.windowFinder.pointer = kOverGame;
    h.runTo(2000);
    // Still the 2 posts of the ticks at 75 and 100 ms: the later ticks posted nothing.
    EXPECT_EQ(h.posts().size(), 2u);
    EXPECT_FALSE(h.controller.momentum().running());
}

TEST_F(ApplicationExceptionsTest, ACoastGoesOnWhileThePointerStaysOffThem) {
    h.sim.windowFinder.pointer = kOverEditor;
    h.scroll(0, 100.0, 0, 0, kOverEditor);
    h.runTo(110);
    // The pointer leaves the editor for the bare desktop. With the same-window check off, as set
    // up by the fixture, leaving alone must not end the coast.
    h.sim.windowFinder.pointer = kOverNothing;
    h.runTo(3000);
    EXPECT_GT(h.posts().size(), 10u);
    EXPECT_FALSE(h.controller.momentum().running()) << "it ran out on its own";
}

TEST_F(ApplicationExceptionsTest, ABurstThatEndsOverAWindowLeftAloneStartsNoCoast) {
    h.scroll(0, 10.0, 0, 0, kOverEditor);
    // Both scrolls belong to one burst, 10 ms apart, and the place of the last one decides: the
    // editor's scroll before it earns no coast.
    h.scroll(10, 10.0, 0, 0, kOverGame);
    h.runTo(1000);
    EXPECT_TRUE(h.posts().empty());
    // The next burst, over the editor, coasts again.
    h.scroll(2000, 10.0, 0, 0, kOverEditor);
    h.runTo(3000);
    // All 4 posts come from the second burst, since the count was zero before it.
    EXPECT_EQ(h.posts().size(), 4u);
}

TEST_F(ApplicationExceptionsTest, AScrollOverAWindowLeftAloneStopsARunningCoast) {
    h.scroll(0, 100.0, 0, 0, kOverEditor);
    h.runTo(110);
    ASSERT_EQ(h.posts().size(), 2u);
    // The scroll event's own place ends the coast, even for a small scroll of 3 px.
    h.scroll(120, 3.0, 0, 0, kOverGame);
    h.runTo(2000);
    EXPECT_EQ(h.posts().size(), 2u);
}

TEST_F(ApplicationExceptionsTest, ABurstAtOnePlaceIsLookedUpOnceAndAgainWhereThePointerMoved) {
    // Five scrolls between 0 and 40 ms at one point share a single lookup.
    for (int i = 0; i < 5; ++i) h.scroll(i * 10, 10.0, 0, 0, kOverGame);
    h.runTo(45);
    EXPECT_EQ(h.sim.windowFinder.applicationLookups, (std::vector<platform::Point>{kOverGame}));
    // Still the same burst, but another point, so the kept answer no longer applies and a second
    // lookup is made.
    h.scroll(50, 10.0, 0, 0, kOverEditor);
    h.runTo(55);
    EXPECT_EQ(h.sim.windowFinder.applicationLookups, (std::vector<platform::Point>{kOverGame, kOverEditor}));
    // After the burst's end the same place is asked again: the window there may be another now.
    h.runTo(1000);
    h.sim.windowFinder.applicationLookups.clear();
    // Window 9 now belongs to the listed game. An answer kept from the first burst would miss this
    // and let the scroll coast.
    h.sim.windowFinder.applications[9] = "org.example.Game";
    h.scroll(2000, 10.0, 0, 0, kOverEditor);
    h.runTo(3000);
    EXPECT_EQ(h.sim.windowFinder.applicationLookups, (std::vector<platform::Point>{kOverEditor}));
    EXPECT_EQ(h.posts().size(), 4u) << "only the first burst over the editor coasted";
}

TEST_F(ApplicationExceptionsTest, TheListIsTakenAsItChanges) {
    // With the key gone nothing is listed, so the scroll over the game coasts like one elsewhere.
    h.sim.defaults.remove(keys::excludedApplications);
    h.scroll(0, 10.0, 0, 0, kOverGame);
    h.runTo(1000);
    EXPECT_EQ(h.posts().size(), 4u);
    h.sim.defaults.setStringList({"org.example.Game"}, keys::excludedApplications);
    h.scroll(2000, 10.0, 0, 0, kOverGame);
    h.runTo(3000);
    // The count is cumulative: 4 from the first burst and none added once the list is set again,
    // without a relaunch.
    EXPECT_EQ(h.posts().size(), 4u) << "no coast after the second burst";
}

TEST_F(ApplicationExceptionsTest, ALookupThatCannotAnswerLeavesNothingAlone) {
    // No application can be told, which counts as not listed: the scroll is inverted to -10 and
    // coasts as usual.
    h.sim.windowFinder.available = false;
    h.set(keys::invertScrolling, true);
    h.scroll(0, 10.0, 0, 0, kOverGame);
    h.runTo(1000);
    ASSERT_EQ(h.passes().size(), 1u);
    EXPECT_EQ(axis1(h.passes()[0]), -10.0);
    EXPECT_EQ(h.posts().size(), 4u);
}

// The short way of a wheel's delta alone cannot look up the window: while any application is
// listed it declines, having done nothing, and the general decision leaves the listed one's
// window alone; with the list emptied it answers again, and once more declines when it is set.
TEST_F(ApplicationExceptionsTest, TheShortWayOfAWheelDeltaDeclinesWhileAnApplicationIsListed) {
    h.set(keys::invertScrolling, true);
    std::vector<bool> answered;
    std::vector<double> verticals;
    // Puts one wheel delta through the short way at the given time and records whether it answered
    // and what it left in the delta.
    const auto shortWay = [this, &answered, &verticals](double atMs) {
        h.sim.input(ms(atMs), [this, &answered, &verticals] {
            // The delta is passed in and changed in place: an answer turns 10 into -10, a refusal
            // has to leave 10.
            double vertical = 10.0;
            answered.push_back(h.controller.tapHandler().answerWheel(h.mouse, kOverGame, vertical));
            verticals.push_back(vertical);
        });
    };
    shortWay(0);
    h.runTo(1000);
    EXPECT_TRUE(h.sim.windowFinder.applicationLookups.empty()) << "the short way looks nothing up";
    // Declining must not leave a burst half started, or the general decision that follows would
    // count the scroll twice.
    EXPECT_FALSE(h.controller.momentum().endOfBurstPending());
    h.sim.defaults.setStringList({}, keys::excludedApplications);
    shortWay(2000);
    h.runTo(2500);
    // Now the editor is listed while the scroll lies over the game. It is declined all the same,
    // because what matters is that the list is not empty, not whom it names.
    h.sim.defaults.setStringList({"org.example.Editor"}, keys::excludedApplications);
    shortWay(5000);
    h.runTo(6000);
    EXPECT_EQ(answered, (std::vector<bool>{false, true, false}));
    EXPECT_EQ(verticals, (std::vector<double>{10.0, -10.0, 10.0}));
}

TEST(ApplicationExceptionsIdleTest, ReducedBuildsTakeTheShortWayWhateverTheList) {
    // The two builds without this feature; the list set below must have no influence on them.
    for (const builds::FeatureSet* features : {&builds::standard, &builds::basic}) {
        ControllerHarness h{*features};
        h.sim.defaults.setStringList({"org.example.Game"}, keys::excludedApplications);
        h.launch();
        bool answered = false;
        h.sim.input(ms(0), [&h, &answered] {
            double vertical = 10.0;
            answered = h.controller.tapHandler().answerWheel(h.mouse, kOverGame, vertical);
        });
        h.runTo(100);
        // Names the build, since both run in one test.
        EXPECT_TRUE(answered) << features->executableName;
    }
}

TEST(ApplicationExceptionsIdleTest, AnEmptyListAsksForNoApplication) {
    FullHarness h;
    layOutWindows(h.sim);
    h.sim.defaults.setStringList({}, keys::excludedApplications);
    h.launch();
    // The pointer rests over the game too, so a lookup made while coasting would show up below as
    // well as one made for the scroll.
    h.sim.windowFinder.pointer = kOverGame;
    h.scroll(0, 10.0, 0, 0, kOverGame);
    h.runTo(1000);
    EXPECT_EQ(h.posts().size(), 4u);
    EXPECT_TRUE(h.sim.windowFinder.applicationLookups.empty());
}

TEST(ApplicationExceptionsIdleTest, ReducedBuildsLeaveNoApplicationAlone) {
    for (const builds::FeatureSet* features : {&builds::standard, &builds::basic}) {
        ControllerHarness h{*features};
        layOutWindows(h.sim);
        h.sim.defaults.setStringList({"org.example.Game"}, keys::excludedApplications);
        h.launch();
        h.scroll(0, 10.0, 0, 0, kOverGame);
        h.runTo(1000);
        EXPECT_EQ(h.posts().size(), 4u) << features->executableName;
        // The coast alone could also mean that the id failed to match; the absence of lookups
        // shows that these builds do not ask at all.
        EXPECT_TRUE(h.sim.windowFinder.applicationLookups.empty()) << features->executableName;
    }
}

TEST(ApplicationListTest, MatchesWholeIdsIgnoringAsciiCase) {
    const std::vector<std::string> list{"org.blender.Blender", "Steam"};
    // Case is ignored whichever side has the capitals: here the list, in the next line the window.
    EXPECT_TRUE(ApplicationExceptions::listed(list, "org.blender.blender"));
    EXPECT_TRUE(ApplicationExceptions::listed(list, "STEAM"));
    // The beginning of a listed id is not a match, and neither is a longer id that starts with a
    // listed one.
    EXPECT_FALSE(ApplicationExceptions::listed(list, "org.blender"));
    EXPECT_FALSE(ApplicationExceptions::listed(list, "Steam2"));
    EXPECT_FALSE(ApplicationExceptions::listed(list, "")) << "a window that names no application is never listed";
}

}  // namespace
}  // namespace coastwheel::testing
