/*
 * Checks the wheel input path from both ends. Raw evdev events are grouped into frames by the
 * assembler and then decoded to pixel deltas using the device's capabilities, while pixel deltas
 * are encoded back into wheel events. Most behaviour is laid out in parameter tables, and separate
 * tests cover a recorded stream, rounding limits, the raw record writer and the round trip. The
 * encoder, assembler and motion integrator carry state between calls, so wherever one instance
 * serves several steps, the order of those steps is part of what is tested. Axis 1 is vertical and
 * axis 2 horizontal throughout.
 */
#include "platform/linux/input/wheel_frames.hpp"
#include "platform/saturating.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <filesystem>
#include <iomanip>
#include <ostream>
#include <limits>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "support/case_names.hpp"

namespace coastwheel::linux_platform {
namespace {

namespace fs = std::filesystem;

// Both directories come from macros that the build has to define. The capability tests look in
// kRecordings first, while the hi-res recording test reads kFixtures directly.
const fs::path kFixtures = COASTWHEEL_LINUX_FIXTURES;
const fs::path kRecordings = COASTWHEEL_RECORDINGS;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInfinity = std::numeric_limits<double>::infinity();

// These helpers put zero in the first field, so the events they build differ only in type, code
// and value. That keeps the expected sequences below short and directly comparable.
RecordedEvent rel(std::uint16_t code, std::int32_t value) { return {0, EV_REL, code, value}; }
RecordedEvent key(std::uint16_t code, std::int32_t value) { return {0, EV_KEY, code, value}; }
RecordedEvent report() { return {0, EV_SYN, SYN_REPORT, 0}; }
RecordedEvent dropped() { return {0, EV_SYN, SYN_DROPPED, 0}; }

// Declares both wheels but neither hi-res code. Decoding with it has to ignore hi-res events even
// when a frame contains them, which is also how the recording test reads a hi-res device as a
// low-res one.
constexpr WheelCapabilities kLowRes{.wheel = true, .hiResWheel = false, .horizontalWheel = true, .hiResHorizontalWheel = false};
constexpr WheelCapabilities kHiRes{.wheel = true, .hiResWheel = true, .horizontalWheel = true, .hiResHorizontalWheel = true};

// One setting lookup: whether a value is stored, what it is, and the pixels per detent that
// result. 10 is the fallback whenever the value is absent, zero, negative, NaN or infinite.
struct PixelsPerDetentCase {
    bool present;
    float stored;
    float expected;
};

// Names the case in test listings instead of dumping its bytes.
void PrintTo(const PixelsPerDetentCase& testCase, std::ostream* out) { *out << (testCase.present ? "stored " : "absent ") << testCase.stored; }

class PixelsPerDetent : public ::testing::TestWithParam<PixelsPerDetentCase> {};

// Exact float comparison works here because a usable value must come back unchanged and the
// fallback is exactly 10. A NaN appears only as input, never as the expected result, since NaN
// would not compare equal to itself.
TEST_P(PixelsPerDetent, UsesStoredValueOnlyWhenUsable) {
    EXPECT_EQ(pixelsPerDetent(GetParam().present, GetParam().stored), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(WheelFrames, PixelsPerDetent,
                         ::testing::Values(PixelsPerDetentCase{true, 24.5f, 24.5f}, PixelsPerDetentCase{true, 0.25f, 0.25f},
                                           PixelsPerDetentCase{false, 24.5f, 10.0f}, PixelsPerDetentCase{true, 0.0f, 10.0f},
                                           PixelsPerDetentCase{true, -3.0f, 10.0f},
                                           PixelsPerDetentCase{true, std::numeric_limits<float>::quiet_NaN(), 10.0f},
                                           PixelsPerDetentCase{true, std::numeric_limits<float>::infinity(), 10.0f}),
                         [](const ::testing::TestParamInfo<PixelsPerDetentCase>& tested) {
                             // The prefix is needed for uniqueness: 24.5 occurs once as stored and
                             // once as absent, and GoogleTest rejects duplicate parameter names
                             // within a suite.
                             return (tested.param.present ? "stored_" : "absent_") + coastwheel::testing::nameOfNumber(tested.param.stored);
                         });

// Walks the whole EV_REL code range, so a code wrongly accepted or left out shows up by number.
// The same numbers are tried under EV_ABS and EV_KEY because code values are reused between event
// types, and a number means a wheel only together with EV_REL.
TEST(WheelFrames, ScrollCodesAreTheFourWheelCodesOfEvRel) {
    for (std::uint16_t code = 0; code < REL_CNT; ++code) {
        const bool wheel = code == REL_WHEEL || code == REL_HWHEEL || code == REL_WHEEL_HI_RES || code == REL_HWHEEL_HI_RES;
        EXPECT_EQ(isScrollCode(EV_REL, code), wheel) << code;
        EXPECT_FALSE(isScrollCode(EV_ABS, code)) << code;
        EXPECT_FALSE(isScrollCode(EV_KEY, code)) << code;
    }
}

struct CapabilitiesCase {
    const char* file;
    WheelCapabilities expected;
};

// Names the case in test listings instead of dumping its bytes.
void PrintTo(const CapabilitiesCase& testCase, std::ostream* out) { *out << testCase.file; }

class CapabilitiesOfRealDevice : public ::testing::TestWithParam<CapabilitiesCase> {};

// Capabilities are derived from the codes in the recording's device description, not from its
// events. The table runs from a plain vertical wheel, through devices with two wheels, to a
// clickpad that has no wheel codes and must equal a default WheelCapabilities.
TEST_P(CapabilitiesOfRealDevice, FollowDeclaredCodes) {
    // A real device's recording, else one of the hand-made fixtures.
    fs::path path = kRecordings / GetParam().file;
    // The fallback is taken only if the first path does not exist, so a file of the same name in
    // the recordings directory wins over the fixture.
    if (!fs::exists(path)) path = kFixtures / GetParam().file;
    EXPECT_EQ(WheelCapabilities::of(loadEvemuRecording(path).device), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    WheelFrames, CapabilitiesOfRealDevice,
    ::testing::Values(CapabilitiesCase{"pixart-usb-optical-mouse-wheel-desc.evemu", {.wheel = true}},
                      CapabilitiesCase{"pixart-usb-optical-mouse-hwheel-desc-edited.evemu", {.wheel = true, .horizontalWheel = true}},
                      CapabilitiesCase{"microsoft-2.4ghz-transceiver-v2-mouse-wheel-hwheel-dial-desc.evemu",
                                       {.wheel = true, .horizontalWheel = true}},
                      CapabilitiesCase{"libinput-litest-mouse-vmware-virtual-usb-mouse-desc.evemu", {.wheel = true, .horizontalWheel = true}},
                      CapabilitiesCase{"synaptics-clickpad-ps2-two-finger-scroll-down.evemu", {}},
                      CapabilitiesCase{"hires-wheel-mouse.evemu", kHiRes}),
    [](const auto& testCase) {
        // GoogleTest accepts only letters, digits and underscores in parameter names. stem()
        // removes just the final extension, so the dot in "2.4ghz" survives it and has to be
        // replaced along with the hyphens.
        std::string name = fs::path(testCase.param.file).stem().string();
        for (char& c : name) {
            if (c == '-' || c == '.') c = '_';
        }
        return name;
    });

struct DecodeCase {
    const char* name;
    WheelCapabilities capabilities;
    float pixelsPerDetent;
    std::vector<RecordedEvent> frame;
    // nullopt means the frame holds no scroll code at all. It differs from a ScrollDeltas of
    // zeros, which is what a frame gives when it has scroll codes that the device's capabilities
    // rule out.
    std::optional<ScrollDeltas> expected;
};

// Names the case in test listings instead of dumping its bytes.
void PrintTo(const DecodeCase& testCase, std::ostream* out) { *out << testCase.name; }

class Decode : public ::testing::TestWithParam<DecodeCase> {};

TEST_P(Decode, GivesPixelsOfTheFrame) {
    EXPECT_EQ(decodeScroll(GetParam().frame, GetParam().capabilities, GetParam().pixelsPerDetent), GetParam().expected);
}

// A hi-res value counts 120 units per detent, so pixels are value × pixelsPerDetent / 120: 40
// units at 36 px give 12, and -15 units at 10 px give -1.25. A low-res value is multiplied
// directly: 3 × 2.5 = 7.5. The choice is made per axis. If hi-res is declared and present, the
// click beside it is not added; if the frame has only the click, the click counts. Summing must be
// wider than int32, as 2147483647 + 1 has to give 2147483648.
INSTANTIATE_TEST_SUITE_P(
    WheelFrames, Decode,
    ::testing::Values(
        DecodeCase{"LowResDetent", kLowRes, 10, {rel(REL_WHEEL, 1), report()}, ScrollDeltas{10.0, 0.0}},
        DecodeCase{"LowResIgnoresHiResItDoesNotDeclare", kLowRes, 10, {rel(REL_WHEEL_HI_RES, 60), rel(REL_WHEEL, -2), report()},
                   ScrollDeltas{-20.0, 0.0}},
        DecodeCase{"HiResDetent", kHiRes, 10, {rel(REL_WHEEL, 1), rel(REL_WHEEL_HI_RES, 120), report()}, ScrollDeltas{10.0, 0.0}},
        DecodeCase{"HiResTwelveUnitsIsOnePixel", kHiRes, 10, {rel(REL_WHEEL_HI_RES, 12), report()}, ScrollDeltas{1.0, 0.0}},
        DecodeCase{"HiResFraction", kHiRes, 10, {rel(REL_WHEEL_HI_RES, -15), report()}, ScrollDeltas{-1.25, 0.0}},
        DecodeCase{"HiResOtherPixelsPerDetent", kHiRes, 36, {rel(REL_WHEEL_HI_RES, 40), report()}, ScrollDeltas{12.0, 0.0}},
        DecodeCase{"LowResOtherPixelsPerDetent", kLowRes, 2.5f, {rel(REL_HWHEEL, 3), report()}, ScrollDeltas{0.0, 7.5}},
        DecodeCase{"BothAxesHiRes", kHiRes, 10,
                   {rel(REL_WHEEL, -1), rel(REL_WHEEL_HI_RES, -120), rel(REL_HWHEEL_HI_RES, 30), report()}, ScrollDeltas{-10.0, 2.5}},
        DecodeCase{"BothAxesLowRes", kLowRes, 10, {rel(REL_HWHEEL, -1), rel(REL_WHEEL, 2), report()}, ScrollDeltas{20.0, -10.0}},
        DecodeCase{"MixedVerticalHiResHorizontalLowRes",
                   {.wheel = true, .hiResWheel = true, .horizontalWheel = true, .hiResHorizontalWheel = false}, 10,
                   {rel(REL_WHEEL_HI_RES, 24), rel(REL_HWHEEL, 1), rel(REL_HWHEEL_HI_RES, 999), report()}, ScrollDeltas{2.0, 10.0}},
        DecodeCase{"RepeatedCodesAddUp", kHiRes, 10, {rel(REL_WHEEL_HI_RES, 60), rel(REL_WHEEL_HI_RES, 60), report()}, ScrollDeltas{10.0, 0.0}},
        DecodeCase{"ValuesBeyondInt32AddUp", kHiRes, 120,
                   {rel(REL_WHEEL_HI_RES, std::numeric_limits<std::int32_t>::max()), rel(REL_WHEEL_HI_RES, 1), report()},
                   ScrollDeltas{2147483648.0, 0.0}},
        DecodeCase{"LowResOnlyFrameOnHiResDevice", kHiRes, 10, {rel(REL_WHEEL, 1), report()}, ScrollDeltas{10.0, 0.0}},
        DecodeCase{"UnusablePixelsPerDetentFallsBack", kLowRes, std::numeric_limits<float>::quiet_NaN(), {rel(REL_WHEEL, 1), report()},
                   ScrollDeltas{10.0, 0.0}},
        DecodeCase{"MotionOnly", kHiRes, 10, {rel(REL_X, 4), rel(REL_Y, -1), report()}, std::nullopt},
        DecodeCase{"ButtonOnly", kLowRes, 10, {key(BTN_LEFT, 1), report()}, std::nullopt},
        DecodeCase{"EmptyFrame", kLowRes, 10, {}, std::nullopt},
        DecodeCase{"WheelCodeOfAnotherType", kLowRes, 10, {{0, EV_ABS, REL_WHEEL, 1}, report()}, std::nullopt}),
    [](const auto& testCase) { return std::string(testCase.param.name); });

/// Frames of a whole recording, through the assembler.
std::vector<std::vector<RecordedEvent>> framesOf(const std::vector<RecordedEvent>& events) {
    // One assembler serves the whole stream because it holds the partial frame between calls.
    // Events after the last report are therefore left out of the result, and a dropped marker
    // would appear here as an empty frame.
    FrameAssembler assembler;
    std::vector<std::vector<RecordedEvent>> frames;
    for (const RecordedEvent& event : events) {
        if (auto frame = assembler.feed(event)) frames.push_back(std::move(frame->events));
    }
    return frames;
}

// Decodes the same frames twice with different capabilities. Eight hi-res steps of -1.25 px add up
// to -10 px, the same as the single low-res click, so both readings travel equally far.
TEST(WheelFrames, HiResRecordingScrollsTheSameWhetherReadHiResOrLowRes) {
    const EvemuRecording recording = loadEvemuRecording(kFixtures / "hires-wheel-mouse.evemu");
    const auto frames = framesOf(recording.events);
    // Must stop the test on failure, because frames[7] and frames.back() are accessed further
    // down.
    ASSERT_EQ(frames.size(), 10u);

    // Read as it is: every eighth of a detent arrives; the repeated click is not counted again.
    std::vector<ScrollDeltas> hiRes;
    // Read as a low-res device: nothing until the click, then the whole detent.
    std::vector<ScrollDeltas> lowRes;
    const auto capabilities = WheelCapabilities::of(recording.device);
    for (const auto& frame : frames) {
        if (auto deltas = decodeScroll(frame, capabilities, 10)) hiRes.push_back(*deltas);
        if (auto deltas = decodeScroll(frame, kLowRes, 10)) lowRes.push_back(*deltas);
    }
    // Nine results come from ten frames: eight vertical steps and one horizontal detent. The last
    // frame holds no scroll code, so it decodes to nullopt and adds nothing to either list.
    std::vector<ScrollDeltas> expectedHiRes(8, ScrollDeltas{-1.25, 0.0});
    expectedHiRes.push_back({0.0, -10.0});
    EXPECT_EQ(hiRes, expectedHiRes);
    // The seven frames before the click still produce an entry, of zeros, because they contain
    // scroll codes even though a low-res device cannot use them. They are not skipped like a frame
    // without scrolling.
    std::vector<ScrollDeltas> expectedLowRes(7, ScrollDeltas{0.0, 0.0});
    expectedLowRes.push_back({-10.0, 0.0});
    expectedLowRes.push_back({0.0, -10.0});
    EXPECT_EQ(lowRes, expectedLowRes);

    // Without scroll codes to remove, the frame comes back unchanged. The eighth frame loses both
    // its click and its hi-res event, so the one event left is the report that ends it.
    EXPECT_EQ(withoutScrollCodes(frames.back()), frames.back());
    EXPECT_EQ(withoutScrollCodes(frames[7]), std::vector<RecordedEvent>{recording.events[16]});
}

// Scroll events sit at the odd positions, between events that must survive, so both the selection
// and the order are checked. REL_DIAL and REL_X stay although they are EV_REL too, and the closing
// report stays so that the result is still a complete frame.
TEST(WheelFrames, WithoutScrollCodesKeepsEverythingElseInOrder) {
    const std::vector<RecordedEvent> frame{{1, EV_MSC, MSC_SCAN, 0x90001}, rel(REL_WHEEL, 1), key(BTN_LEFT, 1), rel(REL_WHEEL_HI_RES, 120),
                                           rel(REL_X, -3),  rel(REL_HWHEEL_HI_RES, 8), rel(REL_DIAL, 2), rel(REL_HWHEEL, 1), report()};
    const std::vector<RecordedEvent> expected{frame[0], frame[2], frame[4], frame[6], frame[8]};
    EXPECT_EQ(withoutScrollCodes(frame), expected);
}

// Encoder: a sequence of pixel steps and the events each step appends.
struct EncodeStep {
    double axis1;
    double axis2;
    // Holds only what this step adds, in the order it must appear: vertical before horizontal, and
    // within an axis the click before the hi-res event. The encoder does not add a report itself.
    std::vector<RecordedEvent> expected;
};

struct EncodeCase {
    const char* name;
    float pixelsPerDetent;
    // The steps of a case run through one encoder, so a later step's clicks depend on the units
    // left over by earlier ones.
    std::vector<EncodeStep> steps;
};

// Names the case in test listings instead of dumping its bytes.
void PrintTo(const EncodeCase& testCase, std::ostream* out) { *out << testCase.name; }

class Encode : public ::testing::TestWithParam<EncodeCase> {};

TEST_P(Encode, AppendsKernelStyleEvents) {
    WheelEncoder encoder;
    int step = 0;
    for (const EncodeStep& expected : GetParam().steps) {
        // The vector starts with a report so that the encoder has something to append behind. That
        // first element is skipped before comparing.
        std::vector<RecordedEvent> out{report()};
        encoder.encode(expected.axis1, expected.axis2, GetParam().pixelsPerDetent, out);
        std::vector<RecordedEvent> appended(out.begin() + 1, out.end());
        EXPECT_EQ(appended, expected.expected) << "step " << step;
        ++step;
    }
}

constexpr std::int32_t kMaxInt = std::numeric_limits<std::int32_t>::max();
constexpr std::int32_t kMinInt = std::numeric_limits<std::int32_t>::min();

// Twelve steps of 1 px (12 units each): the tenth completes the one click, two steps remain.
std::vector<EncodeStep> twelveOnePixelSteps() {
    std::vector<EncodeStep> steps(12, EncodeStep{1.0, 0.0, {rel(REL_WHEEL_HI_RES, 12)}});
    steps[9].expected = {rel(REL_WHEEL, 1), rel(REL_WHEEL_HI_RES, 12)};
    return steps;
}

INSTANTIATE_TEST_SUITE_P(
    WheelFrames, Encode,
    ::testing::Values(
        EncodeCase{"TwelveOnePixelStepsMakeOneClick", 10, twelveOnePixelSteps()},
        EncodeCase{"WholeDetents", 10, {{20.0, 0.0, {rel(REL_WHEEL, 2), rel(REL_WHEEL_HI_RES, 240)}}}},
        EncodeCase{"HorizontalAxis", 10, {{0.0, -30.0, {rel(REL_HWHEEL, -3), rel(REL_HWHEEL_HI_RES, -360)}}}},
        EncodeCase{"BothAxesVerticalFirst", 10,
                   {{10.0, 5.0, {rel(REL_WHEEL, 1), rel(REL_WHEEL_HI_RES, 120), rel(REL_HWHEEL_HI_RES, 60)}},
                    {0.0, 5.0, {rel(REL_HWHEEL, 1), rel(REL_HWHEEL_HI_RES, 60)}}}},
        EncodeCase{"RemainderKeptAcrossAClick", 10,
                   {{15.0, 0.0, {rel(REL_WHEEL, 1), rel(REL_WHEEL_HI_RES, 180)}}, {5.0, 0.0, {rel(REL_WHEEL, 1), rel(REL_WHEEL_HI_RES, 60)}}}},
        // 60 up, then 100 down: the 60 are dropped, -100 accumulated, no click yet; 20 more
        // down make -120, one click (paying back the 60 first would have left -60).
        EncodeCase{"DirectionChangeStartsAfresh", 10,
                   {{5.0, 0.0, {rel(REL_WHEEL_HI_RES, 60)}},
                    {-100.0 / 12.0, 0.0, {rel(REL_WHEEL_HI_RES, -100)}},
                    {-20.0 / 12.0, 0.0, {rel(REL_WHEEL, -1), rel(REL_WHEEL_HI_RES, -20)}}}},
        // A momentum tail leaves 119 units up; one detent down clicks in its own frame, on both
        // axes alike.
        EncodeCase{"DetentAgainstATailClicksAtOnce", 10,
                   {{119.0 / 12.0, -119.0 / 12.0, {rel(REL_WHEEL_HI_RES, 119), rel(REL_HWHEEL_HI_RES, -119)}},
                    {-10.0, 10.0, {rel(REL_WHEEL, -1), rel(REL_WHEEL_HI_RES, -120), rel(REL_HWHEEL, 1), rel(REL_HWHEEL_HI_RES, 120)}}}},
        // The same direction keeps what it accumulated: 60 and 60 make a click.
        EncodeCase{"SameDirectionKeepsTheRemainder", 10,
                   {{-5.0, 0.0, {rel(REL_WHEEL_HI_RES, -60)}}, {-5.0, 0.0, {rel(REL_WHEEL, -1), rel(REL_WHEEL_HI_RES, -60)}}}},
        EncodeCase{"RoundsHalfAwayFromZero", 10, {{0.125, -0.125, {rel(REL_WHEEL_HI_RES, 2), rel(REL_HWHEEL_HI_RES, -2)}}}},
        EncodeCase{"TooSmallToShowAppendsNothing", 10, {{0.04, -0.04, {}}, {0.0, 0.0, {}}}},
        EncodeCase{"OtherPixelsPerDetent", 40, {{10.0, 0.0, {rel(REL_WHEEL_HI_RES, 30)}}, {30.0, 0.0, {rel(REL_WHEEL, 1), rel(REL_WHEEL_HI_RES, 90)}}}},
        EncodeCase{"UnusablePixelsPerDetentFallsBack", -1, {{10.0, 0.0, {rel(REL_WHEEL, 1), rel(REL_WHEEL_HI_RES, 120)}}}},
        EncodeCase{"NaNAppendsNothing", 10, {{kNaN, kNaN, {}}}},
        EncodeCase{"HugeSaturates", 10,
                   {{1e300, -kInfinity,
                     {rel(REL_WHEEL, kMaxInt / 120), rel(REL_WHEEL_HI_RES, kMaxInt), rel(REL_HWHEEL, kMinInt / 120),
                      rel(REL_HWHEEL_HI_RES, kMinInt)}},
                    // The vertical remainder of the saturated step (7) is still there; the horizontal
                    // one (-8) went with the change of direction; nothing overflowed.
                    {kInfinity, 1e300,
                     {rel(REL_WHEEL, static_cast<std::int32_t>((kMaxInt + 7LL) / 120)), rel(REL_WHEEL_HI_RES, kMaxInt),
                      rel(REL_HWHEEL, kMaxInt / 120), rel(REL_HWHEEL_HI_RES, kMaxInt)}}}}),
    [](const auto& testCase) { return std::string(testCase.param.name); });

// The hi-res value of one step is round(pixels × 120 / pixelsPerDetent), half away from zero and
// saturated, at every magnitude: just beside the halves, at them, and at the int32 limits.
TEST(WheelFrames, HiResValueIsTheRoundedUnitsSaturated) {
    // The largest double below one half. Rounding by adding 0.5 and truncating would turn it into
    // 1, because the sum itself rounds up to 1.0; the right answer is 0.
    const double belowHalf = std::nextafter(0.5, 0.0);
    for (const double units : {0.5, -0.5, belowHalf, -belowHalf, 1.5, -2.5, 2.4999999999999996, 1e6 + 0.5,
                               4503599627370495.5, 2147483646.5, 2147483647.4, 2147483647.5, -2147483647.5,
                               -2147483648.4, -2147483648.5, 3e9, -3e9}) {
        // A new encoder for each value keeps remainders and direction changes of earlier values
        // out of the result.
        WheelEncoder encoder;
        // At 120 px per detent a pixel is a hi-res unit.
        const EncodedWheel wheel = encoder.encode(units, 0.0, 120.0f);
        const std::int32_t expected =
            coastwheel::platform::roundSaturating<std::int32_t>(units * kHiResUnitsPerDetent / 120.0);
        // A step that rounds to zero units must give no events at all, not a hi-res event with
        // value 0.
        if (expected == 0) {
            EXPECT_EQ(wheel.count, 0u) << std::setprecision(17) << units;
            continue;
        }
        // back() needs at least one event, hence the assertion. The hi-res event is last because
        // the horizontal axis is zero and a click, if there is one, goes first: 1000000.5 rounds
        // to 1000001 units, which yields a click event of 8333 followed by the hi-res event.
        ASSERT_GE(wheel.count, 1u) << units;
        EXPECT_EQ(wheel.view().back().code, REL_WHEEL_HI_RES) << units;
        EXPECT_EQ(wheel.view().back().value, expected) << std::setprecision(17) << units;
    }
}

TEST(WheelFrames, RecordsAreTheEncodedEventsStampedWithTheirTime) {
    // Two encoders in step: the one that writes records keeps the same remainders.
    WheelEncoder events;
    // Both encoders must receive the same steps once each, or their remainders would drift apart.
    // The second step shows it: 7 px leaves 84 units, and 4 px adds 48 to reach 132, so a click
    // appears only if the 84 were kept.
    WheelEncoder records;
    timeval time{};
    time.tv_sec = 42;
    time.tv_usec = 4'242;
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // The later steps cover a direction change, NaN, saturation, a zero pixelsPerDetent that needs
    // the fallback, and a step without movement, for which nothing may be written.
    for (const auto& [axis1, axis2, detent] : std::vector<std::tuple<double, double, float>>{
             {7.0, 0.0, 10.0f}, {4.0, -3.0, 10.0f}, {-1.0, 30.0, 10.0f}, {0.4, 0.0, 10.0f}, {25.0, 25.0, 7.5f},
             {nan, 1.0, 10.0f}, {1e12, -1e12, 10.0f}, {3.0, 3.0, 0.0f}, {0.0, 0.0, 10.0f}}) {
        const EncodedWheel expected = events.encode(axis1, axis2, detent);
        // The encoder gets a bare pointer with no length, so the caller has to provide room for
        // kMostEncodedRecords records on every call.
        std::array<::input_event, WheelEncoder::kMostEncodedRecords> written{};
        // The returned pointer is one past the last record written, so its distance from the start
        // is the record count, and it equals the start when nothing was encoded.
        const ::input_event* end = records.encode(axis1, axis2, detent, time, written.data());
        ASSERT_EQ(static_cast<std::size_t>(end - written.data()), expected.count) << axis1 << ", " << axis2;
        for (std::size_t i = 0; i < expected.count; ++i) {
            EXPECT_EQ(written[i].input_event_sec, 42);
            EXPECT_EQ(written[i].input_event_usec, 4'242);
            EXPECT_EQ(written[i].type, expected.events[i].type);
            EXPECT_EQ(written[i].code, expected.events[i].code);
            EXPECT_EQ(written[i].value, expected.events[i].value);
        }
    }
}

TEST(WheelFrames, EncodedEventsDecodeToTheSamePixels) {
    const WheelCapabilities capabilities = kHiRes;
    WheelEncoder encoder;
    for (double pixels : {1.0, -2.5, 10.0, 37.25, -0.5}) {
        std::vector<RecordedEvent> frame;
        encoder.encode(pixels, -pixels, 10, frame);
        // The encoder emits only wheel events, so the caller closes the frame.
        frame.push_back(report());
        const auto decoded = decodeScroll(frame, capabilities, 10);
        ASSERT_TRUE(decoded.has_value()) << pixels;
        // Round trip is exact for multiples of 1/12 px, the hi-res step at 10 px per detent.
        EXPECT_DOUBLE_EQ(decoded->axis1, std::round(pixels * 12) / 12) << pixels;
        EXPECT_DOUBLE_EQ(decoded->axis2, -std::round(pixels * 12) / 12) << pixels;
    }
}

// Assembler: a stream of events and the frames that come out, a dropped marker written as {}.
struct AssembleCase {
    const char* name;
    std::vector<RecordedEvent> stream;
    // Frames in the order they come out. A finished frame includes its closing report, and nullopt
    // stands for a dropped marker.
    std::vector<std::optional<std::vector<RecordedEvent>>> frames;
};

// Names the case in test listings instead of dumping its bytes.
void PrintTo(const AssembleCase& testCase, std::ostream* out) { *out << testCase.name; }

class Assemble : public ::testing::TestWithParam<AssembleCase> {};

TEST_P(Assemble, FramesEndAtSynReport) {
    FrameAssembler assembler;
    std::vector<std::optional<std::vector<RecordedEvent>>> frames;
    for (const RecordedEvent& event : GetParam().stream) {
        auto frame = assembler.feed(event);
        // Most events only extend the pending frame and give no result, so nothing is recorded for
        // them.
        if (!frame) continue;
        // A dropped marker must carry no events, so that a partial frame cannot be mistaken for a
        // complete one.
        if (frame->dropped) {
            EXPECT_TRUE(frame->events.empty());
            frames.emplace_back(std::nullopt);
        } else {
            frames.emplace_back(frame->events);
        }
    }
    EXPECT_EQ(frames, GetParam().frames);
}

const RecordedEvent kUp = rel(REL_WHEEL, 1);
const RecordedEvent kRight = rel(REL_X, 5);
const RecordedEvent kClick = key(BTN_LEFT, 1);

// The kernel sends SYN_DROPPED when a reader's event buffer has overrun, so the events around it
// are incomplete. Each one gives its own marker, even while events are already being discarded:
// two of them before a report give two markers. That report only ends the discarding and yields no
// frame. A lone report is still a frame, and SYN_MT_REPORT does not end one.
INSTANTIATE_TEST_SUITE_P(
    WheelFrames, Assemble,
    ::testing::Values(
        AssembleCase{"OneFrame", {kUp, kRight, report()}, {std::vector{kUp, kRight, report()}}},
        AssembleCase{"EmptyFrameIsAFrame", {report(), kUp, report()}, {std::vector{report()}, std::vector{kUp, report()}}},
        AssembleCase{"UnfinishedFrameStaysPending", {kUp, report(), kRight}, {std::vector{kUp, report()}}},
        AssembleCase{"OtherSynCodesStayInTheFrame", {kUp, {0, EV_SYN, SYN_MT_REPORT, 0}, report()},
                     {std::vector{kUp, RecordedEvent{0, EV_SYN, SYN_MT_REPORT, 0}, report()}}},
        // The partial frame before SYN_DROPPED and everything up to the next report are gone.
        AssembleCase{"DroppedDiscardsUntilNextReport",
                     {kUp, dropped(), kRight, kClick, report(), kRight, report()},
                     {std::nullopt, std::vector{kRight, report()}}},
        AssembleCase{"DroppedTwice", {dropped(), kUp, dropped(), kUp, report(), kClick, report()},
                     {std::nullopt, std::nullopt, std::vector{kClick, report()}}}),
    [](const auto& testCase) { return std::string(testCase.param.name); });

// One integrator is used throughout and update() returns the running total, not the frame's own
// movement. X moves 5 + 2 = 7 within one frame, and Y goes from -3 to 7 when 10 is added in the
// next. ABS_X has the same code number as REL_X, so its 100 is kept out only by checking the event
// type. Wheel events and an empty frame leave the position as it was.
TEST(WheelFrames, MotionIntegratesRelativeAxesOnly) {
    MotionIntegrator integrator;
    EXPECT_EQ(integrator.update(std::vector{rel(REL_WHEEL, 3), report()}), (platform::Point{0, 0}));
    EXPECT_EQ(integrator.update(std::vector{rel(REL_X, 5), rel(REL_Y, -3), rel(REL_X, 2), report()}), (platform::Point{7, -3}));
    EXPECT_EQ(integrator.update(std::vector{RecordedEvent{0, EV_ABS, ABS_X, 100}, rel(REL_Y, 10), report()}), (platform::Point{7, 7}));
    EXPECT_EQ(integrator.update(std::vector<RecordedEvent>{}), (platform::Point{7, 7}));
}

}  // namespace
}  // namespace coastwheel::linux_platform
