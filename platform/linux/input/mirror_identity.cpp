#include "platform/linux/input/mirror_identity.hpp"

#include <linux/input-event-codes.h>

#include <algorithm>
#include <array>
#include <initializer_list>
#include <map>
#include <string_view>
#include <system_error>

#include "platform/linux/input/device_selection.hpp"
#include "platform/linux/input/sysfs_device.hpp"

namespace coastwheel::linux_platform {

namespace fs = std::filesystem;

namespace {

// What libinput and the desktop read for a pointer's feel: its class (ID_INPUT_TRACKBALL and
// ID_INPUT_POINTINGSTICK come from hwdb, not from the capabilities), what hwdb says about the
// mouse or pointing stick and libinput's own. Nothing that names the device (ID_SERIAL*,
// ID_VENDOR*, ID_MODEL*, ID_BUS, ID_USB_*, a site's properties): other rules key on those, and
// a mirror is made by anyone who may write /dev/uinput.
constexpr std::array kExactKeys = {
    std::string_view("ID_INPUT"),          std::string_view("ID_INPUT_MOUSE"),
    std::string_view("ID_INPUT_TRACKBALL"), std::string_view("ID_INPUT_POINTINGSTICK"),
    std::string_view("ID_INPUT_TOUCHPAD"),  std::string_view("ID_INPUT_TOUCHPAD_INTEGRATION"),
    std::string_view("ID_INPUT_WIDTH_MM"),  std::string_view("ID_INPUT_HEIGHT_MM"),
};
constexpr std::array kKeyPrefixes = {std::string_view("MOUSE_"), std::string_view("POINTINGSTICK_"),
                                     std::string_view("LIBINPUT_")};
// The classes that make a device a pointer, and the one that makes it never one.
constexpr std::array kPointerClasses = {std::string_view("ID_INPUT_MOUSE"), std::string_view("ID_INPUT_TRACKBALL"),
                                        std::string_view("ID_INPUT_POINTINGSTICK"),
                                        std::string_view("ID_INPUT_TOUCHPAD")};

// ID_INPUT matches exactly and ID_INPUT_MOUSE by prefix, while ID_PATH matches neither list. A
// bare ID_ prefix would let such node-specific keys through.
bool taken(std::string_view key) {
    if (std::find(kExactKeys.begin(), kExactKeys.end(), key) != kExactKeys.end()) return true;
    return std::any_of(kKeyPrefixes.begin(), kKeyPrefixes.end(), [&](std::string_view p) { return key.starts_with(p); });
}

bool isSet(const UdevProperties& properties, std::string_view key) {
    return std::any_of(properties.begin(), properties.end(),
                       [&](const auto& property) { return property.first == key && property.second == "1"; });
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

/// What sysfs says a device is: the name and phys whole (a name may hold a newline), the ids
/// and every capability bitmap. Unreadable parts stay nullopt, which matches nothing.
struct Identity {
    std::optional<std::string> name;
    std::optional<std::string> phys;
    std::array<std::optional<unsigned>, 4> ids;
    std::map<std::string, std::vector<int>> capabilities;

    bool readable() const {
        return name && phys && std::all_of(ids.begin(), ids.end(), [](const auto& id) { return id.has_value(); });
    }
};

// Every bitmap the kernel gives an input device, but force feedback, which the mirror need not
// take over whole.
constexpr std::array kCapabilityFiles = {"ev", "key", "rel", "abs", "msc", "sw", "led", "snd"};

Identity identityOf(const fs::path& inputDevice) {
    Identity identity{sysfsText(inputDevice / "name"),
                      sysfsText(inputDevice / "phys"),
                      {sysfsHex(inputDevice / "id/bustype"), sysfsHex(inputDevice / "id/vendor"),
                       sysfsHex(inputDevice / "id/product"), sysfsHex(inputDevice / "id/version")},
                      {}};
    for (const char* file : kCapabilityFiles) {
        identity.capabilities[file] = parseCapabilityBitmap(sysfsText(inputDevice / "capabilities" / file).value_or(""));
    }
    identity.capabilities["properties"] = parseCapabilityBitmap(sysfsText(inputDevice / "properties").value_or(""));
    std::erase(identity.capabilities["ev"], EV_FF);
    return identity;
}

void addCodes(std::vector<int>& codes, std::initializer_list<int> more) {
    codes.insert(codes.end(), more);
    std::sort(codes.begin(), codes.end());
    codes.erase(std::unique(codes.begin(), codes.end()), codes.end());
}

bool hasAny(const std::vector<int>& codes, std::initializer_list<int> wanted) {
    return std::any_of(wanted.begin(), wanted.end(),
                       [&](int code) { return std::find(codes.begin(), codes.end(), code) != codes.end(); });
}

/// The capabilities uinput_mirror.cpp gives the mirror of a device that has these: the same,
/// without the kernel's key repeat, and both codes of a wheel axis when the device has one.
std::map<std::string, std::vector<int>> mirroredCapabilities(std::map<std::string, std::vector<int>> capabilities) {
    std::erase(capabilities["ev"], EV_REP);
    std::vector<int>& rel = capabilities["rel"];
    if (hasAny(rel, {REL_WHEEL, REL_WHEEL_HI_RES})) addCodes(rel, {REL_WHEEL, REL_WHEEL_HI_RES});
    if (hasAny(rel, {REL_HWHEEL, REL_HWHEEL_HI_RES})) addCodes(rel, {REL_HWHEEL, REL_HWHEEL_HI_RES});
    return capabilities;
}

/// A key of a keyboard to type with: such a device's feel is never given to anything.
bool hasLetterKeys(const std::vector<int>& keys) {
    return std::any_of(keys.begin(), keys.end(), [](int key) {
        return (key >= KEY_Q && key <= KEY_P) || (key >= KEY_A && key <= KEY_L) || (key >= KEY_Z && key <= KEY_M);
    });
}

/// Whether the mirror is what Coastwheel makes of this device: the device's name and phys as
/// mirrorName and mirrorPhys give them, its ids, its capabilities as the mirror takes them.
bool mirrors(const Identity& mirror, const Identity& candidate) {
    if (!candidate.readable() || candidate.ids != mirror.ids) return false;
    if (mirrorName(*candidate.name) != *mirror.name || mirrorPhys(*candidate.phys) != *mirror.phys) return false;
    if (hasLetterKeys(candidate.capabilities.at("key"))) return false;
    return mirroredCapabilities(candidate.capabilities) == mirror.capabilities;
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
    const fs::path mirror = fs::canonical(mirrorEvent, error);
    if (error) return std::nullopt;
    const Identity mirrorIdentity = identityOf(mirror / "device");
    if (!mirrorIdentity.readable() || !sourcePhysOf(*mirrorIdentity.phys)) return std::nullopt;

    std::vector<std::pair<long, fs::path>> found;
    for (const auto& entry : fs::directory_iterator(sysRoot / "class/input", error)) {
        const long number = nodeNumber(entry.path().filename().string());
        if (number < 0) continue;
        std::error_code resolveError;
        const fs::path event = fs::canonical(entry.path(), resolveError);
        if (resolveError || event == mirror) continue;
        if (mirrors(mirrorIdentity, identityOf(event / "device"))) found.emplace_back(number, event);
    }
    if (found.empty()) return std::nullopt;
    return std::min_element(found.begin(), found.end())->second;
}

UdevProperties mirrorIdentity(const UdevProperties& deviceProperties) {
    const bool pointer = std::any_of(kPointerClasses.begin(), kPointerClasses.end(),
                                     [&](std::string_view key) { return isSet(deviceProperties, key); });
    if (!pointer || isSet(deviceProperties, "ID_INPUT_KEYBOARD")) return {};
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
