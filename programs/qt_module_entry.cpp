// The Qt module's side of programs/qt_module.hpp: the desktop program of each deliverable, the plot
// and the tray probes behind the one exported entry point. Nothing else is exported (the
// static libraries are linked with --exclude-libs), so the module's copies of our code never
// bind to the executable's.

#include <exception>
#include <iterator>

#include "programs/desktop_program.hpp"
#include "programs/qt_module.hpp"
#include "programs/replay/replay_plot.hpp"
#include "builds/features.hpp"
#include "platform/linux/doctor/doctor_probes.hpp"

namespace coastwheel {
namespace {

void fail(QtModuleFailure& failure, QtModuleFailure::Kind kind, std::string message) noexcept {
    try {
        failure = {kind, std::move(message)};
    } catch (...) {
        failure.kind = kind;
    }
}

template <const builds::FeatureSet& features>
int runDesktopOf(int argc, char** argv, QtModuleFailure& failure) noexcept {
    try {
        return runDesktop(features, argc, argv);
    } catch (const std::exception& error) {
        fail(failure, QtModuleFailure::Kind::other, error.what());
    } catch (...) {
        fail(failure, QtModuleFailure::Kind::other, "the desktop program failed with an unknown error");
    }
    return 1;
}

void writeReplayPlot(const std::filesystem::path& file, const std::vector<replay::ScriptedEvent>& input,
                     const std::vector<sim::Record>& records, const std::string& title,
                     QtModuleFailure& failure) noexcept {
    try {
        replay::writeReplayPlot(file, input, records, title);
    } catch (const replay::PlotError& error) {
        fail(failure, QtModuleFailure::Kind::plot, error.what());
    } catch (const std::exception& error) {
        fail(failure, QtModuleFailure::Kind::other, error.what());
    } catch (...) {
        fail(failure, QtModuleFailure::Kind::other, "drawing the plot failed with an unknown error");
    }
}

// A probe that cannot ask gives no answer, as when the bus or display does not answer.
std::optional<bool> probeStatusNotifierWatcher(const std::string& busAddress) noexcept {
    try {
        return linux_platform::doctor::probeStatusNotifierWatcher(busAddress);
    } catch (...) {
        return std::nullopt;
    }
}

std::optional<bool> probeXembedTray(const std::string& display) noexcept {
    try {
        return linux_platform::doctor::probeXembedTray(display);
    } catch (...) {
        return std::nullopt;
    }
}

constexpr QtModuleDesktop kDesktops[] = {
    {builds::full.applicationId, &runDesktopOf<builds::full>},
    {builds::standard.applicationId, &runDesktopOf<builds::standard>},
    {builds::basic.applicationId, &runDesktopOf<builds::basic>},
};
static_assert(std::size(kDesktops) == builds::all.size(), "a desktop program for each deliverable");

constexpr QtModule kModule{
    .abiVersion = kQtModuleAbiVersion,
    .programVersion = COASTWHEEL_VERSION,
    .desktops = kDesktops,
    .desktopCount = std::size(kDesktops),
    .writeReplayPlot = &writeReplayPlot,
    .probeStatusNotifierWatcher = &probeStatusNotifierWatcher,
    .probeXembedTray = &probeXembedTray,
};

}  // namespace
}  // namespace coastwheel

extern "C" __attribute__((visibility("default"))) const coastwheel::QtModule* coastwheel_qt_module() {
    return &coastwheel::kModule;
}
