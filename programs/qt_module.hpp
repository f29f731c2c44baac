#pragma once
// What the Qt module gives the executables: everything of the program that needs Qt (the
// desktop program, the --plot picture, the tray probes of --doctor) lives in one shared object,
// lib/coastwheel/coastwheel-qt.so, which only those modes load. The executables link no Qt, so
// --filter, --headless and --replay start without mapping it.
//
// Both sides come from the same build, so C++ types cross the boundary; exceptions do not (each
// call reports its failure in a QtModuleFailure). Change kQtModuleAbiVersion with any change to
// these structures or to the types their functions take.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "programs/replay/recording_script.hpp"
#include "platform/sim/sim_platform.hpp"

namespace coastwheel {

inline constexpr std::uint32_t kQtModuleAbiVersion = 1;

/// The one symbol the module exports: `extern "C" const QtModule* coastwheel_qt_module()`.
inline constexpr const char* kQtModuleEntryName = "coastwheel_qt_module";

/// How a call into the module went wrong; kind none when it did not.
struct QtModuleFailure {
    enum class Kind { none, plot, other };
    Kind kind = Kind::none;
    std::string message;
};

/// The desktop program of one deliverable.
struct QtModuleDesktop {
    const char* applicationId;
    /// runDesktop with the deliverable's features: the exit status; on a failure, 1 and the failure filled in.
    int (*run)(int argc, char** argv, QtModuleFailure& failure) noexcept;
};

struct QtModule {
    /// First, so that a module of another layout is still told apart by it.
    std::uint32_t abiVersion;
    /// The version of the program the module was built with.
    const char* programVersion;
    const QtModuleDesktop* desktops;
    std::size_t desktopCount;
    /// replay::writeReplayPlot; kind plot for a file that cannot be written.
    void (*writeReplayPlot)(const std::filesystem::path& file, const std::vector<replay::ScriptedEvent>& input,
                            const std::vector<sim::Record>& records, const std::string& title,
                            QtModuleFailure& failure) noexcept;
    /// The tray probes of --doctor (platform/linux/doctor_probes.hpp).
    std::optional<bool> (*probeStatusNotifierWatcher)(const std::string& busAddress) noexcept;
    std::optional<bool> (*probeXembedTray)(const std::string& display) noexcept;
};

using QtModuleEntry = const QtModule* (*)();

}  // namespace coastwheel
