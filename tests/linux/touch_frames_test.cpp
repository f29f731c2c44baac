#include "platform/linux/input/touch_frames.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "platform/linux/input/wheel_frames.hpp"

namespace coastwheel::linux_platform {
namespace {

namespace fs = std::filesystem;

const fs::path kRecordings = COASTWHEEL_RECORDINGS;

using Frame = std::vector<RecordedEvent>;

RecordedEvent touch(std::int32_t value) { return {0, EV_KEY, BTN_TOUCH, value}; }
RecordedEvent tool(std::uint16_t code, std::int32_t value) { return {0, EV_KEY, code, value}; }
RecordedEvent slot(std::int32_t number) { return {0, EV_ABS, ABS_MT_SLOT, number}; }
RecordedEvent trackingId(std::int32_t id) { return {0, EV_ABS, ABS_MT_TRACKING_ID, id}; }
RecordedEvent positionX(std::int32_t x) { return {0, EV_ABS, ABS_MT_POSITION_X, x}; }
RecordedEvent report() { return {0, EV_SYN, SYN_REPORT, 0}; }

/// A touchpad description; `reportsTouch` decides whether it declares BTN_TOUCH.
DeviceDescription touchpad(bool reportsTouch) {
    DeviceDescription device;
    for (int code : {BTN_TOOL_FINGER, BTN_TOOL_DOUBLETAP, BTN_TOOL_TRIPLETAP, BTN_TOOL_QUADTAP, BTN_TOOL_QUINTTAP}) {
        device.enableEvent(EV_KEY, code);
    }
    if (reportsTouch) device.enableEvent(EV_KEY, BTN_TOUCH);
    for (int code : {ABS_X, ABS_Y, ABS_MT_SLOT, ABS_MT_TRACKING_ID, ABS_MT_POSITION_X, ABS_MT_POSITION_Y}) {
        device.enableEvent(EV_ABS, code);
    }
    return device;
}

// Hand-written frame sequences, each frame with the count expected after it.
struct SequenceCase {
    const char* name;
    bool reportsTouch;
    std::vector<std::pair<Frame, int>> frames;
};

// Names the case in test listings instead of dumping its bytes.
void PrintTo(const SequenceCase& testCase, std::ostream* out) { *out << testCase.name; }

class Sequence : public ::testing::TestWithParam<SequenceCase> {};

TEST_P(Sequence, CountsTouchingFingersAfterEachFrame) {
    TouchCounter counter(touchpad(GetParam().reportsTouch));
    EXPECT_EQ(counter.fingers(), 0);
    int index = 0;
    for (const auto& [frame, expected] : GetParam().frames) {
        EXPECT_EQ(counter.update(frame), expected) << "frame " << index;
        EXPECT_EQ(counter.fingers(), expected) << "frame " << index;
        ++index;
    }
}

constexpr std::uint16_t kOne = BTN_TOOL_FINGER;
constexpr std::uint16_t kTwo = BTN_TOOL_DOUBLETAP;
constexpr std::uint16_t kThree = BTN_TOOL_TRIPLETAP;
constexpr std::uint16_t kFive = BTN_TOOL_QUINTTAP;

INSTANTIATE_TEST_SUITE_P(
    TouchFrames, Sequence,
    ::testing::Values(
        SequenceCase{"HoveringFingerDoesNotTouch",
                     true,
                     {{{slot(0), trackingId(1), touch(1), tool(kOne, 1), report()}, 1},
                      {{touch(0), report()}, 0},
                      {{touch(1), report()}, 1},
                      {{trackingId(-1), touch(0), tool(kOne, 0), report()}, 0}}},
        // No BTN_TOUCH yet on a pad that has it, and no contact older than counting: hovering.
        SequenceCase{"HoverBeforeFirstTouchEvent",
                     true,
                     {{{slot(0), trackingId(3), tool(kTwo, 1), report()}, 0}, {{touch(1), report()}, 2}}},
        SequenceCase{"SemiMultitouchThirdFingerFromToolCode",
                     true,
                     {{{slot(0), trackingId(1), slot(1), trackingId(2), touch(1), tool(kTwo, 1), report()}, 2},
                      {{tool(kTwo, 0), tool(kThree, 1), report()}, 3},
                      {{report()}, 3},
                      {{tool(kThree, 0), tool(kTwo, 1), report()}, 2}}},
        SequenceCase{"SlotPersistsAcrossFrames",
                     false,
                     {{{slot(0), trackingId(4), slot(1), trackingId(5), report()}, 2},
                      {{trackingId(-1), report()}, 1},
                      // Values for a freed slot do not bring its contact back.
                      {{positionX(100), report()}, 1},
                      {{slot(0), trackingId(-1), report()}, 0}}},
        SequenceCase{"MoreFingersThanToolCodes",
                     true,
                     {{{slot(0), trackingId(1), slot(1), trackingId(2), slot(2), trackingId(3), slot(3), trackingId(4), slot(4),
                        trackingId(5), slot(5), trackingId(6), touch(1), tool(kFive, 1), report()},
                       6}}},
        // Counting began while two fingers were down: their slots report values without a new id.
        SequenceCase{"ContactsFromBeforeCounting",
                     true,
                     {{{positionX(10), report()}, 1},
                      {{slot(1), positionX(20), report()}, 2},
                      {{touch(0), report()}, 0},
                      {{slot(0), trackingId(-1), slot(1), trackingId(-1), report()}, 0}}},
        SequenceCase{"TouchAloneCountsOne", true, {{{touch(1), report()}, 1}, {{touch(0), report()}, 0}}},
        SequenceCase{"PadWithoutTouchCodeCountsTools",
                     false,
                     {{{tool(kOne, 1), report()}, 1},
                      {{tool(kOne, 0), tool(kTwo, 1), report()}, 2},
                      {{tool(kTwo, 0), report()}, 0}}},
        SequenceCase{"SlotNumbersOutOfRangeAreIgnored",
                     false,
                     {{{slot(0), trackingId(1), report()}, 1},
                      {{slot(64), trackingId(9), report()}, 1},
                      {{slot(-1), trackingId(9), positionX(5), report()}, 1},
                      {{slot(63), trackingId(2), report()}, 2},
                      {{slot(0), trackingId(-1), slot(63), trackingId(-1), report()}, 0}}}),
    [](const auto& testCase) { return std::string(testCase.param.name); });

TEST(TouchFrames, ForgettingStateTreatsTheNextFramesAsAFreshStart) {
    TouchCounter counter(touchpad(true));
    ASSERT_EQ(counter.update(Frame{slot(0), trackingId(1), slot(1), trackingId(2), touch(1), tool(kTwo, 1), report()}), 2);
    counter.forgetState();
    EXPECT_EQ(counter.fingers(), 0);
    // Known state is gone: BTN_TOUCH is unknown again and slot 1 holds an older contact.
    EXPECT_EQ(counter.update(Frame{slot(1), positionX(7), report()}), 1);
    EXPECT_EQ(counter.update(Frame{tool(kOne, 1), report()}), 1);
}

// Real touchpad recordings: the expected count after every frame, as runs of (count, frames).
struct RecordingCase {
    const char* file;
    std::vector<std::pair<int, int>> runs;
};

void PrintTo(const RecordingCase& testCase, std::ostream* out) { *out << testCase.file; }

class RealTouchpad : public ::testing::TestWithParam<RecordingCase> {};

TEST_P(RealTouchpad, CountsFingersFrameByFrame) {
    const EvemuRecording recording = loadEvemuRecording(kRecordings / GetParam().file);
    TouchCounter counter(recording.device);
    FrameAssembler assembler;
    std::vector<int> counts;
    for (const RecordedEvent& event : recording.events) {
        auto frame = assembler.feed(event);
        ASSERT_FALSE(frame && frame->dropped);
        if (frame) counts.push_back(counter.update(frame->events));
    }
    std::vector<int> expected;
    for (auto [count, frames] : GetParam().runs) expected.insert(expected.end(), static_cast<std::size_t>(frames), count);
    EXPECT_EQ(counts, expected);
}

INSTANTIATE_TEST_SUITE_P(
    TouchFrames, RealTouchpad,
    ::testing::Values(
        // The first frame brings both tracking ids, BTN_TOUCH and BTN_TOOL_DOUBLETAP; the last
        // one releases them all.
        RecordingCase{"synaptics-clickpad-ps2-two-finger-scroll-down.evemu", {{2, 42}, {0, 1}}},
        // One finger (BTN_TOOL_FINGER) for four frames, then the second; at the end one lifts
        // a frame before the other.
        RecordingCase{"synaptics-clickpad-ps2-two-finger-scroll-up.evemu", {{1, 4}, {2, 26}, {1, 1}, {0, 1}}},
        RecordingCase{"synaptics-clickpad-ps2-two-fingers-down-resting.evemu", {{2, 12}}},
        // Both fingers were down before the file starts: slot 0 shows in the first frame, slot 1
        // in the third; the last frame ends both contacts, BTN_TOUCH and the tool.
        RecordingCase{"synaptics-clickpad-ps2-two-fingers-lift.evemu", {{1, 2}, {2, 8}, {0, 1}}},
        // No slots: BTN_TOOL_DOUBLETAP alone. It is pressed three frames before BTN_TOUCH and
        // released thirteen after it (hovering), which counts 0.
        RecordingCase{"synaptics-touchpad-ps2-nonmt-two-finger-scroll-down.evemu", {{0, 3}, {2, 61}, {0, 13}}},
        RecordingCase{"synaptics-touchpad-ps2-nonmt-two-finger-scroll-up.evemu", {{0, 6}, {2, 69}, {0, 21}}}),
    [](const auto& testCase) {
        std::string name = fs::path(testCase.param.file).stem().string();
        for (char& c : name) {
            if (c == '-' || c == '.') c = '_';
        }
        return name;
    });

}  // namespace
}  // namespace coastwheel::linux_platform
