#pragma once
// The --headless mode: the controller on the real devices, without tray or windows, until
// SIGINT or SIGTERM. It says on standard output each device it takes and, once, that it is
// ready (with --record, also the file each taken device is recorded to, and each device it leaves
// alone because the user switched it off); a second start, found as the desktop program finds
// one, says the first runs and ends with status 1. It follows PreferencesUpdated on the session
// bus and takes the pointer from the X server, where either is there, all on its own epoll loop
// (linux_platform.hpp).
//
// Shutdown: the signals are blocked in every thread and read from a signalfd on the main loop.
// On the first one the tap is asked to give back every device (ungrab, destroy each mirror) on
// its own thread and to stop its loop; once it has, the main loop stops and the mode returns 0.
// Should the tap thread not answer within kShutdownGrace, the main loop stops anyway and the
// process ends: the kernel then drops the grabs and mirrors with the process's descriptors.

#include <cstddef>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <optional>
#include <string>

#include "programs/command_line.hpp"
#include "programs/headless_messages.hpp"
#include "app/scroll_controller.hpp"
#include "programs/user_settings.hpp"
#include "platform/linux/input/device_recorder.hpp"
#include "platform/linux/linux_platform.hpp"
#include "platform/linux/session/instance_lock.hpp"
#include "platform/linux/session/notification_routing.hpp"
#include "platform/linux/session/session_bus_address.hpp"
#include "platform/linux/session/single_instance.hpp"
#include "platform/linux/session/xdg_autostart.hpp"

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
    // Said from the tap's thread, which may outlive this function by the shutdown grace: the
    // callbacks own what they use.
    auto taken = std::make_shared<std::size_t>(0);
    options.tap.deviceTaken = [taken](const linux_platform::TakenDevice& device) {
        ++*taken;
        std::cout << takenDeviceLine(device.name, device.node, device.mirrorNode) << std::endl;
    };
    options.tap.deviceLeftAlone = [](const linux_platform::TakenDevice& device) {
        std::cout << leftAloneLine(device.name, device.node) << std::endl;
    };
    options.tap.startedFollowing = [taken, name = std::string(features.displayName),
                                    executable = std::string(features.executableName)] {
        std::cout << readyLine(name, *taken, executable) << std::endl;
    };
    options.sessionBusAddress =
        linux_platform::sessionBusAddress(std::getenv("DBUS_SESSION_BUS_ADDRESS"), std::getenv("XDG_RUNTIME_DIR"));
    options.openDefaults = [&line, &features](platform::Diagnostics& diagnostics) {
        return settingsDomainFor(line.settings, features.applicationId, diagnostics);
    };

    // Before anything is opened: a second start leaves the devices and the settings to the first.
    // The loop is the one the platform makes its main loop below.
    linux_platform::StderrDiagnostics diagnostics(features.executableName);
    const auto configHome = linux_platform::xdgConfigHome(std::getenv("XDG_CONFIG_HOME"), std::getenv("HOME"));
    linux_platform::SingleInstance instance(
        linux_platform::currentEpollRunLoop(), features.applicationId,
        {options.sessionBusAddress, std::nullopt,
         linux_platform::instanceLockFolder(std::getenv("XDG_RUNTIME_DIR"), configHome)},
        diagnostics);
    const auto role = instance.start({});
    if (role == linux_platform::InstanceRole::reopenedRunning || role == linux_platform::InstanceRole::runningNotAnswering) {
        std::cerr << features.executableName << ": " << alreadyRunningLine(features.displayName, instance.runningPid())
                  << std::endl;
        return 1;
    }
    std::shared_ptr<linux_platform::TakenDeviceRecorder> recorder;
    if (line.recordFile) {
        int file = -1;
        try {
            file = linux_platform::createRecordFile(*line.recordFile, line.overwriteRecording);
        } catch (const linux_platform::RecordFileError& error) {
            std::cerr << features.executableName << ": --record: " << error.what() << std::endl;
            return 2;
        }
        recorder = std::make_shared<linux_platform::TakenDeviceRecorder>(
            *line.recordFile, file, line.overwriteRecording,
            [](const std::string& text) { std::cout << printableName(text) << std::endl; });
        options.tap.observer = recorder;
    }
    // The controller is never destroyed (its timers and the tap thread refer to it until the
    // process ends), and so is the platform it runs on.
    auto* linuxPlatform = new linux_platform::LinuxPlatform(std::move(options));
    auto* controller = new ScrollController(linuxPlatform->services(), features);
    controller->writeFirstRunDefaults();
    controller->finishLaunching();
    // After the controller's own observer, which takes the change into the store where the
    // deliverable follows changes: the devices switched on or off follow without a restart.
    linuxPlatform->services().notifications.addObserver(linux_platform::kPreferencesUpdated, features.applicationId,
                                                        [linuxPlatform] { linuxPlatform->tap().reconsiderDevices(); });

    linux_platform::EpollRunLoop& loop = linuxPlatform->mainLoop();
    bool stopping = false;
    const auto watch = loop.watchReadable(signals.fd(), [&] {
        if (signals.take() == 0 || stopping) return;
        stopping = true;
        // No try at a bus that came back may hold the loop that ends the program.
        linuxPlatform->notifications().stopFollowing();
        linuxPlatform->tap().shutdown([&loop] { loop.stop(); });
        loop.scheduledTimer(kShutdownGrace, false, [&loop](platform::Timer&) { loop.stop(); });
    });
    loop.run();
    loop.unwatch(watch);
    // A file no device was written to is not left behind, empty.
    if (recorder && !recorder->finish())
        std::cout << "Nothing was recorded (no device was taken), so " << printableName(line.recordFile->string())
                  << " is not kept." << std::endl;
    return 0;
}

}  // namespace coastwheel
