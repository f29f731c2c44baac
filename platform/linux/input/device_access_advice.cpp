#include "platform/linux/input/device_access_advice.hpp"

namespace coastwheel::linux_platform {

std::optional<std::string> installedUdevRule(const std::filesystem::path& root) {
    for (const char* folder : {"/etc/udev/rules.d", "/usr/lib/udev/rules.d", "/lib/udev/rules.d"}) {
        const std::string rule = std::string(folder) + "/70-coastwheel.rules";
        std::error_code ignored;
        if (std::filesystem::exists(root / rule.substr(1), ignored)) return rule;
    }
    return std::nullopt;
}

std::string accessFix(const std::optional<std::string>& installedRule) {
    if (installedRule) {
        return "The udev rule " + *installedRule +
               " is installed, so your session gets the access when you log in at the seat: log out and in again "
               "(`coastwheel --doctor` says what else is missing; the mirrors also need the package "
               "coastwheel-uinput-access). Logged in over ssh, or without a seat session, the rule gives you nothing. "
               "The `input` group would (`sudo usermod -aG input $USER`, and for /dev/uinput `echo 'KERNEL==\"uinput\", "
               "GROUP=\"input\", MODE=\"0660\"' | sudo tee /etc/udev/rules.d/71-uinput-group.rules`, then `sudo "
               "udevadm trigger` and a new login), but know what it gives: every program you run may then read every "
               "keyboard and type as one, logged in or not, until you leave the group; prefer a session at the seat";
    }
    return "To fix it, install the udev rule (the package installs it; from a source tree: `sudo install -m 644 "
           "packaging/udev/70-coastwheel.rules /etc/udev/rules.d/` and `sudo install -m 755 coastwheel-key-count "
           "/usr/lib/udev/`) and, for the mirrors, the package coastwheel-uinput-access (README, \"Privileges\"), run "
           "`sudo udevadm control --reload && sudo udevadm trigger`, then log out and in again";
}

}  // namespace coastwheel::linux_platform
