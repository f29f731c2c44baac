#pragma once
// The --doctor line of the desktop: which one this is, its version, and the window lookup it
// takes; a version Coastwheel was not made for is said to be one, not taken for a known one.

#include <optional>
#include <string>

#include "platform/linux/doctor/doctor_checks.hpp"
#include "platform/linux/session/desktop_session.hpp"
#include "platform/linux/session/gnome_shell_extensions.hpp"

namespace coastwheel::linux_platform::doctor {

struct DesktopFacts {
    WindowBackendKind backend = WindowBackendKind::none;
    /// XDG_CURRENT_DESKTOP; nullopt when unset.
    std::optional<std::string> currentDesktop;
    /// The compositor's version as it tells it (GNOME Shell, KWin, sway), or for X11 the X
    /// server's vendor and release; nullopt when it did not answer.
    std::optional<std::string> version;
    /// X11: the window manager's name (_NET_WM_NAME of its check window); empty when unknown.
    std::string windowManager;
    /// GNOME Shell: what the shell says of the extension for its version; nullopt when not
    /// asked or not answered.
    std::optional<GnomeShellExtensionState> extensionState;
    /// GNOME Shell: the shell's reason when that extension failed.
    std::string extensionError;
    /// Whether the window lookup answers (a shell whose version check is off loads an
    /// extension that does not declare its version).
    bool lookupAnswers = false;
    /// For the `none` back end: why nothing answers (chooseWindowBackend's reason).
    std::string noBackendReason;
};

/// "6.3.6" → {6, 3}; nullopt without a number, a dot and a number at its start.
std::optional<std::pair<int, int>> majorMinor(std::string_view version);

/// Whether Coastwheel was made for this KWin (5.27, 6.0 – 6.3) or sway (1.7 – 1.10).
bool knownKWinVersion(std::string_view version);
bool knownSwayVersion(std::string_view version);

Finding checkDesktop(const DesktopFacts& facts);

}  // namespace coastwheel::linux_platform::doctor
