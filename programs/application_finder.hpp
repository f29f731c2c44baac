#pragma once
// The window lookup as the settings window's part for the applications left alone asks it, on
// the main thread: a lookup of its own (the tap thread's is not to be shared), except for the
// KWin script, of which a process loads one and which answers any thread.

#include <string>
#include <vector>

#include "platform/linux/qt/excluded_applications_part.hpp"
#include "platform/linux/session/window_lookup.hpp"

namespace coastwheel {

/// `tapLookup` is the session's lookup of the tap thread; it must outlive what is returned.
/// `ownNames`: the ids this program's own windows have (its executable's name on X11, its
/// application id on Wayland), which are never offered.
linux_qt::ApplicationFinder sessionApplicationFinder(linux_platform::WindowLookup& tapLookup,
                                                     std::vector<std::string> ownNames);

/// The application under the pointer as the lookup tells it, or why none; one of `ownNames` is
/// refused, as this program's own window.
linux_qt::ApplicationFinder::UnderPointer applicationUnderPointer(linux_platform::WindowLookup& lookup,
                                                                  const std::vector<std::string>& ownNames);

}  // namespace coastwheel
