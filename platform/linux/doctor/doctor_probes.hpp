#pragma once
// The two tray probes of --doctor, which need a bus or display connection of their own.

#include <optional>
#include <string>

namespace coastwheel::linux_platform::doctor {

/// Whether org.kde.StatusNotifierWatcher has an owner on the session bus at this address;
/// nullopt when the bus cannot be asked (within two seconds).
std::optional<bool> probeStatusNotifierWatcher(const std::string& busAddress);

/// Whether the X selection _NET_SYSTEM_TRAY_S<screen> has an owner; nullopt when the display
/// cannot be opened.
std::optional<bool> probeXembedTray(const std::string& display);

}  // namespace coastwheel::linux_platform::doctor
