/*
 * Turns signals read from the session bus into observer calls on one event loop, and can send one
 * such signal over a short-lived connection. A readable socket leads through serveConnection to
 * drain, where libdbus's dispatch lets the filter collect into received_; routing_ gets the
 * signals after that. A null connection_ is the shared mark of a missing bus: control then passes
 * to a folder watch with a series of tries, or to a repeating timer, and both lead back through
 * connectAgain. The members are used without a lock, so calls belong on the loop's thread.
 */
#include "platform/linux/session/dbus_notifications.hpp"

#include <dbus/dbus.h>
#include <unistd.h>

#include <system_error>

#include "platform/linux/session/bus_connect.hpp"
#include "platform/linux/session/session_bus_address.hpp"

namespace coastwheel::linux_platform {

namespace {

// libdbus gives null for a header field that a message lacks, and building a std::string from null
// is undefined.
std::string text(const char* value) { return value != nullptr ? value : ""; }

/// The error's message, and the error freed.
std::string taken(DBusError& error) {
    // The message is copied before the free, which releases its text. An error never set gives the
    // fallback words, as when a call failed before it was sent.
    std::string message = dbus_error_is_set(&error) ? text(error.message) : "no reason given";
    dbus_error_free(&error);
    return message;
}

}  // namespace

// libdbus wants a plain function and a data pointer; the pointer is the center passed in connect.
// Removing the filter takes the same pair again.
struct DBusMessageFilter {
    static DBusHandlerResult call(DBusConnection*, DBusMessage* message, void* center) {
        static_cast<DBusNotificationCenter*>(center)->take(message);
        // Never handled here: libdbus answers method calls to us with an error itself.
        return DBUS_HANDLER_RESULT_NOT_YET_HANDLED;
    }
};

// A failed connection leaves a usable object with connection_ null and the reason in
// startProblem_; waiting for the bus begins with the first addObserver. socketFile_ is computed
// from address_, so address_ must stay declared before it.
DBusNotificationCenter::DBusNotificationCenter(DescriptorLoop& loop, std::string address,
                                               platform::Diagnostics& diagnostics, DBusNotificationOptions options)
    : loop_(loop),
      address_(std::move(address)),
      socketFile_(socketFileOf(address_)),
      options_(std::move(options)),
      routing_(diagnostics, [&loop](std::function<void()> call) { loop.post(std::move(call)); },
               static_cast<std::uint32_t>(::getuid())) {
    if (address_.empty()) {
        startProblem_ = "neither DBUS_SESSION_BUS_ADDRESS nor XDG_RUNTIME_DIR is set";
        return;
    }
    // Found just before: asking again would only wait as long once more.
    if (options_.knownProblem) {
        startProblem_ = "the bus at " + address_ + " cannot be used: " + *options_.knownProblem;
        return;
    }
    std::string why;
    if (!connect(why)) startProblem_ = why;
}

// The callbacks given to the loop hold `this`, so timers and watches have to be gone before the
// members are.
DBusNotificationCenter::~DBusNotificationCenter() {
    stopWatchingForBus();
    stopAsking();
    disconnect();
}

// Leaves either a complete connection or none: from the moment connection_ is set, each failure
// goes through disconnect, which undoes as many steps as were taken.
bool DBusNotificationCenter::connect(std::string& why) {
    // The whole wait is bounded, the authentication included: a bus that accepts and never
    // answers must not hold the loop, and the SIGTERM it serves, for longer.
    DBusConnection* connection =
        options_.open ? options_.open(why) : openRegisteredBusConnection(address_, options_.callTimeout, why);
    if (connection == nullptr) return false;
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
    // Match rules belong to a connection and vanish with it, so a new one needs them all again. In
    // the constructor there are no observers yet and the loop does nothing. With two observers and
    // the second rule refused, the whole connection is given up.
    for (const auto& observer : routing_.observers()) {
        if (!addMatch(observer->name, observer->object, why)) {
            disconnect();
            return false;
        }
    }
    return true;
}

// Can be called at any stage of connect and more than once. The watch goes first, because a closed
// descriptor's number may be given to another file while the loop still watches it.
void DBusNotificationCenter::disconnect() {
    if (connectionWatch_) loop_.unwatch(*connectionWatch_);
    connectionWatch_.reset();
    received_.clear();
    if (connection_ == nullptr) return;
    // libdbus ends the process when asked to remove a filter it does not have.
    if (filterAdded_) dbus_connection_remove_filter(connection_, &DBusMessageFilter::call, this);
    filterAdded_ = false;
    // libdbus allows closing for private connections alone, and wants them closed before the last
    // reference goes. A custom `open` must therefore give a private connection with one reference
    // for this object.
    dbus_connection_close(connection_);
    dbus_connection_unref(connection_);
    connection_ = nullptr;
}

// Blocks the loop's thread for up to callTimeout. The caller owns the reply and must unref it. An
// error answer from the bus comes back as null with its text in `why`, so a reply that is not null
// is a success.
DBusMessage* DBusNotificationCenter::callBus(const char* member, const std::string& argument, std::string& why) {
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
    // If appending fails, nothing is sent and `error` stays unset, so `why` becomes "no reason
    // given".
    if (dbus_message_append_args(call, DBUS_TYPE_STRING, &value, DBUS_TYPE_INVALID)) {
        reply = dbus_connection_send_with_reply_and_block(connection_, call, static_cast<int>(options_.callTimeout.count()), &error);
    }
    dbus_message_unref(call);
    if (reply == nullptr) why = taken(error);
    return reply;
}

// The reply carries nothing of use, but waiting for it tells whether the bus accepted the rule.
bool DBusNotificationCenter::addMatch(const std::string& name, const std::string& object, std::string& why) {
    DBusMessage* reply = callBus("AddMatch", notificationMatchRule(name, object), why);
    if (reply == nullptr) return false;
    dbus_message_unref(reply);
    return true;
}

// Gives nothing when the bus does not answer or no longer knows the name, as for a sender that has
// left. It blocks like callBus, and signals that arrive meanwhile stay queued in libdbus; drain
// looks for them afterwards.
std::optional<std::uint32_t> DBusNotificationCenter::uidOf(const std::string& busName) {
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

// The observer is registered before the bus is asked, so that it survives a missing bus and
// connect can add its match later. `false` in waitForBus means no try now: the constructor has
// just tried, or was told not to.
void DBusNotificationCenter::addObserver(std::string name, std::string object, std::function<void()> handler) {
    NotificationRouting::Observer* observer = routing_.add(std::move(name), std::move(object), std::move(handler));
    if (observer == nullptr) return;
    if (connection_ == nullptr) {
        // Kept for a bus that comes later.
        routing_.noBus(startProblem_, waitForBus(false));
        return;
    }
    std::string why;
    // The name is read for the report before dropLast removes the observer, which is still the
    // last one added.
    if (!addMatch(observer->name, observer->object, why)) {
        routing_.refused(observer->name, why);
        routing_.dropLast();
    }
    // The call may have read signals meanwhile, which no readable socket announces any more.
    drain();
}

// Runs inside libdbus's dispatch, so it just copies what routing needs and asks the bus nothing.
void DBusNotificationCenter::take(DBusMessage* message) {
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
            // Only a string in first place counts as the object. Arguments ("x", 5) give object
            // "x" and count 2; (5, "x") leave the object empty, also with count 2.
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

// Ends when a full dispatch has brought no new signal. One pass is not enough, because uidOf may
// read further signals into libdbus's queue while a batch is routed, and the socket would not
// report those again.
void DBusNotificationCenter::drain() {
    for (;;) {
        while (connection_ != nullptr && dbus_connection_dispatch(connection_) == DBUS_DISPATCH_DATA_REMAINS) {
        }
        if (received_.empty()) return;
        std::vector<ReceivedSignal> batch;
        // The swap empties received_ and leaves the loop below a list of its own, which later
        // changes to received_ cannot disturb.
        batch.swap(received_);
        // Asking who sent a signal reads on, so more may be waiting afterwards.
        for (const ReceivedSignal& signal : batch)
            routing_.deliver(signal, [this](const std::string& busName) { return uidOf(busName); });
    }
}

void DBusNotificationCenter::serveConnection() {
    if (connection_ == nullptr) return;
    // Reads what the socket has without waiting, and writes what is queued.
    dbus_connection_read_write(connection_, 0);
    drain();
    // Checked after drain, so that signals which arrived together with the hang-up are still
    // dispatched before the connection is dropped.
    if (connection_ != nullptr && !dbus_connection_get_is_connected(connection_)) {
        connectionLost("the bus closed the connection");
    }
}

// disconnect comes first because attemptToConnect does nothing while connection_ is set.
void DBusNotificationCenter::connectionLost(const std::string& why) {
    disconnect();
    routing_.lost(why, waitForBus(true));
}

// The flag also covers later events: if the remaining connection is lost, waitForBus gives false
// and starts nothing.
void DBusNotificationCenter::stopFollowing() {
    stopped_ = true;
    stopWatchingForBus();
    stopAsking();
}

// The timer is a fallback, started when the folder cannot be watched. Repeated calls are harmless,
// since an existing watch or timer is kept.
bool DBusNotificationCenter::waitForBus(bool tryNow) {
    if (stopped_) return false;
    return watchForBus(tryNow) || startAsking();
}

bool DBusNotificationCenter::watchForBus(bool tryNow) {
    if (!socketFile_) return false;
    if (!busFolder_) {
        std::optional<BusSocketWatch> watch = BusSocketWatch::open(*socketFile_);
        if (!watch) return false;
        try {
            busFolderWatch_ = loop_.watchReadable(watch->fd(), [this] { serveBusFolder(); });
        } catch (const std::system_error&) {
            return false;
        }
        // Stored after the loop has accepted the descriptor. If watchReadable throws, the local
        // watch is simply destroyed and busFolder_ stays empty, so a later call can try again.
        busFolder_ = std::move(watch);
    }
    // The file is looked for after the watch is in place, so one made in between is either seen
    // here or reported by the watch. A successful try clears busFolder_, which must not be used
    // past this line.
    if (tryNow && busFolder_->socketExists()) startAttempts();
    return true;
}

void DBusNotificationCenter::serveBusFolder() {
    if (!busFolder_) return;
    // Copied out, because stopWatchingForBus destroys busFolder_ before socketMade is read.
    const BusSocketWatch::Changes changes = busFolder_->take();
    if (changes.folderGone) {
        // A session that ended, or a folder made anew later: nothing will be made in this one.
        stopWatchingForBus();
        if (connection_ == nullptr) startAsking();
    }
    if (changes.socketMade && connection_ == nullptr) startAttempts();
}

// A new socket file starts the series from its first delay. The old timer is cancelled so that two
// series do not run side by side.
void DBusNotificationCenter::startAttempts() {
    if (retry_) retry_->invalidate();
    retry_.reset();
    attempts_.restart();
    attemptToConnect();
}

void DBusNotificationCenter::attemptToConnect() {
    // A stop signal read after this timer's turn would wait for the whole try.
    if (stopped_ || stopSignalWaiting()) return;
    if (connection_ != nullptr || connectAgain()) return;
    // When the delays are used up the series ends without a timer; the folder watch stays and a
    // new socket file starts another.
    const std::optional<std::chrono::milliseconds> delay = attempts_.next();
    if (!delay) return;
    // The timer takes seconds: a delay of 250 ms becomes 0.25. It fires once, and the next failed
    // try sets the next one.
    const double seconds = std::chrono::duration<double>(*delay).count();
    retry_ = loop_.scheduledTimer(seconds, false, [this](platform::Timer&) { attemptToConnect(); });
}

// A failed try leaves the watch and timers as they were. After success drain is needed, because
// the AddMatch calls in connect may have read signals that the socket no longer announces.
bool DBusNotificationCenter::connectAgain() {
    std::string why;
    if (!connect(why)) return false;
    stopWatchingForBus();
    stopAsking();
    routing_.back();
    drain();
    return true;
}

// The pending retry goes too, since its series belongs to the watched socket file.
void DBusNotificationCenter::stopWatchingForBus() {
    if (retry_) retry_->invalidate();
    retry_.reset();
    // Off the loop before the descriptor closes.
    if (busFolderWatch_) loop_.unwatch(*busFolderWatch_);
    busFolderWatch_.reset();
    busFolder_.reset();
}

bool DBusNotificationCenter::startAsking() {
    // Without an address there is nothing to ask: the environment will not name one later.
    if (!options_.askEvery || address_.empty()) return false;
    if (!asking_) {
        const double seconds = std::chrono::duration<double>(*options_.askEvery).count();
        asking_ = loop_.scheduledTimer(seconds, true, [this](platform::Timer&) { askForBus(); });
    }
    return true;
}

// Connecting is tried before the folder, so a bus without a socket file is served as well. For one
// with a file, a folder that can be watched again replaces the timer.
void DBusNotificationCenter::askForBus() {
    if (stopped_ || stopSignalWaiting()) return;
    if (connection_ != nullptr) {
        stopAsking();
        return;
    }
    if (connectAgain()) return;
    // A folder made anew is watched from now on, and asking ends.
    if (watchForBus(true)) stopAsking();
}

void DBusNotificationCenter::stopAsking() {
    if (asking_) asking_->invalidate();
    asking_.reset();
}

// Blocks the caller. Connecting and the Ping have separate limits, so the default 2000 ms can add
// up to about 4 seconds. The name is checked first because libdbus treats a malformed member name
// as a programming error, not as a failure to report.
std::string sendNotification(const std::string& address, const std::string& name, const std::string& object,
                             std::chrono::milliseconds timeout) {
    if (address.empty()) return "no D-Bus session bus: neither DBUS_SESSION_BUS_ADDRESS nor XDG_RUNTIME_DIR is set";
    if (!isSignalMember(name)) return "\"" + name + "\" is not a D-Bus member name";
    if (!dbus_validate_utf8(object.c_str(), nullptr) || object.find('\0') != std::string::npos)
        return "the domain is not valid UTF-8";
    std::string why;
    DBusConnection* connection = openRegisteredBusConnection(address, timeout, why);
    if (connection == nullptr) return "the session bus at " + address + " cannot be used: " + why;
    DBusMessage* signal = dbus_message_new_signal(kNotificationPath, kNotificationInterface, name.c_str());
    const char* value = object.c_str();
    std::string problem;
    // The order matters: a null signal ends the test before the later calls could use it.
    // dbus_connection_send merely queues the message; the blocking Ping below gets it written out.
    if (signal == nullptr || !dbus_message_append_args(signal, DBUS_TYPE_STRING, &value, DBUS_TYPE_INVALID) ||
        !dbus_connection_send(connection, signal, nullptr)) {
        problem = "the session bus did not take the signal: out of memory";
    } else {
        // The bus answers in order, so after this reply it has the signal even if we exit at once.
        DBusMessage* ping = dbus_message_new_method_call("org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                         "org.freedesktop.DBus.Peer", "Ping");
        DBusError error;
        dbus_error_init(&error);
        DBusMessage* pong = ping == nullptr ? nullptr
                                            : dbus_connection_send_with_reply_and_block(
                                                  connection, ping, static_cast<int>(timeout.count()), &error);
        if (pong == nullptr) problem = "the session bus did not answer: " + taken(error);
        else dbus_message_unref(pong);
        // Harmless after taken, because freeing an error also resets it.
        dbus_error_free(&error);
        if (ping != nullptr) dbus_message_unref(ping);
    }
    if (signal != nullptr) dbus_message_unref(signal);
    dbus_connection_close(connection);
    dbus_connection_unref(connection);
    return problem;
}

}  // namespace coastwheel::linux_platform
