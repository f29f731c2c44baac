/*
 * Finds out which udev rules are installed and builds the matching advice for a user who lacks
 * access to the input devices or /dev/uinput. The lookups probe the rule folders below a root;
 * their results go into the two text builders, which choose their wording and change nothing on
 * the system. The tap puts the returned text into its error reports and adds the full stop itself.
 */
#include "platform/linux/input/device_access_advice.hpp"

namespace coastwheel::linux_platform {

namespace {

// The first folder that holds the file wins, so a copy under /etc is named before one under
// /usr/lib.
std::optional<std::string> installedRule(const std::filesystem::path& root, const std::string& name) {
    for (const char* folder : {"/etc/udev/rules.d", "/usr/lib/udev/rules.d", "/lib/udev/rules.d"}) {
        const std::string rule = std::string(folder) + "/" + name;
        std::error_code ignored;
        // substr(1) drops the leading slash, because joining an absolute path would discard root:
        // "/tmp/r" and "etc/udev/rules.d/x" give "/tmp/r/etc/udev/rules.d/x". A folder that cannot
        // be examined counts as not holding the rule instead of throwing.
        if (std::filesystem::exists(root / rule.substr(1), ignored)) return rule;
    }
    return std::nullopt;
}

}  // namespace

std::optional<std::string> installedUdevRule(const std::filesystem::path& root) {
    return installedRule(root, "70-coastwheel.rules");
}

std::optional<std::string> installedUinputAccessRule(const std::filesystem::path& root) {
    return installedRule(root, "70-coastwheel-uinput-access.rules");
}

std::string uinputModuleFix(bool uinputAccessInstalled) {
    if (uinputAccessInstalled)
        return "Load the uinput module (`sudo modprobe uinput`; the package coastwheel-uinput-access loads it at every "
               "start)";
    return "Install the package coastwheel-uinput-access (`sudo apt install ./coastwheel-uinput-access_*.deb` in the "
           "folder of the .deb files you built), which loads the uinput module now and at every start";
}

std::string accessFix(const std::optional<std::string>& installedRule, bool uinputAccessInstalled) {
    // The parameter hides the lookup function of the same name here, so this tests the result the
    // caller passed in.
    if (installedRule) {
        return "The udev rule " + *installedRule +
               " is installed, so your session gets the access when you log in at the seat: log out and in again "
               "(`coastwheel --doctor` says what else is missing" +
               std::string(uinputAccessInstalled ? "" : "; the mirrors also need the package coastwheel-uinput-access") +
               "). Logged in over ssh, or without a seat session, the rule gives you nothing. "
               "The `input` group would (`sudo usermod -aG input $USER`, and for /dev/uinput `echo 'KERNEL==\"uinput\", "
               "GROUP=\"input\", MODE=\"0660\"' | sudo tee /etc/udev/rules.d/71-uinput-group.rules`, then `sudo "
               "udevadm trigger` and a new login), but know what it gives: every program you run may then read every "
               "keyboard and type as one, logged in or not, until you leave the group; prefer a session at the seat";
    }
    return "To fix it, install the udev rule (the package installs it; from a source tree: `sudo install -m 644 "
           "packaging/udev/70-coastwheel.rules /etc/udev/rules.d/` and `sudo install -m 755 coastwheel-key-count "
           "/usr/lib/udev/`) and, for the mirrors, the package coastwheel-uinput-access (/usr/share/doc/coastwheel/README.md, "
           "\"Privileges\"), run "
           "`sudo udevadm control --reload && sudo udevadm trigger`, then log out and in again";
}

}  // namespace coastwheel::linux_platform
