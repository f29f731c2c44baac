/*
 * Finds the Qt module relative to the running executable, loads it once per process and turns its
 * C-style table of function pointers into calls that throw. The path goes from installedQtModule()
 * through qtModulePath() to loadQtModule(), which hands out a LoadedQtModule only after the file,
 * entry point, interface version and program version have been checked. The wrappers then call
 * through the table and rethrow a filled-in QtModuleFailure on this side, since no exception may
 * cross the boundary.
 */
#include "programs/qt_module_loader.hpp"

#include <dlfcn.h>

#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <system_error>

#include "programs/replay/plot_error.hpp"

namespace coastwheel {
namespace fs = std::filesystem;

namespace {

struct CloseLibrary {
    void operator()(void* handle) const { ::dlclose(handle); }
};
using LibraryHandle = std::unique_ptr<void, CloseLibrary>;

/// The loader's reason, without the file name it starts with (the message names the file already).
std::string lastLoaderError(const fs::path& file) {
    // Reading dlerror() also clears it, so it is called once, straight after the failed call, and
    // the text is copied before another loader call can overwrite it.
    const char* message = ::dlerror();
    if (message == nullptr) return "the dynamic loader gave no reason";
    std::string reason = message;
    const std::string prefix = file.string() + ": ";
    if (reason.starts_with(prefix)) reason.erase(0, prefix.size());
    return reason;
}

}  // namespace

QtModuleError::QtModuleError(fs::path file, std::string reason)
    : std::runtime_error("cannot load the Qt module " + file.string() + ": " + reason +
                         ". The desktop program, --plot and the tray checks of --doctor need it; reinstall the "
                         "package: " + fix() + " (in the folder of the .deb files you built; from a source tree: build all targets)"),
      file_(std::move(file)),
      reason_(std::move(reason)) {}

std::string QtModuleError::fix() {
    return "sudo apt install --reinstall ./coastwheel_*.deb";
}

// Goes up two levels from the executable: for /usr/bin/coastwheel the module file is looked up
// under /usr.
fs::path qtModulePath(const fs::path& executable) {
    return executable.parent_path().parent_path() / COASTWHEEL_QT_MODULE_FILE;
}

// Until the release at the end, each throw closes the library again while unwinding, so an error
// must carry copies of the module's strings, not pointers into it.
LoadedQtModule loadQtModule(const fs::path& file) {
    std::error_code error;
    if (!fs::exists(file, error)) throw QtModuleError(file, "the file does not exist");
    // Every symbol bound now, so that a module that does not fit fails here and not in the middle
    // of a run; local, so that nothing loaded later binds to the module's symbols.
    LibraryHandle library(::dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL));
    if (!library) throw QtModuleError(file, lastLoaderError(file));
    ::dlerror();
    void* symbol = ::dlsym(library.get(), kQtModuleEntryName);
    if (symbol == nullptr) throw QtModuleError(file, std::string("it has no entry point ") + kQtModuleEntryName);
    const auto entry = reinterpret_cast<QtModuleEntry>(symbol);
    const QtModule* module = entry();
    if (module == nullptr) throw QtModuleError(file, "its entry point gave no interface");
    // Comes before any other field is read: with another layout, the pointers behind abiVersion
    // could not be relied on.
    if (module->abiVersion != kQtModuleAbiVersion) {
        throw QtModuleError(file, "it has interface version " + std::to_string(module->abiVersion) +
                                      " and this program needs version " + std::to_string(kQtModuleAbiVersion) +
                                      " (the module and the program come from different builds)");
    }
    // Catches a module from another release whose interface number happens to be the same.
    if (module->programVersion == nullptr || std::strcmp(module->programVersion, COASTWHEEL_VERSION) != 0) {
        throw QtModuleError(file, std::string("it was built for Coastwheel ") +
                                      (module->programVersion != nullptr ? module->programVersion : "(none)") +
                                      " and this program is " + COASTWHEEL_VERSION);
    }
    // Kept loaded for the rest of the process: Qt's libraries cannot be unloaded safely.
    static_cast<void>(library.release());
    return LoadedQtModule(file, *module);
}

// The mutex is held during the load, so concurrent first callers load once. A throw leaves
// `loaded` empty and the next call tries again; once filled it is never replaced, so the returned
// reference stays valid.
const LoadedQtModule& installedQtModule() {
    static std::mutex mutex;
    static std::optional<LoadedQtModule> loaded;
    const std::lock_guard lock(mutex);
    if (loaded) return *loaded;
    std::error_code error;
    const fs::path self = fs::canonical("/proc/self/exe", error);
    if (error) {
        throw QtModuleError(qtModulePath("bin/coastwheel"),
                            "this program's own file cannot be found (/proc/self/exe: " + error.message() +
                                "), so neither can the module beside it");
    }
    loaded.emplace(loadQtModule(qtModulePath(self)));
    return *loaded;
}

const QtModuleDesktop& LoadedQtModule::desktop(std::string_view applicationId) const {
    for (std::size_t i = 0; i < module_->desktopCount; ++i) {
        const QtModuleDesktop& desktop = module_->desktops[i];
        // Compares the text, not the pointers, as the module has its own copies of the ids.
        if (desktop.applicationId != nullptr && applicationId == desktop.applicationId) return desktop;
    }
    throw QtModuleError(file_, "it has no desktop program for " + std::string(applicationId));
}

int LoadedQtModule::runDesktop(std::string_view applicationId, int argc, char** argv) const {
    const QtModuleDesktop& program = desktop(applicationId);
    QtModuleFailure failure;
    const int status = program.run(argc, argv, failure);
    // The status is dropped on a failure; runMain turns the exception into a message and status 1.
    if (failure.kind != QtModuleFailure::Kind::none) throw std::runtime_error(failure.message);
    return status;
}

void LoadedQtModule::writeReplayPlot(const fs::path& file, const std::vector<replay::ScriptedEvent>& input,
                                     const std::vector<sim::Record>& records, const std::string& title) const {
    QtModuleFailure failure;
    module_->writeReplayPlot(file, input, records, title, failure);
    switch (failure.kind) {
    case QtModuleFailure::Kind::none:
        return;
    case QtModuleFailure::Kind::plot:
        // Keeps its own type because runMain ends with status 2 for a PlotError, but 1 for other
        // errors.
        throw replay::PlotError(failure.message);
    case QtModuleFailure::Kind::other:
        throw std::runtime_error(failure.message);
    }
}

}  // namespace coastwheel
