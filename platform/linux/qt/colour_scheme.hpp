#pragma once
// Light or dark, as the desktop prefers: Qt 6 before 6.5 does not follow the desktop's dark
// setting on Linux, so the program asks for it (the XDG settings portal's color-scheme, or a
// GTK_THEME that names a dark variant) and then draws with Fusion and a dark palette.

#include <QPalette>
#include <optional>
#include <string>

namespace coastwheel::linux_qt {

/// Fusion's colours turned dark: light text on dark grey, a blue highlight; disabled text dimmed.
QPalette darkPalette();

/// Whether a GTK_THEME value names a dark variant ("Adwaita:dark", "Yaru-dark"); nullopt
/// when it says nothing (unset or empty).
std::optional<bool> gtkThemeIsDark(const char* gtkTheme);

/// Whether the desktop prefers dark: GTK_THEME first, then the settings portal on the session
/// bus (answered within half a second, else light).
bool desktopPrefersDark();

/// Fusion with the dark palette where the desktop prefers dark; nothing otherwise.
void followDesktopColourScheme();

}  // namespace coastwheel::linux_qt
