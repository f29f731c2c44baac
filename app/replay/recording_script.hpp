#pragma once
// Evemu recordings turned into the events a tap would see, merged by time.

#include <cstddef>
#include <filesystem>
#include <optional>
#include <vector>

#include "platform/event.hpp"
#include "platform/linux/input/evemu_recording.hpp"
#include "platform/linux/input/wheel_acceleration.hpp"
#include "platform/sim/sim_run_loop.hpp"

namespace coastwheel::replay {

struct ScriptedEvent {
    /// From the first input event of all recordings.
    sim::SimTime at{};
    /// Index of the recording the event came from; each recording is a device of its own.
    std::size_t device = 0;
    /// A wheel's scroll event. Unused for a touchpad's frame.
    platform::Event event{platform::EventType::scroll};
    /// A touchpad's frame, whole: what it gives the tap (a gesture, an observed scroll) depends
    /// on the controller's state at its time, so it is decided then. Empty for a wheel's event.
    std::vector<linux_platform::RecordedEvent> touchFrame;
    /// The touchpad's SYN_DROPPED: what is known of its fingers is forgotten at this time.
    bool touchStateLost = false;
    bool fromTouchpad() const { return !touchFrame.empty() || touchStateLost; }
};

struct RecordingScript {
    std::vector<std::filesystem::path> devices;
    /// Per device: its description when it is a touchpad, none for a wheel device.
    std::vector<std::optional<linux_platform::DeviceDescription>> touchpads;
    /// In time order; events at the same time keep the order of the files, then of the frames.
    std::vector<ScriptedEvent> events;
};

/// Reads the recordings: the frames of a wheel device that scroll become scroll events in pixels
/// as the taps make them (wheel_acceleration.hpp: accelerated, hi-res frames merged, a held
/// frame given when its detent ends or at its deadline), located where the device's relative
/// motion has taken the pointer by then; each frame of a touchpad is kept whole for
/// replay_touchpad.hpp. Wheel frames without
/// scrolling pass untouched and are left out. Throws linux_platform::RecordingError for a
/// file that cannot be read or shows a device that is neither a wheel pointer nor a touchpad.
RecordingScript loadRecordingScript(const std::vector<std::filesystem::path>& paths,
                                    const linux_platform::WheelSettings& settings);

}  // namespace coastwheel::replay
