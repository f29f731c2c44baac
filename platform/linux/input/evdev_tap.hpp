#pragma once
// The input subsystem (this folder): everything between the kernel's event devices and the
// engine. evemu_recording reads device descriptions and recordings; wheel_frames and
// touch_frames turn evdev frames into scroll and gesture events; wheel_acceleration makes a
// wheel's units the engine's pixels (accelerated, hi-res frames merged); device_selection decides from
// a description which devices are taken, read or left alone; event_location integrates relative
// motion where no pointer position is known; device_access_advice says what to do about a node
// that cannot be opened; this file is the session tap on the real devices, and stream_tap with
// input_filter is the same tap over raw records on stdin and stdout (--filter).
//
// The session event tap on Linux: evdev devices followed with libudev, wheel devices grabbed
// and re-emitted through uinput mirrors, touchpads read without grabbing.
//
// Life of a device, all on the thread whose EpollRunLoop serves the tap:
//   - found at start (udev enumeration) or when it appears (udev monitor, hot-plug), or again
//     when the user's choice of devices changes (reconsiderDevices); what to do
//     with it is decided from sysfs before anything opens it, so a device left alone (a
//     keyboard, one of our own mirrors, known by sysfs folder and phys) is never opened
//     (device_selection.hpp);
//   - a wheel device gets its mirror first and is grabbed only once the mirror exists, so a
//     grabbed device always has a mirror that emits its events; any failure on the way leaves
//     the device ungrabbed and closed;
//   - each frame (up to SYN_REPORT) goes through the device's WheelPipeline
//     (wheel_pipeline.hpp): its non-scroll events go to the mirror at once, untouched, as one
//     frame; each scroll event its scroll codes give goes to the handler, whose answer decides
//     what the mirror emits (the answer's deltas, or nothing for null); a hi-res frame held for
//     merging is given by the frame that ends its detent or by the device's hold timer, 25 ms
//     after it was read;
//   - a touchpad's frame becomes a gesture event when its fingers change in number or move
//     beyond a small hysteresis (touchpad_frames.hpp), and in hold mode its two-finger motion
//     an observed scroll event (observed_scroll.hpp); the answers are ignored, as the touchpad
//     itself is never changed. While any touchpad is taken, "Coastwheel scroll"
//     (scroll_device.hpp) exists, and posts through a touchpad's proxy go to it;
//   - it ends when udev reports its removal or a read fails with ENODEV: ungrabbed, mirror
//     destroyed, posts through its proxy dropped from then on;
//   - a write to its mirror that fails gives the device back (ungrabbed, mirror destroyed, not
//     taken again while it stays plugged in), said once: a grabbed device whose mirror cannot
//     emit would leave the user without a mouse.
//
// SYN_DROPPED on a grabbed device: the device is resynced with libevdev and the synced state
// written to the mirror, then the handler is told that the tap fell behind. If it takes the
// events up again (the full build does), the device stays grabbed; if not (the reduced builds),
// the device is given back: ungrabbed, its mirror destroyed and not taken again while it stays
// plugged in, so it keeps working untouched.

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "platform/application.hpp"
#include "platform/event_tap.hpp"
#include "platform/linux/input/device_recorder.hpp"
#include "platform/linux/input/device_selection.hpp"
#include "platform/settings_store.hpp"

struct libevdev_uinput;

namespace coastwheel::linux_platform {

class EpollRunLoop;

/// A device the tap has taken: its node's name ("event5"), its own name and, when it is
/// grabbed, its mirror's node name ("event7"; empty for a touchpad, which is only read).
struct TakenDevice {
    std::string node;
    std::string name;
    std::string mirrorNode;
};

struct EvdevTapOptions {
    DeviceSelectionRules selection;
    /// Told, on the tap's thread, of each device once it is taken, and once that the devices
    /// present at start have all been looked at. Either may be empty.
    std::function<void(const TakenDevice&)> deviceTaken;
    std::function<void()> startedFollowing;
    /// Hears, on the tap's thread, of each taken device and of every frame it sends as it was
    /// read, before anything is changed (--record). May be null.
    std::shared_ptr<TakenDeviceObserver> observer;
    /// Told, on the tap's thread, of each wheel device or touchpad left alone because the user
    /// switched it off ("excludeddevices"): once when it is found so, and when a taken one is
    /// given back for it. Its mirror node is empty. May be empty.
    std::function<void(const TakenDevice&)> deviceLeftAlone;
    /// The pointer's position in global coordinates where something can tell (the X server);
    /// when empty, or when it gives nullopt, events are located at the position integrated from
    /// the device's own relative motion.
    std::function<std::optional<platform::Point>()> pointerPosition;
    /// Writes one event to a mirror, giving 0 or a negative errno; empty means
    /// libevdev_uinput_write_event. Tests put a failing writer here.
    std::function<int(libevdev_uinput* mirror, unsigned type, unsigned code, int value)> writeToMirror;
};

class EvdevTap final : public platform::EventTapServices {
public:
    /// `defaults` gives "pixelsperdetent" and "wheelacceleration", read at each frame; `diagnostics` hears, once each,
    /// that /dev/uinput or an event node cannot be opened and how to fix it. Both must outlive
    /// the tap.
    EvdevTap(platform::SettingsStore& defaults, platform::Diagnostics& diagnostics, EvdevTapOptions options = {});
    EvdevTap(const EvdevTap&) = delete;
    EvdevTap& operator=(const EvdevTap&) = delete;
    ~EvdevTap() override;

    /// One tap per process. Must be called on the thread whose EpollRunLoop
    /// (currentEpollRunLoop()) is to serve the tap: it starts following the devices on that
    /// loop. Null when a tap exists already or after shutdown(). Problems with udev or devices
    /// are reported, not thrown.
    std::shared_ptr<platform::RunLoopSource> tap(platform::TapHandler& handler) override;
    /// Writes the vertical and horizontal deltas as one wheel frame to the mirror of the
    /// device (a mirror has no position to give: the location goes unused), or to "Coastwheel
    /// scroll" for a touchpad. Posts made while the handler answers an observed scroll event
    /// are dropped (they would scroll twice). On the
    /// thread serving the tap only; a gone device's proxy posts nothing.
    void post(platform::TapProxy device, const platform::ScrollDeltas& deltas, platform::Point location) override;
    /// Touchpads' two-finger motion is given to the handler as observed scroll events while
    /// this says hold mode is on. Call on the tap's thread before its source is made.
    void followHoldMode(std::function<bool()> inHoldMode) override { inHoldMode_ = std::move(inHoldMode); }

    /// Applies "excludeddevices" as the store holds it now, without a restart: each taken device
    /// now switched off is ungrabbed and its mirror destroyed, each present one switched on
    /// again is taken. Safe from any thread; done on the tap's thread soon after. Call after
    /// the store took in a change; nothing happens before the tap runs.
    void reconsiderDevices();

    /// Releases every grab and mirror, stops following devices and stops the loop serving the
    /// tap. Safe from any thread and more than once. `done` runs once all is released: on the
    /// tap's thread, or at once on the caller's when no loop serves the tap.
    void shutdown(std::function<void()> done);

private:
    class Session;
    friend class Session;

    platform::SettingsStore& defaults_;
    platform::Diagnostics& diagnostics_;
    const EvdevTapOptions options_;

    // Set once, on the tap thread, before any event is delivered.
    platform::TapHandler* handler_ = nullptr;
    std::function<bool()> inHoldMode_;

    // Shared with shutdown(), which any thread may call.
    std::mutex mutex_;
    std::weak_ptr<Session> session_;
    EpollRunLoop* loop_ = nullptr;
    /// After shutdown no new source is made, so a tap thread that starts late grabs nothing.
    bool shutDown_ = false;
};

}  // namespace coastwheel::linux_platform
