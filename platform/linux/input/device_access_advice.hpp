#pragma once
// What to tell a user whose session cannot open the input nodes or /dev/uinput: it depends on
// whether the udev rule that grants the access is installed already.

#include <filesystem>
#include <optional>
#include <string>

namespace coastwheel::linux_platform {

/// The udev rule's path below `root` in the first folder udev reads it from
/// (/etc/udev/rules.d, /usr/lib/udev/rules.d, /lib/udev/rules.d), without the root; nullopt
/// when it is in none.
std::optional<std::string> installedUdevRule(const std::filesystem::path& root = "/");

/// The same for the /dev/uinput grant of the package coastwheel-uinput-access.
std::optional<std::string> installedUinputAccessRule(const std::filesystem::path& root = "/");

/// The fix, as a sentence without its full stop. With the rule installed the access comes
/// with the next login at the seat, so installing it again would not help; the uinput package
/// is named only while it is not installed.
std::string accessFix(const std::optional<std::string>& installedRule,
                      bool uinputAccessInstalled = installedUinputAccessRule().has_value());

/// What to do about a missing /dev/uinput, as a sentence without its full stop.
std::string uinputModuleFix(bool uinputAccessInstalled = installedUinputAccessRule().has_value());

}  // namespace coastwheel::linux_platform
