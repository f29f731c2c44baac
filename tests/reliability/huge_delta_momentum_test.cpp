// Momentum from deltas far beyond any device (a corrupt stream, an absurd pixelsperdetent): the
// ticks still take pixels off every axis and the momentum ends, where 32-bit float arithmetic
// alone would leave such a delta as it was for ever.

#include <gtest/gtest.h>

#include <linux/input-event-codes.h>

#include <array>
#include <cmath>
#include <limits>
#include <ostream>
#include <string>
#include <vector>

#include "engine/arithmetic.hpp"
#include "settings/setting_keys.hpp"
#include "platform/linux/input/wheel_frames.hpp"
#include "support/controller_harness.hpp"

namespace coastwheel::testing {
namespace {

using Deltas = std::array<double, 3>;

constexpr double kInf = std::numeric_limits<double>::infinity();
// The cap is a float widened to double, so the comparisons with the posted doubles need no
// narrowing.
constexpr double kBound = static_cast<double>(kMaximumMomentumDelta);

/// What a mouse without hi-res wheel scrolls for `detents` clicks at the given pixelsperdetent.
double wheelPixels(int detents, float pixelsPerDetent) {
    // One wheel step and the SYN_REPORT that closes its frame. The decoded result is dereferenced
    // unchecked, so `detents` must give a real scroll; the table passes 1 and -3.
    const std::array frame{linux_platform::RecordedEvent{0, EV_REL, REL_WHEEL, detents},
                           linux_platform::RecordedEvent{0, EV_SYN, SYN_REPORT, 0}};
    return linux_platform::decodeScroll(frame, {.wheel = true}, pixelsPerDetent)->axis1;
}

struct HugeCase {
    // Becomes part of the test's name, so it must be unique and hold only letters, digits and
    // underscores.
    const char* name;
    // Axis 1, 2 and 3 in the order `scroll` takes them; an axis left at 0 must stay 0 throughout.
    Deltas burst;
};

std::ostream& operator<<(std::ostream& out, const HugeCase& c) { return out << c.name; }

// Every non-zero delta here must exceed `kBound`, because the end test expects each such axis to
// start from the cap. 2^25 is where float subtraction stalls: 33554432 - 1 lies halfway between
// the floats 33554430 and 33554432, and rounds back to 33554432.
const std::vector<HugeCase>& hugeCases() {
    static const std::vector<HugeCase> cases{
        {"two_to_the_25", {33554432.0, 0, 0}},
        {"minus_two_to_the_25_horizontal", {0, -33554432.0, 0}},
        {"int_max", {2147483647.0, 0, 0}},
        {"int_min", {-2147483648.0, 0, 0}},
        {"every_axis", {1e9, -1e9, 3e9}},
        {"float_max", {3.4e38, -3.4e38, 3.4e38}},
        {"beyond_float", {1e300, -1e300, 0}},
        {"infinite", {kInf, -kInf, kInf}},
        {"pixelsperdetent_two_to_the_25", {wheelPixels(1, 33554432.0f), 0, 0}},
        {"pixelsperdetent_1e20_three_detents_down", {wheelPixels(-3, 1e20f), 0, 0}},
        {"pixelsperdetent_float_max", {wheelPixels(1, std::numeric_limits<float>::max()), 0, 0}},
    };
    return cases;
}

Deltas postedDeltas(const sim::Record& post) { return {axis1(post), axis2(post), axis3(post)}; }

/// A deceleration and one of the huge deltas above, by index.
struct DecayCase {
    float deceleration;
    std::size_t which;
};

void PrintTo(const DecayCase& tested, std::ostream* out) {
    *out << "deceleration " << tested.deceleration << ' ' << hugeCases()[tested.which].name;
}

/// Slow and default deceleration, each with every huge delta.
std::vector<DecayCase> slowAndDefaultDeceleration() {
    std::vector<DecayCase> cases;
    // At 25 ms a tick, 100 takes 2.5 pixels, while 1 gives 0.025 and 0 gives nothing, so the last
    // two depend on the minimum step of one pixel.
    for (const float deceleration : {0.0f, 1.0f, 100.0f}) {
        for (std::size_t which = 0; which < hugeCases().size(); ++which) cases.push_back({deceleration, which});
    }
    return cases;
}

class HugeDeltaDecayTest : public ::testing::TestWithParam<DecayCase> {};

TEST_P(HugeDeltaDecayTest, EveryTickTakesPixelsOffEveryAxisWithinTheBound) {
    const auto [deceleration, which] = GetParam();
    FullHarness h;
    h.launch();
    h.set(keys::decelerationSpeed, deceleration);
    const Deltas& burst = hugeCases()[which].burst;
    h.scroll(0, burst[0], burst[1], burst[2]);
    constexpr int kTicks = 60;
    // Momentum starts 50 ms after the burst and ticks every 25 ms: the first post is at 75 ms, the
    // 60th at 1550 ms. Steps this small cannot use up the cap in that time.
    h.runTo(50 + 25 * kTicks);
    const auto posted = h.posts();
    ASSERT_EQ(posted.size(), static_cast<std::size_t>(kTicks)) << "one post per tick, and the momentum still runs";
    // Infinity lets the first tick pass the shrinking check with any finite value.
    Deltas previous{kInf, kInf, kInf};
    for (std::size_t tick = 0; tick < posted.size(); ++tick) {
        const Deltas now = postedDeltas(posted[tick]);
        for (std::size_t axis = 0; axis < 3; ++axis) {
            const double was = burst[axis];
            // A still axis cannot shrink, so it would fail the strict comparisons below.
            if (was == 0.0) {
                EXPECT_EQ(now[axis], 0.0);
                continue;
            }
            // Strict even on the first tick: the delta is capped and one step taken off before
            // anything is posted. A NaN fails here too.
            EXPECT_LT(std::fabs(now[axis]), kBound) << "tick " << tick << ", axis " << axis + 1;
            // Strictly less, so a delta that rounding leaves unchanged fails at once.
            EXPECT_LT(std::fabs(now[axis]), previous[axis]) << "tick " << tick << ", axis " << axis + 1;
            EXPECT_EQ(std::signbit(now[axis]), std::signbit(was)) << "tick " << tick << ", axis " << axis + 1;
        }
        for (std::size_t axis = 0; axis < 3; ++axis) previous[axis] = std::fabs(now[axis]);
    }
}

std::string decayCaseName(const ::testing::TestParamInfo<DecayCase>& info) {
    const auto [deceleration, which] = info.param;
    // The cast drops any fraction, so two decelerations with the same whole part would give
    // duplicate test names.
    return "deceleration_" + std::to_string(static_cast<int>(deceleration)) + "_" + hugeCases()[which].name;
}

INSTANTIATE_TEST_SUITE_P(SlowAndDefaultDeceleration, HugeDeltaDecayTest,
                         ::testing::ValuesIn(slowAndDefaultDeceleration()), decayCaseName);

class HugeDeltaEndTest : public ::testing::TestWithParam<HugeCase> {};

// All capped axes lose the same 250 pixels a tick, so they reach zero together: 4000 × 250 =
// 1,000,000. A different cap needs a different `kTicks`.
TEST_P(HugeDeltaEndTest, EndsAfterTheBoundDividedByTheStep) {
    // The settings window's fastest deceleration: 250 pixels a tick, so 4000 ticks from the bound.
    FullHarness h;
    h.launch();
    h.set(keys::decelerationSpeed, 10000.0f);
    const Deltas& burst = GetParam().burst;
    h.scroll(0, burst[0], burst[1], burst[2]);
    constexpr int kTicks = 4000;
    // Ten ticks of slack, so that a post after the final zero would show up in the count.
    h.runTo(50 + 25 * (kTicks + 10));
    EXPECT_FALSE(h.controller.momentum().running()) << "the momentum ended";
    const auto posted = h.posts();
    ASSERT_EQ(posted.size(), static_cast<std::size_t>(kTicks));
    for (std::size_t axis = 0; axis < 3; ++axis) {
        // A sign of 0 makes the expected first post 0 for an unused axis.
        const double sign = burst[axis] == 0.0 ? 0.0 : std::copysign(1.0, burst[axis]);
        EXPECT_EQ(postedDeltas(posted.front())[axis], sign * (kBound - 250.0)) << "axis " << axis + 1;
        // Negative axes may end at -0.0, which compares equal to 0.0.
        EXPECT_EQ(postedDeltas(posted.back())[axis], 0.0) << "axis " << axis + 1;
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, HugeDeltaEndTest, ::testing::ValuesIn(hugeCases()),
                         [](const ::testing::TestParamInfo<HugeCase>& caseInfo) { return std::string(caseInfo.param.name); });

}  // namespace
}  // namespace coastwheel::testing
