// The settings the controller writes itself, and how it follows changes made by others.

#include "app/lu_app_delegate.hpp"
#include "engine/settings_keys.hpp"

namespace coastwheel {

template <class Build>
LuAppDelegate<Build>* LuAppDelegate<Build>::init() {
    auto& settings = defaults();
    // Written values, not a fallback: a value already present is kept, whatever it holds.
    if (!settings.hasObjectForKey(keys::decelerationSpeed)) settings.setFloatForKey(100.0f, keys::decelerationSpeed);
    if (!settings.hasObjectForKey(keys::useInertialScrolling)) settings.setBoolForKey(true, keys::useInertialScrolling);
    if constexpr (kFeatures.holdAndScroll) {
        if (!settings.hasObjectForKey(keys::holdAndScrollSpeed)) settings.setFloatForKey(-3.0f, keys::holdAndScrollSpeed);
        if (!settings.hasObjectForKey(keys::holdAndScrollDelay)) settings.setFloatForKey(50.0f, keys::holdAndScrollDelay);
    }
    return this;
}

template <class Build>
void LuAppDelegate<Build>::onPreferencesUpdated() {
    defaults().synchronize();
}

#define COASTWHEEL_INSTANTIATE_DEFAULTS(Build) template LuAppDelegate<Build>* LuAppDelegate<Build>::init();
COASTWHEEL_FOR_EACH_BUILD(COASTWHEEL_INSTANTIATE_DEFAULTS)
template void LuAppDelegate<builds::Coastwheel>::onPreferencesUpdated();

}  // namespace coastwheel
