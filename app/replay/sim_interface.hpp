#pragma once
// The simulated platform's stand-in for loading the interface description: it connects the
// controller's window, label, menu and view fields to the sim's objects.

#include "app/scroll_controller.hpp"
#include "platform/sim/sim_platform.hpp"

namespace coastwheel::replay {

inline void connectSimInterface(ScrollController& controller, sim::SimPlatform& sim) {
    controller.setWindow(&sim.settingsWindow);
    controller.statsLabel = &sim.statsLabel;
    controller.holdView = &sim.popups.holdView;
    controller.upMask = &sim.popups.upMask;
    controller.downMask = &sim.popups.downMask;
    controller.menu = &sim.statusMenu;
    controller.settingsMenuItem = &sim.settingsMenuItem;
    controller.menuSettingsView = &sim.menuSettingsView;
}

}  // namespace coastwheel::replay
