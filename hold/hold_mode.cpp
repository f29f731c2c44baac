// Hold-and-scroll mode: entry after the hold delay, and the 25 ms tick.

#include "app/lu_app_delegate.hpp"

namespace coastwheel {

template <class Build>
void LuAppDelegate<Build>::onScrollHoldTimeOut(platform::Timer*) {
    timer.reset();
    timer3.reset();
}

template <class Build>
void LuAppDelegate<Build>::onDoHoldScroll(platform::Timer*) {}

template <class Build>
void LuAppDelegate<Build>::hideWindowAnimated(platform::PopupWindow*) {}

template void LuAppDelegate<builds::Coastwheel>::onScrollHoldTimeOut(platform::Timer*);
template void LuAppDelegate<builds::Coastwheel>::onDoHoldScroll(platform::Timer*);
template void LuAppDelegate<builds::Coastwheel>::hideWindowAnimated(platform::PopupWindow*);

}  // namespace coastwheel
