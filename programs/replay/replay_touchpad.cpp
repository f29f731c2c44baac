/*
 * Feeds scripted touchpad frames to the simulated tap, with the touch state carried from one frame
 * to the next in `frames_`, so frames must be handled in time order.
 */
#include "programs/replay/replay_touchpad.hpp"

#include "platform/linux/input/button_press.hpp"

namespace coastwheel::replay {

ReplayTouchpad::ReplayTouchpad(const linux_platform::DeviceDescription& device, sim::SimEventTap& tap,
                               platform::TapProxy proxy)
    : frames_(device), tap_(tap), proxy_(proxy) {}

void ReplayTouchpad::handle(const ScriptedEvent& scripted) {
    // Returns before `update`, so this entry only clears the state and delivers nothing.
    if (scripted.touchStateLost) {
        frames_.forgetState();
        return;
    }
    // Read from the frame as scripted, before `update`, so a press reaches the tap ahead of the
    // same frame's scrolling.
    if (linux_platform::pressesButton(scripted.touchFrame)) tap_.pressButton();
    const linux_platform::TouchFrame frame = frames_.update(scripted.touchFrame);
    linux_platform::TouchpadDelivery delivery;
    delivery.toHandler = [this](platform::Event& event) {
        if (event.type() == platform::EventType::gesture) tap_.deliver(proxy_, event);
        else tap_.observe(proxy_, event);
    };
    delivery.inHoldMode = [this] { return tap_.inHoldMode(); };
    // The sim's events carry no location of their own; the controller's state decides the rest.
    linux_platform::deliverTouchFrame(frame, {}, delivery);
}

}  // namespace coastwheel::replay
