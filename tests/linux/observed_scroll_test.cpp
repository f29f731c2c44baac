/*
 * Checks how touch frames become scroll deltas and in what order a frame's effects reach the
 * callbacks. A table feeds single frames to observedScroll, while the later tests pass frames to
 * deliverTouchFrame with callbacks that write to one shared log. Comparing that whole log checks
 * the order of the calls as well as their values.
 */
#include "platform/linux/input/observed_scroll.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace coastwheel::linux_platform {
namespace {

using Direction = TouchpadScrollDirection;

// The gesture flag follows from the motion, so moving(2, 0.0, 0.0) is a resting frame: fingers
// down, but no gesture.
TouchFrame moving(int fingers, double xMm, double yMm) {
    TouchFrame frame;
    frame.fingers = fingers;
    frame.gesture = xMm != 0.0 || yMm != 0.0;
    frame.motionXMillimetres = xMm;
    frame.motionYMillimetres = yMm;
    return frame;
}

struct DecisionCase {
    const char* name;
    bool inHoldMode;
    TouchFrame frame;
    Direction direction;
    std::optional<ScrollDeltas> expected;
};

TEST(ObservedScrollTest, OnlyTwoFingerMotionInHoldModeIsObserved) {
    // One millimetre becomes ten units, and traditional direction negates the vertical axis only:
    // 2.0 mm down gives -20. Natural negates both results, so (-0.5, -1.0), traditionally {10,
    // -5}, becomes {-10, 5}. The vertical delta comes first in ScrollDeltas.
    const std::vector<DecisionCase> cases{
        {"outside hold mode: the desktop's own scrolling", false, moving(2, 0.0, 2.0), Direction::traditional, std::nullopt},
        {"one finger moves the pointer", true, moving(1, 0.0, 2.0), Direction::traditional, std::nullopt},
        {"resting fingers", true, moving(2, 0.0, 0.0), Direction::traditional, std::nullopt},
        {"down, traditional: as the wheel turned down", true, moving(2, 0.0, 2.0), Direction::traditional,
         ScrollDeltas{-20.0, 0.0}},
        {"down, natural: the other way", true, moving(2, 0.0, 2.0), Direction::natural, ScrollDeltas{20.0, 0.0}},
        {"right, traditional", true, moving(2, 1.5, 0.0), Direction::traditional, ScrollDeltas{0.0, 15.0}},
        {"up and left, natural", true, moving(3, -0.5, -1.0), Direction::natural, ScrollDeltas{-10.0, 5.0}},
    };
    for (const auto& c : cases) EXPECT_EQ(observedScroll(c.inHoldMode, c.frame, c.direction), c.expected) << c.name;
}

/// What reached the callback, and when hold mode was asked.
struct Delivered {
    std::vector<std::string> log;
    bool holdMode = true;
    // The callbacks capture this, so the Delivered object must stay in place and outlive the
    // delivery it returns.
    TouchpadDelivery delivery(bool withDirection = true) {
        TouchpadDelivery to;
        to.toHandler = [this](platform::Event& event) {
            if (event.type() == platform::EventType::gesture) {
                log.push_back("gesture " + std::to_string(event.touchingCount()));
                // A lift ends hold mode in the handler.
                if (event.touchingCount() < 2) holdMode = false;
                return;
            }
            log.push_back("scroll " + std::to_string(event.delta(platform::Axis::vertical)));
        };
        to.inHoldMode = [this] { return holdMode; };
        if (withDirection) {
            to.direction = [this] {
                log.push_back("direction asked");
                return Direction::natural;
            };
        }
        return to;
    }
};

TEST(ObservedScrollTest, TheGestureComesFirstThenTheObservedScrollInTheDesktopsDirection) {
    Delivered seen;
    // Natural direction turns 1.0 mm down into +10, which std::to_string prints with six decimals.
    deliverTouchFrame(moving(2, 0.0, 1.0), {}, seen.delivery());
    EXPECT_EQ(seen.log, (std::vector<std::string>{"gesture 2", "direction asked", "scroll 10.000000"}));
}

TEST(ObservedScrollTest, WithoutADirectionItIsLibinputsDefault) {
    Delivered seen;
    deliverTouchFrame(moving(2, 0.0, 1.0), {}, seen.delivery(false));
    EXPECT_EQ(seen.log, (std::vector<std::string>{"gesture 2", "scroll -10.000000"}));
}

TEST(ObservedScrollTest, RestingFramesGiveNothingAndDoNotAskTheDesktop) {
    Delivered seen;
    deliverTouchFrame(moving(2, 0.0, 0.0), {}, seen.delivery());
    EXPECT_TRUE(seen.log.empty());
}

TEST(ObservedScrollTest, HoldModeIsAskedAfterTheGestureThatMayEndIt) {
    Delivered seen;
    TouchFrame liftWhileMoving = moving(1, 0.0, 1.0);
    // A count of 1 makes the handler clear holdMode, so inHoldMode already answers false once the
    // gesture has been handled.
    deliverTouchFrame(liftWhileMoving, {}, seen.delivery());
    EXPECT_EQ(seen.log, (std::vector<std::string>{"gesture 1"}));
    EXPECT_FALSE(seen.holdMode);
}

TEST(ObservedScrollTest, WithoutAWayToAskNothingIsObserved) {
    Delivered seen;
    TouchpadDelivery delivery = seen.delivery();
    // With no inHoldMode callback the gesture still goes out, but neither a direction query nor a
    // scroll follows.
    delivery.inHoldMode = nullptr;
    deliverTouchFrame(moving(2, 0.0, 1.0), {}, delivery);
    EXPECT_EQ(seen.log, (std::vector<std::string>{"gesture 2"}));
}

}  // namespace
}  // namespace coastwheel::linux_platform
