// Wheel acceleration and hi-res merging as pure functions and a small per-device state: the
// curve, the setting, the bound of an event's deltas, the speed estimate and what is held.

#include "platform/linux/input/wheel_acceleration.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <optional>
#include <limits>
#include <string>
#include <vector>

#include "support/case_names.hpp"

namespace coastwheel::linux_platform {
namespace {

using coastwheel::testing::nameOfNumber;

constexpr WheelSettings kDefaults{10.0f, 1.0f};
constexpr WheelSettings kFlat{10.0f, 0.0f};

TEST(AccelerationCurveTest, IsOneForSlowScrollingThenRisesSmoothlyToABoundedTop) {
    for (const double slow : {-5.0, 0.0, 1.0, 3.0, 4.5, 5.0, std::numeric_limits<double>::quiet_NaN()})
        EXPECT_EQ(accelerationCurve(slow), 1.0) << slow;
    double previous = 1.0;
    for (double speed = 5.5; speed <= 177.0; speed += 0.5) {
        const double g = accelerationCurve(speed);
        EXPECT_GT(g, previous) << speed;
        // No step: the steepest part (at 100/s) adds 0.23 per detent a second.
        EXPECT_LT(g - previous, 0.12) << speed;
        previous = g;
    }
    EXPECT_EQ(accelerationCurve(500.0), accelerationCurve(177.0));
    EXPECT_EQ(accelerationCurve(std::numeric_limits<double>::infinity()), accelerationCurve(177.0));
}

struct CurvePoint {
    double speed;
    double factor;
};

void PrintTo(const CurvePoint& point, std::ostream* out) { *out << point.speed << " detents/s gives " << point.factor; }

class AccelerationCurvePoints : public ::testing::TestWithParam<CurvePoint> {};

TEST_P(AccelerationCurvePoints, FollowTheDocumentedShape) {
    // p(v) = 580·Φ((v − 100)/40) + 20 relative to p(5), as README's picture shows it.
    EXPECT_NEAR(accelerationCurve(GetParam().speed), GetParam().factor, 0.01);
}

INSTANTIATE_TEST_SUITE_P(Speeds, AccelerationCurvePoints,
                         ::testing::Values(CurvePoint{15.0, 1.185}, CurvePoint{50.0, 3.241}, CurvePoint{120.0, 16.786},
                                           CurvePoint{177.0, 23.289}),
                         [](const ::testing::TestParamInfo<CurvePoint>& point) { return "speed_" + nameOfNumber(point.param.speed); });

TEST(AccelerationFactorTest, TheSettingScalesTheExcessOverOne) {
    const double g = accelerationCurve(80.0);
    EXPECT_EQ(accelerationFactor(80.0, 0.0f), 1.0);
    EXPECT_DOUBLE_EQ(accelerationFactor(80.0, 0.5f), 1.0 + 0.5 * (g - 1.0));
    EXPECT_DOUBLE_EQ(accelerationFactor(80.0, 1.0f), g);
    EXPECT_DOUBLE_EQ(accelerationFactor(80.0, 4.0f), 1.0 + 4.0 * (g - 1.0));
    EXPECT_EQ(accelerationFactor(3.0, 4.0f), 1.0) << "slow stays flat at any setting";
}

struct StoredSetting {
    bool present;
    float stored;
    float used;
};

void PrintTo(const StoredSetting& setting, std::ostream* out) {
    if (setting.present) *out << "stored " << setting.stored;
    else *out << "absent";
}

class WheelAccelerationSetting : public ::testing::TestWithParam<StoredSetting> {};

TEST_P(WheelAccelerationSetting, IsUsedWithinItsRange) {
    EXPECT_EQ(wheelAcceleration(GetParam().present, GetParam().stored), GetParam().used);
}

INSTANTIATE_TEST_SUITE_P(
    Values, WheelAccelerationSetting,
    ::testing::Values(StoredSetting{false, 0.0f, 1.0f}, StoredSetting{true, 0.0f, 0.0f}, StoredSetting{true, 0.25f, 0.25f},
                      StoredSetting{true, 4.0f, 4.0f}, StoredSetting{true, 4.5f, 4.0f}, StoredSetting{true, -1.0f, 0.0f},
                      StoredSetting{true, std::numeric_limits<float>::quiet_NaN(), 1.0f},
                      StoredSetting{true, std::numeric_limits<float>::infinity(), 4.0f},
                      StoredSetting{true, -std::numeric_limits<float>::infinity(), 0.0f}),
    [](const ::testing::TestParamInfo<StoredSetting>& setting) {
        return setting.param.present ? "stored_" + nameOfNumber(setting.param.stored) : std::string("absent");
    });

TEST(WheelPixelsTest, FlatIsExactlyTheUnitsAtThePixelsPerDetent) {
    EXPECT_EQ(wheelPixels(120, 1.0, kDefaults), 10.0);
    EXPECT_EQ(wheelPixels(-15, 1.0, kDefaults), -1.25);
    EXPECT_EQ(wheelPixels(12, 1.0, kDefaults), 1.0);
    EXPECT_EQ(wheelPixels(0, 5.0, kDefaults), 0.0);
    EXPECT_EQ(wheelPixels(120, 3.0, {24.0f, 1.0f}), 72.0);
}

struct HugeEvent {
    std::int64_t units;
    WheelSettings settings;
    double bound;
};

void PrintTo(const HugeEvent& event, std::ostream* out) {
    *out << event.units << " units at " << event.settings.pixelsPerDetent << " pixels a detent, acceleration "
         << event.settings.acceleration;
}

class WheelPixelsBound : public ::testing::TestWithParam<HugeEvent> {};

TEST_P(WheelPixelsBound, KeepsAnAbsurdValueToWhatAWheelCanGive) {
    const HugeEvent& c = GetParam();
    const double top = accelerationFactor(kTopSpeed, c.settings.acceleration);
    EXPECT_EQ(mostPixelsPerEvent(c.settings.pixelsPerDetent, c.settings.acceleration), c.bound);
    EXPECT_EQ(wheelPixels(c.units, top, c.settings), c.bound);
    EXPECT_EQ(wheelPixels(-c.units, top, c.settings), -c.bound);
    const double flat = static_cast<double>(c.units) * static_cast<double>(c.settings.pixelsPerDetent) / 120.0;
    EXPECT_EQ(wheelPixels(c.units, 1.0, c.settings), std::min(c.bound, flat));
}

INSTANTIATE_TEST_SUITE_P(
    Events, WheelPixelsBound,
    ::testing::Values(
        // 100,000 detents in one frame.
        HugeEvent{12'000'000, kDefaults, 10.0 * 5.0 * accelerationCurve(kTopSpeed)},
        HugeEvent{12'000'000, kFlat, 1000.0},
        // A 32-bit hi-res value at the largest setting.
        HugeEvent{2'147'483'647, {10.0f, 4.0f}, 10.0 * 5.0 * (1.0 + 4.0 * (accelerationCurve(kTopSpeed) - 1.0))},
        HugeEvent{9'000'000'000'000, {500.0f, 0.0f}, 50'000.0}),
    [](const ::testing::TestParamInfo<HugeEvent>& event) {
        return std::to_string(event.param.units) + "_units_" + nameOfNumber(event.param.settings.pixelsPerDetent) +
               "_pixels_acceleration_" + nameOfNumber(event.param.settings.acceleration);
    });

TEST(WheelPixelsBoundTest, NoRealEventIsCut) {
    // Five detents in one event at the top speed, at every setting.
    for (const float acceleration : {0.0f, 1.0f, 4.0f}) {
        const WheelSettings settings{10.0f, acceleration};
        const double top = accelerationFactor(kTopSpeed, acceleration);
        EXPECT_DOUBLE_EQ(wheelPixels(5 * 120, top, settings), 5 * 10.0 * top) << acceleration;
    }
}

// --- the speed estimate ----------------------------------------------------------------------

/// Feeds frames of `units` every `interval` µs and gives the speed the last one showed.
double speedAfter(int frames, std::int64_t units, std::int64_t interval) {
    WheelAccelerator::AxisState axis;
    for (int i = 0; i + 1 < frames; ++i) axis.feed(units, i * interval, kDefaults);
    return axis.speedOf(units, (frames - 1) * interval);
}

struct SteadyWheel {
    const char* name;
    std::int64_t units;
    std::int64_t interval;
    double speed;
};

void PrintTo(const SteadyWheel& wheel, std::ostream* out) { *out << wheel.name; }

class SpeedEstimate : public ::testing::TestWithParam<SteadyWheel> {};

TEST_P(SpeedEstimate, MeasuresASteadyWheelWithinAFewPercent) {
    const SteadyWheel& c = GetParam();
    EXPECT_NEAR(speedAfter(40, c.units, c.interval), c.speed, 0.03 * c.speed);
}

INSTANTIATE_TEST_SUITE_P(
    Wheels, SpeedEstimate,
    ::testing::Values(SteadyWheel{"LowResolution20PerSecond", 120, 50'000, 20.0},
                      SteadyWheel{"LowResolution50PerSecond", 120, 20'000, 50.0},
                      SteadyWheel{"LowResolution120PerSecond", 120, 8'333, 120.0},
                      // Frames every 1–3 ms, which one frame per 8 ms would take for a quarter or less.
                      SteadyWheel{"HiRes15Every2500us", 15, 2'500, 50.0},
                      SteadyWheel{"HiRes15Every1042us", 15, 1'042, 120.0},
                      SteadyWheel{"HiRes30Every2000us", 30, 2'000, 125.0}),
    [](const ::testing::TestParamInfo<SteadyWheel>& wheel) { return std::string(wheel.param.name); });

TEST(SpeedEstimateTest, StartsAfreshAfterAPauseOrAChangeOfDirection) {
    WheelAccelerator::AxisState axis;
    for (int i = 0; i < 10; ++i) axis.feed(-120, i * 10'000, kDefaults);
    EXPECT_NEAR(axis.speedOf(-120, 100'000), 100.0, 1.0);
    EXPECT_EQ(axis.speedOf(120, 100'000), 0.0) << "the other way";
    EXPECT_EQ(axis.speedOf(-120, 90'000 + 250'001), 0.0) << "after a pause";
    EXPECT_EQ(axis.speedOf(-120, 80'000), 0.0) << "a clock that went back";
}

TEST(SpeedEstimateTest, TwoFramesThatComeBunchedMakeNoSpike) {
    WheelAccelerator::AxisState axis;
    axis.feed(120, 0, kDefaults);
    // 1 detent in 0.5 ms would be 2000/s; over the shortest span of 8 ms it is 125/s.
    EXPECT_DOUBLE_EQ(axis.speedOf(120, 500), 125.0);
}

// --- what is held ----------------------------------------------------------------------------

/// What one axis gave for a frame: pixels at once, or nothing (held).
struct Given {
    std::int64_t at;
    double pixels;
};

std::vector<Given> feedSteady(WheelAccelerator& accelerator, int frames, std::int64_t units, std::int64_t interval,
                              const WheelSettings& settings) {
    std::vector<Given> given;
    for (int i = 0; i < frames; ++i) {
        const std::int64_t at = i * interval;
        while (const auto deadline = accelerator.deadline()) {
            if (*deadline >= at) break;
            given.push_back({*deadline, accelerator.flushDue(*deadline, settings)->axis1});
        }
        const WheelOutput output = accelerator.feed({units, 0}, at, settings);
        if (output.earlier) given.push_back({at, output.earlier->axis1});
        if (output.now) given.push_back({at, output.now->axis1});
    }
    return given;
}

TEST(WheelMergingTest, AFastHiResWheelGivesOneEventADetentEndingWhereItsDetentsDo) {
    WheelAccelerator accelerator;
    // 4 detents at 50/s, 8 frames a detent.
    const std::vector<Given> given = feedSteady(accelerator, 32, 15, 2'500, kDefaults);
    ASSERT_EQ(given.size(), 5u);
    EXPECT_EQ(given[0].at, 0) << "the first frame of a motion at once";
    EXPECT_EQ(given[0].pixels, 1.25);
    // Then the frames that end the first detent (7 of them), and one event a detent.
    EXPECT_EQ(given[1].at, 7 * 2'500);
    for (std::size_t i = 2; i < given.size(); ++i) EXPECT_EQ(given[i].at, given[i - 1].at + 8 * 2'500) << i;
    for (std::size_t i = 2; i < given.size(); ++i) EXPECT_NEAR(given[i].pixels, 10.0 * accelerationCurve(50.0), 0.5) << i;
    EXPECT_FALSE(accelerator.deadline()) << "the wheel stopped on a detent: nothing left over";
}

TEST(WheelMergingTest, NothingWaitsLongerThanOneMomentumTick) {
    WheelAccelerator accelerator;
    // 20 detents/s at 15 units: a detent takes 50 ms, so the hold ends each time at 25 ms.
    const std::vector<Given> given = feedSteady(accelerator, 40, 15, 6'250, kDefaults);
    double pixels = 0;
    std::int64_t previous = 0;
    for (const Given& g : given) {
        EXPECT_LE(g.at - previous, kLongestHoldMicroseconds + 6'250);
        previous = g.at;
        pixels += g.pixels;
    }
    if (const auto rest = accelerator.flushAll(kDefaults)) pixels += rest->axis1;
    EXPECT_GT(given.size(), 8u);
    // Nothing lost: every unit counted once, at a factor of at least 1.
    EXPECT_GE(pixels, 40 * 1.25);
}

TEST(WheelMergingTest, HeldUnitsOfTheOtherDirectionGoFirstAndTheNewDirectionAtOnce) {
    WheelAccelerator accelerator;
    for (int i = 0; i < 4; ++i) accelerator.feed({-15, 0}, i * 2'000, kDefaults);
    ASSERT_TRUE(accelerator.deadline());
    const WheelOutput output = accelerator.feed({15, 0}, 8'000, kDefaults);
    ASSERT_TRUE(output.earlier);
    EXPECT_LT(output.earlier->axis1, 0.0);
    ASSERT_TRUE(output.now);
    EXPECT_EQ(output.now->axis1, 1.25);
    EXPECT_FALSE(accelerator.deadline());
}

TEST(WheelMergingTest, ASlowHiResWheelAndALowResolutionOneAreNeverHeld) {
    WheelAccelerator slow;
    for (const Given& g : feedSteady(slow, 20, 15, 50'000, kDefaults)) EXPECT_EQ(g.pixels, 1.25);
    WheelAccelerator whole;
    const std::vector<Given> given = feedSteady(whole, 20, 120, 5'000, kDefaults);
    EXPECT_EQ(given.size(), 20u);
}

TEST(WheelMergingTest, OffEveryFrameIsOneFlatEvent) {
    WheelAccelerator accelerator;
    const std::vector<Given> given = feedSteady(accelerator, 64, 15, 1'000, kFlat);
    ASSERT_EQ(given.size(), 64u);
    for (const Given& g : given) EXPECT_EQ(g.pixels, 1.25);
    // A frame whose codes add up to nothing is still an event, as it always was.
    const WheelOutput zero = accelerator.feed({0, 0}, 70'000, kFlat);
    ASSERT_TRUE(zero.now);
    EXPECT_EQ(*zero.now, (ScrollDeltas{0.0, 0.0}));
}

TEST(WheelMergingTest, AxesAreHeldApart) {
    WheelAccelerator accelerator;
    for (int i = 0; i < 3; ++i) accelerator.feed({-15, 0}, i * 2'000, kDefaults);
    // The horizontal wheel's first frame passes at once; the vertical units stay held.
    const WheelOutput output = accelerator.feed({0, 120}, 6'000, kDefaults);
    ASSERT_TRUE(output.now);
    EXPECT_EQ(output.now->axis1, 0.0);
    EXPECT_EQ(output.now->axis2, 10.0);
    const auto held = accelerator.flushAll(kDefaults);
    ASSERT_TRUE(held);
    EXPECT_LT(held->axis1, 0.0);
    EXPECT_EQ(held->axis2, 0.0);
}

TEST(WheelMergingTest, TimesAtTheEndsOfTheRangeNeitherOverflowNorHoldForEver) {
    WheelAccelerator accelerator;
    constexpr std::int64_t high = std::numeric_limits<std::int64_t>::max();
    constexpr std::int64_t low = std::numeric_limits<std::int64_t>::min();
    for (const std::int64_t at : {high - 1'000, high, low, low + 1, std::int64_t{0}, high}) {
        const WheelOutput output = accelerator.feed({15, 15}, at, kDefaults);
        if (output.now) {
            EXPECT_TRUE(std::isfinite(output.now->axis1));
        }
    }
    if (const auto deadline = accelerator.deadline()) {
        EXPECT_TRUE(accelerator.flushDue(*deadline, kDefaults));
    }
    EXPECT_FALSE(accelerator.deadline());
}

TEST(WheelMergingTest, AMotionLongerThanAnyCounterStillMergesAtItsDetents) {
    // A corrupt stream can turn one motion further than 64 bits count: frames of 2^41 detents
    // each (as many clicks as a frame of a thousand records holds), 40,000 of them at one time.
    // The detent a merged event ends on is where the motion's units say, however far it went.
    constexpr std::int64_t huge = kHiResUnitsPerDetent * (std::int64_t{1} << 41);
    struct Way {
        const char* name;
        bool wholeDetents;
    };
    for (const Way way : {Way{"feed", false}, Way{"feedWholeDetents", true}}) {
        SCOPED_TRACE(way.name);
        WheelAccelerator accelerator;
        for (int i = 0; i < 40'000; ++i) {
            if (way.wholeDetents) {
                ASSERT_TRUE(accelerator.takesWholeDetents({huge, 0}));
                accelerator.feedWholeDetents(huge, 0, kDefaults);
            } else {
                accelerator.feed({huge, 0}, 0, kDefaults);
            }
        }
        // On a detent's end now: seven fast eighths are held, the eighth ends the detent.
        for (int i = 0; i < 7; ++i) {
            const WheelOutput output = accelerator.feed({15, 0}, 0, kDefaults);
            EXPECT_FALSE(output.now) << "eighth " << i + 1;
            EXPECT_FALSE(output.earlier) << "eighth " << i + 1;
        }
        const WheelOutput last = accelerator.feed({15, 0}, 0, kDefaults);
        ASSERT_TRUE(last.now);
        EXPECT_GT(last.now->axis1, 10.0) << "one accelerated detent";
        EXPECT_FALSE(accelerator.holding());
    }
}

// --- the short way for whole detents -------------------------------------------------------

/// One frame of a scripted wheel: its units and time, and the settings it is read with.
struct ScriptedFrame {
    WheelUnits units;
    std::int64_t at;
    WheelSettings settings;
};

/// Frames that go every way a wheel goes: fast and slow, whole detents and fractions (held and
/// merged), both axes, a change of direction, a pause, a clock that goes back, corrupt sizes,
/// and settings that change from frame to frame (the bound and top factor are kept per settings).
std::vector<ScriptedFrame> everyKindOfFrame() {
    std::vector<ScriptedFrame> frames;
    std::int64_t at = 0;
    const auto add = [&](WheelUnits units, std::int64_t gap, WheelSettings settings = kDefaults) {
        at += gap;
        frames.push_back({units, at, settings});
    };
    for (int i = 0; i < 40; ++i) add({120, 0}, 1'000);                   // a spinning notched wheel
    add({180, 0}, 1'000);                                                // half a detent over: where detents end moves
    for (int i = 0; i < 12; ++i) add({15, 0}, 1'000);                    // hi-res, held and merged
    add({240, 0}, 1'000);                                                // a detent or more while held
    for (int i = 0; i < 5; ++i) add({-120, 0}, 3'000);                   // the other way
    for (int i = 0; i < 5; ++i) add({-15, 0}, 2'000);
    add({-360, 0}, 30'000);                                              // held past the longest hold
    add({120, 0}, 300'000);                                              // after a pause
    add({120, 0}, -5'000);                                               // a clock that went back
    for (int i = 0; i < 6; ++i) add({120, 0}, 40'000);                   // slow: flat
    for (int i = 0; i < 6; ++i) add({0, 120}, 2'000);                    // the horizontal wheel alone
    add({120, 120}, 2'000);                                              // both
    add({0, 0}, 2'000);                                                  // codes that add up to nothing
    for (int i = 0; i < 8; ++i) add({120, 0}, 1'000, WheelSettings{i % 2 ? 10.0f : 25.0f, static_cast<float>(i % 3) * 1.5f});
    for (int i = 0; i < 4; ++i) add({120, 0}, 1'000, kFlat);
    add({INT64_MAX / 4, 0}, 1'000);                                      // corrupt: bounded
    add({INT64_MIN / 4, 0}, 1'000);
    const float nan = std::numeric_limits<float>::quiet_NaN();
    add({120, 0}, 1'000, WheelSettings{nan, nan});
    add({120, 0}, 1'000, WheelSettings{nan, nan});
    add({120, 0}, 1'000);
    return frames;
}

/// What an accelerator gave for a frame, compared to the bit (NaN included).
std::vector<std::uint64_t> bitsOf(const std::optional<ScrollDeltas>& deltas) {
    if (!deltas) return {};
    return {std::bit_cast<std::uint64_t>(deltas->axis1), std::bit_cast<std::uint64_t>(deltas->axis2)};
}

TEST(WholeDetentsTest, TheShortWayGivesWhatFeedGivesToTheBit) {
    WheelAccelerator general;
    WheelAccelerator shortWay;
    int taken = 0;
    for (const ScriptedFrame& frame : everyKindOfFrame()) {
        SCOPED_TRACE(::testing::Message() << "frame at " << frame.at << " of " << frame.units.vertical << ", "
                                          << frame.units.horizontal);
        ASSERT_EQ(general.deadline(), shortWay.deadline());
        ASSERT_EQ(bitsOf(general.flushDue(frame.at - 1, frame.settings)), bitsOf(shortWay.flushDue(frame.at - 1, frame.settings)));
        const WheelOutput expected = general.feed(frame.units, frame.at, frame.settings);
        if (shortWay.takesWholeDetents(frame.units)) {
            ++taken;
            const WholeDetents whole = shortWay.feedWholeDetents(frame.units.vertical, frame.at, frame.settings);
            EXPECT_FALSE(expected.earlier);
            EXPECT_EQ(bitsOf(expected.now), bitsOf(ScrollDeltas{whole.pixels, 0.0}));
            EXPECT_EQ(expected.events, whole.events);
        } else {
            const WheelOutput output = shortWay.feed(frame.units, frame.at, frame.settings);
            EXPECT_EQ(bitsOf(expected.earlier), bitsOf(output.earlier));
            EXPECT_EQ(bitsOf(expected.now), bitsOf(output.now));
            EXPECT_EQ(expected.events, output.events);
        }
    }
    EXPECT_EQ(bitsOf(general.flushAll(kDefaults)), bitsOf(shortWay.flushAll(kDefaults)));
    // The script has frames of both kinds.
    EXPECT_GT(taken, 40);
    EXPECT_LT(taken, static_cast<int>(everyKindOfFrame().size()));
}

TEST(WholeDetentsTest, TakesOnlyADetentOrMoreOfTheVerticalWheelWhileNothingIsHeld) {
    WheelAccelerator accelerator;
    EXPECT_TRUE(accelerator.takesWholeDetents({120, 0}));
    EXPECT_TRUE(accelerator.takesWholeDetents({-240, 0}));
    EXPECT_FALSE(accelerator.takesWholeDetents({119, 0}));
    EXPECT_FALSE(accelerator.takesWholeDetents({120, 1}));
    EXPECT_FALSE(accelerator.takesWholeDetents({0, 120}));
    // Fast hi-res frames are held: then every frame goes the general way.
    for (int i = 0; i < 4; ++i) accelerator.feed({15, 0}, i * 1'000, kDefaults);
    ASSERT_TRUE(accelerator.holding());
    EXPECT_FALSE(accelerator.takesWholeDetents({120, 0}));
}

TEST(WheelScaleTest, SettingsThatChangeFromFrameToFrameScaleEachFrameByItsOwn) {
    // An axis asked with the settings alone works its scale out afresh for every frame.
    WheelAccelerator accelerator;
    WheelAccelerator::AxisState fresh;
    for (int i = 0; i < 30; ++i) {
        const WheelSettings settings{i % 2 ? 10.0f : 40.0f, i % 4 ? 1.0f : 3.0f};
        const WheelOutput output = accelerator.feed({120, 0}, i * 1'000, settings);
        const auto step = fresh.feed(120, i * 1'000, settings);
        ASSERT_TRUE(output.now);
        ASSERT_TRUE(step.now);
        EXPECT_EQ(output.now->axis1, *step.now) << i;
    }
}

// --- frames of several whole detents ---------------------------------------------------------

struct FrameEvents {
    std::int64_t units;
    float acceleration;
    std::uint32_t events;
};

void PrintTo(const FrameEvents& frame, std::ostream* out) {
    *out << frame.units << " units, acceleration " << frame.acceleration << ": " << frame.events << " events";
}

class EventsOfAFrame : public ::testing::TestWithParam<FrameEvents> {};

TEST_P(EventsOfAFrame, AreItsWholeDetentsWhileAccelerationIsOn) {
    const FrameEvents frame = GetParam();
    EXPECT_EQ(eventsOfFrame(frame.units, frame.acceleration), frame.events) << frame.units;
    // The accelerator says the same, on both of its ways, for the first frame of a motion.
    WheelAccelerator general;
    const WheelOutput output = general.feed({frame.units, 0}, 0, {10.0f, frame.acceleration});
    ASSERT_TRUE(output.now);
    EXPECT_EQ(output.events, frame.events);
    EXPECT_EQ(output.now->axis1, wheelPixels(frame.units, 1.0, {10.0f, frame.acceleration})) << "the frame's pixels";
    WheelAccelerator shortWay;
    if (shortWay.takesWholeDetents({frame.units, 0})) {
        EXPECT_EQ(shortWay.feedWholeDetents(frame.units, 0, {10.0f, frame.acceleration}).events, frame.events);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Frames, EventsOfAFrame,
    ::testing::Values(FrameEvents{15, 1.0f, 1}, FrameEvents{120, 1.0f, 1}, FrameEvents{239, 1.0f, 1},
                      FrameEvents{240, 1.0f, 2}, FrameEvents{-360, 1.0f, 3}, FrameEvents{600, 1.0f, 5},
                      FrameEvents{610, 0.5f, 5}, FrameEvents{600, 0.0f, 1}, FrameEvents{-600, 0.0f, 1},
                      FrameEvents{120 * 100'000, 1.0f, 100}),
    [](const ::testing::TestParamInfo<FrameEvents>& frame) {
        return "units_" + nameOfNumber(static_cast<double>(frame.param.units)) + "_acceleration_" + nameOfNumber(frame.param.acceleration);
    });

TEST(PartsOfAFrameTest, AddUpToTheFrameAndCountItsWholePixels) {
    // Counting truncates each event: the parts must count what the frame counts.
    const auto counted = [](double pixels) { return std::trunc(std::abs(pixels)); };
    for (const double total : {30.0, 56.7, -56.7, 168.75, -1164.0, 0.4, 7.99}) {
        for (const std::uint32_t events : {2u, 3u, 5u, 100u}) {
            SCOPED_TRACE(::testing::Message() << total << " as " << events);
            double sum = 0.0;
            double count = 0.0;
            for (std::uint32_t i = 0; i < events; ++i) {
                const ScrollDeltas part = partOfFrame({total, total / 2}, events, i + 1 == events);
                if (i + 1 < events) {
                    EXPECT_EQ(part.axis1, std::trunc(total / events)) << "whole pixels";
                }
                EXPECT_GE(part.axis1 * total, 0.0) << "the frame's way";
                sum += part.axis1;
                count += counted(part.axis1);
            }
            EXPECT_NEAR(sum, total, 1e-9);
            EXPECT_EQ(count, counted(total));
        }
    }
    // One event is the frame itself, to the bit.
    const ScrollDeltas one = partOfFrame({56.7, -3.1}, 1, true);
    EXPECT_EQ(one, (ScrollDeltas{56.7, -3.1}));
}

TEST(PartsOfAFrameTest, AFastFrameOfThreeDetentsGivesWhatThreeFramesOfOneGive) {
    // The same wheel at 600 detents/s: a detent every 1.67 ms, or three every 5 ms.
    WheelAccelerator single;
    WheelAccelerator triple;
    double singleLast = 0.0;
    double singlePassed = 0.0;
    for (int i = 0; i < 15; ++i) {
        const WheelOutput output = single.feed({120, 0}, i * 1'667, kDefaults);
        singleLast = output.now->axis1;
        singlePassed += singleLast;
    }
    double tripleLast = 0.0;
    double triplePassed = 0.0;
    for (int i = 0; i < 5; ++i) {
        const WheelOutput output = triple.feed({360, 0}, i * 5'000, kDefaults);
        ASSERT_EQ(output.events, 3u);
        for (std::uint32_t e = 0; e < 3; ++e) {
            tripleLast = partOfFrame(*output.now, 3, e == 2).axis1;
            triplePassed += tripleLast;
        }
    }
    // The last event, which a momentum starts from, is a detent's at the same top speed.
    EXPECT_NEAR(tripleLast, singleLast, 0.1 * singleLast);
    EXPECT_NEAR(triplePassed, singlePassed, 0.3 * singlePassed);
}


// The table gives the curve's own factor for every speed, asked once or again, among more
// speeds than it has rows (so rows are taken over) and at each setting it was made for.
TEST(CurveTableTest, GivesTheCurvesFactorBitForBitWhateverWasAskedBefore) {
    std::vector<double> speeds{0.0, 5.0, 5.000000001, 7.5, 15.0, 50.0, 99.9, 120.0, 176.999, -3.0,
                               std::numeric_limits<double>::quiet_NaN()};
    // A hi-res wheel's speeds: whole units over whole microseconds, many of them close together.
    for (int units = 120; units < 1200; units += 15) speeds.push_back(units / 120.0 / (48'000 / 1e6));
    for (const float acceleration : {1.0f, 0.3f, 4.0f, 0.0f}) {
        SCOPED_TRACE(acceleration);
        CurveTable table(acceleration);
        for (int round = 0; round < 3; ++round) {
            for (const double speed : speeds) {
                const double expected = accelerationFactor(speed, acceleration);
                EXPECT_EQ(std::bit_cast<std::uint64_t>(table.factor(speed)), std::bit_cast<std::uint64_t>(expected))
                    << "speed " << speed << ", round " << round;
            }
        }
    }
}

}  // namespace
}  // namespace coastwheel::linux_platform
