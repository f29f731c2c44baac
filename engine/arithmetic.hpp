#pragma once
// The engine's arithmetic, free of platform calls. 32-bit float arithmetic, truncation toward
// zero and the order of operations are part of the behaviour.

#include <cstdint>

#include "platform/saturating.hpp"

namespace coastwheel {

/// Moves one axis's delta towards zero by one momentum tick and cuts it to a whole number.
/// The step is deceleration × 0.025; a deceleration of 0, a negative one or NaN counts as 1.0,
/// so a delta never grows and never crosses zero. Below 2^24 in magnitude, where every whole
/// number is a float, a whole delta loses at least one pixel; above, the result converted back
/// to a float can be the delta again, which is why a tick bounds the delta first.
std::int32_t calcVelocity(float delta, float deceleration);

/// The largest magnitude a momentum tick decays, in pixels. Far beyond any wheel or touchpad
/// (some 250 screen heights in one event) and below 2^24, so every tick takes at least one pixel
/// off and a momentum ends within a million ticks.
inline constexpr float kMaximumMomentumDelta = 1'000'000.0f;

/// The delta cut to ±kMaximumMomentumDelta; NaN stays NaN (calcVelocity makes it 0).
float boundedMomentumDelta(float delta);

/// The pixels a delta adds to a statistics counter: its magnitude truncated toward zero. Inline:
/// every wheel event counts two.
inline float countedPixels(double delta) {
    const std::int32_t whole = platform::truncateSaturating<std::int32_t>(delta);
    // The magnitude of INT32_MIN does not fit an int32; take it in 64 bits.
    const std::int64_t magnitude = whole < 0 ? -static_cast<std::int64_t>(whole) : whole;
    return static_cast<float>(magnitude);
}
inline float countedPixels(float delta) { return countedPixels(static_cast<double>(delta)); }

/// Seconds of the hold delay for a stored "HoldAndScrollDelay" in tenths of a second.
/// Not greater than zero, or not finite, gives 0.5 s; the run loop bounds huge delays.
double holdDelaySeconds(float tenths);

}  // namespace coastwheel
