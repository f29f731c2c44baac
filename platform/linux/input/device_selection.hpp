#pragma once
// Which input devices the tap takes, decided from what a device says about itself. Pure code:
// nothing here opens a device.
//
// The rules, in order:
//   1. Our own devices are left alone: a device whose phys starts with kMirrorPhysPrefix is one
//      (every mirror gets it, so a mirror of any of the three deliverables is recognised by all
//      of them; the tap also knows the sysfs folders of the mirrors it made). A mirror has the
//      name of its device, so the name alone says nothing. Our scroll device has that phys too,
//      and its own name, kOwnScrollDeviceName.
//   2. A device the user switched off (its choice key, deviceChoiceKey(), in the setting
//      "excludeddevices") is left alone: not grabbed, not mirrored, not read. The key is the
//      name with vendor and product, so the same model on another port is the same choice;
//      it holds over --grab-device too.
//   3. A device the user named (by its exact name, `--grab-device NAME` on the command line)
//      is grabbed if it has a scroll wheel, read if it is a touchpad, else left alone.
//   4. A keyboard (any letter key) is left alone, even with a wheel: its key events are not
//      ours to see.
//   5. A pointer device with a scroll wheel (REL_WHEEL, REL_HWHEEL or their hi-res codes) is
//      grabbed and mirrored.
//   6. A touchpad is read without grabbing.
//   7. Anything else is left alone.
// The tap decides from sysfs (sysfs_device.hpp) before it opens anything, so a device left
// alone is never opened.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/linux/input/evemu_recording.hpp"

namespace coastwheel::linux_platform {

/// Start of a mirror's phys, followed by its device's phys; a device with such a phys is never
/// opened, and the mirror identity rule (packaging/udev) finds the device from the rest.
inline constexpr std::string_view kMirrorPhysPrefix = "coastwheel/";
/// The name of the virtual scroll device of our own (scroll_device.hpp); never opened.
inline constexpr std::string_view kOwnScrollDeviceName = "Coastwheel scroll";

enum class DeviceHandling {
    grab,             ///< grabbed, scroll frames through the tap, the rest to its mirror
    readWithoutGrab,  ///< a touchpad: frames counted for the tap, the device untouched
    leaveAlone,       ///< never read
};

struct DeviceSelectionRules {
    /// Exact device names the user asked for, keyboards included.
    std::vector<std::string> namedDevices;
    /// Choice keys (deviceChoiceKey()) of the devices the user switched off.
    std::vector<std::string> excludedDevices;
};

/// How the user's choice names a device: "046d:c077 Logitech USB Optical Mouse", vendor and
/// product as four lowercase hex digits each, then the device's own name.
std::string deviceChoiceKey(const DeviceDescription& device);

/// Whether the user switched the device off (rule 2).
bool switchedOff(const DeviceDescription& device, const DeviceSelectionRules& rules);

/// What the tap would do with the device were it not switched off: whether it is one a user can
/// switch on and off at all (a wheel pointer or a touchpad, not one of ours).
DeviceHandling handlingWhenSwitchedOn(const DeviceDescription& device, std::string_view phys,
                                      const DeviceSelectionRules& rules);

/// Whether the phys marks one of our mirrors.
bool isOwnMirror(std::string_view phys);

/// Whether the device is one of ours: a mirror by its phys, our scroll device by phys or name.
bool isOwnDevice(std::string_view name, std::string_view phys);

/// The mirror's name: the device's own name, so that every hwdb entry, libinput quirk and
/// desktop setting pinned to the name applies to the mirror too. Only a name longer than
/// uinput's 80-byte buffer is shortened, at a UTF-8 character boundary.
std::string mirrorName(std::string_view deviceName);

/// The mirror's phys: kMirrorPhysPrefix followed by the device's phys, within uinput's limit.
std::string mirrorPhys(std::string_view devicePhys);

/// The device's phys named by a mirror's phys; nullopt when the phys is not a mirror's.
std::optional<std::string_view> sourcePhysOf(std::string_view mirrorPhys);

/// What the tap does with a device, by the rules above.
DeviceHandling selectDevice(const DeviceDescription& device, std::string_view phys, const DeviceSelectionRules& rules);

}  // namespace coastwheel::linux_platform
