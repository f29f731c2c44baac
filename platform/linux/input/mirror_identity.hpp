#pragma once
// What the mirror identity rule (packaging/udev/81-coastwheel-mirror.rules) gives a mirror:
// the udev properties of the device it mirrors that tell udev, hwdb and libinput what the
// device is. A mirror is a uinput device: udev finds no USB or Bluetooth parent for it, so
// without these it has no ID_BUS, no hwdb mouse entry (DPI, click angle, trackball), no
// LIBINPUT_DEVICE_GROUP of its device and no serial. udevd runs the helper as root, so it only
// reads: sysfs to find the device, udev's database (through the caller) for its properties.

#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace coastwheel::linux_platform {

using UdevProperties = std::vector<std::pair<std::string, std::string>>;

/// The event device (…/inputN/eventM) mirrored by the mirror whose event device this is, both
/// as sysfs folders below `sysRoot` ("/sys" on a real system). The device is the one whose
/// phys is the mirror's without kMirrorPhysPrefix and whose name, bus, vendor, product and
/// version are the mirror's; the first in node order when several are. nullopt when the given
/// device is no mirror or no device matches.
std::optional<std::filesystem::path> findMirroredDevice(const std::filesystem::path& sysRoot,
                                                        const std::filesystem::path& mirrorEvent);

/// The properties a mirror takes from its device, in the device's order: the bus and the
/// vendor, model, serial and revision (ID_BUS, ID_VENDOR*, ID_MODEL*, ID_SERIAL*, ID_REVISION,
/// ID_TYPE, ID_USB_*), the input classification (ID_INPUT, ID_INPUT_*: ID_INPUT_TRACKBALL
/// from hwdb among them), what hwdb says about the mouse or pointing stick (MOUSE_*,
/// POINTINGSTICK_*) and libinput's own (LIBINPUT_*: the device group, model quirks). Not the
/// node's own (DEVNAME, DEVLINKS, ID_PATH, seat), so links and seats stay the device's. A
/// property whose name or value udev could not read back as given is left out.
UdevProperties mirrorIdentity(const UdevProperties& deviceProperties);

/// The properties as IMPORT{program} reads them: KEY=VALUE lines, a value that starts with a
/// quote put in the other quote so that udev's unquoting gives it back as it was.
std::string importLines(const UdevProperties& properties);

}  // namespace coastwheel::linux_platform
