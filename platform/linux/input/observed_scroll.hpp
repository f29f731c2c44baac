#pragma once
// Touchpad frames handed to the tap's handler: the gesture events, and the scroll events that
// hold mode observes from two-finger motion. One implementation for the real tap and replay.

#include <functional>
#include <optional>

#include "platform/event.hpp"
#include "platform/linux/input/touchpad_frames.hpp"
#include "platform/linux/input/wheel_frames.hpp"

namespace coastwheel::linux_platform {

/// Pixels of observed scrolling per millimetre the fingers slide: a slide of 1.4 mm leaves the
/// hold mode's dead zone (14 px), one of 11.6 mm reaches its largest indicator (116 px).
inline constexpr double kObservedPixelsPerMillimetre = 10.0;

/// Which way content follows the fingers, as the desktop's touchpad setting says.
enum class TouchpadScrollDirection {
    /// Fingers sliding down scroll as the wheel turned down does: libinput's default.
    traditional,
    /// Fingers sliding down move the content down with them, as on a phone.
    natural,
};

/// The scroll event hold mode observes for a touchpad frame, in pixels, axis 1 up and axis 2
/// right as the wheels give them; nullopt when there is none to observe.
std::optional<ScrollDeltas> observedScroll(bool inHoldMode, const TouchFrame& frame, TouchpadScrollDirection direction);

/// What delivering a touchpad frame needs from its tap.
struct TouchpadDelivery {
    /// Gives the handler an event; its answer is ignored, as the touchpad is never changed.
    std::function<void(platform::Event& event)> toHandler;
    /// Whether the controller is in hold mode now; empty: never.
    std::function<bool()> inHoldMode;
    /// The desktop's direction, asked only when there is motion to observe; empty: traditional.
    std::function<TouchpadScrollDirection()> direction;
};

/// Hands one frame over, in this order: a gesture event when frame.gesture, then, if hold mode
/// is on by then (the gesture may have ended it), the observed scroll event.
void deliverTouchFrame(const TouchFrame& frame, platform::Point location, const TouchpadDelivery& tap);

}  // namespace coastwheel::linux_platform
