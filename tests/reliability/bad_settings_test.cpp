// Every settings key holding a bad value (the other type, NaN, infinities, huge, negative, 0),
// with the real controller of each deliverable on the simulated platform: each reader's guard
// holds, and momentum and hold mode still end when they should.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <ostream>
#include <string>
#include <vector>

#include "app/settings_schema.hpp"
#include "settings/setting_keys.hpp"
#include "platform/linux/input/wheel_frames.hpp"
#include "support/controller_harness.hpp"

namespace coastwheel::testing {
namespace {

using platform::DefaultsValue;

struct BadValue {
    const char* name;
    DefaultsValue value;
};

void PrintTo(const BadValue& bad, std::ostream* out) { *out << bad.name; }

constexpr double kInf = std::numeric_limits<double>::infinity();

const std::vector<BadValue>& badValues() {
    static const std::vector<BadValue> values{
        {"true", true},
        {"false", false},
        {"nan", std::numeric_limits<double>::quiet_NaN()},
        {"inf", kInf},
        {"minus_inf", -kInf},
        {"beyond_float", 1e300},
        {"float_max", 3.4e38},
        {"minus_float_max", -3.4e38},
        {"minus_one", -1.0},
        {"minus_hundred", -100.0},
        {"zero", 0.0},
        {"minus_zero", -0.0},
        {"denormal", 1e-45},
    };
    return values;
}

/// A domain left by an earlier run holds the value: init keeps it, whatever it is.
void store(ControllerHarness& h, std::string_view key, const DefaultsValue& value) {
    h.sim.defaults.writeFromOutside(key, value);
    h.sim.defaults.synchronize();
}

bool whole(double value) { return std::isfinite(value) && std::trunc(value) == value; }

/// What a run over a burst and a two-finger rest showed.
struct Outcome {
    bool momentumEnded = false;
    bool holdEnded = false;
};

/// A finite burst, then (where the deliverable has it) hold mode entered and lifted.
void runBurstAndHold(const builds::FeatureSet& features, std::string_view key, const DefaultsValue& value) {
    ControllerHarness h{features};
    if (key != keys::holdAndScrollEnabled) h.set(keys::holdAndScrollEnabled, true);
    store(h, key, value);
    h.launch();

    h.scroll(0, 10.0, -3.0, 2.0, {200, 100});
    h.scroll(10, 7.5, 0.0, -1.0, {200, 100});
    // Deltas of at most 10 lose at least one pixel per tick: 11 ticks end any momentum.
    h.runTo(10 + 50 + 25 * 11);
    EXPECT_FALSE(h.controller.momentum().running()) << "the momentum ended";
    // The burst went up (or down, inverted): the ticks keep that sign and shrink.
    double previous = std::numeric_limits<double>::infinity();
    double sign = 0.0;
    for (const auto& post : h.posts()) {
        // Compatibility mode posts the burst's own events as they come; the momentum follows.
        if (post.time <= ms(10)) continue;
        const double wheel = axis1(post);
        EXPECT_TRUE(whole(wheel) && whole(axis2(post)) && whole(axis3(post)));
        if (sign == 0.0 && wheel != 0.0) sign = std::copysign(1.0, wheel);
        EXPECT_GE(wheel * sign, 0.0) << "never across zero";
        EXPECT_LE(std::fabs(wheel), previous) << "never growing";
        previous = std::fabs(wheel);
    }
    for (const auto& pass : h.passes()) EXPECT_FALSE(std::isnan(axis1(pass)));

    // Two fingers rest; hold mode begins after the delay the setting gives, at most 5 s here
    // (the longest a finite positive delay becomes is kept for the case below).
    const double restAt = 1000;
    h.gesture(restAt, 2);
    h.runTo(restAt + 5100);
    if (!h.controller.hold().holding()) {
        EXPECT_FALSE(h.controller.hold().ticking());
        EXPECT_TRUE(h.sim.popups.built() == 0 || h.sim.popups.last()->opacity() == 0.0);
    } else {
        ASSERT_TRUE(features.holdAndScroll);
        h.scroll(restAt + 5200, 30.0);
        h.runTo(restAt + 5400);
        for (const auto& post : h.posts()) {
            if (post.time <= ms(restAt)) continue;
            EXPECT_TRUE(whole(axis1(post)) && std::isfinite(axis2(post)));
        }
        ASSERT_NE(h.sim.popups.last(), nullptr);
        EXPECT_EQ(h.sim.popups.last()->opacity(), 1.0) << "the popup is up";
        h.gesture(restAt + 5500, 1);
        h.runTo(restAt + 5500);
        EXPECT_FALSE(h.controller.hold().holding()) << "the lift ends hold mode";
        EXPECT_FALSE(h.controller.hold().ticking());
    }
    // Whatever was left (a pending hold delay, a momentum after hold mode) ends or is cut by an event.
    h.gesture(restAt + 6000, 0);
    h.runTo(restAt + 6000 + 50 + 25 * 40);
    EXPECT_EQ(h.sim.loop.pendingTimers(), 0u);
    EXPECT_FALSE(h.controller.hold().holding());

    const Statistics& statistics = h.controller.statistics();
    for (const float counter : {statistics.deviceScrolledX(), statistics.deviceScrolledY(), statistics.automaticScrolledX(),
                                statistics.automaticScrolledY()}) {
        EXPECT_TRUE(std::isfinite(counter) && counter >= 0.0f);
    }
}

/// One deliverable, one key and one bad value, as indices into the tables above.
struct Case {
    int build;
    std::size_t keyIndex;
    std::size_t valueIndex;
};

constexpr const char* kBuilds[] = {"full", "standard", "basic"};

void PrintTo(const Case& tested, std::ostream* out) {
    *out << kBuilds[tested.build] << ' ' << settingKeys()[tested.keyIndex].key << ' ' << badValues()[tested.valueIndex].name;
}

/// Every deliverable with every key holding every bad value, the value varying fastest.
std::vector<Case> everyKeyAndBuild() {
    std::vector<Case> cases;
    for (int build = 0; build < 3; ++build) {
        for (std::size_t keyIndex = 0; keyIndex < settingKeys().size(); ++keyIndex) {
            for (std::size_t valueIndex = 0; valueIndex < badValues().size(); ++valueIndex) {
                cases.push_back({build, keyIndex, valueIndex});
            }
        }
    }
    return cases;
}

class BadSettingTest : public ::testing::TestWithParam<Case> {};

TEST_P(BadSettingTest, MomentumAndHoldModeStillEnd) {
    const auto [build, keyIndex, valueIndex] = GetParam();
    const std::string_view key = settingKeys()[keyIndex].key;
    const DefaultsValue& value = badValues()[valueIndex].value;
    runBurstAndHold(*builds::all.at(static_cast<std::size_t>(build)), key, value);
}

std::string caseName(const ::testing::TestParamInfo<Case>& info) {
    const auto [build, keyIndex, valueIndex] = info.param;
    return std::string(kBuilds[build]) + "_" + std::string(settingKeys()[keyIndex].key) + "_" + badValues()[valueIndex].name;
}

INSTANTIATE_TEST_SUITE_P(EveryKeyAndBuild, BadSettingTest, ::testing::ValuesIn(everyKeyAndBuild()), caseName);

// --- the readers' guards, value by value ---------------------------------------------------------

struct DecelerationCase {
    const char* name;
    DefaultsValue value;
    /// The wheel deltas a momentum from a delta of 5 posts.
    std::vector<double> posted;
};

void PrintTo(const DecelerationCase& tested, std::ostream* out) { *out << tested.name; }

class BadDecelerationTest : public ::testing::TestWithParam<DecelerationCase> {};

TEST_P(BadDecelerationTest, CountsAsOnePerTickOrStopsAtOnce) {
    FullHarness h;
    store(h, keys::decelerationSpeed, GetParam().value);
    h.launch();
    h.scroll(0, 5.0);
    h.runTo(2000);
    EXPECT_EQ(h.postedAxis1(), GetParam().posted);
    EXPECT_FALSE(h.controller.momentum().running());
}

const std::vector<double> kOnePerTick{4, 3, 2, 1, 0};
INSTANTIATE_TEST_SUITE_P(
    Values, BadDecelerationTest,
    ::testing::Values(DecelerationCase{"nan", std::numeric_limits<double>::quiet_NaN(), kOnePerTick},
                      DecelerationCase{"minus_inf", -kInf, kOnePerTick},
                      DecelerationCase{"negative", -500.0, kOnePerTick},
                      DecelerationCase{"zero", 0.0, kOnePerTick},
                      DecelerationCase{"denormal_step_rounds_to_nothing", 1e-45, kOnePerTick},
                      DecelerationCase{"false", false, kOnePerTick},
                      DecelerationCase{"true_is_one", true, kOnePerTick},
                      DecelerationCase{"inf", kInf, {0}},
                      DecelerationCase{"beyond_float", 1e300, {0}},
                      DecelerationCase{"float_max", 3.4e38, {0}}),
    [](const ::testing::TestParamInfo<DecelerationCase>& caseInfo) { return std::string(caseInfo.param.name); });

struct DelayCase {
    const char* name;
    DefaultsValue value;
    /// Milliseconds from the rest to hold mode; negative: not within a minute.
    double entersAfterMs;
};

void PrintTo(const DelayCase& tested, std::ostream* out) { *out << tested.name; }

class BadHoldDelayTest : public ::testing::TestWithParam<DelayCase> {};

TEST_P(BadHoldDelayTest, EntersAfterTheGuardedDelay) {
    FullHarness h;
    h.set(keys::holdAndScrollEnabled, true);
    store(h, keys::holdAndScrollDelay, GetParam().value);
    h.launch();
    h.gesture(0, 2);
    const double after = GetParam().entersAfterMs;
    if (after < 0) {
        h.runTo(60'000);
        EXPECT_FALSE(h.controller.hold().holding());
        ASSERT_EQ(h.controller.hold().state(), HoldState::waitingForDelay) << "still waiting";
        h.gesture(60'000, 0);
        h.runTo(60'000);
        EXPECT_NE(h.controller.hold().state(), HoldState::waitingForDelay) << "any event cancels the wait";
        return;
    }
    // A tenth of a second as a float is a hair over 100 ms.
    h.runTo(after - 1);
    EXPECT_FALSE(h.controller.hold().holding());
    h.runTo(after + 1);
    EXPECT_EQ(h.controller.hold().state(), HoldState::holding);
}

INSTANTIATE_TEST_SUITE_P(
    Values, BadHoldDelayTest,
    ::testing::Values(DelayCase{"nan", std::numeric_limits<double>::quiet_NaN(), 500},
                      DelayCase{"inf", kInf, 500}, DelayCase{"minus_inf", -kInf, 500},
                      DelayCase{"beyond_float", 1e300, 500}, DelayCase{"negative", -20.0, 500},
                      DelayCase{"zero", 0.0, 500}, DelayCase{"false", false, 500},
                      DelayCase{"true_is_a_tenth", true, 100}, DelayCase{"float_max", 3.4e38, -1}),
    [](const ::testing::TestParamInfo<DelayCase>& caseInfo) { return std::string(caseInfo.param.name); });

class BadHoldSpeedTest : public ::testing::TestWithParam<BadValue> {};

TEST_P(BadHoldSpeedTest, DividesByAWholeNumberOfAtLeastOne) {
    FullHarness h;
    h.set(keys::holdAndScrollEnabled, true);
    h.set(keys::holdAndScrollDelay, 1.0f);
    store(h, keys::holdAndScrollSpeed, GetParam().value);
    h.launch();
    h.gesture(0, 2);
    h.runTo(101);
    ASSERT_EQ(h.controller.hold().state(), HoldState::holding);
    h.scroll(110, 60.0, -45.0);
    h.runTo(400);
    const auto posted = h.posts();
    ASSERT_FALSE(posted.empty()) << "an offset of 60 scrolls with any divisor";
    for (const auto& post : posted) {
        // The divided offset is at most the offset, and the speed-up adds at most 10.
        EXPECT_TRUE(whole(axis1(post)));
        EXPECT_LE(std::fabs(axis1(post)), 60.0 + 10.0);
        EXPECT_TRUE(std::isfinite(axis2(post)));
        EXPECT_LE(std::fabs(axis2(post)), 45.0 + 10.0);
    }
}

INSTANTIATE_TEST_SUITE_P(Values, BadHoldSpeedTest, ::testing::ValuesIn(badValues()),
                         [](const ::testing::TestParamInfo<BadValue>& caseInfo) { return std::string(caseInfo.param.name); });

class BadPixelsPerDetentTest : public ::testing::TestWithParam<BadValue> {};

TEST_P(BadPixelsPerDetentTest, GivesAFinitePositiveScale) {
    const float stored = platform::floatFromValue(GetParam().value);
    const float pixels = linux_platform::pixelsPerDetent(true, stored);
    EXPECT_TRUE(std::isfinite(pixels) && pixels > 0.0f);
    if (!(std::isfinite(stored) && stored > 0.0f)) {
        EXPECT_EQ(pixels, linux_platform::kDefaultPixelsPerDetent);
    }
    // A detent then scrolls a finite amount, and the amount encodes back to a detent.
    const std::array frame{linux_platform::RecordedEvent{0, EV_REL, REL_WHEEL, 1}, linux_platform::RecordedEvent{0, EV_SYN, SYN_REPORT, 0}};
    const auto deltas = linux_platform::decodeScroll(frame, {.wheel = true}, stored);
    ASSERT_TRUE(deltas);
    EXPECT_TRUE(std::isfinite(deltas->axis1) && deltas->axis1 > 0.0);
    linux_platform::WheelEncoder encoder;
    std::vector<linux_platform::RecordedEvent> out;
    encoder.encode(deltas->axis1, deltas->axis2, stored, out);
    EXPECT_EQ(out, (std::vector<linux_platform::RecordedEvent>{{0, EV_REL, REL_WHEEL, 1}, {0, EV_REL, REL_WHEEL_HI_RES, 120}}));
}

INSTANTIATE_TEST_SUITE_P(Values, BadPixelsPerDetentTest, ::testing::ValuesIn(badValues()),
                         [](const ::testing::TestParamInfo<BadValue>& caseInfo) { return std::string(caseInfo.param.name); });

}  // namespace
}  // namespace coastwheel::testing
