#pragma once
// Coastwheel's own virtual scroll device, "Coastwheel scroll": what posts go through when no
// mouse mirror can carry them (hold ticks on a laptop whose only pointer is its touchpad).

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "platform/linux/input/device_selection.hpp"
#include "platform/linux/input/wheel_frames.hpp"

struct libevdev_uinput;

namespace coastwheel::linux_platform {

/// The device's name, as applications and `libinput list-devices` show it; device selection
/// knows it as our own.
inline constexpr std::string_view kScrollDeviceName = kOwnScrollDeviceName;
/// Its phys, under the mirrors' prefix, so that no deliverable ever opens it (device_selection.hpp).
inline constexpr std::string_view kScrollDevicePhys = "coastwheel/scroll";

/// A wheel pointer made through uinput: REL_WHEEL and REL_HWHEEL with their hi-res codes, and
/// REL_X, REL_Y and a left button that it never sends, which udev and libinput want to see before
/// they treat a device as a pointer whose wheel they read.
class ScrollDevice {
public:
    using Writer = std::function<int(libevdev_uinput* device, unsigned type, unsigned code, int value)>;

    ScrollDevice();
    ~ScrollDevice();
    ScrollDevice(const ScrollDevice&) = delete;
    ScrollDevice& operator=(const ScrollDevice&) = delete;

    /// Makes the device unless it exists; 0, or the negative errno of the failure.
    int create();
    /// Removes it; nothing when there is none.
    void destroy();
    bool exists() const { return device_ != nullptr; }

    /// Emits one wheel frame for pixel deltas as the mirrors do (WheelEncoder); nothing when no
    /// hi-res unit results or there is no device. 0, or the negative errno of a failed write.
    /// `write` empty: libevdev_uinput_write_event.
    int emit(double axis1Pixels, double axis2Pixels, float pixelsPerDetent, const Writer& write);

private:
    struct Destroy {
        void operator()(libevdev_uinput* device) const;
    };
    std::unique_ptr<libevdev_uinput, Destroy> device_;
    int fd_ = -1;
    WheelEncoder encoder_;
};

}  // namespace coastwheel::linux_platform
