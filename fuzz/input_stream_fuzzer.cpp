// An arbitrary evdev event stream through what the tap does with it: frames, scroll decoding,
// finger counting and the wheel codes written back.

#include <linux/input-event-codes.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include "fuzz/fuzz_input.hpp"
#include "fuzz/kernel_click_count.hpp"
#include "platform/linux/input/observed_scroll.hpp"
#include "platform/linux/input/touch_frames.hpp"
#include "platform/linux/input/touchpad_frames.hpp"
#include "platform/linux/input/wheel_frames.hpp"

namespace {

using namespace coastwheel::linux_platform;
using coastwheel::fuzz::FuzzInput;

// Turns raw bytes into evdev-like events and runs them through the frame assembler, the two finger
// counters, the scroll decoder and the wheel encoder, aborting at the first broken check. An event
// goes to the assembler, and only when that hands back a frame do the later stages run. The
// counters, the encoder and the click count live for the whole input, so one frame's outcome can
// depend on those before it. Both counters must see the same frames and the same resets, as their
// results are compared.
constexpr std::array<std::uint16_t, 4> kTypes{EV_SYN, EV_REL, EV_KEY, EV_ABS};
constexpr std::array<std::uint16_t, 4> kSynCodes{SYN_REPORT, SYN_DROPPED, SYN_CONFIG, SYN_MT_REPORT};
constexpr std::array<std::uint16_t, 6> kRelCodes{REL_WHEEL, REL_HWHEEL, REL_WHEEL_HI_RES, REL_HWHEEL_HI_RES, REL_X, REL_Y};
constexpr std::array<std::uint16_t, 7> kKeyCodes{BTN_TOUCH,        BTN_TOOL_FINGER,    BTN_TOOL_DOUBLETAP, BTN_TOOL_TRIPLETAP,
                                                 BTN_TOOL_QUADTAP, BTN_TOOL_QUINTTAP, BTN_LEFT};
constexpr std::array<std::uint16_t, 4> kAbsCodes{ABS_MT_SLOT, ABS_MT_TRACKING_ID, ABS_MT_POSITION_X, ABS_X};

// The modulo keeps any byte in range: choice 8 among the six relative codes gives index 2,
// REL_WHEEL_HI_RES.
template <std::size_t N>
std::uint16_t pick(const std::array<std::uint16_t, N>& codes, std::uint8_t choice) {
    return codes[choice % N];
}

/// Mostly codes the decoders look at, sometimes any type and code at all.
RecordedEvent nextEvent(FuzzInput& input, std::int64_t& time) {
    RecordedEvent event;
    // Adds a byte from 0 to 255, so timestamps may repeat but never go backwards.
    time += input.byte();
    event.timeMicroseconds = time;
    const std::uint8_t kind = input.byte();
    // Kinds from 240 up all have bit 0x10 set, so these events also take a full 32-bit value: ten
    // bytes in all, against four or seven for the table events.
    if (kind >= 240) {
        event.type = input.take<std::uint16_t>();
        event.code = input.take<std::uint16_t>();
    } else {
        // Kind 17 gives 17 % 4 = 1, EV_REL, and its bit 0x10 asks for a 32-bit value; kind 5 is
        // EV_REL too, with a signed byte.
        event.type = kTypes[kind % kTypes.size()];
        const std::uint8_t choice = input.byte();
        switch (event.type) {
        case EV_SYN: event.code = pick(kSynCodes, choice); break;
        case EV_REL: event.code = pick(kRelCodes, choice); break;
        case EV_KEY: event.code = pick(kKeyCodes, choice); break;
        // Stands for EV_ABS, the one type left; a type added to kTypes needs its own case or it
        // would get absolute-axis codes.
        default: event.code = pick(kAbsCodes, choice); break;
        }
    }
    // Small values most of the time, so that slots and buttons mean something.
    event.value = (kind & 0x10) != 0 ? input.take<std::int32_t>() : static_cast<std::int8_t>(input.byte());
    return event;
}

// Bit i enables entry i, so 0x0003 is a vertical wheel with hi-res; bits 10 to 15 have no effect.
// Reordering the table changes what saved inputs mean.
DeviceDescription deviceFrom(std::uint16_t bits) {
    DeviceDescription device;
    const std::array<std::pair<int, int>, 10> codes{{{EV_REL, REL_WHEEL},
                                                     {EV_REL, REL_WHEEL_HI_RES},
                                                     {EV_REL, REL_HWHEEL},
                                                     {EV_REL, REL_HWHEEL_HI_RES},
                                                     {EV_KEY, BTN_TOUCH},
                                                     {EV_KEY, BTN_TOOL_FINGER},
                                                     {EV_KEY, BTN_TOOL_DOUBLETAP},
                                                     {EV_ABS, ABS_MT_SLOT},
                                                     {EV_ABS, ABS_MT_TRACKING_ID},
                                                     {EV_ABS, ABS_X}}};
    for (std::size_t i = 0; i < codes.size(); ++i)
        if ((bits >> i) & 1u) device.enableEvent(codes[i].first, codes[i].second);
    return device;
}

/// The sum of one code's values in a frame, in 64 bits.
std::int64_t sumOf(const std::vector<RecordedEvent>& frame, std::uint16_t code, bool& seen) {
    std::int64_t sum = 0;
    for (const auto& event : frame) {
        if (event.type != EV_REL || event.code != code) continue;
        sum += event.value;
        // Only ever set, so the caller starts it at false; it tells a code that is absent from
        // values that cancel to zero.
        seen = true;
    }
    return sum;
}

void checkEncoded(const std::vector<RecordedEvent>& out, coastwheel::fuzz::KernelClickCount& clicks) {
    for (const auto& event : out) {
        // Must come before add, which would count any other code as a horizontal hi-res value.
        COASTWHEEL_FUZZ_CHECK(isScrollCode(event.type, event.code));
        clicks.add(event.code, event.value);
    }
    // One encode gives each click with its hi-res value.
    clicks.checkComplete();
}

}  // namespace

// The input is two bytes of device bits, four of pixels, then events until the bytes run out. The
// last event may be cut short and filled with zeros.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzInput input(data, size);
    const DeviceDescription device = deviceFrom(input.take<std::uint16_t>());
    const float pixels = input.take<float>();
    const WheelCapabilities capabilities = WheelCapabilities::of(device);
    const float detent = pixelsPerDetent(true, pixels);
    // The four bytes may be NaN, infinite, zero or negative, and the detent must still be usable.
    COASTWHEEL_FUZZ_CHECK(std::isfinite(detent) && detent > 0.0f);

    FrameAssembler assembler;
    TouchCounter touches(device);
    TouchpadFrames touchpad(device);
    WheelEncoder encoder;
    coastwheel::fuzz::KernelClickCount clicks;
    std::int64_t time = 0;
    while (!input.empty()) {
        const auto frame = assembler.feed(nextEvent(input, time));
        if (!frame) continue;
        if (frame->dropped) {
            COASTWHEEL_FUZZ_CHECK(frame->events.empty());
            // Both counters forget together, or the finger comparison further down would fail on
            // the next frames.
            touches.forgetState();
            touchpad.forgetState();
            continue;
        }
        const auto& events = frame->events;
        COASTWHEEL_FUZZ_CHECK(!events.empty() && events.back().type == EV_SYN && events.back().code == SYN_REPORT);
        const int fingers = touches.update(events);
        COASTWHEEL_FUZZ_CHECK(fingers >= 0 && fingers <= static_cast<int>(TouchCounter::kMaximumSlots));
        // The touchpad handling counts as the counter does, and its motion is a number.
        const TouchFrame touch = touchpad.update(events);
        COASTWHEEL_FUZZ_CHECK(touch.fingers == fingers);
        COASTWHEEL_FUZZ_CHECK(std::isfinite(touch.motionXMillimetres) && std::isfinite(touch.motionYMillimetres));
        if (const auto observed = observedScroll(true, touch, TouchpadScrollDirection::natural))
            COASTWHEEL_FUZZ_CHECK(std::isfinite(observed->axis1) && std::isfinite(observed->axis2) && touch.fingers >= 2);

        const auto kept = withoutScrollCodes(events);
        std::size_t scrollCodes = 0;
        for (const auto& event : events) scrollCodes += isScrollCode(event.type, event.code) ? 1 : 0;
        COASTWHEEL_FUZZ_CHECK(kept.size() + scrollCodes == events.size());

        const auto deltas = decodeScroll(events, capabilities, pixels);
        // Depends on the codes alone: a scroll code the device does not declare, or one with value
        // 0, must still give deltas.
        COASTWHEEL_FUZZ_CHECK(deltas.has_value() == (scrollCodes > 0));
        if (!deltas) continue;
        COASTWHEEL_FUZZ_CHECK(std::isfinite(deltas->axis1) && std::isfinite(deltas->axis2));

        std::vector<RecordedEvent> out;
        encoder.encode(deltas->axis1, deltas->axis2, pixels, out);
        checkEncoded(out, clicks);

        // Hi-res units read from a hi-res device come back unchanged when they fit a record.
        bool seen = false;
        const std::int64_t hiRes = sumOf(events, REL_WHEEL_HI_RES, seen);
        // Two values of 2147483647 add up to 4294967294, which no single record can hold, so such
        // frames skip the comparison.
        if (capabilities.hiResWheel && seen && hiRes != 0 && hiRes >= std::numeric_limits<std::int32_t>::min() &&
            hiRes <= std::numeric_limits<std::int32_t>::max()) {
            bool written = false;
            COASTWHEEL_FUZZ_CHECK(sumOf(out, REL_WHEEL_HI_RES, written) == hiRes);
        }
    }
    return 0;
}
