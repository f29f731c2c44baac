#pragma once
// The desktop program: the tray, the windows and the tap on the real devices.

#include <optional>

namespace coastwheel {

/// Whether a display can be used: DISPLAY or WAYLAND_DISPLAY is set, or QT_QPA_PLATFORM names
/// a platform for Qt. Each argument is the variable's value, null when unset.
bool displayAvailable(const char* display, const char* waylandDisplay, const char* qtPlatform);

/// Runs the desktop program on Qt's main thread until the user quits or SIGINT/SIGTERM comes,
/// and returns its exit status: 0, also for a second start that asked the running one to
/// reopen; 1 when the running one did not answer. Nothing when no display can be used, so that
/// the caller falls back to the bundled demo. Throws std::system_error when the signal fd or a
/// run loop cannot be made.
template <class Build>
std::optional<int> runDesktop(int argc, char** argv);

}  // namespace coastwheel
