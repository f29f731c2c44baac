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

/// The fix, as a sentence without its full stop. With the rule installed the access comes
/// with the next login at the seat, so installing it again would not help.
std::string accessFix(const std::optional<std::string>& installedRule);

}  // namespace coastwheel::linux_platform
