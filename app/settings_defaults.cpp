// The settings the controller writes itself, and how it follows changes made by others.

#include <span>

#include "app/scroll_controller.hpp"
#include "engine/settings_keys.hpp"

namespace coastwheel {

template <class Build>
ScrollController<Build>* ScrollController<Build>::writeFirstRunDefaults() {
    // Written values, not a fallback: a value already present is kept, whatever it holds. One
    // step, so that a value another process writes meanwhile is not overwritten by a default.
    constexpr platform::DefaultSetting kDefaults[] = {
        {keys::decelerationSpeed, 100.0f},
        {keys::useInertialScrolling, true},
        {keys::holdAndScrollSpeed, -3.0f},
        {keys::holdAndScrollDelay, 50.0f},
    };
    constexpr std::size_t kCount = kFeatures.holdAndScroll ? 4 : 2;
    defaults().writeDefaults(std::span(kDefaults, kCount));
    return this;
}

template <class Build>
void ScrollController<Build>::onSettingsChangedElsewhere() {
    defaults().synchronize();
}

#define COASTWHEEL_INSTANTIATE_DEFAULTS(Build) template ScrollController<Build>* ScrollController<Build>::writeFirstRunDefaults();
COASTWHEEL_FOR_EACH_BUILD(COASTWHEEL_INSTANTIATE_DEFAULTS)
template void ScrollController<builds::Coastwheel>::onSettingsChangedElsewhere();

}  // namespace coastwheel
