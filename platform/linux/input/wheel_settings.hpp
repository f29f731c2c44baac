#pragma once
// The wheel's settings as the domain holds them at this moment, for each frame of input: the
// pixels of a detent and the acceleration, each replaced by its default when missing or unusable.

#include <cstdint>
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

/// storedWheelSettings() for a reader that asks on every frame: worked out again only after the
/// domain was written, so that a frame costs a load and a comparison instead of the reads and
/// checks of both values. Every read gives what storedWheelSettings() gives at that moment.
class CachedWheelSettings {
public:
    /// `values` must outlive the reader.
    explicit CachedWheelSettings(const platform::DefaultsSnapshot& values) : values_(&values) {}

    WheelSettings now() {
        // The version first: a write that lands after it moves it again, and the next read
        // works the settings out afresh.
        const std::uint64_t version = values_->version();
        if (!known_ || version != version_) {
            settings_ = storedWheelSettings(*values_);
            version_ = version;
            known_ = true;
        }
        return settings_;
    }

private:
    const platform::DefaultsSnapshot* values_;
    bool known_ = false;
    std::uint64_t version_ = 0;
    WheelSettings settings_{};
};

}  // namespace coastwheel::linux_platform
