#pragma once
// The --doctor mode: checks what the program needs on this system and prints, for each
// check, ok or what is wrong and the command that fixes it.

#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "programs/command_line.hpp"
#include "builds/features.hpp"

namespace coastwheel {

struct DoctorTarget {
    std::string executable;
    std::string applicationId;
    std::string displayName;
    /// --grab-device names, as the tap would take them.
    std::vector<std::string> grabDevices;
    /// --doctor --headless: the checks of a set-up without a desktop (no display, Qt or tray).
    bool headless = false;
    /// Whether the deliverable leaves listed applications alone (the full build).
    bool excludesApplications = false;
};

/// The tray probes, which need Qt and so come from the Qt module; each answers nullopt when it
/// cannot ask.
struct TrayProbes {
    std::function<std::optional<bool>(const std::string& busAddress)> statusNotifierWatcher;
    std::function<std::optional<bool>(const std::string& display)> xembedTray;
};

/// The Qt module as --doctor found it: its file, and the probes when it loaded, else why not.
struct QtModuleFacts {
    std::string file;
    std::optional<TrayProbes> probes;
    std::string problem;
};

/// Loads the Qt module beside this executable and reports how that went; never throws.
QtModuleFacts inspectQtModule();

/// Runs every check on this system; 0 when all are ok, 1 otherwise.
int runDoctorChecks(const DoctorTarget& target, const QtModuleFacts& qtModule, std::ostream& out);

inline int runDoctor(const builds::FeatureSet& features, const CommandLine& line, std::ostream& out) {
    return runDoctorChecks(
        {features.executableName, features.applicationId, features.displayName, line.grabDevices, line.headlessDoctor,
         features.sameWindowCheck},
        line.headlessDoctor ? QtModuleFacts{} : inspectQtModule(), out);
}

}  // namespace coastwheel
