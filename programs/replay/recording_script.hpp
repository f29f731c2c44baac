#pragma once
// Evemu recordings turned into the events a tap would see, merged by time, read as they are needed.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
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
    /// A wheel device's frame that pressed a button (a click); `event` is then unused. A
    /// touchpad's click is in its touchFrame.
    bool buttonPress = false;
};

struct RecordingScript {
    std::vector<std::filesystem::path> devices;
    /// Per device: its description when it is a touchpad, none for a wheel device.
    std::vector<std::optional<linux_platform::DeviceDescription>> touchpads;
    /// In time order; events at the same time keep the order of the files, then of the frames.
    std::vector<ScriptedEvent> events;
};

/// The recordings' scripted events one at a time, in the order of RecordingScript::events, read
/// from the files as they are asked for: a recording of any length takes the same memory.
/// The frames of a wheel device that scroll become scroll events in pixels as the taps make
/// them (wheel_acceleration.hpp: accelerated, hi-res frames merged, a held frame given when its
/// detent ends or at its deadline), located where the device's relative motion has taken the
/// pointer by then; each frame of a touchpad is kept whole for replay_touchpad.hpp. Wheel
/// frames without scrolling pass untouched and are left out, but for a button press, which
/// is given as one (before the frame's own scrolling).
class RecordingStream {
public:
    /// Reads every file through once before anything is given, so that a recording that cannot
    /// be used fails here, whole, as it would have before any output. Throws
    /// linux_platform::RecordingError for a file that cannot be read, shows a device that is
    /// neither a wheel pointer nor a touchpad, or must be held in memory and is larger than
    /// `heldBound` (a pipe, or a file whose events go back in time, which is sorted whole).
    RecordingStream(const std::vector<std::filesystem::path>& paths, const linux_platform::WheelSettings& settings,
                    std::uintmax_t heldBound = linux_platform::kMaxRecordingBytes);
    ~RecordingStream();
    RecordingStream(const RecordingStream&) = delete;
    RecordingStream& operator=(const RecordingStream&) = delete;

    const std::vector<std::filesystem::path>& devices() const { return devices_; }
    /// Per device: its description when it is a touchpad, none for a wheel device.
    const std::vector<std::optional<linux_platform::DeviceDescription>>& touchpads() const { return touchpads_; }
    /// The next event of all recordings; nullopt after the last.
    std::optional<ScriptedEvent> next();

private:
    class Device;
    std::vector<std::filesystem::path> devices_;
    std::vector<std::optional<linux_platform::DeviceDescription>> touchpads_;
    std::vector<std::unique_ptr<Device>> sources_;
    std::int64_t firstInput_ = 0;
};

/// All of a RecordingStream's events at once (for --plot, which draws them all, and tests).
RecordingScript loadRecordingScript(const std::vector<std::filesystem::path>& paths,
                                    const linux_platform::WheelSettings& settings);

}  // namespace coastwheel::replay
