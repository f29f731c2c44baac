// Momentum after a burst: timing, decay, posting, the same-window check and the stop rules.

#include <gtest/gtest.h>

#include <array>

#include "settings/setting_keys.hpp"
#include "support/controller_harness.hpp"

namespace coastwheel::testing {
namespace {

using Deltas = std::array<double, 3>;

// Keeps the order of posting. The deltas can be compared exactly because ticks post whole numbers.
std::vector<Deltas> postedDeltas(const FullHarness& h) {
    std::vector<Deltas> deltas;
    for (const auto& post : h.posts()) deltas.push_back({axis1(post), axis2(post), axis3(post)});
    return deltas;
}

struct MomentumCase {
    const char* name;
    Deltas burst;
    float deceleration;
    // One entry per tick, including the closing post in which all three axes are 0.
    std::vector<Deltas> expected;
};

std::ostream& operator<<(std::ostream& out, const MomentumCase& c) { return out << c.name; }

class MomentumDecayTest : public ::testing::TestWithParam<MomentumCase> {};

// The deceleration is written after the launch and still has to take effect. Running to 5000 ms
// leaves ample room: the slowest case needs ten ticks, from 75 to 300 ms.
TEST_P(MomentumDecayTest, PostsDecayingDeltasUntilAllAreZero) {
    const auto& c = GetParam();
    FullHarness h;
    h.launch();
    h.set(keys::decelerationSpeed, c.deceleration);
    h.scroll(0, c.burst[0], c.burst[1], c.burst[2]);
    h.runTo(5000);
    EXPECT_EQ(postedDeltas(h), c.expected);
    EXPECT_FALSE(h.controller.momentum().running()) << "the momentum stopped";
    // Both the end-of-burst timer and the repeating tick timer have to be gone, or the loop would
    // go on waking up for a finished momentum.
    EXPECT_EQ(h.sim.loop.pendingTimers(), 0u);
}

// Each axis shrinks by itself, and the momentum lasts as long as the slowest one: with {10, 3, 0}
// the second axis is at 0 after one tick while the first still posts 4, 1 and 0. Even a burst
// below one pixel posts once, with zeros.
INSTANTIATE_TEST_SUITE_P(
    Cases, MomentumDecayTest,
    ::testing::Values(
        MomentumCase{"vertical_default", {10, 0, 0}, 100.0f, {{7, 0, 0}, {4, 0, 0}, {1, 0, 0}, {0, 0, 0}}},
        MomentumCase{"negative_mirror", {-10, 0, 0}, 100.0f, {{-7, 0, 0}, {-4, 0, 0}, {-1, 0, 0}, {0, 0, 0}}},
        MomentumCase{"axes_independent", {10, 3, 0}, 100.0f, {{7, 0, 0}, {4, 0, 0}, {1, 0, 0}, {0, 0, 0}}},
        MomentumCase{"horizontal_and_third", {0, -8, 6}, 100.0f, {{0, -5, 3}, {0, -2, 0}, {0, 0, 0}}},
        MomentumCase{"below_one", {0.5, -0.3, 0}, 100.0f, {{0, 0, 0}}},
        MomentumCase{"zero_deceleration",
                     {10, 0, 0},
                     0.0f,
                     {{9, 0, 0}, {8, 0, 0}, {7, 0, 0}, {6, 0, 0}, {5, 0, 0}, {4, 0, 0}, {3, 0, 0}, {2, 0, 0}, {1, 0, 0}, {0, 0, 0}}},
        MomentumCase{"negative_deceleration_counts_as_zero", {3, 0, 0}, -500.0f, {{2, 0, 0}, {1, 0, 0}, {0, 0, 0}}}),
    [](const ::testing::TestParamInfo<MomentumCase>& caseInfo) { return std::string(caseInfo.param.name); });

// The burst ends 50 ms after its only event, and the first tick follows 25 ms later, hence 75 ms.
// A delta of 10 gives the four posts 7, 4, 1 and 0.
TEST(MomentumTest, StartsAtTheEndOfTheBurstAndTicksEvery25ms) {
    FullHarness h;
    h.launch();
    h.scroll(0, 10.0, 0.0, 0.0, {300, 200});
    h.runTo(1000);
    const auto posted = h.posts();
    ASSERT_EQ(posted.size(), 4u);
    const std::array expectedMs{75.0, 100.0, 125.0, 150.0};
    for (std::size_t i = 0; i < posted.size(); ++i) {
        EXPECT_EQ(posted[i].time, ms(expectedMs[i]));
        EXPECT_EQ(posted[i].event.location(), (platform::Point{300, 200})) << "at the burst's end";
        EXPECT_EQ(posted[i].proxy, h.mouse);
    }
    // The sum of the posted 7, 4, 1 and 0; the 10 that the wheel itself scrolled is not part of
    // it.
    EXPECT_EQ(h.controller.statistics().automaticScrolledY(), 12.0f);
}

// The end of the burst moves from 50 to 100 and then to 140 ms. Only the last event's 10 counts,
// which gives 7 at the first tick; a sum of all three events would start from 18.
TEST(MomentumTest, ABurstRestartsOnEveryEventWithin50ms) {
    FullHarness h;
    h.launch();
    h.scroll(0, 4.0);
    h.scroll(50, 4.0);  // exactly 50 ms later: still the same burst
    h.scroll(90, 10.0);
    h.runTo(1000);
    const auto posted = h.posts();
    ASSERT_FALSE(posted.empty());
    EXPECT_EQ(posted[0].time, ms(165)) << "momentum starts 50 ms after the last event and ticks 25 ms later";
    EXPECT_EQ(axis1(posted[0]), 7.0) << "from the last event's deltas";
}

// The ticks at 75 and 100 ms post 97 and 94. The scroll at 110 ms ends that momentum and starts
// its own from 5, whose ticks at 185 and 210 ms post 2 and 0.
TEST(MomentumTest, ANewScrollStopsTheRunningMomentum) {
    FullHarness h;
    h.launch();
    h.scroll(0, 100.0);
    h.scroll(110, 5.0);
    h.runTo(1000);
    EXPECT_EQ(h.postedAxis1(), (std::vector<double>{97, 94, 2, 0}));
}

TEST(MomentumTest, AMomentumOfOneAxisPostsZeroOnTheOthers) {
    FullHarness h;
    h.launch();
    h.scroll(0, 0.0, 10.0, 0.0);
    h.runTo(60);
    // 80 ms lies between the ticks at 75 and 100 ms, so exactly one post exists.
    h.runTo(80);
    const auto posted = h.posts();
    ASSERT_EQ(posted.size(), 1u);
    EXPECT_EQ(axis2(posted[0]), 7.0);
    EXPECT_EQ(axis1(posted[0]), 0.0);
    EXPECT_EQ(axis3(posted[0]), 0.0);
}

TEST(MomentumTest, ADecelerationChangeAppliesFromTheNextTick) {
    FullHarness h;
    h.launch();
    h.scroll(0, 20.0);
    h.runTo(80);  // one tick: 17
    // At 400 a tick takes 10 off, so 17 goes to 7 and then to 0 without crossing it; the default
    // would have gone on with 14.
    h.set(keys::decelerationSpeed, 400.0f);
    h.runTo(1000);
    EXPECT_EQ(h.postedAxis1(), (std::vector<double>{17, 7, 0}));
}

// The setting decides whether a scroll arms the end-of-burst timer. A momentum already started
// decays to its end, so the posts 4, 1 and 0 still follow the 7.
TEST(MomentumTest, TurningInertialScrollingOffDoesNotStopARunningMomentum) {
    FullHarness h;
    h.launch();
    h.scroll(0, 10.0);
    h.runTo(80);
    h.set(keys::useInertialScrolling, false);
    h.runTo(1000);
    EXPECT_EQ(h.posts().size(), 4u);
}

TEST(MomentumTest, AtMostOneMomentumTimerRuns) {
    FullHarness h;
    h.launch();
    h.scroll(0, 50.0);
    h.runTo(80);
    ASSERT_TRUE(h.controller.momentum().running());
    // Held here because the controller swaps its tick timer below, and the old one has to be
    // checked afterwards.
    const platform::TimerRef running = h.controller.momentum().tickTimer();
    // A stale end-of-burst timer firing while a momentum runs.
    h.controller.momentum().onEndOfBurst();
    EXPECT_FALSE(running->isValid());
    EXPECT_EQ(h.sim.loop.pendingTimers(), 1u);
}

TEST(MomentumTest, APostThroughAGoneDeviceIsDropped) {
    FullHarness h;
    h.launch();
    h.scroll(0, 10.0);
    h.runTo(60);
    // The momentum has started at 50 ms and its first tick is due at 75 ms, so not one post gets
    // through.
    h.sim.events.removeDevice(h.mouse);
    h.runTo(1000);
    EXPECT_TRUE(h.posts().empty());
    EXPECT_FALSE(h.controller.momentum().running()) << "the momentum still runs to its end";
}

TEST(MomentumTest, TicksWhosePostsAreLostStillCountAndTheMomentumEnds) {
    FullHarness h;
    h.launch();
    h.scroll(0, 10.0);
    // The first tick (75 ms) is posted; the device goes before the next.
    h.runTo(80);
    h.sim.events.removeDevice(h.mouse);
    h.runTo(1000);
    EXPECT_EQ(h.postedAxis1(), (std::vector<double>{7}));
    EXPECT_EQ(h.controller.statistics().automaticScrolledY(), 12.0f) << "7 + 4 + 1, posted or not";
    EXPECT_FALSE(h.controller.momentum().running());
}

// The same-window check compares the window at the burst's end with the window that lay,
// during the burst, under the previous burst's end (at first (0, 0)).
class SameWindowTest : public ::testing::Test {
protected:
    // Window 7 covers the origin and (50, 50), window 9 covers (500, 500). Launching is left to
    // the tests, because the flag is read at launch and some tests have to write the setting
    // before it.
    void SetUp() override {
        h.sim.windowFinder.windows = {{{0, 0, 100, 100}, 7}, {{400, 400, 200, 200}, 9}};
    }
    FullHarness h;
};

// No burst came before, so the reference point is the origin. It lies in window 7 like the burst's
// end at (50, 50), and all four posts go out.
TEST_F(SameWindowTest, FirstBurstKeepsMomentumInTheWindowAtTheOrigin) {
    h.launch();
    EXPECT_TRUE(h.controller.windowCheck().enabled()) << "absent setting counts as on";
    h.scroll(0, 10.0, 0, 0, {50, 50});
    h.runTo(1000);
    EXPECT_EQ(h.posts().size(), 4u);
}

TEST_F(SameWindowTest, AnotherWindowAtTheFirstTickStopsEverything) {
    h.launch();
    h.scroll(0, 10.0, 0, 0, {500, 500});
    h.runTo(1000);
    EXPECT_TRUE(h.posts().empty());
    EXPECT_FALSE(h.controller.momentum().running());
    // The check comes before the counting: the first tick finds window 9 instead of 7 and adds
    // nothing.
    EXPECT_EQ(h.controller.statistics().automaticScrolledY(), 0.0f);
}

TEST_F(SameWindowTest, AWindowChangeDuringMomentumStopsIt) {
    h.launch();
    h.scroll(0, 100.0, 0, 0, {50, 50});
    h.runTo(110);  // two ticks
    // The window is looked up again on later ticks: the one at 125 ms finds 8 instead of 7 and
    // ends the momentum after 97 and 94.
    h.sim.windowFinder.windows[0].second = 8;  // the window under the burst's end changes
    h.runTo(1000);
    EXPECT_EQ(h.posts().size(), 2u);
}

TEST_F(SameWindowTest, OffWhenTheSettingIsStoredFalse) {
    // Written before the launch, unlike in the next test, where the same value comes too late to
    // have an effect.
    h.set(keys::onlyAddInertiaInSameWindow, false);
    h.launch();
    EXPECT_FALSE(h.controller.windowCheck().enabled());
    h.scroll(0, 10.0, 0, 0, {500, 500});
    h.runTo(1000);
    EXPECT_EQ(h.posts().size(), 4u);
}

TEST_F(SameWindowTest, TheFlagIsFixedAtLaunch) {
    h.launch();
    h.set(keys::onlyAddInertiaInSameWindow, false);
    h.scroll(0, 10.0, 0, 0, {500, 500});
    h.runTo(1000);
    EXPECT_TRUE(h.posts().empty());
}

TEST_F(SameWindowTest, ALookupThatCannotAnswerKeepsTheLastWindow) {
    h.launch();
    h.scroll(0, 10.0, 0, 0, {50, 50});
    h.runTo(1000);  // first burst: window 7 recorded, momentum runs
    h.sim.windowFinder.available = false;
    h.scroll(2000, 10.0, 0, 0, {60, 60});
    // Past the second burst's end at 2050 ms but before its first tick at 2075 ms, so the value
    // read is the one kept when that burst ended.
    h.runTo(2060);
    EXPECT_EQ(h.controller.windowCheck().momentumWindow(), 7);
}

TEST(ReducedMomentumTest, ReducedBuildsHaveNoSameWindowCheck) {
    ControllerHarness h{builds::basic};
    h.sim.windowFinder.windows = {{{400, 400, 200, 200}, 9}};
    h.launch();
    h.scroll(0, 10.0, 0, 0, {500, 500});
    h.runTo(1000);
    EXPECT_EQ(h.posts().size(), 4u);
    // The finder is not even asked, so the four posts do not depend on where the windows lie.
    EXPECT_TRUE(h.sim.windowFinder.lookups.empty());
}

}  // namespace
}  // namespace coastwheel::testing
