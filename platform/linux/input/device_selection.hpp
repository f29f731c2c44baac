#pragma once
// Which input devices the tap takes, decided from what a device says about itself. Pure code:
// nothing here opens a device.
//
// The rules, in order:
//   1. Our own mirrors are left alone: a device whose name ends in kMirrorNameSuffix, or whose
//      phys starts with kMirrorPhysPrefix, is one (every mirror gets both, so a mirror of any
//      of the three deliverables is recognised by all of them). So is our scroll device, named
//      kOwnScrollDeviceName (uinput does not show every phys it is given).
//   2. A device the user named (by its exact name, `--grab-device NAME` on the command line)
//      is grabbed if it has a scroll wheel, read if it is a touchpad, else left alone.
//   3. A keyboard (any letter key) is left alone, even with a wheel: its key events are not
//      ours to see.
//   4. A pointer device with a scroll wheel (REL_WHEEL, REL_HWHEEL or their hi-res codes) is
//      grabbed and mirrored.
//   5. A touchpad is read without grabbing.
//   6. Anything else is left alone.

#include <string>
#include <string_view>
#include <vector>

#include "platform/linux/input/evemu_recording.hpp"

namespace coastwheel::linux_platform {

/// Appended to a mirror's name; a device named so is never opened.
inline constexpr std::string_view kMirrorNameSuffix = " (Coastwheel)";
/// Start of a mirror's phys; a device with such a phys is never opened.
inline constexpr std::string_view kMirrorPhysPrefix = "coastwheel-mirror/";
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
};

/// Whether the name or the phys marks one of our mirrors or our scroll device.
bool isOwnMirror(std::string_view name, std::string_view phys);

/// The mirror's name: the device's name with kMirrorNameSuffix, the name shortened (at a UTF-8
/// character boundary) so that the whole fits uinput's 80-byte name buffer.
std::string mirrorName(std::string_view deviceName);

/// The mirror's phys: kMirrorPhysPrefix followed by the device's phys, within uinput's limit.
std::string mirrorPhys(std::string_view devicePhys);

/// What the tap does with a device, by the rules above.
DeviceHandling selectDevice(const DeviceDescription& device, std::string_view phys, const DeviceSelectionRules& rules);

}  // namespace coastwheel::linux_platform
