#pragma once
// The engine's arithmetic, free of platform calls. 32-bit float arithmetic, truncation toward
// zero and the order of operations are part of the behaviour.

#include <cstdint>

namespace coastwheel {

/// Moves one axis's delta towards zero by one momentum tick and cuts it to a whole number.
/// The step is deceleration × 0.025; a deceleration of 0, a negative one or NaN counts as 1.0,
/// so a delta never grows and never crosses zero, and every momentum ends.
std::int32_t calcVelocity(float delta, float deceleration);

/// The pixels a delta adds to a statistics counter: its magnitude truncated toward zero.
float countedPixels(double delta);
float countedPixels(float delta);

/// Seconds of the hold delay for a stored "HoldAndScrollDelay" in tenths of a second.
/// Not greater than zero, or not finite, gives 0.5 s; the run loop bounds huge delays.
double holdDelaySeconds(float tenths);

}  // namespace coastwheel
