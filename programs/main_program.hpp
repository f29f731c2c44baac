#pragma once
// The entry of each deliverable: the command line, then the mode it asks for.

#include <unistd.h>

#include <cstdlib>
#include <exception>
#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

#include "programs/command_line.hpp"
#include "programs/doctor_program.hpp"
#include "programs/filter_program.hpp"
#include "programs/headless_program.hpp"
#include "programs/qt_module_loader.hpp"
#include "programs/replay/plot_error.hpp"
#include "programs/replay/replay_run.hpp"
#include "programs/running_as_root.hpp"
#include "programs/standard_streams.hpp"
#include "programs/window_at_program.hpp"
#include "platform/linux/input/evemu_recording.hpp"

namespace coastwheel {

/// The bundled demo recording: installed beside the program, or in the source tree.
std::filesystem::path demoRecording(const std::filesystem::path& executable);

/// The name the program was started under, for messages.
inline std::string programName(int argc, char** argv, const char* fallback) {
    if (argc < 1 || argv[0] == nullptr || *argv[0] == '\0') return fallback;
    return std::filesystem::path(argv[0]).filename().string();
}

/// Whether a display can be used: DISPLAY or WAYLAND_DISPLAY is set, or QT_QPA_PLATFORM names
/// a platform for Qt. Each argument is the variable's value, null when unset.
inline bool displayAvailable(const char* display, const char* waylandDisplay, const char* qtPlatform) {
    const auto set = [](const char* value) { return value != nullptr && *value != '\0'; };
    return set(display) || set(waylandDisplay) || set(qtPlatform);
}

/// --plot draws with Qt: through the Qt module, loaded only when a plot is asked for.
inline void writePlotWithQtModule(const std::filesystem::path& file, const std::vector<replay::ScriptedEvent>& input,
                                  const std::vector<sim::Record>& records, const std::string& title) {
    installedQtModule().writeReplayPlot(file, input, records, title);
}

/// Runs the deliverable that `features` describes with the command line; returns the exit status.
inline int runMain(const builds::FeatureSet& features, int argc, char** argv) try {
    const std::string program = programName(argc, argv, features.executableName);
    const std::vector<int> closedStreams = closedStandardStreams();
    fillClosedStandardStreams();
    CommandLine line;
    try {
        line = parseCommandLine(std::vector<std::string>(argv + (argc > 0 ? 1 : 0), argv + argc));
    } catch (const UsageError& error) {
        std::cerr << program << ": " << error.what() << "\nRun " << program << " --help for the usage.\n";
        return 2;
    }
    if (line.mode == CommandLine::Mode::filter) {
        for (int fd : closedStreams) {
            if (fd == STDERR_FILENO) continue;
            std::cerr << program << ": standard " << (fd == STDIN_FILENO ? "input" : "output")
                      << " is closed; --filter reads a device's records on standard input and writes them on "
                         "standard output (intercept -g DEVNODE | " << program << " --filter | uinput -d DEVNODE).\n";
            return 2;
        }
    }
    if (line.mode == CommandLine::Mode::headless || line.mode == CommandLine::Mode::desktop) {
        if (const auto warning = rootWarning(::geteuid(), std::getenv("SUDO_USER"), std::getenv("PKEXEC_UID")))
            std::cerr << program << ": " << *warning << '\n';
    }
    switch (line.mode) {
    case CommandLine::Mode::help:
        std::cout << usageText(program);
        return 0;
    case CommandLine::Mode::version:
        std::cout << features.displayName << " " << COASTWHEEL_VERSION << '\n';
        return 0;
    case CommandLine::Mode::replay:
        replay::replayAndPrint(features, {line.recordings, line.settings, line.jsonLines, line.plotFile}, std::cout,
                                      writePlotWithQtModule);
        return 0;
    case CommandLine::Mode::doctor:
        return runDoctor(features, line, std::cout);
    case CommandLine::Mode::windowAt:
        return runWindowAt(*line.windowAtPoint, std::cout);
    case CommandLine::Mode::headless:
        return runHeadless(features, line);
    case CommandLine::Mode::filter:
        return runFilter(features, line);
    case CommandLine::Mode::desktop: {
        if (displayAvailable(std::getenv("DISPLAY"), std::getenv("WAYLAND_DISPLAY"), std::getenv("QT_QPA_PLATFORM")))
            return installedQtModule().runDesktop(features.applicationId, argc, argv);
        const auto demo = demoRecording(argc > 0 ? argv[0] : "");
        std::cerr << program
                  << ": no input devices or display can be used here; replaying the bundled demo "
                  << demo.string() << " instead.\n";
        replay::replayAndPrint(features, {{demo}, {}, false, std::nullopt}, std::cout, writePlotWithQtModule);
        return 0;
    }
    }
    return 0;
} catch (const linux_platform::RecordingError& error) {
    // A recording the user named cannot be used: like a bad argument.
    std::cerr << programName(argc, argv, features.executableName) << ": " << error.what() << '\n';
    return 2;
} catch (const replay::NothingToPlot& error) {
    std::cerr << programName(argc, argv, features.executableName) << ": " << error.what() << '\n';
    return 1;
} catch (const replay::PlotError& error) {
    std::cerr << programName(argc, argv, features.executableName) << ": " << error.what() << '\n';
    return 2;
} catch (const std::exception& error) {
    std::cerr << programName(argc, argv, features.executableName) << ": " << error.what() << '\n';
    return 1;
}

}  // namespace coastwheel
