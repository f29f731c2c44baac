#pragma once
// Root is not needed on the devices: the udev rule gives the seat user the mice and touchpads.
// Started as root anyway (sudo, a system service) the program runs, and says once what that means.

#include <sys/types.h>

#include <optional>
#include <string>

namespace coastwheel {

/// The warning for a program on the real devices started with effective user `euid`, or nullopt.
inline std::optional<std::string> rootWarning(uid_t euid) {
    if (euid != 0) return std::nullopt;
    return "running as root. It needs no root: as root every input node is open to it, a keyboard named with "
           "--grab-device included, and through sudo -E it uses the user's settings folder (what it makes there is "
           "given to the folder's owner). Run it as the desktop user with the udev rule instead (README, "
           "\"Privileges\").";
}

}  // namespace coastwheel
