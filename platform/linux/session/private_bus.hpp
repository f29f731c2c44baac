#pragma once
// A private connection to the session bus for the window back ends, every wait bounded, and
// the questions they ask the bus about a peer: who owns a name, and as which user it runs.

#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string>

struct DBusConnection;
struct DBusMessage;

namespace coastwheel::linux_platform {

/// One reference to a message; unrefs it when it goes.
class BusMessage {
public:
    BusMessage() = default;
    explicit BusMessage(DBusMessage* message) : message_(message) {}
    ~BusMessage();
    BusMessage(BusMessage&& other) noexcept : message_(other.message_) { other.message_ = nullptr; }
    BusMessage& operator=(BusMessage&& other) noexcept;
    BusMessage(const BusMessage&) = delete;
    BusMessage& operator=(const BusMessage&) = delete;

    DBusMessage* get() const { return message_; }
    explicit operator bool() const { return message_ != nullptr; }

private:
    DBusMessage* message_ = nullptr;
};

class PrivateBus {
public:
    /// Connects and registers, waiting at most `timeout` for each step. Without a bus, or when
    /// it does not answer, connected() is false and problem() says why.
    PrivateBus(const std::string& address, std::chrono::milliseconds timeout);
    ~PrivateBus();
    PrivateBus(const PrivateBus&) = delete;
    PrivateBus& operator=(const PrivateBus&) = delete;

    bool connected() const;
    /// Leaves the bus: our name goes, and calls to it fail at once.
    void close();
    const std::string& problem() const { return problem_; }
    DBusConnection* connection() const { return connection_; }
    /// Our unique name on the bus (":1.42"); empty when not connected.
    const std::string& uniqueName() const { return uniqueName_; }

    /// Sends the call and waits at most `timeout` for its reply; a null message on error, with
    /// the error's name and message in `error` (when given).
    BusMessage call(DBusMessage* message, std::chrono::milliseconds timeout, std::string* error = nullptr);

    /// The unique name that owns `name` now; nullopt when none does or the bus does not say.
    std::optional<std::string> nameOwner(const std::string& name, std::chrono::milliseconds timeout);
    /// The user id of the connection named (unique or well-known); nullopt when not known.
    std::optional<uid_t> unixUser(const std::string& name, std::chrono::milliseconds timeout);

private:
    /// The bus's own method `member` about the connection named.
    BusMessage askAboutName(const char* member, const std::string& name, std::chrono::milliseconds timeout);

    DBusConnection* connection_ = nullptr;
    std::string uniqueName_;
    std::string problem_;
};

/// Whether `name` has the form of a bus's unique name (":1.42"): only such names are ever
/// written into the script that reports to us.
bool isUniqueBusName(const std::string& name);

}  // namespace coastwheel::linux_platform
