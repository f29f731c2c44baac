#pragma once
// The --headless mode: the controller on the real devices, without tray or windows, until
// SIGINT or SIGTERM. It follows PreferencesUpdated on the session bus and takes the pointer
// from the X server, where either is there, all on its own epoll loop (linux_platform.hpp).
//
// Shutdown: the signals are blocked in every thread and read from a signalfd on the main loop.
// On the first one the tap is asked to give back every device (ungrab, destroy each mirror) on
// its own thread and to stop its loop; once it has, the main loop stops and the mode returns 0.
// Should the tap thread not answer within kShutdownGrace, the main loop stops anyway and the
// process ends: the kernel then drops the grabs and mirrors with the process's descriptors.

#include <cstdlib>
#include <memory>

#include "programs/command_line.hpp"
#include "app/scroll_controller.hpp"
#include "programs/user_settings.hpp"
#include "platform/linux/linux_platform.hpp"
#include "platform/linux/session/session_bus_address.hpp"

namespace coastwheel {

inline constexpr double kShutdownGrace = 2.0;

/// Runs the --headless mode; returns the exit status. Throws std::system_error when the signal
/// fd or a run loop cannot be made.
inline int runHeadless(const builds::FeatureSet& features, const CommandLine& line) {
    // First, before any thread is started, so that every thread inherits the blocked mask.
    linux_platform::TerminationSignals signals;

    linux_platform::LinuxPlatformOptions options;
    options.programName = features.executableName;
    options.applicationId = features.applicationId;
    options.displayName = features.displayName;
    options.sameWindowCheck = features.sameWindowCheck;
    options.tap.selection.namedDevices = line.grabDevices;
    options.sessionBusAddress =
        linux_platform::sessionBusAddress(std::getenv("DBUS_SESSION_BUS_ADDRESS"), std::getenv("XDG_RUNTIME_DIR"));
    options.openDefaults = [&line, &features](platform::Diagnostics& diagnostics) {
        return settingsDomainFor(line.settings, features.applicationId, diagnostics);
    };

    // The controller is never destroyed (its timers and the tap thread refer to it until the
    // process ends), and so is the platform it runs on.
    auto* linuxPlatform = new linux_platform::LinuxPlatform(std::move(options));
    auto* controller = new ScrollController(linuxPlatform->services(), features);
    controller->writeFirstRunDefaults();
    controller->finishLaunching();

    linux_platform::EpollRunLoop& loop = linuxPlatform->mainLoop();
    bool stopping = false;
    const auto watch = loop.watchReadable(signals.fd(), [&] {
        if (signals.take() == 0 || stopping) return;
        stopping = true;
        linuxPlatform->tap().shutdown([&loop] { loop.stop(); });
        loop.scheduledTimer(kShutdownGrace, false, [&loop](platform::Timer&) { loop.stop(); });
    });
    loop.run();
    loop.unwatch(watch);
    return 0;
}

}  // namespace coastwheel
