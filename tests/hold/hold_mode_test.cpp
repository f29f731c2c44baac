// Hold-and-scroll mode through the controller on the simulated platform: entry, ticks, masks,
// posting, and how the mode ends.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>

#include "settings/setting_keys.hpp"
#include "support/controller_harness.hpp"
#include "hold_scenario.hpp"

namespace coastwheel::testing {
namespace {

using platform::Rect;


// The sim's masks meet at 118: the up mask's origin is at 122, the down mask's edge at 118.
constexpr Rect upMaskOfHeight(double height) { return {80, 122, 40, height}; }
// The top edge stays at 118, so a taller mask has a lower origin: height 9 gives y 109, and height
// 58 gives y 60, the rectangle that the down_50 case spells out.
constexpr Rect downMaskOfHeight(double height) { return {80, 118 - height, 40, height}; }

// Each test starts from a fresh harness that is launched with the mode enabled, so times count
// from 0 and no fingers or offset carry over from another test.
class HoldModeTest : public ::testing::Test {
protected:
    // Launching here rather than in each test means that later h.set calls change settings of a
    // running controller.
    void SetUp() override {
        launchWithHoldMode(h);
    }
    /// Two fingers come to rest so that the mode begins at the time.
    void enterAt(double entryMs) {
        // The mode's ticks count from the entry time, so after enterAt(200) they fall at 225, 250,
        // 275 and so on. The times of the scrolls in these tests are chosen to land between those
        // ticks.
        restTwoFingersUntil(h, entryMs);
        h.runTo(entryMs);
        ASSERT_EQ(h.controller.hold().state(), HoldState::holding);
    }
    // Converts to fractional milliseconds without rounding, so a test that compares these times
    // exactly also notices a shift of a few nanoseconds.
    std::vector<double> postTimesMs() const {
        std::vector<double> found;
        for (const auto& post : h.posts()) found.push_back(std::chrono::duration<double, std::milli>(post.time).count());
        return found;
    }
    // Adds both axes of the automatic counters. Momentum is counted there too, so the sum stands
    // for the hold ticks alone just while inertial scrolling is off.
    float extraTotal() const {
        const Statistics& statistics = h.controller.statistics();
        return statistics.automaticScrolledX() + statistics.automaticScrolledY();
    }

    FullHarness h;
};

// Each step of the mode's states: two fingers wait for the delay, any other event cancels the
// wait, the delay's end turns the mode on, a lift turns it off, and two fingers while holding
// change nothing.
TEST_F(HoldModeTest, TheStatesFollowTheFingers) {
    h.set(keys::holdAndScrollDelay, 2.0f);
    const HoldMode& mode = h.controller.hold();
    EXPECT_EQ(mode.state(), HoldState::idle);
    h.gesture(0, 2);
    h.runTo(0);
    EXPECT_EQ(mode.state(), HoldState::waitingForDelay);
    EXPECT_FALSE(mode.ticking());
    h.scroll(50, 1.0);
    h.runTo(50);
    EXPECT_EQ(mode.state(), HoldState::idle) << "a scroll cancels the wait";
    h.runTo(400);
    EXPECT_EQ(mode.state(), HoldState::idle) << "and the cancelled delay never ends";

    // Three fingers start the wait just as two do. The run goes slightly past 700 because the
    // widened delay is a little longer than 200 ms.
    h.gesture(500, 3);
    h.runTo(700.001);
    EXPECT_EQ(mode.state(), HoldState::holding);
    EXPECT_TRUE(mode.ticking());
    h.gesture(800, 2);
    // A delay armed by the gesture at 800 would end at about 1000, so running to 1100 would expose
    // a second entry.
    h.runTo(1100);
    EXPECT_EQ(mode.state(), HoldState::holding) << "resting fingers arm no second delay";
    h.gesture(1200, 1);
    h.runTo(1200);
    EXPECT_EQ(mode.state(), HoldState::idle);
    EXPECT_FALSE(mode.ticking());
}

TEST_F(HoldModeTest, ScrollsFromTheOffsetUntilTheFingersLift) {
    // 2 tenths: 0.2f s, which is 3 ns more than 200 ms once widened.
    h.set(keys::holdAndScrollDelay, 2.0f);
    h.gesture(0, 2);
    h.runTo(200);
    EXPECT_FALSE(h.controller.hold().holding());
    h.runTo(200.001);
    EXPECT_EQ(h.controller.hold().state(), HoldState::holding) << "begins after the hold delay";
    ASSERT_TRUE(h.controller.hold().ticking());

    // The ticks from 225 to 300 find no offset and post nothing. This scroll sets the offset to
    // 30, and the tick at 325 is the first to use it.
    h.scroll(310, 30.0);
    h.gesture(610, 0);
    h.runTo(2000);

    const auto times = postTimesMs();
    ASSERT_EQ(times.size(), 12u) << "a tick every 25 ms from 325 to 600, none after the lift";
    // The tolerance of 1e-5 ms is 10 ns, enough for the 3 ns by which the delay exceeds 200 ms and
    // far too small to hide a wrong tick.
    for (std::size_t i = 0; i < times.size(); ++i) EXPECT_NEAR(times[i], 325.0 + 25.0 * static_cast<double>(i), 1e-5);
    // The offset 30 divided by 3 gives 10, and each tick adds 0.1 to the speed-up. The sum is cut
    // to a whole number, so it stays 10 until the speed-up reaches 1.
    EXPECT_EQ(h.postedAxis1(), (std::vector<double>{10, 10, 10, 10, 10, 10, 10, 10, 10, 11, 11, 11}))
        << "the speed-up passes 1 at the tenth post";
    EXPECT_FALSE(h.controller.hold().holding());
    EXPECT_FALSE(h.controller.hold().ticking());
    // Nine posts of 10 and three of 11 make 123. The device counter below stays at the 30 of the
    // real scroll, so the posted events are not counted as device input.
    EXPECT_EQ(extraTotal(), 123.0f);
    EXPECT_EQ(h.controller.statistics().deviceScrolledY() + h.controller.statistics().deviceScrolledX(), 30.0f);
}

// One scroll made right after entry, with everything the next tick should leave behind: the post,
// both masks, the speed-up and the automatic counters.
struct HeldOffsetCase {
    const char* name;
    double holdOffsetY;
    double holdOffsetX;
    /// The first tick's wheel delta and field 97, if it posts; field 97 absent when not set.
    std::optional<double> wheel;
    std::optional<double> horizontal;
    Rect upMask;
    Rect downMask;
    // The value after the tick. The growth happens before the post, so the first post already
    // includes it.
    float speedup;
    // Counters hold magnitudes: scrolling down by 16 is expected as 16, not -16.
    float extraY;
    float extraX;
};

// GoogleTest finds this overload by argument-dependent lookup and prints the case's name on a
// failure; without it the struct would be shown as raw bytes.
void PrintTo(const HeldOffsetCase& tested, std::ostream* out) { *out << tested.name; }

class HeldOffsetTest : public ::testing::TestWithParam<HeldOffsetCase> {
protected:
    FullHarness h;
};

TEST_P(HeldOffsetTest, TheFirstTickAfterAScrollFollowsTheOffset) {
    const auto& c = GetParam();
    launchWithHoldMode(h);
    restTwoFingersUntil(h, 200);
    h.scroll(210, c.holdOffsetY, c.holdOffsetX);
    // The tick at 225 is the first after the scroll at 210. Running on to 250 would add a second
    // post and a second step of the speed-up.
    h.runTo(225);

    const auto posted = h.posts();
    // An absent wheel means that no event is posted at all, and the horizontal value is then not
    // looked at. A case that scrolls only sideways must therefore give the wheel as 0.0.
    if (!c.wheel) {
        EXPECT_TRUE(posted.empty());
    } else {
        ASSERT_EQ(posted.size(), 1u);
        EXPECT_EQ(axis1(posted[0]), *c.wheel);
        EXPECT_EQ(axis2(posted[0]), c.horizontal.value_or(0.0));
        EXPECT_EQ(axis3(posted[0]), 0.0) << "never axis 3";
    }
    EXPECT_EQ(h.sim.popups.upMask.frame(), c.upMask);
    EXPECT_EQ(h.sim.popups.downMask.frame(), c.downMask);
    EXPECT_EQ(h.controller.hold().speedup(), c.speedup);
    EXPECT_EQ(h.controller.statistics().automaticScrolledY(), c.extraY);
    EXPECT_EQ(h.controller.statistics().automaticScrolledX(), c.extraX);
}

// The offset is divided by 3, and the speed-up grows by a hundredth of the quotient's whole part.
// For 200 that is 66.67 and 0.66, together 67.33, posted as 67; for 14 it is 4.67 and 0.04, posted
// as 4. The dead zone ends between 13.9 and 14, and a horizontal offset alone leaves the masks at
// height 0 and the speed-up at 0.
INSTANTIATE_TEST_SUITE_P(
    Cases, HeldOffsetTest,
    ::testing::Values(
        HeldOffsetCase{"dead_zone_13_9", 13.9, 0.0, {}, {}, upMaskOfHeight(0), downMaskOfHeight(0), 0.0f, 0, 0},
        HeldOffsetCase{"up_14", 14.0, 0.0, 4.0, {}, upMaskOfHeight(23), downMaskOfHeight(9), 0.04f, 4, 0},
        HeldOffsetCase{"down_50", -50.0, 0.0, -16.0, {}, upMaskOfHeight(9), {80, 60, 40, 58}, 0.16f, 16, 0},
        HeldOffsetCase{"up_200_mask_held_at_116", 200.0, 0.0, 67.0, {}, upMaskOfHeight(116), downMaskOfHeight(9), 0.66f,
                       67, 0},
        HeldOffsetCase{"horizontal_30_alone", 0.0, 30.0, 0.0, 10.0, upMaskOfHeight(0), downMaskOfHeight(0), 0.0f, 0, 10}),
    [](const ::testing::TestParamInfo<HeldOffsetCase>& caseInfo) { return std::string(caseInfo.param.name); });

// An offset that is scrolled to once and then held, with the wheel delta expected at each tick and
// the speed-up after the last.
struct SteadyCase {
    const char* name;
    double holdOffsetY;
    int ticks;
    std::vector<double> wheels;
    float speedup;
};

void PrintTo(const SteadyCase& tested, std::ostream* out) { *out << tested.name; }

class SteadyOffsetTest : public ::testing::TestWithParam<SteadyCase> {};

TEST_P(SteadyOffsetTest, TheSpeedupGrowsAtEveryTickUpToTen) {
    const auto& c = GetParam();
    FullHarness h;
    launchWithHoldMode(h);
    restTwoFingersUntil(h, 200);
    h.scroll(210, c.holdOffsetY);
    // Ends exactly on the last wanted tick, so wheels needs one entry per tick: 12 ticks run to
    // 500 ms.
    h.runTo(200 + 25.0 * c.ticks);
    std::vector<double> posted;
    for (const auto& post : h.posts()) posted.push_back(axis1(post));
    EXPECT_EQ(posted, c.wheels);
    EXPECT_EQ(h.controller.hold().speedup(), c.speedup);
}

// At 300 the quotient is 100 and the speed-up grows by 1 a tick until it stops at 10, hence the
// three posts of 110. At -50 the magnitudes are 16.67 plus 0.16, 0.32 and 0.48, which makes 16.83,
// 16.99 and 17.15, cut to 16, 16 and 17.
INSTANTIATE_TEST_SUITE_P(
    Cases, SteadyOffsetTest,
    ::testing::Values(SteadyCase{"y_100_per_tick_caps_after_10",
                                 300.0,
                                 12,
                                 {101, 102, 103, 104, 105, 106, 107, 108, 109, 110, 110, 110},
                                 10.0f},
                      SteadyCase{"down_50_grows_by_0_16", -50.0, 3, {-16, -16, -17}, 0.48f}),
    [](const ::testing::TestParamInfo<SteadyCase>& caseInfo) { return std::string(caseInfo.param.name); });

// Scrolls add to the offset, so it goes 300, 10, 300. The ticks at 300 and 325 fall in the dead
// zone: they post nothing and leave the speed-up at 3, and the tick at 350 continues with 4 and
// posts 104.
TEST_F(HoldModeTest, TheDeadZoneStopsVerticalScrollingButKeepsTheSpeedup) {
    enterAt(200);
    h.scroll(210, 300.0);   // ticks at 225, 250, 275: speed-up 1, 2, 3
    h.scroll(280, -290.0);  // back to 10: the dead zone
    h.scroll(330, 290.0);   // out again at 300
    h.runTo(350);
    EXPECT_EQ(postTimesMs(), (std::vector<double>{225, 250, 275, 350}));
    EXPECT_EQ(h.postedAxis1(), (std::vector<double>{101, 102, 103, 104}));
    EXPECT_EQ(h.controller.hold().speedup(), 4.0f);
}

TEST_F(HoldModeTest, AHorizontalOffsetAloneGetsTheSpeedupReachedWithoutGrowingIt) {
    enterAt(200);
    h.scroll(210, 300.0);
    // Takes the vertical offset back to 0 and sets the horizontal one to 30 in a single event,
    // after three ticks have brought the speed-up to 3.
    h.scroll(280, -300.0, 30.0);
    h.runTo(325);
    const auto posted = h.posts();
    ASSERT_EQ(posted.size(), 5u);
    // The first three posts are the vertical ones at 225, 250 and 275; the ticks at 300 and 325
    // are the sideways ones, and their two posts of 13 make the 26 counted below.
    for (std::size_t i = 3; i < posted.size(); ++i) {
        EXPECT_EQ(axis1(posted[i]), 0.0);
        EXPECT_EQ(axis2(posted[i]), 13.0) << "10 plus the speed-up of 3";
    }
    EXPECT_EQ(h.controller.hold().speedup(), 3.0f);
    EXPECT_EQ(h.controller.statistics().automaticScrolledX(), 26.0f);
}

struct SpeedCase {
    const char* name;
    float speed;
    double wheel;
};

void PrintTo(const SpeedCase& tested, std::ostream* out) { *out << tested.name; }

class HoldSpeedSettingTest : public ::testing::TestWithParam<SpeedCase> {};

// The setting loses its sign and its fraction: -7.9 divides by 7. When that leaves 0, as for 0.5,
// or the value is not finite, 3 is used. With 420 the quotients are whole, so 140 plus 1.4 posts
// 141, and 60 plus 0.6 posts 60.
TEST_P(HoldSpeedSettingTest, DividesTheOffsetByTheWholeMagnitude) {
    FullHarness h;
    launchWithHoldMode(h);
    h.set(keys::holdAndScrollSpeed, GetParam().speed);
    restTwoFingersUntil(h, 200);
    h.scroll(210, 420.0);
    h.runTo(225);
    const auto posted = h.posts();
    ASSERT_EQ(posted.size(), 1u);
    EXPECT_EQ(axis1(posted[0]), GetParam().wheel);
}

// C++ leaves the conversion of NaN or infinity to an integer undefined, so these two settings need
// the fallback to 3 just as much as a value below 1 does.
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

// 420 divided by d, plus a hundredth of that.
INSTANTIATE_TEST_SUITE_P(Cases, HoldSpeedSettingTest,
                         ::testing::Values(SpeedCase{"default_minus_3", -3.0f, 141}, SpeedCase{"half_as_3", 0.5f, 141},
                                           SpeedCase{"minus_7_9_as_7", -7.9f, 60}, SpeedCase{"one_fastest", 1.0f, 424},
                                           SpeedCase{"nan_as_3", kNaN, 141}, SpeedCase{"infinity_as_3", kInf, 141}),
                         [](const ::testing::TestParamInfo<SpeedCase>& caseInfo) { return std::string(caseInfo.param.name); });

TEST_F(HoldModeTest, TheSpeedIsReadAtEveryTick) {
    enterAt(200);
    h.scroll(210, 420.0);
    h.runTo(225);
    // Changing the speed keeps the speed-up reached so far: the next tick adds 4.2 to 1.4 and
    // posts 420 plus 5.6, cut to 425.
    h.set(keys::holdAndScrollSpeed, 1.0f);
    h.runTo(250);
    EXPECT_EQ(h.postedAxis1(), (std::vector<double>{141, 425})) << "speed-up 1.4, then 5.6";
}

TEST_F(HoldModeTest, TheFirstTickAtEntryPostsNothingAndCollapsesTheMasks) {
    ASSERT_EQ(h.sim.popups.upMask.frame(), upMaskOfHeight(9));
    // Marks the end of what the launch logged, so that the comparison below covers the entry
    // alone.
    const std::size_t logged = h.sim.uiLog.size();
    restTwoFingersUntil(h, 200);
    h.runTo(200);
    EXPECT_TRUE(h.posts().empty());
    EXPECT_EQ(h.sim.popups.upMask.frame(), upMaskOfHeight(0));
    EXPECT_EQ(h.sim.popups.downMask.frame(), downMaskOfHeight(0));
    // The order matters as much as the entries: the popup is created, placed and brought to the
    // front before it becomes opaque.
    const std::vector<std::string> expected{"upMask.setFrameSize 40,0",        "downMask.setFrame 80,118,40,0",
                                            "popup.create",                    "popup.setFrameOrigin 620,130",
                                            "popup.bringToFront",      "popup.setOpacity 1"};
    EXPECT_EQ(std::vector<std::string>(h.sim.uiLog.begin() + static_cast<std::ptrdiff_t>(logged), h.sim.uiLog.end()),
              expected)
        << "the masks are handed over before the popup is built";
}

// Notes whether the mode was already on each time the popup reads the size of its content.
class ModeProbeView final : public platform::View {
public:
    // Keeps a reference to the mode, which therefore has to outlive the probe.
    explicit ModeProbeView(const HoldMode& mode) : mode_(mode) {}
    Rect frame() const override {
        seen.push_back(mode_.holding());
        return {0, 0, 200, 240};
    }
    void setFrame(Rect) override {}
    void setFrameSize(double, double) override {}
    // Mutable because frame() is const in the interface, yet each call has to leave a note here.
    mutable std::vector<bool> seen;

private:
    const HoldMode& mode_;
};

TEST_F(HoldModeTest, TheEntryWaitsForThePopupBeforeTheModeIsOn) {
    ModeProbeView probe(h.controller.hold());
    // Installed before the entry, since the popup reads the size of its content while it is being
    // built.
    h.controller.hold().popup().setContent(&probe);
    const int waitingBefore = h.sim.mainThread.waitingCalls;
    restTwoFingersUntil(h, 200);
    // Advances the simulated clock directly instead of through runTo. The popup can be complete
    // afterwards only because the tap thread waited for the main thread to build it.
    h.sim.advanceTo(ms(200));  // the test does not drain the main thread
    EXPECT_EQ(h.sim.mainThread.waitingCalls, waitingBefore + 1);
    // The single entry also shows that the size was read exactly once during the entry.
    EXPECT_EQ(probe.seen, (std::vector<bool>{false})) << "built while the mode was still off";
    ASSERT_NE(h.sim.popups.last(), nullptr);
    EXPECT_EQ(h.sim.popups.last()->opacity(), 1.0);
    EXPECT_TRUE(h.sim.popups.last()->inFront);
    EXPECT_EQ(h.controller.hold().state(), HoldState::holding);
}

TEST_F(HoldModeTest, MaskUpdatesAreQueuedWithoutWaiting) {
    enterAt(200);
    const int waitingAfterEntry = h.sim.mainThread.waitingCalls;
    h.scroll(210, 14.0);
    // The ticks at 225, 250 and 275 each queue their mask work, which is why at least three jobs
    // are pending below.
    h.sim.advanceTo(ms(275));
    EXPECT_EQ(h.sim.mainThread.waitingCalls, waitingAfterEntry);
    EXPECT_EQ(h.sim.popups.upMask.frame(), upMaskOfHeight(0)) << "not changed before the main thread runs";
    EXPECT_GE(h.sim.mainThread.pending(), 3u);
    h.sim.mainThread.drain();
    EXPECT_EQ(h.sim.popups.upMask.frame(), upMaskOfHeight(23));
    // The later ticks ask for the same height of 23 and cause no further change, because a mask is
    // resized only when its height differs.
    EXPECT_EQ(h.sim.popups.upMask.changes.size(), 2u) << "set once to 0 at entry, once to 23";
}

TEST_F(HoldModeTest, PostsGoThroughTheLastProxyAtTheEndOfTheLastBurst) {
    h.set(keys::useInertialScrolling, true);
    h.scroll(0, 10.0, 0.0, 0.0, {300, 200});
    h.runTo(300);
    // Switched off again so that the scrolls on the second device start no momentum, whose posts
    // would mix with those of the hold ticks.
    h.set(keys::useInertialScrolling, false);
    const std::size_t momentumPosts = h.posts().size();
    const platform::TapProxy pad = h.sim.events.addDevice();
    // Placed one hold delay before 600, so the mode begins at 600 and ticks at 625 and 650.
    h.sim.input(ms(600 - kHoldDelayMs), pad, platform::Event::gesture(2));
    h.sim.input(ms(610), pad, platform::Event::scroll(30, 0, 0, {5, 5}));
    // Cancels the vertical 30 and adds a horizontal 30, so the tick at 625 sees a vertical offset
    // alone and the one at 650 a horizontal offset alone.
    h.sim.input(ms(630), pad, platform::Event::scroll(-30, 30, 0, {5, 5}));
    h.runTo(650);

    const auto posted = h.posts();
    ASSERT_EQ(posted.size(), momentumPosts + 2);
    const auto& vertical = posted[momentumPosts];
    const auto& horizontal = posted[momentumPosts + 1];
    // The two parts of a post have different sources: the proxy is that of the device used last,
    // while the location is still that of the first scroll and not the {5, 5} of the later ones.
    for (const auto* post : {&vertical, &horizontal}) {
        EXPECT_EQ(post->proxy, pad);
        EXPECT_EQ(post->event.location(), (platform::Point{300, 200}));
    }
    EXPECT_EQ(axis1(vertical), 10.0);
    EXPECT_EQ(axis2(vertical), 0.0);
    EXPECT_EQ(axis1(horizontal), 0.0);
    // The horizontal value keeps its fraction, unlike the vertical one, which is cut to 10. The
    // 0.1 is the speed-up left by the vertical tick, and the sum is formed in float, so it differs
    // from the double 10.1.
    EXPECT_EQ(axis2(horizontal), static_cast<double>(10.0f + 0.1f)) << "widened from 32 bits";
}

TEST_F(HoldModeTest, ADeviceRemovedDuringTheModeLosesItsPostsAndTheLiftStillEndsIt) {
    enterAt(200);
    h.scroll(310, 30.0);  // hold ticks post through the mouse from 325
    h.runTo(400);
    const std::size_t beforeRemoval = h.posts().size();
    ASSERT_GT(beforeRemoval, 0u);
    h.sim.events.removeDevice(h.mouse);
    h.runTo(600);
    EXPECT_EQ(h.posts().size(), beforeRemoval) << "posts through the gone device are dropped";
    EXPECT_EQ(h.controller.hold().state(), HoldState::holding) << "the ticks go on until the lift";
    h.gesture(610, 0);
    h.runTo(2000);
    EXPECT_FALSE(h.controller.hold().holding());
    EXPECT_FALSE(h.controller.hold().ticking());
    // No timer may outlive the lift, neither the hold tick nor a delay.
    EXPECT_EQ(h.sim.loop.pendingTimers(), 0u);

    // A device plugged in afterwards scrolls as usual.
    const platform::TapProxy replacement = h.sim.events.addDevice();
    h.sim.input(ms(2100), replacement, platform::Event::scroll(10, 0, 0, {}));
    h.runTo(2200);
    ASSERT_FALSE(h.passes().empty());
    EXPECT_EQ(h.passes().back().proxy, replacement);
}

TEST_F(HoldModeTest, MomentumRunsBesideTheHoldTicks) {
    enterAt(200);
    h.set(keys::useInertialScrolling, true);
    h.scroll(310, 30.0);  // the burst ends at 360; momentum ticks from 385
    h.runTo(700);
    ASSERT_TRUE(h.controller.hold().ticking());
    std::vector<double> momentum;
    std::vector<double> hold;
    for (const auto& post : h.posts()) {
        // The two clocks can be told apart by phase: momentum starts 60 ms after the first hold
        // post, which is 10 ms off the 25 ms grid, so no post fits both tests.
        const auto sinceFirstHold = post.time - ms(325);
        if (sinceFirstHold % ms(25) == sim::SimTime(0)) hold.push_back(axis1(post));
        if (post.time >= ms(385) && (post.time - ms(385)) % ms(25) == sim::SimTime(0)) momentum.push_back(axis1(post));
    }
    // The momentum loses 3 at each tick, starting from the scroll's 30, and the hold ticks neither
    // slow it nor add to it.
    EXPECT_EQ(momentum, (std::vector<double>{27, 24, 21, 18, 15, 12, 9, 6, 3, 0}));
    EXPECT_EQ(hold.size(), 16u) << "every hold tick from 325 to 700";
    for (double wheel : hold) EXPECT_TRUE(wheel == 10 || wheel == 11) << wheel;
}

TEST_F(HoldModeTest, APendingEndOfBurstAtEntryStillStartsItsMomentum) {
    h.set(keys::useInertialScrolling, true);
    // The entry has to come before the burst ends, 50 ms after the scroll: the gesture at 5 plus
    // 30 ms puts it at 35.
    h.set(keys::holdAndScrollDelay, 0.3f);  // 30 ms
    h.scroll(0, 10.0);
    h.gesture(5, 2);
    h.runTo(40);
    EXPECT_EQ(h.controller.hold().state(), HoldState::holding);
    EXPECT_FALSE(h.controller.momentum().endOfBurstPending()) << "its reference is dropped at entry";
    h.runTo(300);
    // The burst still ends at 50 and the first momentum tick follows 25 ms later. The deltas fall
    // from 10 by 3 and stop at 0 instead of passing it.
    EXPECT_EQ(postTimesMs(), (std::vector<double>{75, 100, 125, 150}));
    EXPECT_EQ(h.postedAxis1(), (std::vector<double>{7, 4, 1, 0}));
}

TEST_F(HoldModeTest, TheSpeedupStartsAgainAtEachEntry) {
    enterAt(200);
    h.scroll(210, 300.0);
    h.gesture(280, 1);
    h.runTo(280);
    ASSERT_FALSE(h.controller.hold().holding());
    EXPECT_EQ(h.controller.hold().speedup(), 3.0f) << "kept after the end";
    restTwoFingersUntil(h, 500);
    h.scroll(510, 300.0);
    h.runTo(525);
    // The last 101 shows that the offset starts again as well: had the first 300 been kept, an
    // offset of 600 would have given 200 and more.
    EXPECT_EQ(h.postedAxis1(), (std::vector<double>{101, 102, 103, 101}));
}

TEST_F(HoldModeTest, TurningTheSettingOffDoesNotEndTheMode) {
    enterAt(200);
    h.scroll(210, 30.0);
    h.runTo(230);
    h.set(keys::holdAndScrollEnabled, false);
    // With the setting off, a lift is not acted on, so the hold ticks keep posting.
    h.gesture(240, 0);
    h.runTo(300);
    EXPECT_EQ(h.controller.hold().state(), HoldState::holding);
    EXPECT_EQ(postTimesMs(), (std::vector<double>{225, 250, 275, 300})) << "the ticks go on";

    // The offset still follows scrolls while the setting is off: 30 less 25 leaves 5, inside the
    // dead zone, so the posts stop although the mode stays on.
    h.scroll(310, -25.0);  // back into the dead zone
    h.gesture(320, 0);
    h.runTo(400);
    EXPECT_EQ(h.posts().size(), 4u) << "no vertical scrolling in the dead zone";
    EXPECT_EQ(h.controller.hold().state(), HoldState::holding);

    h.set(keys::holdAndScrollEnabled, true);
    h.gesture(410, 1);
    h.runTo(410);
    EXPECT_FALSE(h.controller.hold().holding()) << "ends once the setting is on again";
    EXPECT_FALSE(h.controller.hold().ticking());
    ASSERT_FALSE(h.sim.popups.last()->alphaChanges.empty());
    EXPECT_TRUE(h.sim.popups.last()->alphaChanges.back().animated);
}

TEST_F(HoldModeTest, ALiftWhileThePopupIsStillVisibleRepeatsTheEnding) {
    enterAt(200);
    h.gesture(300, 1);
    h.runTo(300);
    const auto* popup = h.sim.popups.last();
    ASSERT_NE(popup, nullptr);
    // Counts animated changes alone, which leaves out the immediate change to opacity 1 at entry.
    auto fades = [&] {
        return std::count_if(popup->alphaChanges.begin(), popup->alphaChanges.end(),
                             [](const sim::AlphaChange& change) { return change.animated; });
    };
    EXPECT_EQ(fades(), 1);
    // The mode is already off here, but the popup is still partly visible, and that is enough to
    // start the ending a second time.
    h.gesture(400, 0);  // alpha 0.6
    h.runTo(400);
    EXPECT_EQ(fades(), 2);
    h.gesture(700, 1);  // faded out
    h.runTo(700);
    EXPECT_EQ(popup->opacity(), 0.0);
    EXPECT_EQ(fades(), 2) << "a popup at alpha 0 counts as not shown";
}

TEST_F(HoldModeTest, WithoutAPopupTheModeRunsAndALiftStillEndsIt) {
    // Must be set before the entry, which is when the popup is created.
    h.sim.popups.failingCreations = 1;
    enterAt(200);
    EXPECT_EQ(h.controller.hold().popup().window(), nullptr);
    h.scroll(210, 30.0);
    h.runTo(260);
    const std::size_t postsBeforeLift = h.posts().size();
    EXPECT_EQ(postsBeforeLift, 2u) << "ticks at 225 and 250 post the offset";
    // With no popup to be visible, the lift has to take effect because the mode is on. An ending
    // that depended on the popup alone would leave the ticks running.
    h.gesture(260, 0);
    h.runTo(400);
    EXPECT_FALSE(h.controller.hold().holding());
    EXPECT_FALSE(h.controller.hold().ticking()) << "the tick is stopped";
    EXPECT_EQ(h.posts().size(), postsBeforeLift) << "nothing is posted after the lift";
}

}  // namespace
}  // namespace coastwheel::testing
