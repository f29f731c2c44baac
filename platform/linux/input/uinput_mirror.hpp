#pragma once
// The uinput mirror of a grabbed device: what applications read in its place. It keeps the
// device's identity (name, bus, vendor, product, version, codes, ranges and properties) so
// that udev, hwdb entries, libinput quirks and desktop settings treat it as the device, and
// carries our mark in its phys (device_selection.hpp). Two things differ on purpose:
//   - the hi-res wheel codes are declared beside the wheel codes, as the encoder writes both;
//   - EV_REP is not declared: the kernel would repeat held keys on the mirror by itself while
//     the device's own repeats are forwarded too, so a grabbed keyboard would repeat twice as
//     fast. Without it the mirror repeats exactly as the device does.
// uinput has no way to set uniq; the identity rule (packaging/udev) gives the mirror the
// device's serial properties instead.

#include <memory>
#include <string>
#include <utility>

struct libevdev;
struct libevdev_uinput;

namespace coastwheel::linux_platform {

struct EvdevDeleter {
    void operator()(libevdev* device) const;
};
using EvdevDescription = std::unique_ptr<libevdev, EvdevDeleter>;

/// The description the mirror of `source` is made from; null when libevdev has no memory.
EvdevDescription mirrorTemplate(const libevdev* source);

/// Makes a uinput device from `shape` on a /dev/uinput descriptor of its own, with the shape's
/// phys set first: libevdev does not pass the phys on, and the phys is our mark. Gives the
/// device and its descriptor in `fd` (libevdev_uinput_destroy leaves it open), or null with
/// `error` the negative errno.
libevdev_uinput* createUinputWithPhys(const libevdev* shape, int& fd, int& error);

class UinputMirror {
public:
    /// Makes the mirror of `source` in /dev/uinput. On failure gives null and sets `error` to
    /// the negative errno.
    static std::unique_ptr<UinputMirror> create(const libevdev* source, int& error);
    UinputMirror(const UinputMirror&) = delete;
    UinputMirror& operator=(const UinputMirror&) = delete;
    /// Destroys the device.
    ~UinputMirror();

    libevdev_uinput* handle() const { return uinput_; }
    /// /sys/devices/virtual/input/inputN, from UI_GET_SYSNAME: how the tap knows its own
    /// mirrors when udev reports them.
    const std::string& syspath() const { return syspath_; }

private:
    UinputMirror(int fd, libevdev_uinput* uinput, std::string syspath)
        : fd_(fd), uinput_(uinput), syspath_(std::move(syspath)) {}
    int fd_;
    libevdev_uinput* uinput_;
    std::string syspath_;
};

}  // namespace coastwheel::linux_platform
