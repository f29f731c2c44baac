/*
 * Pairs a mirror with the real event device it copies and prepares that device's udev properties
 * for the mirror. The steps share no state and run in order: findMirroredDevice compares sysfs
 * identities to find the device's folder, mirrorIdentity filters the properties read for that
 * device, and importLines turns the result into text. importLines checks neither keys nor values
 * itself, so it relies on mirrorIdentity having dropped whatever would break a line.
 */
#include "platform/linux/input/mirror_identity.hpp"

#include <algorithm>
#include <array>
#include <string_view>
#include <system_error>

#include "platform/linux/input/device_selection.hpp"
#include "platform/linux/input/sysfs_device.hpp"

namespace coastwheel::linux_platform {

namespace fs = std::filesystem;

namespace {

constexpr std::array kExactKeys = {
    std::string_view("ID_BUS"),          std::string_view("ID_VENDOR"),      std::string_view("ID_VENDOR_ENC"),
    std::string_view("ID_VENDOR_ID"),    std::string_view("ID_VENDOR_FROM_DATABASE"), std::string_view("ID_MODEL"),
    std::string_view("ID_MODEL_ENC"),    std::string_view("ID_MODEL_ID"),    std::string_view("ID_MODEL_FROM_DATABASE"),
    std::string_view("ID_SERIAL"),       std::string_view("ID_SERIAL_SHORT"), std::string_view("ID_REVISION"),
    std::string_view("ID_TYPE"),         std::string_view("ID_INPUT"),
};
constexpr std::array kKeyPrefixes = {std::string_view("ID_USB_"), std::string_view("ID_INPUT_"),
                                     std::string_view("MOUSE_"), std::string_view("POINTINGSTICK_"),
                                     std::string_view("LIBINPUT_")};

// ID_INPUT matches exactly and ID_INPUT_MOUSE by prefix, while ID_PATH matches neither list. A
// bare ID_ prefix would let such node-specific keys through.
bool taken(std::string_view key) {
    if (std::find(kExactKeys.begin(), kExactKeys.end(), key) != kExactKeys.end()) return true;
    return std::any_of(kKeyPrefixes.begin(), kKeyPrefixes.end(), [&](std::string_view p) { return key.starts_with(p); });
}

/// Upper-case letters, digits and '_', as udev's own property names.
bool plainKey(std::string_view key) {
    return !key.empty() && std::all_of(key.begin(), key.end(), [](char c) {
        return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
    });
}

/// One line of text: a control character (a newline above all) would end or split the line.
bool plainValue(std::string_view value) {
    return std::none_of(value.begin(), value.end(), [](char c) {
        const auto byte = static_cast<unsigned char>(c);
        return byte < 0x20 || byte == 0x7F;
    });
}

struct Identity {
    std::string name;
    std::string phys;
    std::array<std::optional<unsigned>, 4> ids;
};

Identity identityOf(const fs::path& inputDevice) {
    return Identity{sysfsLine(inputDevice / "name"), sysfsLine(inputDevice / "phys"),
                    {sysfsHex(inputDevice / "id/bustype"), sysfsHex(inputDevice / "id/vendor"),
                     sysfsHex(inputDevice / "id/product"), sysfsHex(inputDevice / "id/version")}};
}

/// "event12" → 12; names that are not event nodes sort last.
long nodeNumber(const std::string& name) {
    // Length 5 is "event" with no digits. The limit of 11 leaves at most six digits, so the number
    // stays within 999999 and cannot overflow a long. The -1 makes findMirroredDevice skip the
    // entry.
    if (!name.starts_with("event") || name.size() == 5 || name.size() > 11) return -1;
    long number = 0;
    for (std::size_t i = 5; i < name.size(); ++i) {
        if (name[i] < '0' || name[i] > '9') return -1;
        number = number * 10 + (name[i] - '0');
    }
    return number;
}

}  // namespace

std::optional<fs::path> findMirroredDevice(const fs::path& sysRoot, const fs::path& mirrorEvent) {
    std::error_code error;
    // Entries in class/input are symlinks, so both sides are resolved before the comparison that
    // keeps a mirror from matching itself.
    const fs::path mirror = fs::canonical(mirrorEvent, error);
    if (error) return std::nullopt;
    const Identity mirrorIdentity = identityOf(mirror / "device");
    const std::optional<std::string_view> sourcePhys = sourcePhysOf(mirrorIdentity.phys);
    if (!sourcePhys) return std::nullopt;
    // Two empty optionals compare equal, so a missing id could match a candidate that lacks the
    // same one. All four must be known before any comparison.
    if (std::any_of(mirrorIdentity.ids.begin(), mirrorIdentity.ids.end(), [](const auto& id) { return !id; })) {
        return std::nullopt;
    }

    std::vector<std::pair<long, fs::path>> found;
    // If the folder cannot be opened, the iterator starts at its end, nothing is found and the
    // result is nullopt.
    for (const auto& entry : fs::directory_iterator(sysRoot / "class/input", error)) {
        const long number = nodeNumber(entry.path().filename().string());
        if (number < 0) continue;
        // Kept apart from the outer error so that an entry that no longer resolves costs only
        // itself, not the search.
        std::error_code resolveError;
        const fs::path event = fs::canonical(entry.path(), resolveError);
        if (resolveError || event == mirror) continue;
        const Identity candidate = identityOf(event / "device");
        if (candidate.phys != *sourcePhys || candidate.name != mirrorIdentity.name || candidate.ids != mirrorIdentity.ids) {
            continue;
        }
        found.emplace_back(number, event);
    }
    if (found.empty()) return std::nullopt;
    // Pairs compare by number first, so event9 wins over event12; comparing paths as text would
    // pick event12.
    return std::min_element(found.begin(), found.end())->second;
}

UdevProperties mirrorIdentity(const UdevProperties& deviceProperties) {
    UdevProperties kept;
    for (const auto& [key, value] : deviceProperties) {
        if (taken(key) && plainKey(key) && plainValue(value)) kept.emplace_back(key, value);
    }
    return kept;
}

std::string importLines(const UdevProperties& properties) {
    std::string lines;
    for (const auto& [key, value] : properties) {
        lines += key;
        lines += '=';
        // The value "Pro" Mouse, quotes included, is written as '"Pro" Mouse'. The empty check
        // comes first because front() needs at least one character.
        if (!value.empty() && (value.front() == '"' || value.front() == '\'')) {
            const char quote = value.front() == '"' ? '\'' : '"';
            lines += quote;
            lines += value;
            lines += quote;
        } else {
            lines += value;
        }
        lines += '\n';
    }
    return lines;
}

}  // namespace coastwheel::linux_platform
