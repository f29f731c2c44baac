#pragma once
// The desktop program: the tray, the windows and the tap on the real devices. It lives in the
// Qt module (programs/qt_module.hpp), whose entry calls it; the executables reach it through the module.

#include "builds/features.hpp"

namespace coastwheel {

/// Runs the desktop program on Qt's main thread until the user quits or SIGINT/SIGTERM comes,
/// and returns its exit status: 0, also for a second start that asked the running one to
/// reopen; 1 when the running one did not answer. The caller has checked that a display can be used:
/// without a display Qt ends the process. Throws std::system_error when the signal fd or a run
/// loop cannot be made.
int runDesktop(const builds::FeatureSet& features, int argc, char** argv);

}  // namespace coastwheel
