/*
 * Pins the numbers behind the scrolling momentum by calling each helper directly, with no harness
 * or timers, so that a failure here points at the arithmetic and not at event order. One table and
 * one sweep cover the shrinking of a delta per tick; short lists cover the cut to the largest
 * delta, the pixels counted for the statistics and the conversion of the hold setting to seconds.
 * NaN and at least one infinity go through all four helpers, since scroll input and stored
 * settings reach them as plain floating-point values.
 */
#include "engine/arithmetic.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <limits>
#include <utility>

#include "support/case_names.hpp"

namespace coastwheel {
namespace {

constexpr float kInf = std::numeric_limits<float>::infinity();
// NaN is unequal to itself, so a NaN result has to be checked with std::isnan; EXPECT_EQ would
// fail even on the right answer.
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

struct VelocityCase {
    float delta;
    float deceleration;
    // Whole pixels, with the fraction cut towards zero: a delta of 10.5 at deceleration 40 gives
    // 9.
    std::int32_t expected;
};

// GoogleTest finds this by argument-dependent lookup and prints it for a failing case, so it has
// to stay in the namespace of VelocityCase.
std::ostream& operator<<(std::ostream& out, const VelocityCase& c) {
    return out << "delta " << c.delta << ", deceleration " << c.deceleration << " -> " << c.expected;
}

class CalcVelocityTest : public ::testing::TestWithParam<VelocityCase> {};

TEST_P(CalcVelocityTest, MovesTowardsZeroByOneStep) {
    const auto& c = GetParam();
    EXPECT_EQ(calcVelocity(c.delta, c.deceleration), c.expected) << "delta " << c.delta << " deceleration " << c.deceleration;
}

// The first four rows form a chain, 10 to 7 to 4 to 1 to 0: each result is the next row's delta,
// as in successive ticks of one momentum.
INSTANTIATE_TEST_SUITE_P(
    Cases, CalcVelocityTest,
    ::testing::Values(VelocityCase{10.0f, 100.0f, 7}, VelocityCase{7.0f, 100.0f, 4}, VelocityCase{4.0f, 100.0f, 1},
                      VelocityCase{1.0f, 100.0f, 0}, VelocityCase{-10.0f, 100.0f, -7},
                      // Never crosses zero.
                      VelocityCase{-2.0f, 100.0f, 0}, VelocityCase{2.0f, 100.0f, 0},
                      // A deceleration of 0 counts as 1: whole deltas shrink by exactly 1.
                      VelocityCase{10.0f, 0.0f, 9}, VelocityCase{-10.0f, 0.0f, -9}, VelocityCase{10.5f, 40.0f, 9},
                      VelocityCase{0.0f, 100.0f, 0}, VelocityCase{-0.0f, 100.0f, 0},
                      // Negative and NaN decelerations count as 0, so deltas still shrink.
                      VelocityCase{10.0f, -100.0f, 9}, VelocityCase{-10.0f, -5.0f, -9}, VelocityCase{10.0f, kNaN, 9},
                      // Conversions saturate instead of invoking undefined behaviour.
                      VelocityCase{kNaN, 100.0f, 0}, VelocityCase{kInf, 100.0f, std::numeric_limits<std::int32_t>::max()},
                      VelocityCase{-kInf, 100.0f, std::numeric_limits<std::int32_t>::min()},
                      VelocityCase{1e30f, 100.0f, std::numeric_limits<std::int32_t>::max()},
                      VelocityCase{10.0f, kInf, 0},
                      // A step too small to move the float still takes a whole pixel off.
                      VelocityCase{10.0f, 1e-45f, 9}, VelocityCase{-10.0f, 1e-6f, -9},
                      VelocityCase{1048576.0f, 0.0f, 1048575}, VelocityCase{-1048576.0f, kNaN, -1048575}),
    [](const ::testing::TestParamInfo<VelocityCase>& tested) {
        // GoogleTest rejects duplicate names, and the rows for 0 and -0 differ only in the sign,
        // so nameOfNumber has to tell the two apart.
        return "delta_" + testing::nameOfNumber(tested.param.delta) + "_deceleration_" + testing::nameOfNumber(tested.param.deceleration);
    });

// The table's cases are registered under the prefix Cases, so this plain test can share the suite
// name without using the fixture.
TEST(CalcVelocityTest, DefaultDecelerationTakesThreeFromWholeDeltas) {
    // Starts at 3 because a smaller delta stops at 0, while the formula would go negative: 2 - 3
    // is -1. Whole floats in this range are exact, so adding 1 gathers no error.
    for (float delta = 3.0f; delta < 1000.0f; delta += 1.0f) {
        ASSERT_EQ(calcVelocity(delta, 100.0f), static_cast<std::int32_t>(delta) - 3) << delta;
        ASSERT_EQ(calcVelocity(-delta, 100.0f), -(static_cast<std::int32_t>(delta) - 3)) << delta;
    }
}

TEST(BoundedMomentumDeltaTest, CutsOnlyBeyondTheBound) {
    constexpr float kBound = kMaximumMomentumDelta;
    // The closest floats on either side put the edge to the test: the bound itself passes
    // unchanged, and the very next value is already cut back to it.
    const float justAbove = std::nextafter(kBound, kInf);
    const float justBelow = std::nextafter(kBound, 0.0f);
    const std::array<std::pair<float, float>, 12> cases{{{0.0f, 0.0f},
                                                         {10.5f, 10.5f},
                                                         {-3.0f, -3.0f},
                                                         {justBelow, justBelow},
                                                         {kBound, kBound},
                                                         {-kBound, -kBound},
                                                         {justAbove, kBound},
                                                         {-justAbove, -kBound},
                                                         {2147483648.0f, kBound},
                                                         {-2147483648.0f, -kBound},
                                                         {kInf, kBound},
                                                         {-kInf, -kBound}}};
    for (const auto& [delta, expected] : cases) EXPECT_EQ(boundedMomentumDelta(delta), expected) << delta;
    // NaN is passed through, not replaced; calcVelocity is what turns it into 0, as its table
    // shows.
    EXPECT_TRUE(std::isnan(boundedMomentumDelta(kNaN)));
    // Within the bound a whole delta always loses a pixel, even with the smallest step.
    EXPECT_EQ(calcVelocity(kBound, 1e-45f), 999999);
    // Both expectations spell out 999999, so they have to change together with
    // kMaximumMomentumDelta.
    EXPECT_EQ(calcVelocity(-kBound, 0.0f), -999999);
}

TEST(CountedPixelsTest, TruncatesTheMagnitude) {
    EXPECT_EQ(countedPixels(0.7), 0.0f);
    EXPECT_EQ(countedPixels(-2.9), 2.0f);
    EXPECT_EQ(countedPixels(3.9), 3.0f);
    EXPECT_EQ(countedPixels(std::numeric_limits<double>::quiet_NaN()), 0.0f);
    // 2147483648 is 2^31. A float cannot hold 2147483647 and rounds it to this same value.
    EXPECT_EQ(countedPixels(-std::numeric_limits<double>::infinity()), 2147483648.0f);
}

TEST(HoldDelaySecondsTest, TenthsOfASecondWithAFloor) {
    EXPECT_DOUBLE_EQ(holdDelaySeconds(50.0f), 5.0);
    // The expected value is 0.3f widened to double, about 1.2e-8 away from 0.3. A plain 0.3 would
    // lie outside the few units in the last place that EXPECT_DOUBLE_EQ allows.
    EXPECT_DOUBLE_EQ(holdDelaySeconds(3.0f), static_cast<double>(0.3f));
    // The half second replaces unusable settings and is no minimum: 3 tenths above gives 0.3 s,
    // which is shorter.
    EXPECT_DOUBLE_EQ(holdDelaySeconds(0.0f), 0.5);
    EXPECT_DOUBLE_EQ(holdDelaySeconds(-4.0f), 0.5);
    EXPECT_DOUBLE_EQ(holdDelaySeconds(kNaN), 0.5);
    EXPECT_DOUBLE_EQ(holdDelaySeconds(kInf), 0.5);
    EXPECT_DOUBLE_EQ(holdDelaySeconds(-kInf), 0.5);
}

}  // namespace
}  // namespace coastwheel
