#pragma once
// A deliverable's engine run on the simulated platform against recordings.

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <ostream>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "app/scroll_controller.hpp"
#include "programs/replay/recording_script.hpp"
#include "programs/replay/replay_output.hpp"
#include "programs/replay/replay_touchpad.hpp"
#include "app/sim_interface.hpp"
#include "platform/linux/input/wheel_settings.hpp"
#include "settings/setting_keys.hpp"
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

/// Where a replay's output goes as it is made.
struct ReplaySink {
    /// The records made since the last call, in order; the replay clears them after.
    std::function<void(const std::vector<sim::Record>&)> records;
    /// Each scripted input at the time it is served; none when nobody asks.
    std::function<void(const ScriptedEvent&)> input;
};

/// The replay's in-memory domain gets the --set values as the programs' own domains would.
inline void putSettings(const ReplayOptions& options, sim::SimSettingsStore& defaults) {
    for (const auto& [key, value] : options.settings) {
        if (const bool* flag = std::get_if<bool>(&value)) defaults.setBool(*flag, key);
        else if (const auto* items = std::get_if<settings::StringList>(&value)) defaults.setStringList(*items, key);
        else defaults.setFloat(platform::floatFromValue(value), key);
    }
}

/// The recordings hold no input for the replay (a device description only): --plot has nothing
/// to draw. Exit status 1.
class NothingToPlot : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

/// What the devices sent, in pixels as the wheel gives them before any acceleration (pixels per
/// detent at a factor of 1): the plot's device series, beside what applications received.
/// Throws NothingToPlot when the recordings hold no input, RecordingError for one that cannot be used.
inline std::vector<ScriptedEvent> deviceScrollBeforeAcceleration(const ReplayOptions& options) {
    sim::SimSettingsStore defaults;
    putSettings(options, defaults);
    linux_platform::WheelSettings flat = linux_platform::storedWheelSettings(defaults.values());
    flat.acceleration = 0.0f;
    RecordingScript script = loadRecordingScript(options.recordings, flat);
    if (script.events.empty()) {
        std::string files;
        for (const auto& path : options.recordings) files += (files.empty() ? "" : ", ") + path.string();
        throw NothingToPlot("nothing to plot: " + files + (options.recordings.size() == 1 ? " holds" : " hold") +
                            " no input events, only a device's description (record some with evemu-record while "
                            "Coastwheel is not running)");
    }
    return std::move(script.events);
}

/// Runs the recordings through this deliverable's controller, reading them as the clock gets to
/// their events: the loop holds one scripted input at a time, and the records go to the sink
/// after each step. Returns the statistics text where the deliverable has one. Throws
/// RecordingError, before any record is made, for a recording that cannot be used.
inline std::optional<std::string> streamReplay(const builds::FeatureSet& features, const ReplayOptions& options,
                                               const ReplaySink& sink) {
    sim::SimPlatform sim;
    putSettings(options, sim.defaults);
    const linux_platform::WheelSettings wheel = linux_platform::storedWheelSettings(sim.defaults.values());
    RecordingStream stream(options.recordings, wheel);

    ScrollController controller(sim.services(), features);
    controller.writeFirstRunDefaults();
    connectSimInterface(controller, sim);
    controller.finishLaunching();

    std::vector<platform::TapProxy> devices;
    std::vector<std::unique_ptr<ReplayTouchpad>> touchpads;
    for (std::size_t i = 0; i < stream.devices().size(); ++i) {
        devices.push_back(sim.events.addDevice());
        touchpads.push_back(stream.touchpads()[i]
                                ? std::make_unique<ReplayTouchpad>(*stream.touchpads()[i], sim.events, devices[i])
                                : nullptr);
    }
    // Each input, when served, scripts the one after it (at its own time or later, so the loop
    // serves them in the same order as if all had been scripted at the start).
    std::optional<ScriptedEvent> due;
    std::function<void()> scriptNext = [&] {
        due = stream.next();
        if (!due) return;
        sim.input(due->at, [&] {
            const ScriptedEvent scripted = std::move(*due);
            scriptNext();
            if (sink.input) sink.input(scripted);
            if (ReplayTouchpad* touchpad = touchpads[scripted.device].get()) touchpad->handle(scripted);
            else if (scripted.buttonPress) sim.events.pressButton();
            else sim.events.deliver(devices[scripted.device], scripted.event);
        });
    };
    scriptNext();
    const auto flush = [&] {
        // What the simulated platform logs for tests, and a replay never reads, goes as well.
        sim.windowFinder.lookups.clear();
        sim.uiLog.clear();
        if (sim.records.empty()) return;
        sink.records(sim.records);
        sim.records.clear();
    };
    sim.runToEnd(kRunOnLimit, flush);

    std::optional<std::string> stats;
    if (features.statistics) {
        controller.statistics().show(true);
        stats = sim.statsLabel.value;
    }
    flush();
    return stats;
}

/// Runs the recordings through this deliverable's controller and keeps everything. Throws
/// RecordingError for a recording that cannot be used.
inline ReplayResult runReplay(const builds::FeatureSet& features, const ReplayOptions& options) {
    ReplayResult result;
    const ReplaySink sink{
        [&](const std::vector<sim::Record>& records) { result.records.insert(result.records.end(), records.begin(), records.end()); },
        [&](const ScriptedEvent& input) { result.input.push_back(input); }};
    result.stats = streamReplay(features, options, sink);
    return result;
}

/// Draws the --plot picture as writeReplayPlot (replay_plot.hpp) does; the executables reach it
/// through the Qt module.
using PlotWriter = std::function<void(const std::filesystem::path& file, const std::vector<ScriptedEvent>& input,
                                      const std::vector<sim::Record>& records, const std::string& title)>;

/// Runs the replay and prints it; `writePlot` is called only when options.plotFile is set.
/// Without a plot the output is printed as it is made, so memory does not grow with the
/// recordings; a plot draws everything, so then it is all kept and drawn before printing (a plot
/// that cannot be written leaves no half-done output). The plot's device series is the devices'
/// scrolling before acceleration; recordings without input throw NothingToPlot before anything
/// is printed.
inline void replayAndPrint(const builds::FeatureSet& features, const ReplayOptions& options, std::ostream& out,
                           const PlotWriter& writePlot) {
    ReplayPrinter printer(out, options.jsonLines);
    if (!options.plotFile) {
        const ReplaySink sink{[&](const std::vector<sim::Record>& records) { printer.print(records); }, {}};
        printer.finish(streamReplay(features, options, sink));
        return;
    }
    const std::vector<ScriptedEvent> device = deviceScrollBeforeAcceleration(options);
    const ReplayResult result = runReplay(features, options);
    writePlot(*options.plotFile, device, result.records, features.displayName);
    printer.print(result.records);
    printer.finish(result.stats);
}

}  // namespace coastwheel::replay
