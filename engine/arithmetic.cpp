#include "engine/arithmetic.hpp"

#include <cmath>

#include "platform/saturating.hpp"

namespace coastwheel {

std::int32_t calcVelocity(float delta, float deceleration) {
    if (delta == 0.0f) return 0;
    // A negative step would make the deltas grow for ever; NaN would poison them.
    if (!(deceleration > 0.0f)) deceleration = 1.0f;
    const float step = deceleration * 0.025f;
    float velocity = delta;
    if (delta > 0.0f) {
        velocity = delta - step;
        if (velocity < 0.0f) velocity = 0.0f;
    } else if (delta < 0.0f) {
        velocity = delta + step;
        if (velocity > 0.0f) velocity = 0.0f;
    }
    const std::int32_t result = platform::truncateSaturating<std::int32_t>(velocity);
    // A step below half a unit in the last place leaves a whole delta as it was (a tiny positive
    // deceleration, or 1.0 on deltas from 2^19 up): take off the one pixel it rounds up to, so
    // that the momentum still ends.
    if (static_cast<float>(result) == delta) return delta > 0.0f ? result - 1 : result + 1;
    return result;
}

float boundedMomentumDelta(float delta) {
    if (delta > kMaximumMomentumDelta) return kMaximumMomentumDelta;
    if (delta < -kMaximumMomentumDelta) return -kMaximumMomentumDelta;
    return delta;
}

double holdDelaySeconds(float tenths) {
    float seconds = tenths / 10.0f;
    // NaN and infinities included: a timer needs a finite delay.
    if (!(seconds > 0.0f) || !std::isfinite(seconds)) seconds = 0.5f;
    return static_cast<double>(seconds);
}

}  // namespace coastwheel
