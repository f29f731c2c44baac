/*
 * Asks GNOME Shell over a PrivateBus for its version and for the state of one extension, and
 * translates the answers into the program's own terms. A version text becomes a major number
 * through gnomeShellMajor, and that number selects an entry of kGnomeShellExtensions;
 * gnomeShellVersionUnknown words the case without one. Both ask functions build a call, wait for
 * the reply and check its types step by step. An empty optional from them means there was no
 * usable answer, which is different from an extension that is not installed. No state is kept
 * between calls.
 */
#include "platform/linux/session/gnome_shell_extensions.hpp"

#include <dbus/dbus.h>

#include <charconv>
#include <cmath>
#include <cstring>

namespace coastwheel::linux_platform {
namespace {

constexpr const char* kShellPath = "/org/gnome/Shell";
constexpr const char* kShellInterface = "org.gnome.Shell";
constexpr const char* kExtensionsInterface = "org.gnome.Shell.Extensions";

// Both ends belong to the range: first 45 and last 47 give "45 – 47".
std::string versionRange(const GnomeShellExtension& extension) {
    return std::to_string(extension.firstMajor) + " – " + std::to_string(extension.lastMajor);
}

/// The basic value inside a variant iterator when it has the type `type`.
bool variantValue(DBusMessageIter* variant, int type, void* value) {
    // dbus_message_iter_get_basic copies without checking types, so both checks must come before
    // it. `value` has to point to the C type that fits `type`, such as double for
    // DBUS_TYPE_DOUBLE, and stays untouched on false. A string still belongs to the message.
    if (dbus_message_iter_get_arg_type(variant) != DBUS_TYPE_VARIANT) return false;
    DBusMessageIter inner;
    dbus_message_iter_recurse(variant, &inner);
    if (dbus_message_iter_get_arg_type(&inner) != type) return false;
    dbus_message_iter_get_basic(&inner, value);
    return true;
}

}  // namespace

// Takes the digits up to the end or the first dot: "46.2" and "46" give 46, "3.38" gives 3.
// "46beta" stops at a letter and gives nothing, as do an empty text, zero, a negative number and
// one too large for int.
std::optional<int> gnomeShellMajor(std::string_view version) {
    int major = 0;
    const auto [end, error] = std::from_chars(version.data(), version.data() + version.size(), major);
    if (error != std::errc() || end == version.data() || major <= 0) return std::nullopt;
    // The end is tested before the character is read, because a string_view need not have a zero
    // after it.
    if (end != version.data() + version.size() && *end != '.') return std::nullopt;
    return major;
}

// Both limits are inclusive, and the first fitting entry wins if ranges overlap. The pointer leads
// into the table, so the caller must not free it.
const GnomeShellExtension* gnomeShellExtensionFor(int major) {
    for (const auto& extension : kGnomeShellExtensions) {
        if (major >= extension.firstMajor && major <= extension.lastMajor) return &extension;
    }
    return nullptr;
}

std::string gnomeShellVersionUnknown(std::string_view version) {
    std::string ranges;
    // The separator is left out while `ranges` is empty: entries 45 to 47 and 48 to 50 become "45
    // – 47 and 48 – 50".
    for (const auto& extension : kGnomeShellExtensions)
        ranges += (ranges.empty() ? "" : " and ") + versionRange(extension);
    return "GNOME Shell " + std::string(version) + " is a version Coastwheel does not know: its extensions declare GNOME " + ranges +
           ", so the shell loads none of them";
}

// `installed` decides first, and `state` is then ignored. The number is a double because the shell
// sends it so; rounding rather than cutting off makes 2.9999 count as 3.
GnomeShellExtensionState gnomeShellExtensionState(bool installed, double state) {
    if (!installed) return GnomeShellExtensionState::notInstalled;
    // The shell's ExtensionState: 1 enabled (active), 2 disabled (inactive), 3 error, 4 out of
    // date, 99 uninstalled; the rest are on their way to another state.
    switch (static_cast<int>(std::lround(state))) {
    case 1:
        return GnomeShellExtensionState::enabled;
    case 2:
        return GnomeShellExtensionState::disabled;
    case 3:
        return GnomeShellExtensionState::error;
    case 4:
        return GnomeShellExtensionState::outOfDate;
    case 99:
        return GnomeShellExtensionState::notInstalled;
    default:
        return GnomeShellExtensionState::changing;
    }
}

const char* describeGnomeShellExtensionState(GnomeShellExtensionState state) {
    // Without a default, compilers can warn when a new enumerator has no words here. The return
    // after the switch serves values outside the enumeration.
    switch (state) {
    case GnomeShellExtensionState::notInstalled:
        return "not installed";
    case GnomeShellExtensionState::enabled:
        return "enabled";
    case GnomeShellExtensionState::disabled:
        return "installed but not enabled";
    case GnomeShellExtensionState::error:
        return "enabled but failed to start";
    case GnomeShellExtensionState::outOfDate:
        return "installed but not declared for this GNOME Shell";
    case GnomeShellExtensionState::changing:
        return "being enabled or disabled";
    }
    return "not installed";
}

// Reads a property through the standard Properties interface, whose Get wraps the value in a
// variant.
std::optional<std::string> askGnomeShellVersion(PrivateBus& bus, const std::string& shell,
                                                std::chrono::milliseconds timeout) {
    DBusMessage* question =
        dbus_message_new_method_call(shell.c_str(), kShellPath, DBUS_INTERFACE_PROPERTIES, "Get");
    const char* interface = kShellInterface;
    const char* property = "ShellVersion";
    if (question != nullptr && !dbus_message_append_args(question, DBUS_TYPE_STRING, &interface, DBUS_TYPE_STRING,
                                                         &property, DBUS_TYPE_INVALID)) {
        // On this path the message never reaches bus.call, so it is released here.
        dbus_message_unref(question);
        return std::nullopt;
    }
    const BusMessage reply = bus.call(question, timeout);
    DBusMessageIter values;
    // An error answer is a message too, so a reply being there is not enough: its type must be a
    // method return before its values are read.
    if (!reply || dbus_message_get_type(reply.get()) != DBUS_MESSAGE_TYPE_METHOD_RETURN ||
        !dbus_message_iter_init(reply.get(), &values))
        return std::nullopt;
    const char* version = nullptr;
    if (!variantValue(&values, DBUS_TYPE_STRING, &version)) return std::nullopt;
    // The text is copied because `version` points into the reply, which is released on return.
    return std::string(version);
}

// `error` may be null. It is written only when the reply has an "error" entry holding a string,
// and otherwise keeps what it held before the call.
std::optional<GnomeShellExtensionState> askGnomeShellExtensionState(PrivateBus& bus, const std::string& shell,
                                                                    const std::string& uuid,
                                                                    std::chrono::milliseconds timeout,
                                                                    std::string* error) {
    DBusMessage* question =
        dbus_message_new_method_call(shell.c_str(), kShellPath, kExtensionsInterface, "GetExtensionInfo");
    const char* asked = uuid.c_str();
    if (question != nullptr && !dbus_message_append_args(question, DBUS_TYPE_STRING, &asked, DBUS_TYPE_INVALID)) {
        dbus_message_unref(question);
        return std::nullopt;
    }
    const BusMessage reply = bus.call(question, timeout);
    DBusMessageIter values;
    if (!reply || dbus_message_get_type(reply.get()) != DBUS_MESSAGE_TYPE_METHOD_RETURN ||
        !dbus_message_iter_init(reply.get(), &values) || dbus_message_iter_get_arg_type(&values) != DBUS_TYPE_ARRAY)
        return std::nullopt;
    // a{sv}: empty for an extension the shell does not have.
    DBusMessageIter entries;
    dbus_message_iter_recurse(&values, &entries);
    // Any entry at all proves the extension is installed. If none of them is a usable "state", the
    // 0 below remains and gnomeShellExtensionState gives `changing`; an empty array gives
    // `notInstalled`.
    bool installed = false;
    double state = 0;
    // At the end of the array the iterator reports the invalid type, which ends the loop.
    while (dbus_message_iter_get_arg_type(&entries) == DBUS_TYPE_DICT_ENTRY) {
        installed = true;
        DBusMessageIter entry;
        dbus_message_iter_recurse(&entries, &entry);
        const char* key = nullptr;
        if (dbus_message_iter_get_arg_type(&entry) == DBUS_TYPE_STRING) {
            dbus_message_iter_get_basic(&entry, &key);
            // Moves from the key to its value, the variant that variantValue expects. `key` stays
            // valid, as it points into the reply.
            dbus_message_iter_next(&entry);
            if (std::strcmp(key, "state") == 0) variantValue(&entry, DBUS_TYPE_DOUBLE, &state);
            const char* text = nullptr;
            if (error != nullptr && std::strcmp(key, "error") == 0 && variantValue(&entry, DBUS_TYPE_STRING, &text))
                *error = text;
        }
        dbus_message_iter_next(&entries);
    }
    return gnomeShellExtensionState(installed, state);
}

}  // namespace coastwheel::linux_platform
