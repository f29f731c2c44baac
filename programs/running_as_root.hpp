#pragma once
// Root is not needed on the devices: the udev rule gives the seat user the mice and touchpads.
// Started as root from a user's session anyway (sudo, sudo -E, pkexec), the program runs, and
// says once what that means. Root's own services (a kiosk's unit, a CI guest) are not warned.

#include <sys/types.h>

#include <optional>
#include <string>

namespace coastwheel {

/// The warning for a program on the real devices started with effective user `euid` and the
/// variables sudo and pkexec set (null when unset), or nullopt.
inline std::optional<std::string> rootWarning(uid_t euid, const char* sudoUser, const char* pkexecUid) {
    const bool fromUser = (sudoUser != nullptr && *sudoUser != '\0') || (pkexecUid != nullptr && *pkexecUid != '\0');
    if (euid != 0 || !fromUser) return std::nullopt;
    return "running as root through sudo or pkexec. It needs no root: as root every input node is open to it, a "
           "keyboard named with --grab-device included, and through sudo -E it uses the user's settings folder (what it "
           "makes there is given to the folder's owner). Run it as the desktop user with the udev rule instead "
           "(/usr/share/doc/coastwheel/README.md, \"Privileges\").";
}

}  // namespace coastwheel
