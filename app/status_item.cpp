// The menu-bar status item.

#include "app/lu_app_delegate.hpp"

namespace coastwheel {

template <class Build>
void LuAppDelegate<Build>::setupMenuBarIcon() {
    // The status bar service arrives with the tray; until then launch has no item to make.
}

#define COASTWHEEL_INSTANTIATE_STATUS_ITEM(Build) template void LuAppDelegate<Build>::setupMenuBarIcon();
COASTWHEEL_FOR_EACH_BUILD(COASTWHEEL_INSTANTIATE_STATUS_ITEM)

}  // namespace coastwheel
