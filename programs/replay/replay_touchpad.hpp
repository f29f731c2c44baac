#pragma once
// A touchpad in replay: its frames handled as on the real device (touchpad_frames.hpp and
// observed_scroll.hpp, the code the evdev tap runs), against the simulated tap.

#include "programs/replay/recording_script.hpp"
#include "platform/linux/input/observed_scroll.hpp"
#include "platform/linux/input/touchpad_frames.hpp"
#include "platform/sim/sim_platform.hpp"

namespace coastwheel::replay {

class ReplayTouchpad {
public:
    /// Gestures are delivered through `tap` from `proxy`; observed scroll events are shown to
    /// its handler only. The direction is libinput's default: a replay reads no desktop.
    ReplayTouchpad(const linux_platform::DeviceDescription& device, sim::SimEventTap& tap, platform::TapProxy proxy);

    /// Handles one scripted frame of this touchpad, at the virtual time it is due.
    void handle(const ScriptedEvent& scripted);

private:
    linux_platform::TouchpadFrames frames_;
    sim::SimEventTap& tap_;
    platform::TapProxy proxy_;
};

}  // namespace coastwheel::replay
