// Arbitrary wheel frames (units per axis, times that may jump anywhere) through the accelerator,
// checked as the taps rely on it: every event finite and within the bound of an event, nothing
// held past its deadline while time moves on, everything given once flushed, and with
// acceleration off one flat event per frame.

#include <cmath>
#include <cstdint>
#include <limits>

#include "fuzz/fuzz_input.hpp"
#include "platform/linux/input/wheel_acceleration.hpp"

namespace {

using namespace coastwheel::linux_platform;
using coastwheel::fuzz::FuzzInput;

/// Mostly what wheels send (eighths, quarters, whole detents), sometimes anything.
std::int64_t nextUnits(FuzzInput& input) {
    const std::uint8_t kind = input.byte();
    if (kind < 64) return 0;
    if (kind < 200) {
        constexpr std::int64_t steps[] = {15, -15, 30, -30, 120, -120, 240, 8, -60};
        return steps[kind % 9];
    }
    return input.take<std::int32_t>() * static_cast<std::int64_t>(input.byte() % 4 == 0 ? 1000 : 1);
}

/// Mostly steps of up to 12.75 ms or 655 ms, sometimes a jump anywhere (after which time is no
/// longer taken to move forward).
std::int64_t nextTime(FuzzInput& input, std::int64_t time, bool& forward) {
    const std::uint8_t kind = input.byte();
    std::int64_t step = 0;
    if (kind < 200) step = input.byte() * 50;
    else if (kind < 230) step = input.take<std::uint16_t>() * 10;
    std::int64_t next = 0;
    if (kind >= 230 || __builtin_add_overflow(time, step, &next)) {
        forward = false;
        return input.take<std::int64_t>();
    }
    return next;
}

void checkEvent(const std::optional<ScrollDeltas>& event, double most) {
    if (!event) return;
    COASTWHEEL_FUZZ_CHECK(std::isfinite(event->axis1) && std::isfinite(event->axis2));
    COASTWHEEL_FUZZ_CHECK(std::fabs(event->axis1) <= most && std::fabs(event->axis2) <= most);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzInput input(data, size);
    const float pixels = pixelsPerDetent(true, input.take<float>());
    const float acceleration = wheelAcceleration(true, input.take<float>());
    const WheelSettings settings{pixels, acceleration};
    const double most = mostPixelsPerEvent(pixels, acceleration);
    COASTWHEEL_FUZZ_CHECK(std::isfinite(most) && most > 0.0);
    WheelAccelerator accelerator;
    std::int64_t time = 0;
    bool forward = true;
    while (!input.empty()) {
        time = nextTime(input, time, forward);
        const WheelUnits units{nextUnits(input), nextUnits(input)};
        // As the replay and the taps do: what is due before this frame goes first.
        while (const auto deadline = accelerator.deadline()) {
            if (*deadline >= time) break;
            const auto due = accelerator.flushDue(*deadline, settings);
            COASTWHEEL_FUZZ_CHECK(due.has_value());
            checkEvent(due, most);
        }
        const WheelOutput output = accelerator.feed(units, time, settings);
        checkEvent(output.earlier, most);
        checkEvent(output.now, most);
        if (acceleration == 0.0f) {
            // Off: one flat event a frame, nothing held.
            COASTWHEEL_FUZZ_CHECK(!output.earlier && output.now && !accelerator.deadline());
            COASTWHEEL_FUZZ_CHECK(output.now->axis1 == wheelPixels(units.vertical, 1.0, settings));
        }
        if (forward) {
            // Nothing held has waited past its longest while time only moved on.
            if (const auto deadline = accelerator.deadline()) COASTWHEEL_FUZZ_CHECK(*deadline >= time);
        }
    }
    checkEvent(accelerator.flushAll(settings), most);
    COASTWHEEL_FUZZ_CHECK(!accelerator.deadline());
    return 0;
}
