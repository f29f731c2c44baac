#pragma once
// Loading the Qt module (programs/qt_module.hpp) in the modes that need it. The module is found only
// at a fixed place relative to the executable's own file, never through the environment or
// the current folder, so that nothing from outside chooses the code that is loaded.

#include <filesystem>
#include <stdexcept>
#include <string>
#include <string_view>

#include "programs/qt_module.hpp"

namespace coastwheel {

/// The Qt module cannot be used; what() names the file, why, and the fix.
class QtModuleError : public std::runtime_error {
public:
    QtModuleError(std::filesystem::path file, std::string reason);
    const std::filesystem::path& file() const { return file_; }
    const std::string& reason() const { return reason_; }
    /// The command that puts the module back.
    static std::string fix();

private:
    std::filesystem::path file_;
    std::string reason_;
};

/// Where the module of the executable at `executable` is: `../lib/coastwheel/coastwheel-qt.so`
/// from its folder, which is where the package installs it (bin/ and lib/ under one prefix)
/// and where the build puts it (builds/ and lib/ under the build folder).
std::filesystem::path qtModulePath(const std::filesystem::path& executable);

/// A module that loaded and passed the checks. It stays loaded until the process ends: Qt
/// cannot be unloaded.
class LoadedQtModule {
public:
    LoadedQtModule(std::filesystem::path file, const QtModule& module) : file_(std::move(file)), module_(&module) {}

    const std::filesystem::path& file() const { return file_; }
    const QtModule& module() const { return *module_; }

    /// The desktop program of the deliverable with this application id; throws QtModuleError
    /// when the module has none.
    const QtModuleDesktop& desktop(std::string_view applicationId) const;
    /// Runs that desktop program and returns its exit status; throws std::runtime_error with the
    /// module's message when it failed.
    int runDesktop(std::string_view applicationId, int argc, char** argv) const;
    /// Throws replay::PlotError for a file that cannot be written, std::runtime_error otherwise.
    void writeReplayPlot(const std::filesystem::path& file, const std::vector<replay::ScriptedEvent>& input,
                         const std::vector<sim::Record>& records, const std::string& title) const;

private:
    std::filesystem::path file_;
    const QtModule* module_;
};

/// Loads the module at `file` with RTLD_NOW | RTLD_LOCAL and checks its interface version and
/// the program version it was built with. Throws QtModuleError (and closes the file again).
LoadedQtModule loadQtModule(const std::filesystem::path& file);

/// The module beside this process's executable (/proc/self/exe), loaded on first use and kept.
/// Throws QtModuleError, and tries again on the next call.
const LoadedQtModule& installedQtModule();

}  // namespace coastwheel
