// The handler's decisions for each event type, on the simulated platform.

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "settings/setting_keys.hpp"
#include "support/case_names.hpp"
#include "support/controller_harness.hpp"

namespace coastwheel::testing {
namespace {

using sim::RecordKind;

// The controller is launched before each test body, so the settings written there reach a running
// controller and have to take effect without a restart.
class ScrollHandlerTest : public ::testing::Test {
protected:
    void SetUp() override { h.launch(); }
    FullHarness h;
};

TEST_F(ScrollHandlerTest, InvertingNegatesAllThreeDeltasInPlace) {
    h.set(keys::invertScrolling, true);
    h.scroll(0, 3.0, -2.0, 0.0);
    // Handles the event at 0 ms and stops short of the end of the burst at 50 ms, so no momentum
    // has changed the recorded deltas yet.
    h.runTo(0);

    const auto passed = h.passes();
    ASSERT_EQ(passed.size(), 1u);
    EXPECT_TRUE(passed[0].tapped);
    EXPECT_EQ(axis1(passed[0]), -3.0);
    EXPECT_EQ(axis2(passed[0]), 2.0);
    EXPECT_EQ(axis3(passed[0]), 0.0);
    // The comparison above holds for 0 and -0 alike, so the sign needs its own check. Negating
    // gives -0, while subtracting from 0 would give +0.
    EXPECT_TRUE(std::signbit(axis3(passed[0]))) << "0 becomes -0";
    EXPECT_EQ(h.controller.momentum().deltas().vertical, -3.0f);
    EXPECT_EQ(h.controller.momentum().deltas().horizontal, 2.0f);
    // The statistics count magnitudes, so inverting leaves them as they are.
    EXPECT_EQ(h.controller.statistics().deviceScrolledY(), 3.0f);
    EXPECT_EQ(h.controller.statistics().deviceScrolledX(), 2.0f);
}

// The fractions 3.5 and -2.25 are exact in binary, so plain equality shows that nothing was
// rounded on the way. The location and the device are recorded because the momentum later posts at
// that point through that device.
TEST_F(ScrollHandlerTest, WithoutInvertingTheEventPassesUnchanged) {
    h.scroll(0, 3.5, -2.25, 1.0, {40, 60});
    h.runTo(0);
    const auto passed = h.passes();
    ASSERT_EQ(passed.size(), 1u);
    EXPECT_EQ(axis1(passed[0]), 3.5);
    EXPECT_EQ(axis2(passed[0]), -2.25);
    EXPECT_EQ(axis3(passed[0]), 1.0);
    EXPECT_EQ(h.controller.momentum().lastLocation(), (platform::Point{40, 60}));
    EXPECT_EQ(h.controller.momentum().proxy(), h.mouse);
}

// One scroll event and what the statistics make of it. The counts are magnitudes, so they are not
// negative whatever the direction.
struct CountCase {
    double axis1;
    double axis2;
    bool invert;
    float countedY;
    float countedX;
};

std::ostream& operator<<(std::ostream& out, const CountCase& c) {
    return out << "(" << c.axis1 << ", " << c.axis2 << ")" << (c.invert ? " inverted" : "") << " counts " << c.countedY
               << ", " << c.countedX;
}

class StatisticsCountingTest : public ::testing::TestWithParam<CountCase> {};

// The fraction is cut per event, before anything is added up: -2.7 counts as 2 and 0.7 as 0.
TEST_P(StatisticsCountingTest, CountsTheTruncatedMagnitudeAsTheEventArrived) {
    const auto& c = GetParam();
    FullHarness h;
    h.launch();
    h.set(keys::invertScrolling, c.invert);
    h.scroll(0, c.axis1, c.axis2);
    h.runTo(0);
    EXPECT_EQ(h.controller.statistics().deviceScrolledY(), c.countedY);
    EXPECT_EQ(h.controller.statistics().deviceScrolledX(), c.countedX);
}

// The two rows with -2.7 and 3.9 differ only in the inversion and expect the same counts. 1e300
// does not fit a float, so both signs stop at 2^31, and NaN counts as 0.
INSTANTIATE_TEST_SUITE_P(Cases, StatisticsCountingTest,
                         ::testing::Values(CountCase{0.7, 0.0, false, 0.0f, 0.0f}, CountCase{-2.9, 0.0, false, 2.0f, 0.0f},
                                           CountCase{-2.7, 3.9, false, 2.0f, 3.0f}, CountCase{-2.7, 3.9, true, 2.0f, 3.0f},
                                           CountCase{1e300, -1e300, false, 2147483648.0f, 2147483648.0f},
                                           CountCase{NAN, 0.0, false, 0.0f, 0.0f}),
                         [](const ::testing::TestParamInfo<CountCase>& tested) {
                             // The suffix keeps the names of the two otherwise equal rows apart,
                             // as GoogleTest requires unique names.
                             return "vertical_" + nameOfNumber(tested.param.axis1) + "_horizontal_" + nameOfNumber(tested.param.axis2) +
                                    (tested.param.invert ? "_inverted" : "");
                         });

TEST_F(ScrollHandlerTest, ScrollArmsTheEndOfBurstTimerOnlyWhileInertialScrollingIsOn) {
    h.set(keys::useInertialScrolling, false);
    h.scroll(0, 10.0);
    // An armed timer would have fired at 50 ms and led to posts from 75 ms on, so it is the empty
    // list of posts that shows none was armed.
    h.runTo(500);
    EXPECT_FALSE(h.controller.momentum().endOfBurstPending());
    EXPECT_TRUE(h.posts().empty());
    EXPECT_EQ(h.controller.momentum().deltas().vertical, 10.0f) << "the deltas are recorded all the same";
}

TEST_F(ScrollHandlerTest, AGestureIsPassedOnUnchanged) {
    h.scroll(0, 10.0);
    h.gesture(80, 2);  // stops the momentum that started at 50
    h.gesture(90, 1);
    h.runTo(200);
    std::vector<int> touches;
    // The scroll at 0 ms is among the passed events too, so only the gestures are picked out. Two
    // and then one touching finger have to arrive unaltered and in order, although the first
    // gesture also stopped the momentum.
    for (const auto& record : h.passes())
        if (record.event.type() == platform::EventType::gesture) touches.push_back(record.event.touchingCount());
    EXPECT_EQ(touches, (std::vector<int>{2, 1}));
    EXPECT_TRUE(h.recordsOf(RecordKind::drop).empty());
}

// A two-finger gesture does one of two things: it ends a running momentum or it arms the hold
// delay. The gesture at 80 ms is spent on stopping; only the next one, at 90 ms, finds nothing
// running and arms the delay.
TEST_F(ScrollHandlerTest, TwoFingersStopAMomentumAndArmNothing) {
    h.set(keys::holdAndScrollEnabled, true);
    h.scroll(0, 100.0);
    h.gesture(80, 2);  // momentum ticks at 75; this stops it
    h.runTo(80);
    EXPECT_FALSE(h.controller.momentum().running());
    EXPECT_NE(h.controller.hold().state(), HoldState::waitingForDelay) << "the event that stops the momentum arms no hold delay";
    EXPECT_EQ(h.posts().size(), 1u);

    h.gesture(90, 2);
    h.runTo(90);
    ASSERT_EQ(h.controller.hold().state(), HoldState::waitingForDelay);
    EXPECT_TRUE(h.controller.hold().delayTimer()->isValid());
    h.runTo(1000);
    // Still just the 97 posted at 75 ms: the stopped momentum does not come back while the fingers
    // rest.
    EXPECT_EQ(h.posts().size(), 1u);
}

// At 20 ms the burst is still open until 50 ms, so there is no running momentum for the gesture to
// stop. A button press differs here: it cancels the pending end of the burst as well.
TEST_F(ScrollHandlerTest, AGestureDoesNotStopAPendingEndOfBurst) {
    h.scroll(0, 10.0);
    h.gesture(20, 2);
    h.runTo(200);
    const auto posted = h.posts();
    ASSERT_EQ(posted.size(), 4u) << "the burst's momentum still starts";
    EXPECT_EQ(posted[0].time, ms(75));
}

// Both gestures fall between the start of the momentum at 50 ms and its first tick at 75 ms, where
// two fingers would have stopped it. With fewer than two all four posts, 7, 4, 1 and 0, still
// come.
TEST_F(ScrollHandlerTest, OneFingerChangesNothing) {
    h.scroll(0, 10.0);
    h.gesture(60, 1);
    h.gesture(70, 0);
    h.runTo(200);
    EXPECT_EQ(h.posts().size(), 4u);
}

// The arriving event is dropped and a fresh one is posted in its place at the same time, point and
// device. Inverting comes first, so the replacement already carries -10 and 4.
TEST_F(ScrollHandlerTest, CompatibilityModeReplacesEachScrollEvent) {
    h.set(keys::useCompatibilityMode, true);
    h.set(keys::invertScrolling, true);
    h.scroll(0, 10.0, -4.0, 7.0, {12, 34});
    // Stopping at 0 ms keeps the momentum's own posts out of the list, which leaves the
    // replacement as the only one.
    h.runTo(0);

    EXPECT_EQ(h.recordsOf(RecordKind::drop).size(), 1u);
    const auto posted = h.posts();
    ASSERT_EQ(posted.size(), 1u);
    EXPECT_EQ(posted[0].time, ms(0));
    EXPECT_EQ(axis1(posted[0]), -10.0);
    EXPECT_EQ(axis2(posted[0]), 4.0);
    EXPECT_EQ(axis3(posted[0]), 0.0) << "axis 3 is left behind";
    EXPECT_EQ(posted[0].event.location(), (platform::Point{12, 34}));
    EXPECT_EQ(posted[0].proxy, h.mouse);
    EXPECT_EQ(h.controller.momentum().deltas().third, -7.0f) << "recording is as without it";
}

// With inertial scrolling off the mode has no effect: the original event passes, inverted in
// place, and no replacement is posted. Inverting depends on neither of the two settings.
TEST_F(ScrollHandlerTest, CompatibilityModeNeedsInertialScrolling) {
    h.set(keys::useCompatibilityMode, true);
    h.set(keys::useInertialScrolling, false);
    h.set(keys::invertScrolling, true);
    h.scroll(0, 10.0);
    h.runTo(1000);
    const auto passed = h.passes();
    ASSERT_EQ(passed.size(), 1u);
    EXPECT_EQ(axis1(passed[0]), -10.0);
    EXPECT_TRUE(h.posts().empty());
}

// A tap stopped for being too slow is switched on again by the handler itself. The hold delay
// armed at 0 ms survives, because this notification says nothing about what the user does.
TEST_F(ScrollHandlerTest, TimeoutNotificationReenablesTheTapAndKeepsAPendingHoldDelay) {
    h.set(keys::holdAndScrollEnabled, true);
    h.gesture(0, 2);
    h.sim.tapStopped(ms(10), platform::TapStop::fellBehind);
    h.runTo(10);
    EXPECT_EQ(h.recordsOf(RecordKind::tapEnabled).size(), 1u);
    EXPECT_TRUE(h.sim.events.tapEnabled());
    ASSERT_EQ(h.controller.hold().state(), HoldState::waitingForDelay);
    EXPECT_TRUE(h.controller.hold().delayTimer()->isValid());

    h.scroll(20, 5.0);
    h.runTo(20);
    EXPECT_EQ(h.passes().back().event.type(), platform::EventType::scroll) << "scroll events keep arriving";
    // Shows that the event went through the handler again and did not merely reach the
    // applications past a stopped tap.
    EXPECT_TRUE(h.passes().back().tapped);
}

TEST_F(ScrollHandlerTest, UserInputNotificationCancelsTheHoldDelayWithoutReenabling) {
    h.set(keys::holdAndScrollEnabled, true);
    h.gesture(0, 2);
    h.runTo(0);
    // Taken while the delay is pending, so that the timer can still be examined once the hold
    // state has let go of it.
    const platform::TimerRef pending = h.controller.hold().delayTimer();
    ASSERT_TRUE(pending);
    h.sim.tapStopped(ms(10), platform::TapStop::byUserInput);
    h.runTo(10);
    EXPECT_NE(h.controller.hold().state(), HoldState::waitingForDelay);
    EXPECT_FALSE(pending->isValid());
    // Here the tap was stopped on purpose, so the handler must not switch it on again, unlike
    // after a timeout.
    EXPECT_TRUE(h.recordsOf(RecordKind::tapEnabled).empty());
    EXPECT_FALSE(h.sim.events.tapEnabled());
}

// The stored setting counts tenths of a second and the expectation is in milliseconds, so 3 stands
// for 300.
struct DelayCase {
    float stored;
    double expectedMs;
};

std::ostream& operator<<(std::ostream& out, const DelayCase& c) {
    return out << c.stored << " tenths -> " << c.expectedMs << " ms";
}

class HoldDelayTest : public ::testing::TestWithParam<DelayCase> {};

// Reads the interval from the armed timer instead of waiting for it. This covers the path from the
// stored setting through the conversion to the timer, which the arithmetic tests leave out.
TEST_P(HoldDelayTest, TwoFingersArmTheHoldDelayInTenthsOfASecond) {
    FullHarness h;
    h.launch();
    h.set(keys::holdAndScrollEnabled, true);
    h.set(keys::holdAndScrollDelay, GetParam().stored);
    h.gesture(0, 2);
    h.runTo(0);
    ASSERT_EQ(h.controller.hold().state(), HoldState::waitingForDelay);
    // The controller only knows the platform's timer type; the interval and the repeat flag are
    // read from the simulated one. The null check has to be an ASSERT, since the pointer is used
    // right after it.
    const auto* timer = dynamic_cast<const sim::SimTimer*>(h.controller.hold().delayTimer().get());
    ASSERT_NE(timer, nullptr);
    const double intervalMs = std::chrono::duration<double, std::milli>(timer->interval()).count();
    // The tolerance is needed for 3 tenths: 0.3f widened to double comes to about 300.00001 ms.
    EXPECT_NEAR(intervalMs, GetParam().expectedMs, 1e-3);
    // The delay has to fire once; a repeating timer would announce the same hold again and again.
    EXPECT_FALSE(timer->repeats());
}

// Zero, negative, NaN and infinite settings all arm a delay of 500 ms, so a damaged value can
// neither start the hold at once nor put it off for good.
INSTANTIATE_TEST_SUITE_P(Cases, HoldDelayTest,
                         ::testing::Values(DelayCase{50.0f, 5000.0}, DelayCase{3.0f, 300.0}, DelayCase{0.0f, 500.0},
                                           DelayCase{-7.0f, 500.0}, DelayCase{NAN, 500.0}, DelayCase{INFINITY, 500.0}),
                         [](const ::testing::TestParamInfo<DelayCase>& tested) { return nameOfNumber(tested.param.stored) + "_tenths"; });

// The gesture at 0 ms comes while the setting is off and is not made up for later: a new one has
// to arrive after the setting is on. It uses three fingers, so two is the least number and not the
// exact one.
TEST_F(ScrollHandlerTest, HoldDelayNeedsTheSettingAndIsCancelledByAnyEvent) {
    h.gesture(0, 2);
    h.runTo(0);
    EXPECT_NE(h.controller.hold().state(), HoldState::waitingForDelay) << "off by default";

    h.set(keys::holdAndScrollEnabled, true);
    h.gesture(10, 3);
    h.runTo(10);
    ASSERT_EQ(h.controller.hold().state(), HoldState::waitingForDelay);
    h.scroll(20, 1.0);
    h.runTo(20);
    EXPECT_NE(h.controller.hold().state(), HoldState::waitingForDelay);
}

// The counterpart of the full build, which records the deltas with inertial scrolling off as well.
// Here the event leaves no trace: deltas, location and count keep their initial values.
TEST(ReducedHandlerTest, StandardBuildRecordsOnlyWhileInertialScrollingIsOn) {
    ControllerHarness h{builds::standard};
    h.launch();
    h.set(keys::useInertialScrolling, false);
    h.scroll(0, 10.0, 0.0, 0.0, {5, 5});
    h.runTo(100);
    EXPECT_EQ(h.controller.momentum().deltas().vertical, 0.0f);
    EXPECT_EQ(h.controller.momentum().lastLocation(), (platform::Point{}));
    EXPECT_EQ(h.controller.statistics().deviceScrolledY(), 0.0f) << "nothing is counted";
}

TEST(ReducedHandlerTest, InertialOffLeavesARunningMomentumAloneInTheStandardBuild) {
    ControllerHarness h{builds::standard};
    h.launch();
    h.scroll(0, 10.0);
    h.runTo(60);
    h.set(keys::useInertialScrolling, false);
    // This scroll arrives between the start at 50 ms and the first tick at 75 ms. Since this build
    // records nothing while the setting is off, the 100 neither stops the momentum nor replaces
    // its 10.
    h.scroll(70, 100.0);
    h.runTo(300);
    EXPECT_EQ(h.postedAxis1(), (std::vector<double>{7, 4, 1, 0})) << "the momentum decays its own burst's deltas";
}

// The full build records the deltas even with the setting off, and the running momentum works on
// those same deltas. After the 7 at 75 ms the scroll at 80 ms puts 20 in their place, so the tick
// at 100 ms posts 17. The ticks keep their rhythm, because the scroll neither stops the momentum
// nor arms a new end of burst.
TEST(ReducedHandlerTest, InertialOffOverwritesTheDeltasOfARunningMomentumInTheFullBuild) {
    FullHarness h;
    h.launch();
    h.scroll(0, 10.0);
    h.runTo(60);
    h.set(keys::useInertialScrolling, false);
    h.scroll(80, 20.0);
    h.runTo(300);
    EXPECT_EQ(h.postedAxis1(), (std::vector<double>{7, 17, 14, 11, 8, 5, 2, 0}));
}


// --- the short way of a wheel's delta alone ---------------------------------------------------

/// A wheel's vertical delta at a time, given either way.
struct WheelDelta {
    double atMs;
    double vertical;
};

// A sequence of wheel deltas in order of time. It must not be empty, as the test takes its end
// from the last entry.
struct ShortWayCase {
    const char* name;
    bool invert;
    std::vector<WheelDelta> deltas;
};

std::ostream& operator<<(std::ostream& out, const ShortWayCase& c) { return out << c.name; }

class WheelShortWayTest : public ::testing::TestWithParam<ShortWayCase> {};

// Feeds the same deltas to two controllers, one through ordinary scroll events and one through
// answerWheel, and compares them twice: right after the last delta and again after the momentum.
// Any step added to the general decision that also concerns a plain wheel scroll has to be added
// to the short way too.
TEST_P(WheelShortWayTest, DoesWhatTheGeneralDecisionDoes) {
    const ShortWayCase& c = GetParam();
    FullHarness general;
    FullHarness shortWay;
    for (FullHarness* h : {&general, &shortWay}) {
        h->launch();
        h->set(keys::invertScrolling, c.invert);
    }
    for (const WheelDelta& delta : c.deltas) general.scroll(delta.atMs, delta.vertical, 0.0, 0.0, {40, 60});
    std::vector<double> answers;
    for (const WheelDelta& delta : c.deltas) {
        // The call is queued for its time and runs only within runTo below, so the momentum's
        // timers fire between the calls just as they do between real events.
        shortWay.sim.input(ms(delta.atMs), [&shortWay, &answers, delta] {
            // The delta goes in and the answer comes out through the same variable, so each call
            // gets its own copy to change.
            double vertical = delta.vertical;
            EXPECT_TRUE(shortWay.controller.tapHandler().answerWheel(shortWay.mouse, {40, 60}, vertical));
            answers.push_back(vertical);
        });
    }
    const double lastMs = c.deltas.back().atMs;
    general.runTo(lastMs);
    // Both stop exactly at the last delta, while the end of the burst is still pending; any later
    // and the ticks would have changed the deltas compared below.
    shortWay.runTo(lastMs);

    // The answer, and every store the momentum and the statistics keep.
    std::vector<double> passed;
    for (const auto& record : general.passes()) passed.push_back(axis1(record));
    EXPECT_EQ(answers, passed);
    const MomentumDeltas a = general.controller.momentum().deltas();
    const MomentumDeltas b = shortWay.controller.momentum().deltas();
    // Comparing bits tells 0 from -0, which == does not. With inverting on, the general way
    // negates a horizontal 0 to -0, so the short way, which is given only the vertical delta, has
    // to store that sign as well.
    EXPECT_EQ(std::bit_cast<std::uint32_t>(a.vertical), std::bit_cast<std::uint32_t>(b.vertical));
    EXPECT_EQ(std::bit_cast<std::uint32_t>(a.horizontal), std::bit_cast<std::uint32_t>(b.horizontal)) << "the sign of 0 too";
    EXPECT_EQ(std::bit_cast<std::uint32_t>(a.third), std::bit_cast<std::uint32_t>(b.third));
    EXPECT_EQ(shortWay.controller.momentum().lastLocation(), (platform::Point{40, 60}));
    EXPECT_EQ(shortWay.controller.momentum().proxy(), shortWay.mouse);
    EXPECT_EQ(shortWay.controller.statistics().deviceScrolledY(), general.controller.statistics().deviceScrolledY());
    EXPECT_EQ(shortWay.controller.statistics().deviceScrolledX(), 0.0f);
    EXPECT_TRUE(shortWay.controller.momentum().endOfBurstPending());

    // The momentum that follows: the same ticks at the same times.
    general.runTo(lastMs + 3000);
    // More than enough time: the largest final delta, 40, needs 14 ticks and ends 400 ms after the
    // last scroll.
    shortWay.runTo(lastMs + 3000);
    EXPECT_EQ(shortWay.postedAxis1(), general.postedAxis1());
    // Has to stop the test on a mismatch, since the loop below indexes both lists by the length of
    // one.
    ASSERT_EQ(shortWay.posts().size(), general.posts().size());
    // Two empty lists would also be equal, so this makes sure that a momentum really ran.
    ASSERT_FALSE(general.posts().empty());
    for (std::size_t i = 0; i < general.posts().size(); ++i) EXPECT_EQ(shortWay.posts()[i].time, general.posts()[i].time);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, WheelShortWayTest,
    ::testing::Values(ShortWayCase{"one_detent", false, {{0, 12.0}}}, ShortWayCase{"inverted", true, {{0, 12.0}}},
                      ShortWayCase{"inverted_upwards_fraction", true, {{0, -7.6}}},
                      ShortWayCase{"a_burst", false, {{0, 12.0}, {8, 15.5}, {20, 40.0}}},
                      // The ticks of the first burst's momentum run when the second burst starts.
                      ShortWayCase{"into_a_running_momentum", true, {{0, 80.0}, {160, -24.0}, {170, -30.0}}}),
    [](const ::testing::TestParamInfo<ShortWayCase>& tested) { return std::string(tested.param.name); });

// When answerWheel returns false, the delta and the records must be as they were before the call.
// Whatever it had stored by then would be there twice once the general decision handled the same
// event.
TEST(WheelShortWayDeclineTest, LeavesWhatNeedsTheGeneralDecisionUntouched) {
    struct Decline {
        const char* name;
        std::function<void(FullHarness&)> arrange;
    };
    const std::vector<Decline> declines{
        {"momentum off", [](FullHarness& h) { h.set(keys::useInertialScrolling, false); }},
        {"compatibility mode", [](FullHarness& h) { h.set(keys::useCompatibilityMode, true); }},
        {"hold mode on",
         [](FullHarness& h) {
             h.set(keys::holdAndScrollEnabled, true);
             // One tenth of a second, so the two fingers put down at 0 ms reach the holding state
             // well before 200 ms.
             h.set(keys::holdAndScrollDelay, 1.0f);
             h.gesture(0, 2);
             h.runTo(200);
             // A failing ASSERT leaves only this lambda, not the test around it; the trace names
             // the case in which it happened.
             ASSERT_EQ(h.controller.hold().state(), HoldState::holding);
         }},
    };
    for (const Decline& decline : declines) {
        SCOPED_TRACE(decline.name);
        FullHarness h;
        h.launch();
        decline.arrange(h);
        // Starts as true so that a queued call that never ran would show up as a failure.
        bool answered = true;
        double vertical = 12.0;
        h.sim.input(ms(3000), [&] { answered = h.controller.tapHandler().answerWheel(h.mouse, {40, 60}, vertical); });
        h.runTo(3000);
        EXPECT_FALSE(answered);
        EXPECT_EQ(vertical, 12.0);
        EXPECT_EQ(h.controller.statistics().deviceScrolledY(), 0.0f);
        EXPECT_EQ(h.controller.momentum().deltas().vertical, 0.0f);
        EXPECT_FALSE(h.controller.momentum().endOfBurstPending());
        EXPECT_TRUE(h.posts().empty());
    }
}

// The setting changes between the two runTo calls, after the first delta has been answered and
// before the second. The short way therefore must not hold on to a value of the setting that
// outlives a write.
TEST(WheelShortWayDeclineTest, ASettingWrittenBetweenTwoScrollsIsReadByTheNext) {
    FullHarness h;
    h.launch();
    std::vector<double> answers;
    for (const double atMs : {0.0, 10.0}) {
        h.sim.input(ms(atMs), [&h, &answers] {
            double vertical = 12.0;
            if (h.controller.tapHandler().answerWheel(h.mouse, {}, vertical)) answers.push_back(vertical);
        });
    }
    h.runTo(0);
    h.set(keys::invertScrolling, true);
    h.runTo(10);
    EXPECT_EQ(answers, (std::vector<double>{12.0, -12.0}));
}
/// Inversion by source: the wheel follows "invertscrolling" alone; a touchpad follows
/// "inverttouchpadscrolling", and "invertscrolling" while that has no value.
struct SourceInversionCase {
    const char* name;
    bool invertWheel;
    // No value means that the key is not written at all, which differs from false: false keeps the
    // touchpad as it is even when the wheel is inverted.
    std::optional<bool> invertTouchpad;
    double touchpadMomentum;  ///< the first tick after a touchpad scroll of 10
    double wheelPassed;       ///< what applications get for a wheel scroll of 3
};

class SourceInversionTest : public ::testing::TestWithParam<SourceInversionCase> {};

// The two sources are checked in different places: the touchpad by the first post of its momentum,
// 7 or -7 from a scroll of 10, and the wheel by the event passed on to applications.
TEST_P(SourceInversionTest, EachSourceFollowsItsOwnSetting) {
    const SourceInversionCase& c = GetParam();
    FullHarness h;
    h.launch();
    h.set(keys::invertScrolling, c.invertWheel);
    if (c.invertTouchpad) h.set(keys::invertTouchpadScrolling, *c.invertTouchpad);
    h.touchpadScroll(0, 10.0);
    h.runTo(1000);
    ASSERT_FALSE(h.posts().empty());
    EXPECT_EQ(axis1(h.posts()[0]), c.touchpadMomentum);
    EXPECT_EQ(h.posts()[0].proxy, h.touchpad);

    // The touchpad's momentum ended long before 2000 ms, so the two scrolls cannot affect each
    // other.
    h.scroll(2000, 3.0);
    h.runTo(2000);
    const auto passed = h.passes();
    // The one passed event is the wheel's; the touchpad scroll adds none to this list.
    ASSERT_EQ(passed.size(), 1u);
    EXPECT_EQ(axis1(passed[0]), c.wheelPassed);
}

// The second and third rows show the fallback: with the wheel inverted, a touchpad without a value
// of its own gives -7, and one set to false gives 7.
INSTANTIATE_TEST_SUITE_P(
    Cases, SourceInversionTest,
    ::testing::Values(SourceInversionCase{"neither", false, std::nullopt, 7.0, 3.0},
                      SourceInversionCase{"wheel_setting_alone_inverts_both", true, std::nullopt, -7.0, -3.0},
                      SourceInversionCase{"touchpad_kept_as_it_comes", true, false, 7.0, -3.0},
                      SourceInversionCase{"touchpad_alone_inverted", false, true, -7.0, 3.0},
                      SourceInversionCase{"both_inverted", true, true, -7.0, -3.0}),
    [](const ::testing::TestParamInfo<SourceInversionCase>& each) { return std::string(each.param.name); });

}  // namespace
}  // namespace coastwheel::testing
