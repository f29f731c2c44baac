#pragma once
// What --doctor asks the desktop for its line (desktop_checks.hpp): the compositor's version
// over its own channel (the session bus, sway's IPC, the X connection), and for GNOME Shell the
// state of the extension that applies.

#include <optional>
#include <string>
#include <string_view>

#include "platform/linux/doctor/desktop_checks.hpp"
#include "platform/linux/session/window_lookup.hpp"

namespace coastwheel::linux_platform::doctor {

/// The version in KWin's support information ("KWin version: 6.3.6"); nullopt without one.
std::optional<std::string> kwinVersionFromSupportInformation(std::string_view text);

/// The facts of this session's desktop. `lookup` is the window lookup opened for it, which for
/// GNOME Shell and sway also tells the version.
DesktopFacts gatherDesktopFacts(const SessionEnvironment& environment, WindowLookup& lookup,
                                const std::string& busAddress);

}  // namespace coastwheel::linux_platform::doctor
