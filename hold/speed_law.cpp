#include "hold/speed_law.hpp"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "platform/saturating.hpp"

namespace coastwheel {

namespace {

constexpr float kDefaultHoldDivisor = 3.0f;
constexpr std::int32_t kMaskStep = 7;
constexpr std::int32_t kMaskBase = 9;
/// Heights up to this on both masks are the dead zone.
constexpr std::int32_t kDeadZoneHeight = 16;

std::int32_t whole(float value) { return platform::truncateSaturating<std::int32_t>(value); }

/// The magnitude of a whole number; that of INT32_MIN does not fit an int32.
long long magnitude(std::int32_t value) { return std::llabs(static_cast<long long>(value)); }

}  // namespace

float holdSpeedDivisor(float speed) {
    // An infinity would saturate to a divisor so large that the mode never scrolls.
    if (!std::isfinite(speed)) return kDefaultHoldDivisor;
    const float divisor = static_cast<float>(magnitude(whole(speed)));
    return divisor == 0.0f ? kDefaultHoldDivisor : divisor;
}

float upMaskExtent(float holdOffsetY) { return holdOffsetY > 0.0f ? std::min(holdOffsetY, kHoldMaskExtentLimit) : 0.0f; }

float downMaskExtent(float holdOffsetY) { return holdOffsetY < 0.0f ? std::min(-holdOffsetY, kHoldMaskExtentLimit) : 0.0f; }

std::int32_t holdMaskHeight(float extent) {
    // Extents come held to 0..116; holding them here too keeps the height from overflowing.
    const std::int32_t steps =
        std::clamp(whole(extent), std::int32_t{0}, static_cast<std::int32_t>(kHoldMaskExtentLimit)) / kMaskStep;
    return kMaskStep * steps + kMaskBase;
}

HoldMaskHeights holdMaskHeights(float holdOffsetY) {
    const HoldMaskHeights heights{holdMaskHeight(upMaskExtent(holdOffsetY)), holdMaskHeight(downMaskExtent(holdOffsetY))};
    if (heights.up <= kDeadZoneHeight && heights.down <= kDeadZoneHeight) return {};
    return heights;
}

float grownHoldSpeedup(float speedup, float y) {
    const double growth = static_cast<double>(magnitude(whole(y))) / 100.0;
    const float grown = static_cast<float>(static_cast<double>(speedup) + growth);
    return grown > kHoldSpeedupLimit ? kHoldSpeedupLimit : grown;
}

std::int32_t holdVerticalDelta(float y, float speedup) {
    if (y > 0.0f) return whole(y + speedup);
    if (y < 0.0f) return whole(y - speedup);
    return 0;
}

float holdHorizontalDelta(float x, float speedup) {
    if (x > 0.0f) return x + speedup;
    if (x < 0.0f) return x - speedup;
    return 0.0f;
}

HoldTick holdTick(float holdOffsetX, float holdOffsetY, float speed, float speedup) {
    HoldTick tick;
    tick.speedup = speedup;
    const float divisor = holdSpeedDivisor(speed);
    tick.y = holdOffsetY / divisor;
    tick.x = holdOffsetX / divisor;
    // The heights come from the undivided offset; the dead zone stops only the vertical scrolling.
    tick.masks = holdMaskHeights(holdOffsetY);
    if (tick.masks == HoldMaskHeights{}) tick.y = 0.0f;
    if (tick.y == 0.0f && tick.x == 0.0f) return tick;

    tick.posts = true;
    tick.speedup = grownHoldSpeedup(speedup, tick.y);
    tick.wheel = holdVerticalDelta(tick.y, tick.speedup);
    tick.horizontal = holdHorizontalDelta(tick.x, tick.speedup);
    return tick;
}

double upMaskFrameHeight(std::int32_t height) { return std::min(static_cast<double>(height), kUpMaskHeightLimit); }

platform::Rect downMaskFrame(platform::Rect current, std::int32_t height) {
    const double h = static_cast<double>(height);
    return {current.x, kDownMaskEdge - h, current.width, h};
}

}  // namespace coastwheel
