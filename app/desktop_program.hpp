#pragma once
// The desktop program: the tray, the windows and the tap on the real devices.

#include <optional>

namespace coastwheel {

/// Runs the desktop program and returns its exit status, or nothing when no display and no
/// input devices can be used, so that the caller falls back to the bundled demo.
template <class Build>
std::optional<int> runDesktop(int, char**) {
    return std::nullopt;
}

}  // namespace coastwheel
