#pragma once
// The simulated platform's stand-in for loading the interface description: it connects the
// controller's window, label, menu and view fields to the sim's objects.

#include "app/scroll_controller.hpp"
#include "platform/sim/sim_platform.hpp"

namespace coastwheel {

inline void connectSimInterface(ScrollController& controller, sim::SimPlatform& sim) {
    controller.setWindow(&sim.settingsWindow);
    controller.statistics().showIn(&sim.statsLabel);
    controller.hold().popup().setContent(&sim.popups.holdView);
    controller.hold().popup().setMasks(&sim.popups.upMask, &sim.popups.downMask);
    controller.menu = &sim.statusMenu;
    controller.settingsMenuItem = &sim.settingsMenuItem;
    controller.menuSettingsView = &sim.menuSettingsView;
}

}  // namespace coastwheel
