#pragma once
// What an input device says about itself in sysfs (/sys/class/input/inputN): read without
// opening its event node, so that a device we leave alone, a keyboard above all, is never
// opened, by root neither.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/linux/input/evemu_recording.hpp"

namespace coastwheel::linux_platform {

/// Reads a sysfs capability bitmap ("120013" or "3 0 0 7": hex words, most significant
/// first, each one unsigned long wide) into the codes whose bits are set; empty when a word
/// is not hex.
std::vector<int> parseCapabilityBitmap(std::string_view text);

/// The first line of a small sysfs file, without its newline; empty when unreadable.
std::string sysfsLine(const std::filesystem::path& file);

/// The whole text of a small sysfs file (at most kSysfsTextBytes), without the one newline the
/// kernel ends it with: a value with a newline of its own (a device name) stays whole. nullopt
/// when unreadable or longer.
inline constexpr std::size_t kSysfsTextBytes = 4096;
std::optional<std::string> sysfsText(const std::filesystem::path& file);

/// The hex number of a sysfs file such as id/vendor ("046d"); nullopt when unreadable.
std::optional<unsigned> sysfsHex(const std::filesystem::path& file);

/// The description of the input device whose sysfs folder this is (inputN, or eventN/device):
/// its name, bus, vendor and product, the key, relative and absolute codes and the properties.
/// What cannot be read stays empty, so a device that vanished meanwhile describes as nothing.
DeviceDescription describeFromSysfs(const std::filesystem::path& inputDevice);

}  // namespace coastwheel::linux_platform
