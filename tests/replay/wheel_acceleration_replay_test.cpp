// Wheel acceleration as a user feels it, through the whole replay (the taps' conversion, then
// the engine): generated flicks of low-resolution and hi-res wheels at steady speeds.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <string>

#include "programs/replay/replay_run.hpp"
#include "builds/features.hpp"
#include "support/case_names.hpp"
#include "support/temporary_folder.hpp"
#include "support/wheel_flicks.hpp"

namespace coastwheel::replay {
namespace {

using coastwheel::testing::WheelFlick;

/// What a flick gave, in pixels and milliseconds.
struct FlickFigures {
    double passed = 0;
    double momentum = 0;
    /// From the last event passed on to the last momentum tick.
    double momentumMilliseconds = 0;
    /// The longest any frame of the flick waited before its units reached the engine.
    double longestWaitMilliseconds = 0;
    /// The statistics' count of what the device scrolled.
    double counted = 0;
    /// Scroll events the engine passed on.
    int passedEvents = 0;
};

double milliseconds(sim::SimTime time) { return std::chrono::duration<double, std::milli>(time).count(); }

FlickFigures replayFlick(const WheelFlick& flick, float acceleration) {
    coastwheel::testing::TemporaryFolder folder("wheel-flick");
    const auto file = folder.path() / "flick.evemu";
    coastwheel::testing::writeFlickRecording(file, flick);
    const ReplayResult result = runReplay(builds::full, 
        {{file}, {{keys::wheelAcceleration, static_cast<double>(acceleration)}}, false, std::nullopt});
    FlickFigures figures;
    double lastPass = 0;
    double lastPost = 0;
    for (const sim::Record& record : result.records) {
        const double delta = std::abs(record.event.delta(platform::Axis::vertical));
        if (record.kind == sim::RecordKind::pass) {
            figures.passed += delta;
            ++figures.passedEvents;
            lastPass = milliseconds(record.time);
        } else if (record.kind == sim::RecordKind::post) {
            figures.momentum += delta;
            lastPost = milliseconds(record.time);
        }
    }
    if (figures.momentum > 0) figures.momentumMilliseconds = lastPost - lastPass;
    // A frame's units go with the first event at or after its time: events give all that is held.
    const auto frames = coastwheel::testing::flickFrameTimes(flick);
    std::size_t next = 0;
    for (const std::int64_t frame : frames) {
        const sim::SimTime at = std::chrono::microseconds(frame);
        while (next < result.input.size() && result.input[next].at < at) ++next;
        if (next == result.input.size()) break;
        figures.longestWaitMilliseconds = std::max(figures.longestWaitMilliseconds, milliseconds(result.input[next].at - at));
    }
    if (result.stats) {
        const std::string& text = *result.stats;
        const auto from = text.find("Scrolled ") + 9;
        figures.counted = std::stod(text.substr(from, text.find(' ', from) - from));
    }
    return figures;
}

constexpr int kLowResolution = 120;
/// A hi-res wheel of 8 frames a detent.
constexpr int kHighResolution = 15;

TEST(WheelAccelerationReplayTest, AFlickAtFiftyDetentsASecondGetsAMomentumWorthFeeling) {
    const FlickFigures flick = replayFlick({50.0, 15, kLowResolution}, 1.0f);
    EXPECT_GE(flick.momentum, 0.3 * flick.passed) << "passed " << flick.passed;
    EXPECT_GE(flick.momentumMilliseconds, 250.0);
    // Without acceleration the same flick passes its flat 150 px and coasts 12 px.
    const FlickFigures flat = replayFlick({50.0, 15, kLowResolution}, 0.0f);
    EXPECT_EQ(flat.passed, 150.0);
    EXPECT_EQ(flat.momentum, 12.0);
}

TEST(WheelAccelerationReplayTest, AFasterFlickGoesFurther) {
    const FlickFigures fifty = replayFlick({50.0, 15, kLowResolution}, 1.0f);
    const FlickFigures fast = replayFlick({120.0, 15, kLowResolution}, 1.0f);
    EXPECT_GE(fast.passed + fast.momentum, 1.2 * (fifty.passed + fifty.momentum));
    EXPECT_GT(fast.passed, fifty.passed);
}

class SlowScrolling : public ::testing::TestWithParam<int> {};

TEST_P(SlowScrolling, PassesTheFlatPixelsPerDetent) {
    // 3 detents a second: every detent is 10 px, as with acceleration off, on either wheel.
    const FlickFigures accelerated = replayFlick({3.0, 6, GetParam()}, 1.0f);
    const FlickFigures flat = replayFlick({3.0, 6, GetParam()}, 0.0f);
    EXPECT_EQ(accelerated.passed, 60.0);
    EXPECT_EQ(flat.passed, 60.0);
    EXPECT_EQ(accelerated.momentum, flat.momentum);
    EXPECT_EQ(accelerated.longestWaitMilliseconds, 0.0) << "nothing is held while the wheel turns slowly";
}

INSTANTIATE_TEST_SUITE_P(BothWheels, SlowScrolling, ::testing::Values(kLowResolution, kHighResolution),
                         [](const ::testing::TestParamInfo<int>& wheel) {
                             return std::to_string(wheel.param) + "_units_a_detent";
                         });

class HiResParity : public ::testing::TestWithParam<double> {};

TEST_P(HiResParity, AHiResWheelGoesAsFarAsALowResolutionOneAtTheSameSpeed) {
    const double speed = GetParam();
    const FlickFigures low = replayFlick({speed, 15, kLowResolution}, 1.0f);
    const FlickFigures high = replayFlick({speed, 15, kHighResolution}, 1.0f);
    EXPECT_NEAR(high.passed, low.passed, 0.3 * low.passed);
    ASSERT_GT(low.momentum, 0.0);
    EXPECT_NEAR(high.momentum, low.momentum, 0.3 * low.momentum);
    EXPECT_LE(high.longestWaitMilliseconds, 25.0);
    EXPECT_GT(high.longestWaitMilliseconds, 0.0) << "frames were merged";
}

INSTANTIATE_TEST_SUITE_P(Speeds, HiResParity, ::testing::Values(50.0, 120.0), [](const ::testing::TestParamInfo<double>& speed) {
    return coastwheel::testing::nameOfNumber(speed.param) + "_detents_a_second";
});

/// The same flick, as frames of this many units each.
struct FrameSize {
    const char* name;
    int unitsPerFrame;
    bool highResolution;
};

void PrintTo(const FrameSize& size, std::ostream* out) { *out << size.name; }

class MultiDetentParity : public ::testing::TestWithParam<FrameSize> {};

TEST_P(MultiDetentParity, AFrameOfSeveralDetentsCoastsAsFarAsItsDetentsOneByOne) {
    // 15 detents at 600 detents/s: a mouse reporting every 1.7 ms sends one a frame, a 125 Hz
    // one five.
    const FrameSize size = GetParam();
    const FlickFigures single = replayFlick({600.0, 15, kLowResolution}, 1.0f);
    WheelFlick flick{600.0, 15, size.unitsPerFrame};
    flick.highResolution = size.highResolution;
    const FlickFigures several = replayFlick(flick, 1.0f);
    ASSERT_GT(single.momentum, 0.0);
    EXPECT_NEAR(several.momentum, single.momentum, 0.3 * single.momentum);
    EXPECT_NEAR(several.passed, single.passed, 0.3 * single.passed);
    // Counting carries what each event leaves below a pixel: the whole flick is less than a
    // pixel short.
    EXPECT_LE(several.counted, several.passed);
    EXPECT_GT(several.counted, several.passed - 1.0);
    EXPECT_EQ(several.passedEvents, 15) << "one event a detent";
}

INSTANTIATE_TEST_SUITE_P(FrameSizes, MultiDetentParity,
                         ::testing::Values(FrameSize{"ThreeClicks", 360, false}, FrameSize{"FiveClicks", 600, false},
                                           FrameSize{"ThreeHiResDetents", 360, true},
                                           FrameSize{"FiveHiResDetents", 600, true}),
                         [](const auto& param) { return std::string(param.param.name); });

TEST(WheelAccelerationReplayTest, OffAFrameOfSeveralDetentsIsOneFlatEvent) {
    // 3 frames of 5 clicks: 3 events of the flat 50 px.
    const FlickFigures flat = replayFlick({600.0, 15, 600}, 0.0f);
    EXPECT_EQ(flat.passedEvents, 3);
    EXPECT_EQ(flat.passed, 150.0);
    EXPECT_EQ(flat.counted, 150.0);
}

TEST(WheelAccelerationReplayTest, OffAHiResWheelIsFrameForFrameAndFlat) {
    // 120 frames of 1.25 px: the flat sum, counted whole, and no momentum from 1.25 px.
    const FlickFigures flat = replayFlick({50.0, 15, kHighResolution}, 0.0f);
    EXPECT_EQ(flat.passed, 150.0);
    EXPECT_EQ(flat.momentum, 0.0);
    EXPECT_EQ(flat.counted, 150.0);
    EXPECT_EQ(flat.longestWaitMilliseconds, 0.0);
}

/// A flick the statistics count, at one setting of the acceleration.
struct CountedFlick {
    const char* name;
    WheelFlick flick;
    float acceleration;
};

void PrintTo(const CountedFlick& counted, std::ostream* out) { *out << counted.name; }

class StatisticsAtEverySpeed : public ::testing::TestWithParam<CountedFlick> {};

TEST_P(StatisticsAtEverySpeed, CountWithinOnePercentOfWhatPassed) {
    const FlickFigures figures = replayFlick(GetParam().flick, GetParam().acceleration);
    ASSERT_GT(figures.passed, 0.0);
    EXPECT_NEAR(figures.counted, figures.passed, 0.01 * figures.passed) << figures.passedEvents << " events";
}

// Eighths of a detent are 1.25 px each, quarters 2.5 px: fractions every event of a hi-res wheel
// leaves, slow or fast, merged or not.
INSTANTIATE_TEST_SUITE_P(
    Flicks, StatisticsAtEverySpeed,
    ::testing::Values(CountedFlick{"SlowHiResFlat", {3.0, 6, kHighResolution}, 0.0f},
                      CountedFlick{"SlowHiRes", {3.0, 6, kHighResolution}, 1.0f},
                      CountedFlick{"MediumHiResFlat", {20.0, 15, kHighResolution}, 0.0f},
                      CountedFlick{"MediumHiRes", {20.0, 15, kHighResolution}, 1.0f},
                      CountedFlick{"MediumHiResQuarters", {20.0, 15, 30}, 1.0f},
                      CountedFlick{"FastHiResFlat", {120.0, 15, kHighResolution}, 0.0f},
                      CountedFlick{"FastHiRes", {120.0, 15, kHighResolution}, 1.0f},
                      CountedFlick{"SlowNotched", {3.0, 6, kLowResolution}, 1.0f},
                      CountedFlick{"FastNotched", {120.0, 15, kLowResolution}, 1.0f}),
    [](const auto& param) { return std::string(param.param.name); });

TEST(WheelAccelerationReplayTest, TheSettingScalesTheCurvesExcess) {
    double previous = 0;
    for (const float acceleration : {0.0f, 0.5f, 1.0f, 2.0f, 4.0f}) {
        const FlickFigures flick = replayFlick({50.0, 15, kLowResolution}, acceleration);
        EXPECT_GT(flick.passed, previous) << acceleration;
        previous = flick.passed;
    }
    // Above 4 counts as 4.
    EXPECT_EQ(replayFlick({50.0, 15, kLowResolution}, 9.0f).passed, previous);
}

}  // namespace
}  // namespace coastwheel::replay
