/*
 * Collects what the desktop check needs to know about the running session. gatherDesktopFacts
 * takes the back end that chooseWindowBackend settles on and questions that desktop alone: GNOME
 * Shell and sway through the window lookup passed in, KWin by a D-Bus call, and X11 over a
 * connection of its own. A probe that gets no answer raises no error but leaves its fact unset,
 * and the check then words that as a desktop that does not tell.
 */
#include "platform/linux/doctor/desktop_probes.hpp"

#include <dbus/dbus.h>
#include <xcb/xcb.h>

#include <chrono>
#include <cstdlib>
#include <memory>

#include "platform/linux/session/gnome_shell_window_lookup.hpp"
#include "platform/linux/session/private_bus.hpp"
#include "platform/linux/session/sway_window_lookup.hpp"

namespace coastwheel::linux_platform::doctor {
namespace {

// Given both to the bus and to the call made on it; the X11 probe does not use it.
constexpr std::chrono::milliseconds kTimeout{2000};

std::optional<std::string> probeKWinVersion(const std::string& busAddress) {
    PrivateBus bus(busAddress, kTimeout);
    if (!bus.connected()) return std::nullopt;
    const BusMessage reply = bus.call(
        dbus_message_new_method_call("org.kde.KWin", "/KWin", "org.kde.KWin", "supportInformation"), kTimeout);
    const char* text = nullptr;
    if (!reply || !dbus_message_get_args(reply.get(), nullptr, DBUS_TYPE_STRING, &text, DBUS_TYPE_INVALID))
        return std::nullopt;
    // The text points into the reply's memory, so the version is copied into a string while the
    // reply still lives.
    return kwinVersionFromSupportInformation(text);
}

// xcb allocates its replies with malloc and leaves them to the caller, so they are released with
// free, not delete.
template <typename Reply>
using Owned = std::unique_ptr<Reply, decltype(&std::free)>;

// The 1 asks only for an atom that already exists: looking up a name creates nothing on the
// server, and a name nobody has used gives XCB_ATOM_NONE, as a failed request does.
xcb_atom_t atom(xcb_connection_t* connection, std::string_view name) {
    Owned<xcb_intern_atom_reply_t> reply(
        xcb_intern_atom_reply(connection,
                              xcb_intern_atom(connection, 1, static_cast<std::uint16_t>(name.size()), name.data()),
                              nullptr),
        &std::free);
    return reply ? reply->atom : static_cast<xcb_atom_t>(XCB_ATOM_NONE);
}

/// The window manager's name: _NET_WM_NAME of the window that _NET_SUPPORTING_WM_CHECK names.
std::string windowManagerName(xcb_connection_t* connection, xcb_window_t root) {
    const xcb_atom_t check = atom(connection, "_NET_SUPPORTING_WM_CHECK");
    const xcb_atom_t name = atom(connection, "_NET_WM_NAME");
    const xcb_atom_t utf8 = atom(connection, "UTF8_STRING");
    // A missing UTF8_STRING atom is no reason to stop: its value, 0, asks for a property of any
    // type.
    if (check == static_cast<xcb_atom_t>(XCB_ATOM_NONE) || name == static_cast<xcb_atom_t>(XCB_ATOM_NONE)) return {};
    Owned<xcb_get_property_reply_t> window(
        xcb_get_property_reply(connection, xcb_get_property(connection, 0, root, check, XCB_ATOM_WINDOW, 0, 1), nullptr),
        &std::free);
    // A window id is exactly four bytes; an absent property has length 0 and stops here, before
    // the value is read.
    if (!window || xcb_get_property_value_length(window.get()) != 4) return {};
    const auto wm = *static_cast<const xcb_window_t*>(xcb_get_property_value(window.get()));
    // The length is counted in units of four bytes, so at most 256 bytes of the name are fetched
    // and a longer one is cut.
    Owned<xcb_get_property_reply_t> title(
        xcb_get_property_reply(connection, xcb_get_property(connection, 0, wm, name, utf8, 0, 64), nullptr), &std::free);
    if (!title) return {};
    const auto* text = static_cast<const char*>(xcb_get_property_value(title.get()));
    // Property data has no terminating zero, so the length must come from the reply.
    std::string result(text, static_cast<std::size_t>(xcb_get_property_value_length(title.get())));
    // For showing only; a name with control characters is shown without them.
    std::erase_if(result, [](char c) { return static_cast<unsigned char>(c) < 0x20; });
    return result;
}

void probeX11(const std::string& display, DesktopFacts& facts) {
    struct Disconnect {
        void operator()(xcb_connection_t* connection) const { xcb_disconnect(connection); }
    };
    int screenNumber = 0;
    std::unique_ptr<xcb_connection_t, Disconnect> connection(xcb_connect(display.c_str(), &screenNumber));
    // xcb_connect returns an object even when it fails, and that object must be disconnected too,
    // which the unique_ptr does on this return. The version stays unset, which the check reports
    // as a server that does not answer.
    if (xcb_connection_has_error(connection.get()) != 0) return;
    const xcb_setup_t* setup = xcb_get_setup(connection.get());
    // The vendor text is not terminated and belongs to the connection, hence the copy by length.
    const std::string vendor(xcb_setup_vendor(setup), static_cast<std::size_t>(xcb_setup_vendor_length(setup)));
    facts.version = "\"" + vendor + "\" release " + std::to_string(setup->release_number);
    auto screens = xcb_setup_roots_iterator(setup);
    // The screen number comes from the display name: ":0.1" gives 1 and takes one step. Should the
    // steps run past the last screen, rem reaches 0 and the window manager stays unnamed.
    for (int i = 0; i < screenNumber && screens.rem > 0; ++i) xcb_screen_next(&screens);
    if (screens.rem > 0) facts.windowManager = windowManagerName(connection.get(), screens.data->root);
}

}  // namespace

std::optional<std::string> kwinVersionFromSupportInformation(std::string_view text) {
    constexpr std::string_view kLabel = "KWin version: ";
    const std::size_t start = text.find(kLabel);
    if (start == std::string_view::npos) return std::nullopt;
    std::string_view rest = text.substr(start + kLabel.size());
    // Without a line break find gives npos and the whole rest is kept. "KWin version: 6.3.6 \r\n"
    // ends as "6.3.6" once the trailing blanks are gone; a label with nothing after it counts as
    // no version.
    rest = rest.substr(0, rest.find('\n'));
    while (!rest.empty() && (rest.back() == ' ' || rest.back() == '\r')) rest.remove_suffix(1);
    if (rest.empty()) return std::nullopt;
    return std::string(rest);
}

DesktopFacts gatherDesktopFacts(const SessionEnvironment& environment, WindowLookup& lookup,
                                const std::string& busAddress) {
    DesktopFacts facts;
    const auto choice = chooseWindowBackend(environment);
    facts.backend = choice.kind;
    facts.noBackendReason = choice.reason;
    facts.currentDesktop = environment.currentDesktop;
    // Asked whatever the back end, as unavailable() gives a reason only when the lookup cannot
    // answer.
    facts.lookupAnswers = !lookup.unavailable().has_value();
    switch (choice.kind) {
    case WindowBackendKind::gnomeShell:
        // The lookup passed in need not be the kind the environment suggests; if it is another,
        // version and extension state stay unset.
        if (auto* shell = dynamic_cast<GnomeShellWindowLookup*>(&lookup)) {
            facts.version = shell->shellVersion();
            facts.extensionState = shell->extensionState(&facts.extensionError);
        }
        break;
    case WindowBackendKind::kwin:
        facts.version = probeKWinVersion(busAddress);
        break;
    case WindowBackendKind::sway:
        if (auto* sway = dynamic_cast<SwayWindowLookup*>(&lookup)) facts.version = sway->version();
        break;
    case WindowBackendKind::x11:
        probeX11(environment.x11Display.value_or(""), facts);
        break;
    case WindowBackendKind::none:
        break;
    }
    return facts;
}

}  // namespace coastwheel::linux_platform::doctor
