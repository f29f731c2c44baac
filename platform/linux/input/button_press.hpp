#pragma once
// A click in a frame: a pointer button going down. The engine hears of it (a click ends the
// momentum); the button event itself always passes untouched.

#include <linux/input-event-codes.h>

namespace coastwheel::linux_platform {

/// Whether the event is a pointer button going down: BTN_LEFT up to BTN_TASK, which is also a
/// clickpad's own click. Releases and key repeats are not; nor are the touch and tool codes a
/// touchpad sends while fingers merely rest on it.
constexpr bool isButtonPress(unsigned type, unsigned code, int value) {
    return type == EV_KEY && code >= BTN_MOUSE && code <= BTN_TASK && value == 1;
}

/// Whether any event of the frame (InputRecord or RecordedEvent) is a button press.
template <class Frame>
bool pressesButton(const Frame& frame) {
    for (const auto& event : frame)
        if (isButtonPress(event.type, event.code, event.value)) return true;
    return false;
}

}  // namespace coastwheel::linux_platform
