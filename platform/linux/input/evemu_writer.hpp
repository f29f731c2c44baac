#pragma once
// Recordings written in the evemu text format that evemu_recording reads back: a device
// description (N:, I:, P:, B: and A: lines) and one E: line per event.

#include <cstdint>
#include <string>

#include "platform/linux/input/evemu_recording.hpp"

namespace coastwheel::linux_platform {

/// The header and the description of a device, as evemu-record writes them: its name, its
/// identity, its properties, every event type's code bits and its absolute axes (fuzz and
/// flat, which DeviceDescription does not keep, as 0).
std::string evemuDescriptionText(const DeviceDescription& device);

/// Appends one event as an E: line, its time in seconds and microseconds. A negative time is
/// written as 0.
void appendEvemuEvent(std::string& out, std::int64_t microseconds, std::uint16_t type, std::uint16_t code,
                      std::int32_t value);

/// Whether an EV_KEY code is a keyboard's key rather than a button (BTN_*): a key's events are
/// what someone types, never recorded.
bool isKeyboardKey(std::uint16_t code);

/// Whether the device can send any keyboard key.
bool hasKeyboardKeys(const DeviceDescription& device);

}  // namespace coastwheel::linux_platform
