/*
 * Decides from a device's description and phys whether the tap grabs it, reads it or leaves it
 * alone, and builds the names that tie a mirror to its device. selectDevice() applies the user's
 * exclusions first, then drops the program's own devices and unnamed keyboards, and lets the
 * device's kind settle the rest. The phys prefix written by mirrorPhys() is what isOwnMirror() and
 * sourcePhysOf() look for, so the three must agree on it.
 */
#include "platform/linux/input/device_selection.hpp"

#include <algorithm>
#include <array>
#include <cstdio>

namespace coastwheel::linux_platform {

namespace {

// UINPUT_MAX_NAME_SIZE, including the terminating zero.
constexpr std::size_t kUinputNameBytes = 80;
// UI_SET_PHYS takes at most 1024 bytes, including the terminating zero.
constexpr std::size_t kUinputPhysBytes = 1024;

// Listed one by one because the key codes follow the keyboard's rows, not the alphabet; a range
// from KEY_A to KEY_Z would be wrong.
constexpr std::array kLetterKeys{KEY_A, KEY_B, KEY_C, KEY_D, KEY_E, KEY_F, KEY_G, KEY_H, KEY_I,
                                 KEY_J, KEY_K, KEY_L, KEY_M, KEY_N, KEY_O, KEY_P, KEY_Q, KEY_R,
                                 KEY_S, KEY_T, KEY_U, KEY_V, KEY_W, KEY_X, KEY_Y, KEY_Z};

bool hasLetterKeys(const DeviceDescription& device) {
    return std::any_of(kLetterKeys.begin(), kLetterKeys.end(), [&](int key) { return device.hasEvent(EV_KEY, key); });
}

/// The longest prefix of at most `bytes` bytes that does not cut a UTF-8 sequence.
std::string_view utf8Prefix(std::string_view text, std::size_t bytes) {
    if (text.size() <= bytes) return text;
    // text[end] is the first byte left out and exists, as the text is longer than the limit. For
    // "aé" (61 C3 A9) and 2 bytes, A9 is a continuation, so end moves to 1 and "a" remains.
    std::size_t end = bytes;
    // Continuation bytes are 10xxxxxx; back up to the start of the cut character.
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0u) == 0x80u) --end;
    return text.substr(0, end);
}

DeviceHandling byKind(const DeviceDescription& device) {
    switch (classifyDevice(device)) {
    case DeviceKind::wheelPointer:
        return DeviceHandling::grab;
    case DeviceKind::touchpad:
        return DeviceHandling::readWithoutGrab;
    case DeviceKind::other:
        return DeviceHandling::leaveAlone;
    }
    return DeviceHandling::leaveAlone;
}

}  // namespace

bool isOwnMirror(std::string_view phys) { return phys.starts_with(kMirrorPhysPrefix); }

bool isOwnDevice(std::string_view name, std::string_view phys) { return isOwnMirror(phys) || name == kOwnScrollDeviceName; }

std::string mirrorName(std::string_view deviceName) { return std::string(utf8Prefix(deviceName, kUinputNameBytes - 1)); }

std::string mirrorPhys(std::string_view devicePhys) {
    // 1024 less the terminating zero and the 11 bytes of the prefix leaves 1012 bytes for the
    // device's phys.
    const std::size_t room = kUinputPhysBytes - 1 - kMirrorPhysPrefix.size();
    return std::string(kMirrorPhysPrefix) + std::string(utf8Prefix(devicePhys, room));
}

std::optional<std::string_view> sourcePhysOf(std::string_view phys) {
    if (!isOwnMirror(phys)) return std::nullopt;
    // A view into the caller's text, valid only as long as that text is.
    return phys.substr(kMirrorPhysPrefix.size());
}

std::string deviceChoiceKey(const DeviceDescription& device) {
    char ids[16];
    // The masks hold each number to four digits, so the text takes 10 characters and a zero,
    // within the 16 bytes. Stored choices are compared with this exact text, so a changed format
    // would no longer match them.
    std::snprintf(ids, sizeof ids, "%04x:%04x ", device.vendor & 0xffffu, device.product & 0xffffu);
    return ids + device.name;
}

bool switchedOff(const DeviceDescription& device, const DeviceSelectionRules& rules) {
    if (rules.excludedDevices.empty()) return false;
    const std::string key = deviceChoiceKey(device);
    return std::find(rules.excludedDevices.begin(), rules.excludedDevices.end(), key) != rules.excludedDevices.end();
}

// The tap also calls this on its own, to tell a switched-off pointer, which it reports, from a
// device it would leave alone anyway.
DeviceHandling handlingWhenSwitchedOn(const DeviceDescription& device, std::string_view phys,
                                      const DeviceSelectionRules& rules) {
    // Comes before the names, so naming a device cannot make the tap take its mirror, which may
    // bear the same name.
    if (isOwnDevice(device.name, phys)) return DeviceHandling::leaveAlone;
    const bool named = std::find(rules.namedDevices.begin(), rules.namedDevices.end(), device.name) !=
                       rules.namedDevices.end();
    // Being named lifts only the letter-key rule; byKind() still decides, so a named device of
    // kind other is left alone.
    if (!named && hasLetterKeys(device)) return DeviceHandling::leaveAlone;
    return byKind(device);
}

DeviceHandling selectDevice(const DeviceDescription& device, std::string_view phys, const DeviceSelectionRules& rules) {
    if (switchedOff(device, rules)) return DeviceHandling::leaveAlone;
    return handlingWhenSwitchedOn(device, phys, rules);
}

}  // namespace coastwheel::linux_platform
