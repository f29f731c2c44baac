// The settings the controller writes itself, and how it follows changes made by others.

#include "app/scroll_controller.hpp"
#include "app/settings_schema.hpp"

namespace coastwheel {

template <class Build>
ScrollController<Build>* ScrollController<Build>::writeFirstRunDefaults() {
    // Written values, not a fallback: a value already present is kept, whatever it holds. One
    // step, so that a value another process writes meanwhile is not overwritten by a default.
    static constexpr FirstRunDefaults kDefaults = firstRunDefaults(kFeatures);
    defaults().writeDefaults(kDefaults.list());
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
