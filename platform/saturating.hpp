#pragma once
// Float to integer conversions that are defined for every input: a plain cast of NaN, an
// infinity or an out-of-range value is undefined behaviour.

#include <cmath>
#include <concepts>
#include <limits>

namespace coastwheel::platform {

/// Truncates toward zero; NaN gives 0, values beyond the type's range give its limits.
template <std::integral Int, std::floating_point Float>
constexpr Int truncateSaturating(Float value) {
    if (std::isnan(value)) return 0;
    constexpr Float lowest = static_cast<Float>(std::numeric_limits<Int>::min());
    constexpr Float highest = static_cast<Float>(std::numeric_limits<Int>::max());
    if (value <= lowest) return std::numeric_limits<Int>::min();
    if (value >= highest) return std::numeric_limits<Int>::max();
    return static_cast<Int>(value);
}

/// Rounds half away from zero, saturating like truncateSaturating.
template <std::integral Int, std::floating_point Float>
Int roundSaturating(Float value) {
    return truncateSaturating<Int>(std::round(value));
}

}  // namespace coastwheel::platform
