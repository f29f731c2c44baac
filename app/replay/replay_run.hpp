#pragma once
// A deliverable's engine run on the simulated platform against recordings.

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "app/scroll_controller.hpp"
#include "app/replay/recording_script.hpp"
#include "app/replay/replay_output.hpp"
#include "app/replay/replay_plot.hpp"
#include "app/replay/replay_touchpad.hpp"
#include "app/replay/sim_interface.hpp"
#include "engine/settings_keys.hpp"
#include "platform/linux/input/wheel_acceleration.hpp"
#include "platform/linux/input/wheel_frames.hpp"
#include "platform/sim/sim_platform.hpp"

namespace coastwheel::replay {

struct ReplayOptions {
    std::vector<std::filesystem::path> recordings;
    /// Values put in the replay's in-memory domain before the controller is created.
    std::vector<std::pair<std::string, platform::DefaultsValue>> settings;
    bool jsonLines = false;
    /// Where --plot draws the input and output; none when not asked.
    std::optional<std::filesystem::path> plotFile;
};

/// After the last input the clock runs on until no timer is pending, at most this long.
inline constexpr auto kRunOnLimit = std::chrono::seconds(10);

struct ReplayResult {
    /// What the devices sent, in time order (for the plot).
    std::vector<ScriptedEvent> input;
    std::vector<sim::Record> records;
    std::optional<std::string> stats;
};

/// Runs the recordings through this deliverable's controller. Throws RecordingError for a
/// recording that cannot be used.
template <class Build>
ReplayResult runReplay(const ReplayOptions& options) {
    sim::SimPlatform sim;
    for (const auto& [key, value] : options.settings) {
        if (const bool* flag = std::get_if<bool>(&value)) sim.defaults.setBool(*flag, key);
        else sim.defaults.setFloat(platform::floatFromValue(value), key);
    }
    const linux_platform::WheelSettings wheel{
        linux_platform::pixelsPerDetent(sim.defaults.has(keys::pixelsPerDetent),
                                        sim.defaults.readFloat(keys::pixelsPerDetent)),
        linux_platform::wheelAcceleration(sim.defaults.has(keys::wheelAcceleration),
                                          sim.defaults.readFloat(keys::wheelAcceleration))};
    const RecordingScript script = loadRecordingScript(options.recordings, wheel);

    ScrollController<Build> controller(sim.services());
    controller.writeFirstRunDefaults();
    connectSimInterface(controller, sim);
    controller.finishLaunching();

    std::vector<platform::TapProxy> devices;
    std::vector<std::unique_ptr<ReplayTouchpad>> touchpads;
    for (std::size_t i = 0; i < script.devices.size(); ++i) {
        devices.push_back(sim.events.addDevice());
        touchpads.push_back(script.touchpads[i] ? std::make_unique<ReplayTouchpad>(*script.touchpads[i], sim.events, devices[i])
                                                : nullptr);
    }
    for (const auto& scripted : script.events) {
        if (ReplayTouchpad* touchpad = touchpads[scripted.device].get()) {
            sim.input(scripted.at, [touchpad, &scripted] { touchpad->handle(scripted); });
            continue;
        }
        sim.input(scripted.at, devices[scripted.device], scripted.event);
    }
    sim.runToEnd(kRunOnLimit);

    ReplayResult result;
    if constexpr (Build::features.statistics) {
        controller.showStatistics(true);
        result.stats = sim.statsLabel.value;
    }
    result.records = std::move(sim.records);
    result.input = script.events;
    return result;
}

/// Draws the --plot picture as writeReplayPlot (replay_plot.hpp) does; the executables reach it
/// through the Qt module.
using PlotWriter = std::function<void(const std::filesystem::path& file, const std::vector<ScriptedEvent>& input,
                                      const std::vector<sim::Record>& records, const std::string& title)>;

/// Runs the replay and prints it; `writePlot` is called only when options.plotFile is set.
template <class Build>
void replayAndPrint(const ReplayOptions& options, std::ostream& out, const PlotWriter& writePlot) {
    const ReplayResult result = runReplay<Build>(options);
    // Before printing, so that a plot that cannot be written leaves no half-done output.
    if (options.plotFile) writePlot(*options.plotFile, result.input, result.records, Build::features.displayName);
    if (options.jsonLines) printJsonLines(out, result.records, result.stats);
    else printAccount(out, result.records, result.stats);
}

}  // namespace coastwheel::replay
