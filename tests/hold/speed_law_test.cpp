// The speed law of hold-and-scroll mode as plain functions: divisor, masks, speed-up, deltas.

#include "hold/speed_law.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

namespace coastwheel {
namespace {

// Checks the arithmetic of hold-and-scroll from its parts up to a whole tick, with tables of named
// cases. A speed becomes a divisor, the vertical offset becomes two mask heights, and offset over
// divisor gives the pixels that feed the speed-up and the deltas; the last table runs holdTick,
// where these steps meet and their order matters. The speed-up goes in as an argument and comes
// back as a result, so no case depends on another. Floats are compared exactly, which pins the
// rounding too.
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();
constexpr std::int32_t kIntMax = std::numeric_limits<std::int32_t>::max();
constexpr std::int32_t kIntMin = std::numeric_limits<std::int32_t>::min();

// Fits a case struct with a name member. gtest takes only letters, digits and underscores in these
// names and wants them unique within a suite.
template <class Case>
std::string caseName(const ::testing::TestParamInfo<Case>& info) {
    return info.param.name;
}

struct DivisorCase {
    const char* name;
    float speed;
    float divisor;
};

void PrintTo(const DivisorCase& tested, std::ostream* out) { *out << tested.name; }

class HoldSpeedDivisorTest : public ::testing::TestWithParam<DivisorCase> {};

// A divisor of 0 would turn an offset into infinity or NaN, hence the fallback to 3 where the
// whole part is 0.
TEST_P(HoldSpeedDivisorTest, IsTheWholeMagnitudeAndAlwaysFiniteAndAtLeastOne) {
    const float divisor = holdSpeedDivisor(GetParam().speed);
    EXPECT_EQ(divisor, GetParam().divisor);
    EXPECT_TRUE(std::isfinite(divisor));
    EXPECT_GE(divisor, 1.0f);
}

// The sign is dropped and the fraction cut: -7.9 gives 7, while 0.5 is cut to 0 and falls back to
// 3. The int32 maximum, 2147483647, has no exact float; the nearest is 2147483648, which is also
// the magnitude of the int32 minimum.
INSTANTIATE_TEST_SUITE_P(Cases, HoldSpeedDivisorTest,
                         ::testing::Values(DivisorCase{"default_minus_3", -3.0f, 3.0f},
                                           DivisorCase{"half_counts_as_3", 0.5f, 3.0f},
                                           DivisorCase{"minus_7_9_cut_to_7", -7.9f, 7.0f},
                                           DivisorCase{"one_is_the_fastest", 1.0f, 1.0f},
                                           DivisorCase{"zero_counts_as_3", 0.0f, 3.0f},
                                           DivisorCase{"minus_0_9_counts_as_3", -0.9f, 3.0f},
                                           DivisorCase{"nan_counts_as_3", kNaN, 3.0f},
                                           DivisorCase{"infinity_counts_as_3", kInf, 3.0f},
                                           DivisorCase{"minus_infinity_counts_as_3", -kInf, 3.0f},
                                           DivisorCase{"huge_saturates", 1e30f, 2147483648.0f},
                                           DivisorCase{"int32_min_magnitude_fits", -2147483648.0f, 2147483648.0f}),
                         caseName<DivisorCase>);

struct HeightCase {
    const char* name;
    float holdOffsetY;
    // Up, then down: both 0 in the dead zone, otherwise 9 for the side not held.
    HoldMaskHeights heights;
};

void PrintTo(const HeightCase& tested, std::ostream* out) { *out << tested.name; }

class HoldMaskHeightsTest : public ::testing::TestWithParam<HeightCase> {};

TEST_P(HoldMaskHeightsTest, StepBySevenFromNineOutsideTheDeadZone) {
    const HoldMaskHeights heights = holdMaskHeights(GetParam().holdOffsetY);
    EXPECT_EQ(heights.up, GetParam().heights.up);
    EXPECT_EQ(heights.down, GetParam().heights.down);
}

// Outside the dead zone the height is 9 plus 7 for each whole seven in the extent: 20.9 has two,
// giving 23, and 21 has three, giving 30. The extent is held at 116, which has sixteen, so 121 is
// the tallest.
INSTANTIATE_TEST_SUITE_P(Cases, HoldMaskHeightsTest,
                         ::testing::Values(HeightCase{"zero_is_dead_zone", 0.0f, {0, 0}},
                                           HeightCase{"up_13_9_is_dead_zone", 13.9f, {0, 0}},
                                           HeightCase{"down_13_9_is_dead_zone", -13.9f, {0, 0}},
                                           HeightCase{"up_14", 14.0f, {23, 9}},
                                           HeightCase{"down_14", -14.0f, {9, 23}},
                                           HeightCase{"up_20_9", 20.9f, {23, 9}},
                                           HeightCase{"up_21", 21.0f, {30, 9}},
                                           HeightCase{"down_50", -50.0f, {9, 58}},
                                           HeightCase{"up_111_9", 111.9f, {114, 9}},
                                           HeightCase{"up_112", 112.0f, {121, 9}},
                                           HeightCase{"up_200_held_at_116", 200.0f, {121, 9}},
                                           HeightCase{"down_infinity_held", -kInf, {9, 121}},
                                           HeightCase{"nan_is_dead_zone", kNaN, {0, 0}}),
                         caseName<HeightCase>);

// This helper has no dead zone: an extent below 7 still gives 9, and the zeros come from
// holdMaskHeights.
TEST(HoldMaskHeightTest, ExtentsBeyondTheLimitGiveTheTallestHeight) {
    EXPECT_EQ(holdMaskHeight(0.0f), 9);
    EXPECT_EQ(holdMaskHeight(6.99f), 9);
    EXPECT_EQ(holdMaskHeight(116.0f), 121);
    EXPECT_EQ(holdMaskHeight(kInf), 121) << "no overflow past the limit";
}

TEST(HoldMaskFramesTest, TheUpMaskIsHeldAt116AndTheDownMaskKeepsItsEdgeAt118) {
    EXPECT_EQ(upMaskFrameHeight(23), 23.0);
    EXPECT_EQ(upMaskFrameHeight(121), 116.0);
    const platform::Rect current{80, 109, 40, 9};
    // The edge at 109 + 9 = 118 stays, so y is 118 minus the new height: 118 - 58 = 60.
    EXPECT_EQ(downMaskFrame(current, 58), (platform::Rect{80, 60, 40, 58}));
    EXPECT_EQ(downMaskFrame(current, 121), (platform::Rect{80, -3, 40, 121})) << "not held at 116";
    EXPECT_EQ(downMaskFrame(current, 0), (platform::Rect{80, 118, 40, 0}));
}

// The fraction is cut before the hundredth is taken, and the sign dropped: -16.67 adds 0.16. 9.5 +
// 1 is capped at 10; NaN adds nothing, while either infinity goes to the cap.
TEST(HoldSpeedupTest, GrowsByAHundredthOfTheWholePixelsUpToTen) {
    EXPECT_EQ(grownHoldSpeedup(0.0f, 4.67f), 0.04f);
    EXPECT_EQ(grownHoldSpeedup(0.0f, -16.67f), 0.16f);
    EXPECT_EQ(grownHoldSpeedup(2.5f, 0.99f), 2.5f) << "less than a whole pixel adds nothing";
    EXPECT_EQ(grownHoldSpeedup(9.5f, 100.0f), 10.0f);
    EXPECT_EQ(grownHoldSpeedup(3.0f, kNaN), 3.0f);
    EXPECT_EQ(grownHoldSpeedup(3.0f, kInf), 10.0f);
    EXPECT_EQ(grownHoldSpeedup(3.0f, -kInf), 10.0f);
}

TEST(HoldSpeedupTest, TheAdditionIsIn64BitsThenStoredAs32) {
    // 0.04f + 0.01f in 32 bits gives the float just below 0.05f.
    EXPECT_EQ(grownHoldSpeedup(0.04f, 1.0f), 0.05f);
    // If the 32-bit sum also gave 0.05f, the check above would pass with either way of adding.
    EXPECT_NE(0.04f + 0.01f, 0.05f) << "the case tells the two apart";
}

TEST(HoldSpeedupTest, ASteadyHundredReachesTheCapAfterTenTicksAndStays) {
    float speedup = 0.0f;
    for (int tick = 1; tick <= 10; ++tick) {
        speedup = grownHoldSpeedup(speedup, 100.0f);
        // Whole numbers this small are exact in a float, so equality holds at every step.
        EXPECT_EQ(speedup, static_cast<float>(tick)) << "tick " << tick;
    }
    EXPECT_EQ(grownHoldSpeedup(speedup, 100.0f), 10.0f);
}

struct DeltaCase {
    const char* name;
    float offset;
    float speedup;
    std::int32_t wheel;
    float horizontal;
};

void PrintTo(const DeltaCase& tested, std::ostream* out) { *out << tested.name; }

class HoldDeltaTest : public ::testing::TestWithParam<DeltaCase> {};

TEST_P(HoldDeltaTest, AddsTheSpeedupInTheOffsetsDirection) {
    const auto& c = GetParam();
    EXPECT_EQ(holdVerticalDelta(c.offset, c.speedup), c.wheel);
    EXPECT_EQ(holdHorizontalDelta(c.offset, c.speedup), c.horizontal) << "in 32-bit floats, not cut";
}

// The wheel value is cut toward zero: -16.67 - 0.16 = -16.83 gives -16. A zero offset has no
// direction, so a speed-up of 5 adds nothing. Infinity must saturate for the wheel, as converting
// an out-of-range float to an integer is undefined in C++; the horizontal float keeps it.
INSTANTIATE_TEST_SUITE_P(Cases, HoldDeltaTest,
                         ::testing::Values(DeltaCase{"positive_cut", 14.0f / 3.0f, 0.04f, 4, 14.0f / 3.0f + 0.04f},
                                           DeltaCase{"negative_cut_toward_zero", -50.0f / 3.0f, 0.16f, -16,
                                                     -50.0f / 3.0f - 0.16f},
                                           DeltaCase{"speedup_carries_past_a_whole", 0.5f, 0.6f, 1, 1.1f},
                                           DeltaCase{"zero_gets_no_speedup", 0.0f, 5.0f, 0, 0.0f},
                                           DeltaCase{"nan_is_no_scrolling", kNaN, 1.0f, 0, 0.0f},
                                           DeltaCase{"infinity_saturates", kInf, 1.0f, kIntMax, kInf},
                                           DeltaCase{"minus_infinity_saturates", -kInf, 1.0f, kIntMin, -kInf}),
                         caseName<DeltaCase>);

struct TickCase {
    const char* name;
    float holdOffsetX;
    float holdOffsetY;
    float speed;
    float speedupBefore;
    HoldMaskHeights masks;
    bool posts;
    float speedupAfter;
    std::int32_t wheel;
    float horizontal;
};

void PrintTo(const TickCase& tested, std::ostream* out) { *out << tested.name; }

class HoldTickTest : public ::testing::TestWithParam<TickCase> {};

// The vertical offset grows the speed-up first, and the wheel uses the grown value: 200 / 3 =
// 66.67 raises it to 0.66, and 66.67 + 0.66 = 67.33 posts 67. The old value would give 66.
TEST_P(HoldTickTest, FollowsTheOffsetsInOrder) {
    const auto& c = GetParam();
    const HoldTick tick = holdTick(c.holdOffsetX, c.holdOffsetY, c.speed, c.speedupBefore);
    EXPECT_EQ(tick.masks, c.masks);
    EXPECT_EQ(tick.posts, c.posts);
    EXPECT_EQ(tick.speedup, c.speedupAfter);
    EXPECT_EQ(tick.wheel, c.wheel);
    EXPECT_EQ(tick.horizontal, c.horizontal);
}

// A horizontal offset uses the speed-up without growing it: 30 / 3 + 2.5 = 12.5, and 2.5 remains.
// A vertical offset in the dead zone does not hold it back: -30 / 3 - 1 = -11. The limit of 116
// applies to the masks alone, since 300 / 3 = 100 still adds a full 1 and posts 101.
INSTANTIATE_TEST_SUITE_P(
    Cases, HoldTickTest,
    ::testing::Values(TickCase{"dead_zone_posts_nothing", 0.0f, 13.9f, -3.0f, 0.5f, {0, 0}, false, 0.5f, 0, 0.0f},
                      TickCase{"first_tick_at_14", 0.0f, 14.0f, -3.0f, 0.0f, {23, 9}, true, 0.04f, 4, 0.0f},
                      TickCase{"down_50", 0.0f, -50.0f, -3.0f, 0.0f, {9, 58}, true, 0.16f, -16, 0.0f},
                      TickCase{"up_200", 0.0f, 200.0f, -3.0f, 0.0f, {121, 9}, true, 0.66f, 67, 0.0f},
                      TickCase{"horizontal_alone_gets_the_speedup_reached", 30.0f, 0.0f, -3.0f, 2.5f, {0, 0}, true,
                               2.5f, 0, 12.5f},
                      TickCase{"dead_zone_leaves_horizontal", -30.0f, 10.0f, -3.0f, 1.0f, {0, 0}, true, 1.0f, 0,
                               -11.0f},
                      TickCase{"speed_1_fastest", 0.0f, 14.0f, 1.0f, 0.0f, {23, 9}, true, 0.14f, 14, 0.0f},
                      TickCase{"speed_nan_as_3", 0.0f, 300.0f, kNaN, 0.0f, {121, 9}, true, 1.0f, 101, 0.0f},
                      TickCase{"speed_infinity_as_3", 0.0f, 300.0f, kInf, 0.0f, {121, 9}, true, 1.0f, 101, 0.0f}),
    caseName<TickCase>);

}  // namespace
}  // namespace coastwheel
