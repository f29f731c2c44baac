#pragma once
// Where the D-Bus session bus is, and the socket file whose creation means it is back.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace coastwheel::linux_platform {

/// The session bus's address: DBUS_SESSION_BUS_ADDRESS when set and not empty, else the
/// per-user bus `unix:path=$XDG_RUNTIME_DIR/bus` when that variable is set; empty when neither
/// (never an address that would start a bus). Each argument is the variable's value, null when unset.
std::string sessionBusAddress(const char* busAddressVariable, const char* runtimeDirectory);

/// The socket file of an address that is exactly one `unix:path=...` entry (other keys such as
/// guid allowed, %-escapes decoded); nullopt for any other address (abstract sockets, tcp,
/// several entries, a malformed escape), whose coming back cannot be seen in the file system.
std::optional<std::filesystem::path> socketFileOf(std::string_view address);

}  // namespace coastwheel::linux_platform
