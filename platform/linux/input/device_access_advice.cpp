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
               "(`coastwheel --doctor` says what else is missing). Logged in over ssh, or without a seat session, the "
               "rule gives you nothing: add yourself to the `input` group instead (`sudo usermod -aG input $USER`) and let "
               "that group write /dev/uinput (`echo 'KERNEL==\"uinput\", GROUP=\"input\", MODE=\"0660\"' | sudo tee "
               "/etc/udev/rules.d/71-uinput-group.rules`, then `sudo udevadm trigger`), then log in again; the group also "
               "lets your programs read every keyboard";
    }
    return "To fix it, install the udev rule (the package installs it; from a source tree: `sudo install -m 644 "
           "packaging/udev/70-coastwheel.rules /etc/udev/rules.d/`), run `sudo udevadm control --reload && sudo "
           "udevadm trigger`, then log out and in again";
}

}  // namespace coastwheel::linux_platform
