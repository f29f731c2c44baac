/*
 * Makes a libdbus connection against one deadline and builds on it two checks of whether a bus can
 * be used. Connecting, authenticating and Hello share that deadline, so time lost in one stage is
 * missing from the next. A failure releases the connection and leaves its reason in why;
 * busUseProblem keeps only that reason, and keepLibrariesOffAnUnusableSessionBus turns it into a
 * changed environment variable.
 */
#include "platform/linux/session/bus_connect.hpp"

#include <dbus/dbus.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>

namespace coastwheel::linux_platform {
namespace {

// Copies the message before freeing the error that owns it; an unset error gives the fallback
// text.
std::string taken(DBusError& error, const char* otherwise) {
    std::string message = dbus_error_is_set(&error) && error.message != nullptr ? error.message : otherwise;
    dbus_error_free(&error);
    return message;
}

void release(DBusConnection* connection) {
    dbus_connection_close(connection);
    dbus_connection_unref(connection);
}

// Never negative, since libdbus takes -1 as a wait without end. Fractions are cut off: 0.9 ms left
// gives 0, which the authentication loop counts as out of time.
int millisecondsUntil(std::chrono::steady_clock::time_point deadline) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    return static_cast<int>(std::max<std::chrono::milliseconds::rep>(left.count(), 0));
}

// 2000 ms reads as 2 s, while 1500 ms stays 1500 ms, so nothing is rounded away.
std::string seconds(std::chrono::milliseconds timeout) {
    const auto count = timeout.count();
    if (count % 1000 == 0) return std::to_string(count / 1000) + " s";
    return std::to_string(count) + " ms";
}

// How long one read of the authentication waits before a stop signal is looked for again.
constexpr int kStopCheckMilliseconds = 50;

}  // namespace

// sigpending reports only signals held back by a block; an unblocked one would be delivered and
// not be seen here. A failed query counts as no signal.
bool stopSignalWaiting() {
    sigset_t pending;
    if (sigpending(&pending) != 0) return false;
    return sigismember(&pending, SIGTERM) == 1 || sigismember(&pending, SIGINT) == 1;
}

DBusConnection* openRegisteredBusConnection(const std::string& address, std::chrono::milliseconds timeout,
                                            std::string& why) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    DBusError error;
    dbus_error_init(&error);
    DBusConnection* connection = dbus_connection_open_private(address.c_str(), &error);
    if (connection == nullptr) {
        why = taken(error, "it cannot be connected to");
        return nullptr;
    }
    // A lost bus is ours to handle; libdbus would end the process.
    dbus_connection_set_exit_on_disconnect(connection, FALSE);
    // The authentication, step by step, each read bounded by what is left of the timeout.
    while (!dbus_connection_get_is_authenticated(connection)) {
        if (!dbus_connection_get_is_connected(connection)) {
            why = "the bus closed the connection before accepting us (another user's bus?)";
            release(connection);
            return nullptr;
        }
        if (stopSignalWaiting()) {
            why = "the program is stopping";
            release(connection);
            return nullptr;
        }
        const int left = millisecondsUntil(deadline);
        if (left == 0) {
            why = "the bus did not finish the authentication within " + seconds(timeout);
            release(connection);
            return nullptr;
        }
        // With 2000 ms left this waits at most 50 ms, with 30 ms left at most 30. Its result is
        // not needed: the next round asks for the connection's state itself.
        dbus_connection_read_write(connection, std::min(left, kStopCheckMilliseconds));
    }
    // The signal may have come during the read that completed the authentication, and the Hello
    // call below blocks without looking for signals.
    if (stopSignalWaiting()) {
        why = "the program is stopping";
        release(connection);
        return nullptr;
    }
    // Registered by hand, so that the wait has our bound (dbus_bus_register waits 25 s).
    DBusMessage* hello = dbus_message_new_method_call("org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                      "org.freedesktop.DBus", "Hello");
    DBusMessage* reply = nullptr;
    if (hello != nullptr) {
        // If the deadline passed just as the authentication ended, Hello still gets 1 ms.
        reply = dbus_connection_send_with_reply_and_block(connection, hello, std::max(millisecondsUntil(deadline), 1),
                                                          &error);
        dbus_message_unref(hello);
    }
    const char* uniqueName = nullptr;
    // uniqueName points into the reply, so the reply is released only after the connection has
    // copied the name.
    if (reply == nullptr ||
        !dbus_message_get_args(reply, &error, DBUS_TYPE_STRING, &uniqueName, DBUS_TYPE_INVALID) ||
        !dbus_bus_set_unique_name(connection, uniqueName)) {
        why = "the bus did not register us: " + taken(error, "no reason given");
        if (reply != nullptr) dbus_message_unref(reply);
        release(connection);
        return nullptr;
    }
    dbus_message_unref(reply);
    return connection;
}

std::optional<std::string> busUseProblem(const std::string& address, std::chrono::milliseconds timeout) {
    if (address.empty()) return "no session bus address is known (neither DBUS_SESSION_BUS_ADDRESS nor XDG_RUNTIME_DIR is set)";
    std::string why;
    DBusConnection* connection = openRegisteredBusConnection(address, timeout, why);
    if (connection == nullptr) return why;
    release(connection);
    return std::nullopt;
}

std::optional<std::string> keepLibrariesOffAnUnusableSessionBus(const std::string& address) {
    if (address.empty()) return std::nullopt;
    // A stop signal during the check is a problem too, so the variable is then changed as well.
    auto problem = busUseProblem(address);
    // Not an address libdbus can connect to: every connection to the session bus fails at once.
    if (problem) ::setenv("DBUS_SESSION_BUS_ADDRESS", "disabled:", 1);
    return problem;
}

}  // namespace coastwheel::linux_platform
