/*
 * Opens the window lookup that fits the session and reports once, at opening, when it cannot work.
 * The process environment selects a back end, the matching lookup is built, and its own reason for
 * being unavailable goes to the diagnostics. Callers get a lookup object even on failure. The X11
 * lookup asks the server afresh on each call.
 */
#include "platform/linux/session/session_window_lookup.hpp"

#include <cstdlib>

#include "platform/linux/session/gnome_shell_window_lookup.hpp"
#include "platform/linux/session/kwin_script_window_lookup.hpp"
#include "platform/linux/session/session_bus_address.hpp"
#include "platform/linux/session/sway_window_lookup.hpp"

namespace coastwheel::linux_platform {

// nullopt means the server cannot be asked, while an empty answer means no window is there. The
// number starts at 0, so a search that sets nothing counts as no window.
std::optional<WindowAnswer> X11WindowLookup::windowAt(platform::Point point) {
    if (!server_.connected()) return std::nullopt;
    platform::WindowNumber number = 0;
    server_.windowAtPoint(point, number);
    if (number == 0) return WindowAnswer{};
    return WindowAnswer{number, server_.windowTitle(number), server_.windowApplication(number)};
}

// Leaves out the title request that windowAt makes. False leaves `application` untouched; true
// with an empty string covers a point with no window.
bool X11WindowLookup::applicationAtPoint(platform::Point point, std::string& application) {
    if (!server_.connected()) return false;
    platform::WindowNumber number = 0;
    server_.windowAtPoint(point, number);
    application = number == 0 ? std::string() : server_.windowApplication(number);
    return true;
}

std::optional<std::string> X11WindowLookup::unavailable() const {
    if (server_.connected()) return std::nullopt;
    return "cannot connect to the X server" + (displayName_.empty() ? std::string() : " " + displayName_);
}

namespace {

// Each path returns an object, so the caller can use it without a null check. A missing display or
// socket is passed on as an empty string.
std::unique_ptr<WindowLookup> open(const WindowBackendChoice& choice, const SessionEnvironment& environment,
                                   const SessionLookupPlaces& places, platform::Diagnostics* diagnostics) {
    switch (choice.kind) {
    case WindowBackendKind::x11:
        return std::make_unique<X11WindowLookup>(environment.x11Display.value_or(""), diagnostics);
    case WindowBackendKind::kwin:
        return std::make_unique<KWinScriptWindowLookup>(places.busAddress, places.privateFolder);
    case WindowBackendKind::gnomeShell:
        return std::make_unique<GnomeShellWindowLookup>(places.busAddress);
    case WindowBackendKind::sway:
        return std::make_unique<SwayWindowLookup>(environment.swaySocket.value_or(""));
    case WindowBackendKind::none:
        return std::make_unique<UnavailableWindowLookup>(choice.reason);
    }
    return std::make_unique<UnavailableWindowLookup>(choice.reason);
}

// A std::string must not be built from a null pointer, so an unset variable becomes an empty
// string.
std::string variable(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr ? value : "";
}

}  // namespace

std::unique_ptr<WindowLookup> openSessionWindowLookup(const SessionEnvironment& environment,
                                                      const SessionLookupPlaces& places,
                                                      platform::Diagnostics* diagnostics) {
    const WindowBackendChoice choice = chooseWindowBackend(environment);
    auto lookup = open(choice, environment, places, diagnostics);
    // Without any display there are no windows to tell apart, and nothing to say.
    const bool display = environment.x11Display || environment.waylandDisplay;
    // `diagnostics` may be null; the lookup is then opened all the same, without a report.
    if (diagnostics != nullptr && display) {
        if (const auto reason = lookup->unavailable()) diagnostics->report(sameWindowCheckUnavailable(*reason));
    }
    return lookup;
}

std::unique_ptr<WindowLookup> openSessionWindowLookup(platform::Diagnostics* diagnostics, bool sameWindowCheck) {
    const auto environment = SessionEnvironment::fromProcess();
    // Returning here keeps a program without the check from opening a bus connection or loading a
    // KWin script, and skips the report. An X11 session goes on to open its lookup regardless.
    if (!sameWindowCheck && chooseWindowBackend(environment).kind != WindowBackendKind::x11)
        return std::make_unique<UnavailableWindowLookup>("this program has no same-window check");
    const auto runtime = variable("XDG_RUNTIME_DIR");
    return openSessionWindowLookup(
        environment,
        {sessionBusAddress(std::getenv("DBUS_SESSION_BUS_ADDRESS"), std::getenv("XDG_RUNTIME_DIR")), runtime},
        diagnostics);
}

}  // namespace coastwheel::linux_platform
