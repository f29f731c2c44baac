/*
 * Turns five environment variables into one choice of window back end. The variables are read in
 * one place and passed on as plain values, so the choice depends on its argument alone. A session
 * is first judged to be Wayland or not; under Wayland the desktop's names decide, then the sway
 * socket. A choice of none carries a reason.
 */
#include "platform/linux/session/desktop_session.hpp"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <string_view>
#include <vector>

namespace coastwheel::linux_platform {
namespace {

std::optional<std::string> variable(const char* name) {
    const char* value = std::getenv(name);
    // Copied below, since a later setenv may change what getenv points to.
    if (value == nullptr || *value == '\0') return std::nullopt;
    return std::string(value);
}

std::string lowered(std::string_view text) {
    std::string result(text);
    // Through unsigned char, because tolower is undefined for negative char values.
    std::transform(result.begin(), result.end(), result.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return result;
}

// Empty parts are dropped and order is kept: ":KDE::" gives just "kde", "ubuntu:GNOME" gives
// "ubuntu", "gnome".
std::vector<std::string> desktopNames(const std::optional<std::string>& list) {
    std::vector<std::string> names;
    if (!list) return names;
    std::string_view rest = *list;
    while (!rest.empty()) {
        const auto colon = rest.find(':');
        const auto name = rest.substr(0, colon);
        if (!name.empty()) names.push_back(lowered(name));
        // Without this, npos + 1 wraps to 0, nothing is removed and the loop never ends.
        if (colon == std::string_view::npos) break;
        rest.remove_prefix(colon + 1);
    }
    return names;
}

}  // namespace

SessionEnvironment SessionEnvironment::fromProcess() {
    // In the order of the struct's fields; all are of one type, so a swap would still compile.
    return {variable("XDG_SESSION_TYPE"), variable("XDG_CURRENT_DESKTOP"), variable("WAYLAND_DISPLAY"),
            variable("DISPLAY"), variable("SWAYSOCK")};
}

WindowBackendChoice chooseWindowBackend(const SessionEnvironment& environment) {
    const auto type = environment.sessionType ? lowered(*environment.sessionType) : std::string();
    // An explicit "x11" outweighs WAYLAND_DISPLAY; any other type, such as "tty", does not.
    const bool wayland = type == "wayland" || (type != "x11" && environment.waylandDisplay.has_value());
    if (!wayland) {
        if (environment.x11Display) return {WindowBackendKind::x11, {}};
        return {WindowBackendKind::none, "there is no display (neither DISPLAY nor WAYLAND_DISPLAY is set)"};
    }
    const auto desktops = desktopNames(environment.currentDesktop);
    // The first name is the desktop itself; later ones are what it is built on.
    for (const auto& desktop : desktops) {
        if (desktop == "kde") return {WindowBackendKind::kwin, {}};
        if (desktop == "gnome" || desktop == "gnome-classic") return {WindowBackendKind::gnomeShell, {}};
        if (desktop == "sway") return {WindowBackendKind::sway, {}};
    }
    // Asked after the names, so a KDE session that has SWAYSOCK set still gets kwin.
    if (environment.swaySocket) return {WindowBackendKind::sway, {}};
    const std::string desktop = environment.currentDesktop ? "the Wayland desktop \"" + *environment.currentDesktop + "\""
                                                           : "this Wayland desktop (XDG_CURRENT_DESKTOP is not set)";
    return {WindowBackendKind::none,
            desktop + " offers no window lookup that Coastwheel knows (it knows GNOME, KDE Plasma and sway)"};
}

const char* windowBackendName(WindowBackendKind kind) {
    switch (kind) {
    case WindowBackendKind::x11:
        return "X server";
    case WindowBackendKind::kwin:
        return "KWin script";
    case WindowBackendKind::gnomeShell:
        return "GNOME Shell extension";
    case WindowBackendKind::sway:
        return "sway IPC";
    case WindowBackendKind::none:
        return "none";
    }
    // Reached only by a value that is no enumerator.
    return "none";
}

}  // namespace coastwheel::linux_platform
