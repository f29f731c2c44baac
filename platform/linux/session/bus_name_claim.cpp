/*
 * Settles which process is the running one by who gets a name on the bus, and lets a later start
 * wake the owner. claim() connects, registers the object and asks for the name; with the name it
 * leaves the connection to the loop and serve(), without it it calls Reopen on the owner and
 * closes. In the owner, dispatching only collects calls in calls_, and serve() answers them
 * afterwards. Nothing here locks, so the claim belongs on the thread that runs its loop.
 */
#include "platform/linux/session/bus_name_claim.hpp"

#include <dbus/dbus.h>
#include <unistd.h>

#include <cstring>
#include <system_error>

#include "platform/linux/session/bus_connect.hpp"

namespace coastwheel::linux_platform {

namespace {

/// The owner may quit between our claim and our call; then the claim is tried again.
constexpr int kClaimAttempts = 3;

// libdbus hands out null for absent strings, which std::string cannot be built from.
std::string text(const char* value) { return value != nullptr ? value : ""; }

/// The error's message, and the error freed.
std::string taken(DBusError& error) {
    std::string message = dbus_error_is_set(&error) ? text(error.message) : "no reason given";
    dbus_error_free(&error);
    return message;
}

// Null when memory runs out; callBus accepts that and reports it.
DBusMessage* busCall(const char* member) {
    return dbus_message_new_method_call("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", member);
}

}  // namespace

// Leads libdbus's C callback back to the claim, whose this pointer was registered as the user
// data. Being a friend, it can reach the private take().
struct ApplicationObject {
    static DBusHandlerResult call(DBusConnection*, DBusMessage* message, void* claim) {
        if (dbus_message_is_method_call(message, kApplicationInterface, "Reopen")) {
            static_cast<BusNameClaim*>(claim)->take(message);
            return DBUS_HANDLER_RESULT_HANDLED;
        }
        // libdbus answers everything else with an error.
        return DBUS_HANDLER_RESULT_NOT_YET_HANDLED;
    }
};

// Only stores the settings; the bus is not touched before claim().
BusNameClaim::BusNameClaim(DescriptorLoop& loop, std::string address, std::string name,
                           std::chrono::milliseconds patience, std::chrono::milliseconds callTimeout)
    : loop_(loop), address_(std::move(address)), name_(std::move(name)), patience_(patience), callTimeout_(callTimeout) {}

BusNameClaim::~BusNameClaim() { close(); }

// Can be called in any state and more than once. The loop stops watching before the connection
// closes, because the descriptor belongs to the connection. onReopen_ stays, so a handler already
// posted still runs while the claim exists.
void BusNameClaim::close() {
    if (watch_) loop_.unwatch(*watch_);
    watch_.reset();
    for (DBusMessage* call : calls_) dbus_message_unref(call);
    calls_.clear();
    if (connection_ == nullptr) return;
    if (objectRegistered_) dbus_connection_unregister_object_path(connection_, kApplicationPath);
    objectRegistered_ = false;
    ownsName_ = false;
    dbus_connection_close(connection_);
    dbus_connection_unref(connection_);
    connection_ = nullptr;
}

// Takes over the reference to call on every path, so callers must not unref it afterwards; a reply
// belongs to the caller. An error reply counts as failure and gives null. Other messages that
// arrive during the wait stay queued in the connection until serve() dispatches them.
DBusMessage* BusNameClaim::callBus(DBusMessage* call, std::chrono::milliseconds timeout, std::string& why,
                                   std::string* errorName) {
    if (call == nullptr) {
        why = "out of memory";
        return nullptr;
    }
    DBusError error;
    dbus_error_init(&error);
    DBusMessage* reply =
        dbus_connection_send_with_reply_and_block(connection_, call, static_cast<int>(timeout.count()), &error);
    dbus_message_unref(call);
    if (reply == nullptr) {
        // Copied first, because taken() frees the error that holds the name.
        if (errorName != nullptr) *errorName = text(error.name);
        why = taken(error);
    }
    return reply;
}

// Blocks its thread. With the default times the waits add up to at most 2 s for connecting and
// three rounds of 2 s + 5 s, 23 s in all, though a further round only follows when the owner has
// vanished.
BusNameClaim::Claim BusNameClaim::claim(std::function<void()> onReopen, std::string& problem) {
    close();
    connection_ = openRegisteredBusConnection(address_, callTimeout_, problem);
    if (connection_ == nullptr) return Claim::unavailable;
    // The object is there before the name, so a caller that sees the name finds it.
    static const DBusObjectPathVTable vtable{nullptr, &ApplicationObject::call, nullptr, nullptr, nullptr, nullptr};
    if (!dbus_connection_register_object_path(connection_, kApplicationPath, &vtable, this)) {
        problem = "out of memory";
        close();
        return Claim::unavailable;
    }
    objectRegistered_ = true;
    onReopen_ = std::move(onReopen);
    for (int attempt = 0; attempt < kClaimAttempts; ++attempt) {
        DBusMessage* request = busCall("RequestName");
        const char* name = name_.c_str();
        // Without this flag the bus would put us in line for the name and make us owner later,
        // after this start had already turned to the running process.
        const dbus_uint32_t flags = DBUS_NAME_FLAG_DO_NOT_QUEUE;
        if (request != nullptr) dbus_message_append_args(request, DBUS_TYPE_STRING, &name, DBUS_TYPE_UINT32, &flags, DBUS_TYPE_INVALID);
        std::string why;
        DBusMessage* reply = callBus(request, callTimeout_, why);
        dbus_uint32_t result = 0;
        const bool read = reply != nullptr && dbus_message_get_args(reply, nullptr, DBUS_TYPE_UINT32, &result, DBUS_TYPE_INVALID);
        if (reply != nullptr) dbus_message_unref(reply);
        // A reply that holds no number also counts as a refusal; why is then still empty, hence
        // the substitute text.
        if (!read) {
            problem = "the bus refused the name (" + (why.empty() ? std::string("no answer it could read") : why) + ")";
            close();
            return Claim::unavailable;
        }
        if (result == DBUS_REQUEST_NAME_REPLY_PRIMARY_OWNER || result == DBUS_REQUEST_NAME_REPLY_ALREADY_OWNER) {
            ownsName_ = true;
            int fd = -1;
            try {
                // Thrown so that a missing descriptor takes the same way out as a
                // std::system_error from watchReadable.
                if (!dbus_connection_get_unix_fd(connection_, &fd)) throw std::system_error(EBADF, std::generic_category());
                watch_ = loop_.watchReadable(fd, [this] { serve(); });
            } catch (const std::system_error& failure) {
                problem = std::string("its connection cannot be watched (") + failure.what() + ")";
                close();
                return Claim::unavailable;
            }
            // What the calls read meanwhile is served now: no readable socket announces it.
            loop_.post([this, alive = std::weak_ptr<bool>(alive_)] {
                if (alive.lock()) serve();
            });
            return Claim::owned;
        }
        DBusMessage* reopen = dbus_message_new_method_call(name, kApplicationPath, kApplicationInterface, "Reopen");
        std::string errorName;
        DBusMessage* answered = callBus(reopen, patience_, why, &errorName);
        // Any normal return counts as reopened; its content is not looked at.
        if (answered != nullptr) {
            dbus_message_unref(answered);
            close();
            return Claim::reopenedRunning;
        }
        // The owner quit after RequestName had reported it, so the name may be free now and is
        // asked for again.
        if (errorName == DBUS_ERROR_SERVICE_UNKNOWN || errorName == DBUS_ERROR_NAME_HAS_NO_OWNER) continue;
        // Every other error ends here, a refusal as well as a timeout: an owner of another user
        // answers AccessDenied, and its message then stands in the brackets.
        problem = "it does not answer (" + why + ")";
        close();
        return Claim::runningNotAnswering;
    }
    problem = "the running process keeps quitting and starting";
    close();
    return Claim::unavailable;
}

// libdbus drops its own reference when the handler returns; this one keeps the call alive until
// serve() or close() releases it.
void BusNameClaim::take(DBusMessage* call) { calls_.push_back(dbus_message_ref(call)); }

void BusNameClaim::serve() {
    if (connection_ == nullptr) return;
    // Reads what the socket has without waiting, and writes what is queued.
    dbus_connection_read_write(connection_, 0);
    // Dispatching fills calls_ and answering may read further calls into the connection's queue,
    // so the two alternate until a dispatch leaves calls_ empty.
    for (;;) {
        while (connection_ != nullptr && dbus_connection_dispatch(connection_) == DBUS_DISPATCH_DATA_REMAINS) {
        }
        if (calls_.empty()) break;
        std::vector<DBusMessage*> batch;
        // The batch is taken out whole, so calls_ can grow or be cleared by close() while it is
        // worked through, and each message is released exactly once.
        batch.swap(calls_);
        // Asking who called reads on, so more may be waiting afterwards.
        for (DBusMessage* call : batch) {
            if (connection_ != nullptr) answer(call);
            dbus_message_unref(call);
        }
    }
    if (connection_ == nullptr) return;
    // Sends what the answers left in the outgoing queue.
    dbus_connection_read_write(connection_, 0);
    // The name went with the bus; a second start then finds this one through the lock.
    if (!dbus_connection_get_is_connected(connection_)) {
        close();
        return;
    }
    // That write may also have read a call (a second start's Reopen) off the socket, which then
    // has nothing left to announce it: it is served on the next turn of the loop.
    if (dbus_connection_get_dispatch_status(connection_) == DBUS_DISPATCH_DATA_REMAINS) {
        loop_.post([this, alive = std::weak_ptr<bool>(alive_)] {
            if (alive.lock()) serve();
        });
    }
}

// A caller whose user cannot be found out is refused, since an empty optional equals no uid. If no
// reply can be made for lack of memory, a caller of the same user still triggers the handler.
void BusNameClaim::answer(DBusMessage* call) {
    const std::optional<std::uint32_t> caller = uidOf(text(dbus_message_get_sender(call)));
    const bool sameUser = caller == static_cast<std::uint32_t>(::geteuid());
    DBusMessage* reply = sameUser ? dbus_message_new_method_return(call)
                                  : dbus_message_new_error(call, DBUS_ERROR_ACCESS_DENIED,
                                                           "Only the same user can reopen this program.");
    if (reply != nullptr) {
        dbus_connection_send(connection_, reply, nullptr);
        dbus_message_unref(reply);
    }
    // Answered at once: the handler may take its time showing windows.
    if (sameUser && onReopen_) {
        loop_.post([this, alive = std::weak_ptr<bool>(alive_)] {
            if (alive.lock() && onReopen_) onReopen_();
        });
    }
}

std::optional<std::uint32_t> BusNameClaim::uidOf(const std::string& busName) {
    DBusMessage* call = busCall("GetConnectionUnixUser");
    const char* name = busName.c_str();
    // callBus never gets a call that could not be filled, so it is released here. A null call goes
    // on to callBus, which turns it into a null reply.
    if (call != nullptr && !dbus_message_append_args(call, DBUS_TYPE_STRING, &name, DBUS_TYPE_INVALID)) {
        dbus_message_unref(call);
        return std::nullopt;
    }
    std::string why;
    DBusMessage* reply = callBus(call, callTimeout_, why);
    if (reply == nullptr) return std::nullopt;
    dbus_uint32_t uid = 0;
    const bool read = dbus_message_get_args(reply, nullptr, DBUS_TYPE_UINT32, &uid, DBUS_TYPE_INVALID);
    dbus_message_unref(reply);
    // Failure must stay apart from the number 0, which is root's uid.
    if (!read) return std::nullopt;
    return static_cast<std::uint32_t>(uid);
}

}  // namespace coastwheel::linux_platform
