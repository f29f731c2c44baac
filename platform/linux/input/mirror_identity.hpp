#pragma once
// What the mirror identity rule (packaging/udev/81-coastwheel-mirror.rules) gives a mirror:
// the udev properties of the pointer it mirrors that libinput and the desktop read for how it
// feels. A mirror is a uinput device: udev finds no USB or Bluetooth parent for it, so hwdb's
// mouse entries (DPI, click angle, trackball) and LIBINPUT_DEVICE_GROUP never reach it. udevd
// runs the helper as root, so it only reads: sysfs to find the device, udev's database
// (through the caller) for its properties. Anyone who may write /dev/uinput can make a device
// that looks like a mirror, so nothing is given that names the device to other rules (serial,
// vendor, model, bus, USB properties, a site's own), and nothing of a keyboard.

#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace coastwheel::linux_platform {

using UdevProperties = std::vector<std::pair<std::string, std::string>>;

/// The event device (…/inputN/eventM) mirrored by the mirror whose event device this is, both
/// as sysfs folders below `sysRoot` ("/sys" on a real system): the one the mirror is what
/// Coastwheel makes of, its whole name and phys as mirrorName and mirrorPhys give them, its
/// bus, vendor, product and version, and its capabilities as the mirror takes them over (the
/// same but the key repeat, both codes of a wheel axis). A device with letter keys is never
/// one. The first in node order when several are; nullopt when the given device is no mirror
/// or no device matches.
std::optional<std::filesystem::path> findMirroredDevice(const std::filesystem::path& sysRoot,
                                                        const std::filesystem::path& mirrorEvent);

/// The properties a mirror takes from its device, in the device's order, when the device is a
/// pointer (ID_INPUT_MOUSE, _TRACKBALL, _POINTINGSTICK or _TOUCHPAD) and no keyboard
/// (ID_INPUT_KEYBOARD); none otherwise. Its class (ID_INPUT and those four, the touchpad's
/// size and integration), what hwdb says about the mouse or pointing stick (MOUSE_*,
/// POINTINGSTICK_*) and libinput's own (LIBINPUT_*: the device group, model quirks). Never
/// what names it (ID_SERIAL*, ID_VENDOR*, ID_MODEL*, ID_BUS, ID_USB_*, a site's properties)
/// nor the node's own (DEVNAME, DEVLINKS, ID_PATH, seat). A property whose name or value udev
/// could not read back as given is left out.
UdevProperties mirrorIdentity(const UdevProperties& deviceProperties);

/// The properties as IMPORT{program} reads them: KEY=VALUE lines, a value that starts with a
/// quote put in the other quote so that udev's unquoting gives it back as it was.
std::string importLines(const UdevProperties& properties);

}  // namespace coastwheel::linux_platform
