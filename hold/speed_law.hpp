#pragma once
// The speed law of hold-and-scroll mode, free of platform calls. 32-bit float arithmetic,
// truncation toward zero and the order of operations are part of the behaviour.

#include <cstdint>

#include "platform/types.hpp"

namespace coastwheel {

/// The tallest a mask's extent goes, in points.
inline constexpr float kHoldMaskExtentLimit = 116.0f;
/// The up mask's height is held at this; the down mask's is not.
inline constexpr double kUpMaskHeightLimit = 116.0;
/// The down mask's edge that stays in place while it grows away from it.
inline constexpr double kDownMaskEdge = 118.0;
/// The cap of the speed-up, in pixels per tick.
inline constexpr float kHoldSpeedupLimit = 10.0f;

/// What the offsets are divided by for a stored "HoldAndScrollSpeed": its magnitude cut to a
/// whole number. A magnitude below 1, or a value that is not finite, counts as 3, so the divisor
/// is always finite and at least 1.
float holdSpeedDivisor(float speed);

/// How far the up mask reaches for the undivided vertical offset: up to 116, 0 unless positive.
float upMaskExtent(float holdOffsetY);
/// How far the down mask reaches: the offset's magnitude up to 116, 0 unless negative.
float downMaskExtent(float holdOffsetY);
/// 9 for extents below 7, then 7 more for every whole 7 points: 16, 23, ... up to 121.
std::int32_t holdMaskHeight(float extent);

struct HoldMaskHeights {
    std::int32_t up = 0;
    std::int32_t down = 0;
    friend bool operator==(const HoldMaskHeights&, const HoldMaskHeights&) = default;
};

/// Both heights for the undivided vertical offset; both 0 in the dead zone (-14 < holdOffsetY < 14).
HoldMaskHeights holdMaskHeights(float holdOffsetY);

/// The speed-up after a tick that scrolls by the divided vertical offset y: it grows by a
/// hundredth of y's whole pixels (added in 64 bits) and is capped at 10.
float grownHoldSpeedup(float speedup, float y);

/// The wheel delta of a tick: y with the speed-up added in its direction, cut to a whole number.
std::int32_t holdVerticalDelta(float y, float speedup);
/// The horizontal delta of a tick: x with the speed-up added in its direction.
float holdHorizontalDelta(float x, float speedup);

/// Everything one tick decides, from the offsets, the stored speed and the speed-up so far.
struct HoldTick {
    /// The offsets divided; y is 0 in the dead zone.
    float y = 0.0f;
    float x = 0.0f;
    HoldMaskHeights masks;
    /// False when both divided offsets are 0: nothing is counted or posted.
    bool posts = false;
    /// The speed-up after the tick; unchanged when the tick posts nothing.
    float speedup = 0.0f;
    std::int32_t wheel = 0;
    float horizontal = 0.0f;
};

HoldTick holdTick(float holdOffsetX, float holdOffsetY, float speed, float speedup);

/// The up mask's new height: its height, held at 116.
double upMaskFrameHeight(std::int32_t height);
/// The down mask's new frame: its edge at 118 stays, and it extends away from it.
platform::Rect downMaskFrame(platform::Rect current, std::int32_t height);

}  // namespace coastwheel
