#pragma once
// The wheel's settings as the domain holds them at this moment, for each frame of input: the
// pixels of a detent and the acceleration, each replaced by its default when missing or unusable.

#include <optional>

#include "settings/setting_keys.hpp"
#include "platform/defaults_values.hpp"
#include "platform/linux/input/wheel_acceleration.hpp"
#include "platform/linux/input/wheel_frames.hpp"

namespace coastwheel::linux_platform {

inline float storedPixelsPerDetent(const platform::DefaultsSnapshot& values) {
    const std::optional<float> stored = values.slottedPresentFloat(keys::pixelsPerDetent);
    return pixelsPerDetent(stored.has_value(), stored.value_or(0.0f));
}

inline WheelSettings storedWheelSettings(const platform::DefaultsSnapshot& values) {
    const std::optional<float> acceleration = values.slottedPresentFloat(keys::wheelAcceleration);
    return WheelSettings{storedPixelsPerDetent(values), wheelAcceleration(acceleration.has_value(), acceleration.value_or(0.0f))};
}

}  // namespace coastwheel::linux_platform
