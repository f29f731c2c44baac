#pragma once
// Where the tap says a scroll or gesture event happened.

#include <functional>
#include <optional>

#include "platform/types.hpp"

namespace coastwheel::linux_platform {

/// The X server's pointer where it answers; else, for a wheel frame, the position integrated
/// from that device's own motion, and for a gesture (a touchpad that is only read moves no
/// pointer of ours) the location of the last wheel frame. One per tap, on the tap's thread.
class EventLocation {
public:
    /// `pointer` gives the pointer's position, or nullopt when nothing can tell; empty: never.
    explicit EventLocation(std::function<std::optional<platform::Point>()> pointer) : pointer_(std::move(pointer)) {}

    /// `integrated`: the wheel device's position after the frame's motion. Inline: every wheel
    /// frame asks.
    platform::Point ofWheelFrame(platform::Point integrated) {
        lastWheel_ = pointer().value_or(integrated);
        return lastWheel_;
    }
    platform::Point ofGesture();

private:
    std::optional<platform::Point> pointer() const { return pointer_ ? pointer_() : std::nullopt; }

    std::function<std::optional<platform::Point>()> pointer_;
    platform::Point lastWheel_{};
};

}  // namespace coastwheel::linux_platform
