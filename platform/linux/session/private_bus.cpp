/*
 * Runs a private libdbus connection and blocking calls over it. The constructor connects and sends
 * Hello, which the bus requires before other traffic; if either fails, connection_ stays null and
 * later calls return a null message. nameOwner and unixUser build their question in askAboutName,
 * which sends it through call(), and BusMessage releases each message and reply.
 */
#include "platform/linux/session/private_bus.hpp"

#include <dbus/dbus.h>

#include <cctype>

namespace coastwheel::linux_platform {
namespace {

constexpr const char* kBus = "org.freedesktop.DBus";
constexpr const char* kBusPath = "/org/freedesktop/DBus";

int milliseconds(std::chrono::milliseconds timeout) { return static_cast<int>(timeout.count()); }

// Copies the text before freeing, since the error owns it. dbus_error_free also resets the error,
// so call() can free it a second time without harm.
std::string described(DBusError& error) {
    std::string message = dbus_error_is_set(&error) ? std::string(error.name) + ": " + error.message : "no reply";
    dbus_error_free(&error);
    return message;
}

}  // namespace

BusMessage::~BusMessage() {
    if (message_ != nullptr) dbus_message_unref(message_);
}

BusMessage& BusMessage::operator=(BusMessage&& other) noexcept {
    // Without this check a self-move would release the message and then keep pointing to it.
    if (this != &other) {
        if (message_ != nullptr) dbus_message_unref(message_);
        message_ = other.message_;
        other.message_ = nullptr;
    }
    return *this;
}

PrivateBus::PrivateBus(const std::string& address, std::chrono::milliseconds timeout) {
    if (address.empty()) {
        problem_ = "there is no session bus (neither DBUS_SESSION_BUS_ADDRESS nor XDG_RUNTIME_DIR is set)";
        return;
    }
    DBusError error;
    dbus_error_init(&error);
    // Private, so closing it cannot cut off other libdbus users in the process; libdbus requires
    // such a connection to be closed before its last reference goes.
    connection_ = dbus_connection_open_private(address.c_str(), &error);
    if (connection_ == nullptr) {
        problem_ = "cannot connect to the session bus: " + described(error);
        return;
    }
    // A lost bus is ours to handle; libdbus would end the process.
    dbus_connection_set_exit_on_disconnect(connection_, FALSE);
    // Registered by hand, so that the wait has our bound (dbus_bus_register waits 25 s).
    std::string why;
    BusMessage reply = call(dbus_message_new_method_call(kBus, kBusPath, kBus, "Hello"), timeout, &why);
    const char* unique = nullptr;
    // The string belongs to the reply and is copied into uniqueName_ while the reply still lives.
    // libdbus has to be told the name because its own registration was bypassed.
    if (!reply || !dbus_message_get_args(reply.get(), nullptr, DBUS_TYPE_STRING, &unique, DBUS_TYPE_INVALID) ||
        !dbus_bus_set_unique_name(connection_, unique)) {
        problem_ = "the session bus did not accept us: " + (why.empty() ? std::string("no reply") : why);
        dbus_connection_close(connection_);
        dbus_connection_unref(connection_);
        // Keeps the destructor from closing and releasing it again.
        connection_ = nullptr;
        return;
    }
    uniqueName_ = unique;
}

PrivateBus::~PrivateBus() {
    if (connection_ == nullptr) return;
    dbus_connection_close(connection_);
    dbus_connection_unref(connection_);
}

// The reference is kept, so connection() stays a valid pointer until the destructor.
void PrivateBus::close() {
    if (connection_ != nullptr) dbus_connection_close(connection_);
}

bool PrivateBus::connected() const { return connection_ != nullptr && dbus_connection_get_is_connected(connection_); }

// Takes over the message even when nothing is sent, so callers must not unref it. A null message
// is reported as out of memory.
BusMessage PrivateBus::call(DBusMessage* message, std::chrono::milliseconds timeout, std::string* error) {
    BusMessage owned(message);
    if (!owned || connection_ == nullptr) {
        if (error != nullptr) *error = owned ? "not connected to the session bus" : "out of memory";
        return {};
    }
    DBusError failure;
    dbus_error_init(&failure);
    // An error reply from the peer also comes back as null, with its name and text in failure.
    DBusMessage* reply =
        dbus_connection_send_with_reply_and_block(connection_, owned.get(), milliseconds(timeout), &failure);
    if (reply == nullptr) {
        if (error != nullptr) *error = described(failure);
        dbus_error_free(&failure);
    }
    return BusMessage(reply);
}

BusMessage PrivateBus::askAboutName(const char* member, const std::string& name, std::chrono::milliseconds timeout) {
    DBusMessage* question = dbus_message_new_method_call(kBus, kBusPath, kBus, member);
    const char* asked = name.c_str();
    if (question != nullptr && !dbus_message_append_args(question, DBUS_TYPE_STRING, &asked, DBUS_TYPE_INVALID)) {
        dbus_message_unref(question);
        // call() turns the null question into a null reply, so callers have one failure to check.
        question = nullptr;
    }
    return call(question, timeout);
}

std::optional<std::string> PrivateBus::nameOwner(const std::string& name, std::chrono::milliseconds timeout) {
    const BusMessage reply = askAboutName("GetNameOwner", name, timeout);
    const char* owner = nullptr;
    if (!reply || !dbus_message_get_args(reply.get(), nullptr, DBUS_TYPE_STRING, &owner, DBUS_TYPE_INVALID))
        return std::nullopt;
    return std::string(owner);
}

std::optional<uid_t> PrivateBus::unixUser(const std::string& name, std::chrono::milliseconds timeout) {
    const BusMessage reply = askAboutName("GetConnectionUnixUser", name, timeout);
    dbus_uint32_t user = 0;
    if (!reply || !dbus_message_get_args(reply.get(), nullptr, DBUS_TYPE_UINT32, &user, DBUS_TYPE_INVALID))
        return std::nullopt;
    return static_cast<uid_t>(user);
}

// ":1.42" passes: 1 sets digitBefore, the dot clears it and counts, 4 and 2 set it again. ":1..2"
// fails at the second dot, ":12." at the end for want of a digit, and ":123" for having no dot.
bool isUniqueBusName(const std::string& name) {
    // ":" then dot-separated runs of digits, as dbus-daemon hands them out.
    if (name.size() < 4 || name.size() > 64 || name[0] != ':') return false;
    bool digitBefore = false;
    int dots = 0;
    for (std::size_t i = 1; i < name.size(); ++i) {
        // isdigit is undefined for negative values, which a plain char can hold.
        const unsigned char c = static_cast<unsigned char>(name[i]);
        if (std::isdigit(c) != 0) {
            digitBefore = true;
            continue;
        }
        if (c != '.' || !digitBefore) return false;
        digitBefore = false;
        ++dots;
    }
    return digitBefore && dots >= 1;
}

}  // namespace coastwheel::linux_platform
