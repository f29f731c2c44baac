/*
 * Feeds hand-made event frames to TouchpadFrames and checks the finger count, the motion in
 * millimetres and whether a frame counts as a gesture. State carries over from frame to frame, so
 * a test first lands its fingers and later frames send only what changes. Motion is measured from
 * an anchor per contact that trails the finger by the hysteresis. The helpers put the report last,
 * as the end of the frame. A separate test covers touchpadScale, which gives the units per
 * millimetre.
 */
#include "platform/linux/input/touchpad_frames.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <vector>

#include "platform/linux/input/wheel_frames.hpp"

namespace coastwheel::linux_platform {
namespace {

using Frame = std::vector<RecordedEvent>;

// 20 units per millimetre on both axes: the hysteresis is 10 units.
constexpr std::int32_t kUnitsPerMm = 20;

RecordedEvent key(std::uint16_t code, std::int32_t value) { return {0, EV_KEY, code, value}; }
// Inside this namespace the name hides the C library's abs, so abs(code, value) builds an event
// and takes no absolute value.
RecordedEvent abs(std::uint16_t code, std::int32_t value) { return {0, EV_ABS, code, value}; }
RecordedEvent report() { return {0, EV_SYN, SYN_REPORT, 0}; }

// At the default resolution the pad is 100 by 70 mm (2000 / 20 and 1400 / 20). A resolution of 0
// stands for an axis that declares none, which the scale test relies on.
DeviceDescription multitouchPad(std::int32_t resolution = kUnitsPerMm) {
    DeviceDescription device;
    for (int code : {BTN_TOUCH, BTN_TOOL_FINGER, BTN_TOOL_DOUBLETAP, BTN_TOOL_TRIPLETAP}) device.enableEvent(EV_KEY, code);
    device.setAbsoluteAxis(ABS_X, {0, 2000, resolution});
    device.setAbsoluteAxis(ABS_Y, {0, 1400, resolution});
    device.setAbsoluteAxis(ABS_MT_SLOT, {0, 4, 0});
    device.setAbsoluteAxis(ABS_MT_TRACKING_ID, {0, 65535, 0});
    device.setAbsoluteAxis(ABS_MT_POSITION_X, {0, 2000, resolution});
    device.setAbsoluteAxis(ABS_MT_POSITION_Y, {0, 1400, resolution});
    return device;
}

/// Slot `slot` at (x, y); a tracking id when `land`.
void finger(Frame& frame, int slot, std::int32_t x, std::int32_t y, bool land = false) {
    // The slot has to come first: the values after it belong to the slot selected last.
    frame.push_back(abs(ABS_MT_SLOT, slot));
    if (land) frame.push_back(abs(ABS_MT_TRACKING_ID, 100 + slot));
    frame.push_back(abs(ABS_MT_POSITION_X, x));
    frame.push_back(abs(ABS_MT_POSITION_Y, y));
}

// Both fingers shift by the same amount, so the mean motion equals the motion of either one.
// Without `land` no id and no keys are sent, and the frame only moves contacts that are already
// down.
Frame twoFingersAt(std::int32_t dx, std::int32_t dy, bool land = false) {
    Frame frame;
    finger(frame, 0, 500 + dx, 500 + dy, land);
    finger(frame, 1, 900 + dx, 500 + dy, land);
    if (land) {
        frame.push_back(key(BTN_TOUCH, 1));
        frame.push_back(key(BTN_TOOL_DOUBLETAP, 1));
    }
    frame.push_back(abs(ABS_MT_PRESSURE, 40 + dx));
    frame.push_back(report());
    return frame;
}

// Ends the contacts in `slots` with a tracking id of -1. `remaining` is the caller's own count of
// the fingers left and sets the keys, so it must agree with the slots: lift({0, 1}, 0) releases
// all three keys.
Frame lift(std::initializer_list<int> slots, int remaining) {
    Frame frame;
    for (int slot : slots) {
        frame.push_back(abs(ABS_MT_SLOT, slot));
        frame.push_back(abs(ABS_MT_TRACKING_ID, -1));
    }
    frame.push_back(key(BTN_TOOL_DOUBLETAP, remaining == 2 ? 1 : 0));
    frame.push_back(key(BTN_TOOL_FINGER, remaining == 1 ? 1 : 0));
    frame.push_back(key(BTN_TOUCH, remaining > 0 ? 1 : 0));
    frame.push_back(report());
    return frame;
}

struct ScaleCase {
    const char* name;
    DeviceDescription device;
    TouchpadScale expected;
};

TEST(TouchpadScaleTest, FromTheResolutionElseFromTheRange) {
    DeviceDescription xOnly = multitouchPad(0);
    xOnly.setAbsoluteAxis(ABS_MT_POSITION_X, {0, 2000, 30});
    DeviceDescription single;
    single.enableEvent(EV_KEY, BTN_TOOL_FINGER);
    // The X range is 5472 - 1472 = 4000 units, taken as 70 mm, so about 57.1 units per millimetre.
    // The Y range of 3040 plays no part: Y gets the same scale.
    single.setAbsoluteAxis(ABS_X, {1472, 5472, 0});
    single.setAbsoluteAxis(ABS_Y, {1408, 4448, 0});
    DeviceDescription flat;
    flat.enableEvent(EV_KEY, BTN_TOOL_FINGER);
    // Minimum and maximum are equal, so the range over 70 mm would give a scale of 0, useless as a
    // divisor for motion.
    flat.setAbsoluteAxis(ABS_X, {5, 5, 0});
    DeviceDescription differing = multitouchPad();
    differing.setAbsoluteAxis(ABS_MT_POSITION_Y, {0, 1400, 35});
    const std::vector<ScaleCase> cases{
        {"declared on both multitouch axes", multitouchPad(), {20.0, 20.0}},
        {"each axis its own", differing, {20.0, 35.0}},
        {"declared on X only: square units", xOnly, {30.0, 30.0}},
        {"none: the X range over 70 mm", single, {4000.0 / 70.0, 4000.0 / 70.0}},
        {"an empty range: one unit a millimetre", flat, {1.0, 1.0}},
    };
    for (const auto& c : cases) EXPECT_EQ(touchpadScale(c.device), c.expected) << c.name;
}

TEST(TouchpadFramesTest, RestingFingersWithJitterMakeOneGestureAndNoMotion) {
    TouchpadFrames frames(multitouchPad());
    const TouchFrame landed = frames.update(twoFingersAt(0, 0, true));
    EXPECT_TRUE(landed.gesture);
    EXPECT_EQ(landed.fingers, 2);
    // The jitter runs -9, 0, 9 and back to -9. That last step is 18 units, more than the
    // hysteresis, yet no position is over 9 units from where the finger landed. The distance from
    // the anchor is what counts, not the step between frames.
    for (int i = 0; i < 50; ++i) {
        // Up to 9 units (0.45 mm) either way, and the pressure changes in every frame.
        const std::int32_t jitter = (i % 3 - 1) * 9;
        const TouchFrame resting = frames.update(twoFingersAt(jitter, -jitter));
        ASSERT_FALSE(resting.gesture) << "frame " << i;
        ASSERT_EQ(resting.motionXMillimetres, 0.0);
        ASSERT_EQ(resting.motionYMillimetres, 0.0);
        ASSERT_EQ(resting.fingers, 2);
    }
}

TEST(TouchpadFramesTest, MotionBeyondTheHysteresisIsAGestureAndTrailsItByTheHysteresis) {
    TouchpadFrames frames(multitouchPad());
    frames.update(twoFingersAt(0, 0, true));
    // 2 mm down: the anchor follows to 0.5 mm behind, so 1.5 mm count.
    const TouchFrame first = frames.update(twoFingersAt(0, 40));
    EXPECT_TRUE(first.gesture);
    // Y goes from 500 to 540; the anchor stops 10 units short at 530, and 30 / 20 = 1.5.
    EXPECT_DOUBLE_EQ(first.motionYMillimetres, 1.5);
    EXPECT_DOUBLE_EQ(first.motionXMillimetres, 0.0);
    // Going on in the same direction counts in full.
    const TouchFrame second = frames.update(twoFingersAt(0, 60));
    // At 560 the anchor moves from 530 to 550: 20 units, the finger's whole step.
    EXPECT_DOUBLE_EQ(second.motionYMillimetres, 1.0);
    // Back by less than twice the hysteresis: inside the band around the anchor, nothing.
    const TouchFrame back = frames.update(twoFingersAt(0, 45));
    // 545 is only 5 units from the anchor at 550.
    EXPECT_FALSE(back.gesture);
    EXPECT_EQ(back.motionYMillimetres, 0.0);
    // Left by 1 mm beyond the band.
    const TouchFrame left = frames.update(twoFingersAt(-30, 45));
    // X is 30 units left of the landing point, so its anchor moves 20 units, or 1 mm. Y is still
    // inside its band and adds nothing.
    EXPECT_DOUBLE_EQ(left.motionXMillimetres, -1.0);
}

TEST(TouchpadFramesTest, TheMotionIsTheMeanOfTheTouchingFingers) {
    TouchpadFrames frames(multitouchPad());
    frames.update(twoFingersAt(0, 0, true));
    Frame oneMoves;
    finger(oneMoves, 0, 500, 530);  // 1.5 mm, 1 mm beyond the hysteresis
    oneMoves.push_back(report());
    // The frame does not mention slot 1, but its finger is still down and counts in the mean: (1 +
    // 0) / 2 = 0.5.
    const TouchFrame frame = frames.update(oneMoves);
    EXPECT_TRUE(frame.gesture);
    EXPECT_DOUBLE_EQ(frame.motionYMillimetres, 0.5) << "one finger's millimetre over two fingers";
}

TEST(TouchpadFramesTest, AChangeOfCountIsAGestureAndANewFingerMovesNothing) {
    TouchpadFrames frames(multitouchPad());
    Frame one;
    finger(one, 0, 500, 500, true);
    one.push_back(key(BTN_TOUCH, 1));
    one.push_back(key(BTN_TOOL_FINGER, 1));
    one.push_back(report());
    EXPECT_EQ(frames.update(one).fingers, 1);

    Frame second;
    finger(second, 1, 1500, 1300, true);
    second.push_back(key(BTN_TOOL_FINGER, 0));
    second.push_back(key(BTN_TOOL_DOUBLETAP, 1));
    second.push_back(report());
    // The mean position of the fingers jumps from (500, 500) to (1000, 900) here, which would read
    // as 25 mm by 20 mm if motion were taken from the mean instead of from each contact.
    const TouchFrame two = frames.update(second);
    EXPECT_TRUE(two.gesture);
    EXPECT_EQ(two.fingers, 2);
    EXPECT_EQ(two.motionXMillimetres, 0.0);
    EXPECT_EQ(two.motionYMillimetres, 0.0);

    const TouchFrame lifted = frames.update(lift({0, 1}, 0));
    EXPECT_TRUE(lifted.gesture);
    EXPECT_EQ(lifted.fingers, 0);
    // Landing again far away is a new contact, not a slide from where the old one ended.
    const TouchFrame again = frames.update(twoFingersAt(400, 300, true));
    // The slots and tracking ids are the same as before the lift, so only the end of the old
    // contacts tells the two landings apart. With its old anchor, slot 0 would seem to slide 400
    // units across.
    EXPECT_EQ(again.motionXMillimetres, 0.0);
    EXPECT_EQ(again.motionYMillimetres, 0.0);
}

TEST(TouchpadFramesTest, APadWithoutSlotsFollowsItsSinglePosition) {
    DeviceDescription device;
    for (int code : {BTN_TOUCH, BTN_TOOL_FINGER, BTN_TOOL_DOUBLETAP}) device.enableEvent(EV_KEY, code);
    device.setAbsoluteAxis(ABS_X, {0, 2000, kUnitsPerMm});
    device.setAbsoluteAxis(ABS_Y, {0, 1400, kUnitsPerMm});
    TouchpadFrames frames(device);
    // Keys go into the same frame as the position, so the change of count and the jump of the
    // point arrive together.
    auto at = [](std::int32_t x, std::int32_t y, std::vector<RecordedEvent> keys = {}) {
        Frame frame = keys;
        frame.push_back(abs(ABS_X, x));
        frame.push_back(abs(ABS_Y, y));
        frame.push_back(report());
        return frame;
    };
    EXPECT_EQ(frames.update(at(500, 500, {key(BTN_TOUCH, 1), key(BTN_TOOL_FINGER, 1)})).fingers, 1);
    // The second finger moves the reported point to between the two: no motion for it.
    const TouchFrame two = frames.update(at(800, 700, {key(BTN_TOOL_FINGER, 0), key(BTN_TOOL_DOUBLETAP, 1)}));
    EXPECT_TRUE(two.gesture);
    EXPECT_EQ(two.fingers, 2);
    EXPECT_EQ(two.motionYMillimetres, 0.0);
    const TouchFrame slid = frames.update(at(800, 750));
    // The anchor was set anew at 700 when the count changed, so 750 pulls it to 740: 40 units, 2
    // mm. From the first finger's 500 it would have been 12 mm.
    EXPECT_DOUBLE_EQ(slid.motionYMillimetres, 2.0);
}

TEST(TouchpadFramesTest, AfterLostEventsAChangedCountIsStillAGesture) {
    TouchpadFrames frames(multitouchPad());
    frames.update(twoFingersAt(0, 0, true));
    frames.forgetState();
    // The synced state: both fingers gone while events were lost.
    Frame synced{key(BTN_TOUCH, 0), key(BTN_TOOL_DOUBLETAP, 0), abs(ABS_MT_SLOT, 0), abs(ABS_MT_TRACKING_ID, -1),
                 abs(ABS_MT_SLOT, 1), abs(ABS_MT_TRACKING_ID, -1), report()};
    // The count of 2 from before the loss has to outlast forgetState: compared with a fresh count
    // of 0, this frame would show no change and the end of the touch would go unnoticed.
    const TouchFrame frame = frames.update(synced);
    EXPECT_TRUE(frame.gesture);
    EXPECT_EQ(frame.fingers, 0);
}

TEST(TouchpadFramesTest, HoveringFingersMoveNothing) {
    TouchpadFrames frames(multitouchPad());
    frames.update(twoFingersAt(0, 0, true));
    // The pad stops reporting touch while it still tracks both contacts (a hover-capable pad).
    Frame hover{key(BTN_TOUCH, 0), report()};
    // Only BTN_TOUCH changes; both tracking ids stay valid, so the slots alone would still say two
    // fingers.
    EXPECT_EQ(frames.update(hover).fingers, 0);
    const TouchFrame hovering = frames.update(twoFingersAt(0, 200));
    EXPECT_FALSE(hovering.gesture);
    EXPECT_EQ(hovering.motionYMillimetres, 0.0);
    // Touching again where they hovered to is a landing, not a 10 mm slide.
    Frame touchAgain = twoFingersAt(0, 200);
    // Inserted before the last event, because the report must stay at the end of the frame.
    touchAgain.insert(touchAgain.end() - 1, key(BTN_TOUCH, 1));
    const TouchFrame landed = frames.update(touchAgain);
    EXPECT_TRUE(landed.gesture);
    EXPECT_EQ(landed.fingers, 2);
    EXPECT_EQ(landed.motionYMillimetres, 0.0);
}

TEST(TouchpadFramesTest, ValuesOfAnEndedContactDoNotReviveIt) {
    TouchpadFrames frames(multitouchPad());
    frames.update(twoFingersAt(0, 0, true));
    Frame late{abs(ABS_MT_SLOT, 1), abs(ABS_MT_TRACKING_ID, -1), abs(ABS_MT_POSITION_X, 1900), key(BTN_TOOL_DOUBLETAP, 0),
               key(BTN_TOOL_FINGER, 1), report()};
    const TouchFrame frame = frames.update(late);
    // The position comes after the -1 in the same slot and frame. Taken as a live contact, it
    // would keep the count at 2 and add a slide of 1000 units, from 900 to 1900.
    EXPECT_EQ(frame.fingers, 1);
    EXPECT_EQ(frame.motionXMillimetres, 0.0);
}

}  // namespace
}  // namespace coastwheel::linux_platform
