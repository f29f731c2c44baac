#pragma once
// The desktop program: the tray, the windows and the tap on the real devices. It lives in the
// Qt module (app/qt_module.hpp); this header has no Qt in it, so the executables can include it.

#include "builds/features.hpp"

namespace coastwheel {

/// Whether a display can be used: DISPLAY or WAYLAND_DISPLAY is set, or QT_QPA_PLATFORM names
/// a platform for Qt. Each argument is the variable's value, null when unset.
inline bool displayAvailable(const char* display, const char* waylandDisplay, const char* qtPlatform) {
    const auto set = [](const char* value) { return value != nullptr && *value != '\0'; };
    return set(display) || set(waylandDisplay) || set(qtPlatform);
}

/// Runs the desktop program on Qt's main thread until the user quits or SIGINT/SIGTERM comes,
/// and returns its exit status: 0, also for a second start that asked the running one to
/// reopen; 1 when the running one did not answer. The caller has checked displayAvailable():
/// without a display Qt ends the process. Throws std::system_error when the signal fd or a run
/// loop cannot be made.
int runDesktop(const builds::FeatureSet& features, int argc, char** argv);

}  // namespace coastwheel
