// The settings the controller writes itself, and how it follows changes made by others.

#include "app/scroll_controller.hpp"
#include "engine/settings_keys.hpp"

namespace coastwheel {

template <class Build>
ScrollController<Build>* ScrollController<Build>::writeFirstRunDefaults() {
    auto& settings = defaults();
    // Written values, not a fallback: a value already present is kept, whatever it holds.
    if (!settings.has(keys::decelerationSpeed)) settings.setFloat(100.0f, keys::decelerationSpeed);
    if (!settings.has(keys::useInertialScrolling)) settings.setBool(true, keys::useInertialScrolling);
    if constexpr (kFeatures.holdAndScroll) {
        if (!settings.has(keys::holdAndScrollSpeed)) settings.setFloat(-3.0f, keys::holdAndScrollSpeed);
        if (!settings.has(keys::holdAndScrollDelay)) settings.setFloat(50.0f, keys::holdAndScrollDelay);
    }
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
