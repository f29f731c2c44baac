/*
 * Finds out whether GNOME Shell can position the hold popup as a Wayland window, and claims the
 * popup's title there over D-Bus. Both the question and the claim first turn org.gnome.Shell into
 * a unique name, check the uid behind it, and then address that unique name, so a later owner of
 * the well-known name does not get the call. The question uses a connection that ends with it; the
 * claim keeps its connection as a member, because the claim lasts no longer than that.
 */
#include "platform/linux/session/gnome_shell_popup_placement.hpp"

#include <dbus/dbus.h>
#include <unistd.h>

#include <cstring>

#include "platform/linux/session/peer_credentials.hpp"

namespace coastwheel::linux_platform {
namespace {

constexpr const char* kShellName = "org.gnome.Shell";
constexpr const char* kObjectPath = "/org/coastwheel/PopupPlacement";
constexpr const char* kInterface = "org.coastwheel.PopupPlacement1";
// Given to each bus step separately (connecting, owner, uid, call), so the waits can add up.
constexpr std::chrono::milliseconds kTimeout{1000};

/// The unique name of a shell of this user (or root) that owns org.gnome.Shell.
std::optional<std::string> trustedShell(PrivateBus& bus) {
    if (!bus.connected()) return std::nullopt;
    const auto owner = bus.nameOwner(kShellName, kTimeout);
    if (!owner) return std::nullopt;
    const auto user = bus.unixUser(*owner, kTimeout);
    if (!user || !trustedPeerUser(*user, ::getuid())) return std::nullopt;
    return owner;
}

}  // namespace

std::string holdPopupTitle(const std::string& displayName) { return "Hold popup of " + displayName; }

bool gnomeShellPlacesPopups(const std::string& busAddress) {
    PrivateBus bus(busAddress, kTimeout);
    const auto shell = trustedShell(bus);
    if (!shell) return false;
    const BusMessage reply = bus.call(
        dbus_message_new_method_call(shell->c_str(), kObjectPath, DBUS_INTERFACE_INTROSPECTABLE, "Introspect"),
        kTimeout);
    const char* description = nullptr;
    if (!reply || dbus_message_get_type(reply.get()) != DBUS_MESSAGE_TYPE_METHOD_RETURN ||
        !dbus_message_get_args(reply.get(), nullptr, DBUS_TYPE_STRING, &description, DBUS_TYPE_INVALID))
        return false;
    // The quotes make the name match as a whole attribute value in the XML:
    // "org.coastwheel.PopupPlacement10" would not count.
    return std::strstr(description, (std::string("\"") + kInterface + "\"").c_str()) != nullptr;
}

std::optional<PopupPlacementChoice> chooseShellPlacedPopup(const SessionEnvironment& environment,
                                                           const std::optional<std::string>& qtPlatformVariable,
                                                           const std::function<bool()>& shellPlaces) {
    // An empty variable counts as unset.
    if (qtPlatformVariable && !qtPlatformVariable->empty()) return std::nullopt;
    // Only a Wayland session has GNOME Shell for its window back end (an X11 one has the X server).
    if (chooseWindowBackend(environment).kind != WindowBackendKind::gnomeShell) return std::nullopt;
    // Asked last because it may wait on the bus; an empty function counts as no.
    if (!shellPlaces || !shellPlaces()) return std::nullopt;
    // Qt falls back to XWayland where its Wayland platform is not installed.
    return PopupPlacementChoice{PopupPlacement::shellExtension,
                                std::string(environment.x11Display ? "wayland;xcb" : "wayland")};
}

GnomeShellPopupClaim::GnomeShellPopupClaim(const std::string& busAddress, const std::string& title)
    : bus_(busAddress, kTimeout) {
    const auto shell = trustedShell(bus_);
    if (!shell) {
        problem_ = bus_.connected() ? "GNOME Shell is not on the session bus" : bus_.problem();
        return;
    }
    DBusMessage* question = dbus_message_new_method_call(shell->c_str(), kObjectPath, kInterface, "Claim");
    const char* text = title.c_str();
    // Appending fails only for lack of memory. The message is then released here, since it never
    // reaches bus_.call, after which nothing in this constructor releases it.
    if (question != nullptr && !dbus_message_append_args(question, DBUS_TYPE_STRING, &text, DBUS_TYPE_INVALID)) {
        dbus_message_unref(question);
        question = nullptr;
    }
    std::string error;
    const BusMessage reply = bus_.call(question, kTimeout, &error);
    if (!reply || dbus_message_get_type(reply.get()) != DBUS_MESSAGE_TYPE_METHOD_RETURN)
        problem_ = "the GNOME Shell extension did not take the hold popup's title" +
                   (error.empty() ? std::string() : " (" + error + ")");
}

}  // namespace coastwheel::linux_platform
