#include "platform/linux/input/observed_scroll.hpp"

namespace coastwheel::linux_platform {

std::optional<ScrollDeltas> observedScroll(bool inHoldMode, const TouchFrame& frame, TouchpadScrollDirection direction) {
    // Only in hold mode: elsewhere the desktop scrolls with the touchpad, and toolkits animate it themselves.
    if (!inHoldMode || frame.fingers < 2) return std::nullopt;
    if (frame.motionXMillimetres == 0.0 && frame.motionYMillimetres == 0.0) return std::nullopt;
    // Traditional: fingers down (+y) turn the wheel down (negative), fingers right scroll right.
    const double sign = direction == TouchpadScrollDirection::natural ? -1.0 : 1.0;
    return ScrollDeltas{-sign * frame.motionYMillimetres * kObservedPixelsPerMillimetre,
                        sign * frame.motionXMillimetres * kObservedPixelsPerMillimetre};
}

void deliverTouchFrame(const TouchFrame& frame, platform::Point location, const TouchpadDelivery& tap) {
    if (frame.gesture) {
        platform::Event gesture = platform::Event::gesture(frame.fingers, location);
        tap.toHandler(gesture);
    }
    const bool inHoldMode = tap.inHoldMode && tap.inHoldMode();
    if (!observedScroll(inHoldMode, frame, TouchpadScrollDirection::traditional)) return;
    // Asked only now: reading the desktop's setting is not free, and most frames have nothing to observe.
    const TouchpadScrollDirection direction = tap.direction ? tap.direction() : TouchpadScrollDirection::traditional;
    const std::optional<ScrollDeltas> deltas = observedScroll(inHoldMode, frame, direction);
    if (!deltas) return;
    platform::Event scroll = platform::Event::scroll(deltas->axis1, deltas->axis2, 0.0, location);
    tap.toHandler(scroll);
}

}  // namespace coastwheel::linux_platform
