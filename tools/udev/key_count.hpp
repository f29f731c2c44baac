#pragma once
// How many keys (KEY_* codes, not buttons) an input device has, from the key bitmap sysfs shows
// for it (capabilities/key: words of hex digits, the highest first). udev gives a mouse or a
// touchpad to the seat user only when that count is small: a pointer that also has the keys to
// type with would make typing readable.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace coastwheel::udev {

/// A pointer with at most this many keys is tagged (side buttons sent as KEY_BACK, KEY_FORWARD,
/// a few macro keys); one with more is left to root, as a keyboard is.
inline constexpr std::size_t kMaxPointerKeys = 8;

/// The KEY_* codes in the bitmap: 1 to 255 and KEY_OK (0x160) up, without the button ranges
/// among them (BTN_DPAD_*, BTN_TRIGGER_HAPPY*). nullopt when the text is no bitmap.
std::optional<std::size_t> keyCount(std::string_view bitmap, std::size_t wordBits = sizeof(unsigned long) * 8);

/// The longest key bitmap sysfs prints is about 200 characters (KEY_MAX in 64-bit words); a
/// sysfs file holds at most a page.
inline constexpr std::size_t kMaxBitmapBytes = 4096;

/// The text of the file, when it is at most kMaxBitmapBytes long; nullopt when it cannot be
/// read or is longer (a device node, a FIFO that never ends: never read beyond the bound).
std::optional<std::string> readBitmapFile(const char* path);

}  // namespace coastwheel::udev
