#pragma once
// Which window server answers window lookups in this session, chosen once at start from the
// session's environment: the X server in an X11 session, and under Wayland the desktop's own
// compositor (each has its own way to tell where windows and the pointer are).

#include <optional>
#include <string>

namespace coastwheel::linux_platform {

/// The parts of the environment that tell the kind of session apart.
struct SessionEnvironment {
    std::optional<std::string> sessionType;     // XDG_SESSION_TYPE
    std::optional<std::string> currentDesktop;  // XDG_CURRENT_DESKTOP, colon-separated
    std::optional<std::string> waylandDisplay;  // WAYLAND_DISPLAY
    std::optional<std::string> x11Display;      // DISPLAY
    std::optional<std::string> swaySocket;      // SWAYSOCK

    /// From the process's environment; empty values count as unset.
    static SessionEnvironment fromProcess();
};

enum class WindowBackendKind {
    x11,
    kwin,
    gnomeShell,
    sway,
    /// Nothing this program knows answers here.
    none,
};

struct WindowBackendChoice {
    WindowBackendKind kind = WindowBackendKind::none;
    /// For `none`: why, in words for the user (the end of "same-window check unavailable on
    /// this desktop: …").
    std::string reason;
};

/// A Wayland session is one with WAYLAND_DISPLAY set or XDG_SESSION_TYPE=wayland; in it the
/// desktop is named by XDG_CURRENT_DESKTOP (KDE, GNOME and the desktops built on GNOME Shell,
/// sway) or, for sway, by SWAYSOCK. Without Wayland an X display means the X server.
WindowBackendChoice chooseWindowBackend(const SessionEnvironment& environment);

/// The back end's name as --window-at and --doctor say it.
const char* windowBackendName(WindowBackendKind kind);

}  // namespace coastwheel::linux_platform
