#pragma once
// A controller of one deliverable on the simulated platform, with a mouse and short ways to
// script events at virtual times.

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "app/scroll_controller.hpp"
#include "app/sim_interface.hpp"
#include "platform/sim/sim_platform.hpp"
#include "support/deliverables.hpp"

namespace coastwheel::testing {

/// Milliseconds of virtual time.
constexpr sim::SimTime ms(double milliseconds) {
    return sim::SimTime(static_cast<std::int64_t>(milliseconds * 1'000'000.0));
}

class ControllerHarness {
public:
    /// A controller of the deliverable with these features (the full one unless named).
    explicit ControllerHarness(const builds::FeatureSet& features = builds::full) : controller{sim.services(), features} {
        mouse = sim.events.addDevice();
    }

    /// Creates the controller's state as launch does: defaults, the interface objects, launch.
    void launch() {
        controller.writeFirstRunDefaults();
        connectSimInterface(controller, sim);
        controller.finishLaunching();
        sim.mainThread.drain();
    }

    void set(std::string_view key, bool value) { sim.defaults.setBool(value, key); }
    void set(std::string_view key, float value) { sim.defaults.setFloat(value, key); }

    void scroll(double atMs, double axis1, double axis2 = 0.0, double axis3 = 0.0, platform::Point at = {}) {
        sim.input(ms(atMs), mouse, platform::Event::scroll(axis1, axis2, axis3, at));
    }
    void gesture(double atMs, int touching) { sim.input(ms(atMs), mouse, platform::Event::gesture(touching)); }
    /// A button of a device goes down.
    void click(double atMs) {
        sim.input(ms(atMs), [this] { sim.events.pressButton(); });
    }
    /// A touchpad's scroll, which the tap only shows: it reaches applications anyway.
    void touchpadScroll(double atMs, double axis1, double axis2 = 0.0) {
        if (!touchpad) touchpad = sim.events.addDevice();
        sim.input(ms(atMs), [this, axis1, axis2] {
            sim.events.observe(touchpad, platform::Event::scroll(axis1, axis2, 0.0, {}));
        });
    }
    /// Serves the tap thread up to the time, then lets the main thread run its queue.
    void runTo(double atMs) {
        sim.advanceTo(ms(atMs));
        sim.mainThread.drain();
    }

    std::vector<sim::Record> recordsOf(sim::RecordKind kind) const {
        std::vector<sim::Record> found;
        for (const auto& record : sim.records)
            if (record.kind == kind) found.push_back(record);
        return found;
    }
    std::vector<sim::Record> posts() const { return recordsOf(sim::RecordKind::post); }
    /// The wheel (axis 1) deltas of every posted event, in order.
    std::vector<double> postedAxis1() const {
        std::vector<double> wheel;
        for (const auto& post : posts()) wheel.push_back(post.event.delta(platform::Axis::vertical));
        return wheel;
    }
    std::vector<sim::Record> passes() const { return recordsOf(sim::RecordKind::pass); }

    sim::SimPlatform sim;
    ScrollController controller;
    platform::TapProxy mouse;
    /// Made by the first touchpadScroll.
    platform::TapProxy touchpad;
};

using FullHarness = ControllerHarness;

/// What the log shows when the controller of the deliverable makes its status item number `number`
/// with both of the resources' images.
inline std::vector<std::string> statusItemMadeLog(const builds::FeatureSet& features, int number) {
    const std::string item = "statusItem" + std::to_string(number);
    const bool hostsWindow = features.prefItemView == builds::PrefItemView::windowContent;
    std::vector<std::string> log{"tray.makeStatusItem(-2) -> " + item, item + ".setImage(MenuIcon.png)",
                                 item + ".setHighlightedImage(MenuIconSel.png)"};
    if (hostsWindow) log.push_back("settingsMenuItem.setView(settings.contentView)");
    log.push_back(item + ".setMenu(menu)");
    log.push_back(item + ".setHighlightMode(true)");
    if (!hostsWindow) log.push_back("settingsMenuItem.setView(menuSettingsView)");
    return log;
}

inline double axis1(const sim::Record& record) {
    return record.event.delta(platform::Axis::vertical);
}
inline double axis2(const sim::Record& record) {
    return record.event.delta(platform::Axis::horizontal);
}
inline double axis3(const sim::Record& record) {
    return record.event.delta(platform::Axis::third);
}

}  // namespace coastwheel::testing
