// The settings the controller writes itself, and how it follows changes made by others.

#include <span>

#include "app/scroll_controller.hpp"
#include "engine/settings_keys.hpp"

namespace coastwheel {

ScrollController* ScrollController::writeFirstRunDefaults() {
    // Written values, not a fallback: a value already present is kept, whatever it holds. One
    // step, so that a value another process writes meanwhile is not overwritten by a default.
    constexpr platform::DefaultSetting kDefaults[] = {
        {keys::decelerationSpeed, 100.0f},
        {keys::useInertialScrolling, true},
        {keys::holdAndScrollSpeed, -3.0f},
        {keys::holdAndScrollDelay, 50.0f},
    };
    const std::size_t kCount = features_.holdAndScroll ? 4 : 2;
    defaults().writeDefaults(std::span(kDefaults, kCount));
    return this;
}

void ScrollController::onSettingsChangedElsewhere() {
    defaults().synchronize();
}

}  // namespace coastwheel
