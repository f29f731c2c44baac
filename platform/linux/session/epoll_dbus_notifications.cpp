/*
 * Follows notification signals on a libdbus connection served by an epoll loop. A readable socket
 * leads to reading and dispatching; the message filter only stores signals, and drain routes them
 * once the dispatch is over, because routing may make a blocking call to the bus. When the
 * connection closes, everything tied to it is torn down and, where the bus has a socket file, its
 * folder is watched. A socket file made there starts a series of connection attempts, and the one
 * that succeeds ends the watch. A null connection_ is what marks the center as having no bus, and
 * the methods test it before they act.
 */
#include "platform/linux/session/epoll_dbus_notifications.hpp"

#include <dbus/dbus.h>
#include <unistd.h>

#include <system_error>

#include "platform/linux/session/bus_connect.hpp"
#include "platform/linux/session/session_bus_address.hpp"

namespace coastwheel::linux_platform {

namespace {

// libdbus gives null for a header field a message lacks, and a std::string must not be built from
// null.
std::string text(const char* value) { return value != nullptr ? value : ""; }

/// The error's message, and the error freed.
std::string taken(DBusError& error) {
    // The message is copied first, as freeing the error frees its text too.
    std::string message = dbus_error_is_set(&error) ? text(error.message) : "no reason given";
    dbus_error_free(&error);
    return message;
}

}  // namespace

// libdbus calls back a plain function with a void pointer, here the center itself. The center must
// therefore remove the filter before it is destroyed.
struct DBusMessageFilter {
    static DBusHandlerResult call(DBusConnection*, DBusMessage* message, void* center) {
        static_cast<EpollDBusNotificationCenter*>(center)->take(message);
        // Never handled here: libdbus answers method calls to us with an error itself.
        return DBUS_HANDLER_RESULT_NOT_YET_HANDLED;
    }
};

// socketFile_ is computed from address_, not from the parameter, which has been moved from by
// then; address_ must stay declared before it.
EpollDBusNotificationCenter::EpollDBusNotificationCenter(EpollRunLoop& loop, std::string address,
                                                         platform::Diagnostics& diagnostics,
                                                         std::chrono::milliseconds callTimeout)
    : loop_(loop),
      address_(std::move(address)),
      socketFile_(socketFileOf(address_)),
      callTimeout_(callTimeout),
      routing_(diagnostics, [&loop](std::function<void()> call) { loop.post(std::move(call)); },
               static_cast<std::uint32_t>(::getuid())) {
    if (address_.empty()) {
        startProblem_ = "neither DBUS_SESSION_BUS_ADDRESS nor XDG_RUNTIME_DIR is set";
        return;
    }
    std::string why;
    if (!connect(why)) startProblem_ = why;
}

// The retry timer, both loop watches and the filter all hold this center's address, so all are
// taken down here.
EpollDBusNotificationCenter::~EpollDBusNotificationCenter() {
    stopWatchingForBus();
    disconnect();
}

bool EpollDBusNotificationCenter::connect(std::string& why) {
    // The whole wait is bounded, the authentication included: a bus that accepts and never
    // answers must not hold the loop, and the SIGTERM it serves, for longer.
    DBusConnection* connection = openRegisteredBusConnection(address_, callTimeout_, why);
    if (connection == nullptr) return false;
    // Set before the remaining steps: addMatch calls the bus through it, and each later failure
    // can leave by disconnect(), which undoes just what was done so far.
    connection_ = connection;
    if (!dbus_connection_add_filter(connection, &DBusMessageFilter::call, this, nullptr)) {
        why = "out of memory";
        disconnect();
        return false;
    }
    filterAdded_ = true;
    int fd = -1;
    if (!dbus_connection_get_unix_fd(connection, &fd)) {
        why = "its connection has no socket to watch";
        disconnect();
        return false;
    }
    try {
        connectionWatch_ = loop_.watchReadable(fd, [this] { serveConnection(); });
    } catch (const std::system_error& failure) {
        why = failure.what();
        disconnect();
        return false;
    }
    // Match rules belong to one connection, so a new one starts with none and needs them all
    // again. One failed match gives up the whole connection. In the constructor there are no
    // observers yet and the loop does nothing.
    for (const auto& observer : routing_.observers()) {
        if (!addMatch(observer->name, observer->object, why)) {
            disconnect();
            return false;
        }
    }
    return true;
}

// Can be called at any stage of connect() and more than once. The loop lets go of the socket
// first, while its descriptor is still open, and signals not yet routed are dropped with their
// connection.
void EpollDBusNotificationCenter::disconnect() {
    if (connectionWatch_) loop_.unwatch(*connectionWatch_);
    connectionWatch_.reset();
    received_.clear();
    if (connection_ == nullptr) return;
    // libdbus ends the process when asked to remove a filter it does not have.
    if (filterAdded_) dbus_connection_remove_filter(connection_, &DBusMessageFilter::call, this);
    filterAdded_ = false;
    // libdbus requires a private connection to be closed before its last reference is given up.
    dbus_connection_close(connection_);
    dbus_connection_unref(connection_);
    connection_ = nullptr;
}

// The caller owns the reply and must unref it. An argument with an embedded NUL is refused as
// well: c_str() would pass on only the part before it.
DBusMessage* EpollDBusNotificationCenter::callBus(const char* member, const std::string& argument, std::string& why) {
    if (connection_ == nullptr) {
        why = "not connected";
        return nullptr;
    }
    // libdbus refuses strings that are not UTF-8; said here rather than by libdbus.
    if (!dbus_validate_utf8(argument.c_str(), nullptr) || argument.find('\0') != std::string::npos) {
        why = "the text is not valid UTF-8";
        return nullptr;
    }
    DBusMessage* call = dbus_message_new_method_call("org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                     "org.freedesktop.DBus", member);
    if (call == nullptr) {
        why = "out of memory";
        return nullptr;
    }
    const char* value = argument.c_str();
    DBusMessage* reply = nullptr;
    DBusError error;
    dbus_error_init(&error);
    if (dbus_message_append_args(call, DBUS_TYPE_STRING, &value, DBUS_TYPE_INVALID)) {
        // Blocks the loop for at most callTimeout_. Other messages that arrive meanwhile are
        // queued by libdbus, not dispatched, so callers have to see that drain() runs afterwards.
        // An error reply from the bus comes back as null with the error set.
        reply = dbus_connection_send_with_reply_and_block(connection_, call, static_cast<int>(callTimeout_.count()), &error);
    }
    dbus_message_unref(call);
    // When appending the argument failed, the error was never set and the reason reads "no reason
    // given".
    if (reply == nullptr) why = taken(error);
    return reply;
}

// Waits for the reply although it carries nothing of use: its arrival shows that the bus accepted
// the rule.
bool EpollDBusNotificationCenter::addMatch(const std::string& name, const std::string& object, std::string& why) {
    DBusMessage* reply = callBus("AddMatch", notificationMatchRule(name, object), why);
    if (reply == nullptr) return false;
    dbus_message_unref(reply);
    return true;
}

// A sender that has left the bus, a timeout and a reply of the wrong type all give nullopt; the
// reason is not passed on.
std::optional<std::uint32_t> EpollDBusNotificationCenter::uidOf(const std::string& busName) {
    std::string why;
    DBusMessage* reply = callBus("GetConnectionUnixUser", busName, why);
    if (reply == nullptr) return std::nullopt;
    DBusError error;
    dbus_error_init(&error);
    dbus_uint32_t uid = 0;
    const bool read = dbus_message_get_args(reply, &error, DBUS_TYPE_UINT32, &uid, DBUS_TYPE_INVALID);
    dbus_message_unref(reply);
    dbus_error_free(&error);
    if (!read) return std::nullopt;
    return static_cast<std::uint32_t>(uid);
}

void EpollDBusNotificationCenter::addObserver(std::string name, std::string object, std::function<void()> handler) {
    NotificationRouting::Observer* observer = routing_.add(std::move(name), std::move(object), std::move(handler));
    if (observer == nullptr) return;
    // watchForBus is called here for its effect too: with no bus at the start, the folder is
    // watched from the first addObserver on.
    if (connection_ == nullptr) {
        // Kept for a bus that comes later.
        routing_.noBus(startProblem_, watchForBus(false));
        return;
    }
    std::string why;
    if (!addMatch(observer->name, observer->object, why)) {
        // Reads the name through observer, so it comes before the observer is dropped.
        routing_.refused(observer->name, why);
        routing_.dropLast();
    }
    // The call may have read signals meanwhile, which no readable socket announces any more.
    drain();
}

// Runs inside libdbus's dispatch, so it only copies what routing needs; the message's strings
// belong to the message.
void EpollDBusNotificationCenter::take(DBusMessage* message) {
    if (dbus_message_get_type(message) != DBUS_MESSAGE_TYPE_SIGNAL) return;
    if (text(dbus_message_get_interface(message)) != kNotificationInterface) return;
    ReceivedSignal received;
    received.path = text(dbus_message_get_path(message));
    received.interface = kNotificationInterface;
    received.member = text(dbus_message_get_member(message));
    received.sender = text(dbus_message_get_sender(message));
    DBusMessageIter arguments;
    if (dbus_message_iter_init(message, &arguments)) {
        do {
            // Only the first argument can become the object, while all are counted. ("a", 5) gives
            // object "a" and count 2; (5, "a") gives an empty object and count 2.
            if (received.argumentCount == 0 && dbus_message_iter_get_arg_type(&arguments) == DBUS_TYPE_STRING) {
                const char* object = nullptr;
                dbus_message_iter_get_basic(&arguments, &object);
                received.object = text(object);
            }
            ++received.argumentCount;
        } while (dbus_message_iter_next(&arguments));
    }
    received_.push_back(std::move(received));
}

void EpollDBusNotificationCenter::drain() {
    for (;;) {
        // Each call dispatches at most one message, and its filter call may add to received_.
        while (connection_ != nullptr && dbus_connection_dispatch(connection_) == DBUS_DISPATCH_DATA_REMAINS) {
        }
        if (received_.empty()) return;
        std::vector<ReceivedSignal> batch;
        // Taking the signals out leaves received_ empty for the next round. With two signals
        // waiting and a third read while the bus is asked, round one routes two, round two routes
        // one, and round three finds none and returns.
        batch.swap(received_);
        // Asking who sent a signal reads on, so more may be waiting afterwards.
        for (const ReceivedSignal& signal : batch)
            routing_.deliver(signal, [this](const std::string& busName) { return uidOf(busName); });
    }
}

void EpollDBusNotificationCenter::serveConnection() {
    if (connection_ == nullptr) return;
    // Reads what the socket has without waiting, and writes what is queued.
    dbus_connection_read_write(connection_, 0);
    drain();
    // Looked at last, after what had already arrived is dispatched. The pointer is tested again
    // because it may have changed since the top.
    if (connection_ != nullptr && !dbus_connection_get_is_connected(connection_)) {
        connectionLost("its connection closed");
    }
}

void EpollDBusNotificationCenter::connectionLost(const std::string& why) {
    // Comes first, since attemptToConnect returns at once while connection_ is set.
    disconnect();
    routing_.lost(why, watchForBus(true));
}

bool EpollDBusNotificationCenter::watchForBus(bool tryNow) {
    if (!socketFile_) return false;
    if (!busFolder_) {
        // Held in a local until the loop has accepted the descriptor. If that throws, the local is
        // destroyed and busFolder_ stays empty, so a later call starts afresh.
        std::optional<BusSocketWatch> watch = BusSocketWatch::open(*socketFile_);
        if (!watch) return false;
        try {
            busFolderWatch_ = loop_.watchReadable(watch->fd(), [this] { serveBusFolder(); });
        } catch (const std::system_error&) {
            return false;
        }
        busFolder_ = std::move(watch);
    }
    if (tryNow && busFolder_->socketExists()) startAttempts();
    return true;
}

void EpollDBusNotificationCenter::serveBusFolder() {
    if (!busFolder_) return;
    const BusSocketWatch::Changes changes = busFolder_->take();
    // The folder went (a session that ended): nothing will be made in it any more.
    if (changes.folderGone) stopWatchingForBus();
    // A file made while connected is ignored; without a connection, each creation begins a new
    // series of attempts.
    if (changes.socketMade && connection_ == nullptr) startAttempts();
}

void EpollDBusNotificationCenter::startAttempts() {
    // A timer left from an earlier series would otherwise run alongside the new one.
    if (retry_) retry_->invalidate();
    retry_.reset();
    attempts_.restart();
    attemptToConnect();
}

// Each failed try schedules the next, until attempts_ has no delay left; then no timer is pending
// and only another startAttempts() resumes.
void EpollDBusNotificationCenter::attemptToConnect() {
    if (connection_ != nullptr) return;
    std::string why;
    if (connect(why)) {
        if (retry_) retry_->invalidate();
        retry_.reset();
        stopWatchingForBus();
        routing_.back();
        // The AddMatch calls inside connect() may already have read signals off the socket, which
        // would then not become readable for them.
        drain();
        return;
    }
    const std::optional<std::chrono::milliseconds> delay = attempts_.next();
    if (!delay) return;
    // The timer takes seconds: a delay of 250 ms would be passed as 0.25.
    const double seconds = std::chrono::duration<double>(*delay).count();
    retry_ = loop_.scheduledTimer(seconds, false, [this](platform::Timer&) { attemptToConnect(); });
}

// Also cancels a pending try, not just the folder watch, and does nothing for parts that are not
// set.
void EpollDBusNotificationCenter::stopWatchingForBus() {
    if (retry_) retry_->invalidate();
    retry_.reset();
    // Off the loop before the descriptor closes.
    if (busFolderWatch_) loop_.unwatch(*busFolderWatch_);
    busFolderWatch_.reset();
    busFolder_.reset();
}

}  // namespace coastwheel::linux_platform
