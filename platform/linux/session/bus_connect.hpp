#pragma once
// A connection to a D-Bus bus that never waits longer than it is told: libdbus bounds its calls
// once a connection is authenticated, but waits for the authentication itself without a limit,
// so a socket that accepts and never answers would hold its caller (and a SIGTERM read on the
// same thread) forever.

#include <chrono>
#include <optional>
#include <string>

struct DBusConnection;

namespace coastwheel::linux_platform {

/// How long connecting, authenticating and registering may take together.
inline constexpr std::chrono::milliseconds kBusConnectTimeout{2000};

/// Whether SIGTERM or SIGINT waits to be read: the programs block both and read them from a
/// signalfd on their loop, so a wait on that loop gives way to them.
bool stopSignalWaiting();

/// A private libdbus connection to the bus at `address`, authenticated and registered (Hello)
/// within `timeout` in all, that does not end the process when the bus goes. Null, with the
/// reason in `why`, when the bus cannot be reached, refuses us (another user's bus), closes, or
/// does not answer in time, and as soon as a stop signal waits (stopSignalWaiting), so that the
/// loop that made the call reads it. The caller closes and unrefs it.
DBusConnection* openRegisteredBusConnection(const std::string& address, std::chrono::milliseconds timeout,
                                            std::string& why);

/// Whether a client could use the bus at `address` now: a connection made and registered within
/// `timeout`, then closed. nullopt when it could; else why not. Made before a library that would
/// connect without a bound (Qt's, for the tray) is let near the bus.
std::optional<std::string> busUseProblem(const std::string& address,
                                         std::chrono::milliseconds timeout = kBusConnectTimeout);

/// Qt's own use of the session bus (the tray) waits for a bus's authentication without a bound.
/// When the session bus at `address` cannot be used now (busUseProblem), this process's
/// DBUS_SESSION_BUS_ADDRESS is set to an address that fails at once, so that no library in it
/// waits on that bus. Gives the problem, or nullopt when the bus can be used (or no address is
/// known, when nothing changes). Call it before any thread is started: it changes the environment.
std::optional<std::string> keepLibrariesOffAnUnusableSessionBus(const std::string& address);

}  // namespace coastwheel::linux_platform
