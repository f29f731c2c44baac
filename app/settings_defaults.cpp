// The settings the controller writes itself, and how it follows changes made by others.

#include "app/scroll_controller.hpp"
#include "app/settings_schema.hpp"

namespace coastwheel {

ScrollController* ScrollController::writeFirstRunDefaults() {
    // Written values, not a fallback: a value already present is kept, whatever it holds. One
    // step, so that a value another process writes meanwhile is not overwritten by a default.
    const FirstRunDefaults firstRun = firstRunDefaults(features_);
    defaults().writeDefaults(firstRun.list());
    return this;
}

void ScrollController::onSettingsChangedElsewhere() {
    defaults().synchronize();
}

}  // namespace coastwheel
