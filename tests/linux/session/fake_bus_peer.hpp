#pragma once
// A stand-in for a compositor on a private bus: a connection of its own, which may own a
// well-known name, answering method calls on a thread of its own with what the test's handler
// returns, and sending calls of its own (as a KWin script's reports are sent).

#include <dbus/dbus.h>
#include <poll.h>

#include <atomic>
#include <functional>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>

namespace coastwheel::testing {

class FakeBusPeer {
public:
    /// Gets the call and returns the reply to send (a return or an error), or null to answer
    /// with UnknownMethod. Runs on the peer's thread.
    using Handler = std::function<DBusMessage*(DBusMessage* call)>;

    FakeBusPeer(const std::string& address, const std::string& wellKnownName, Handler handler)
        : handler_(std::move(handler)) {
        // The test's thread and the peer's use the connection at once.
        dbus_threads_init_default();
        DBusError error;
        dbus_error_init(&error);
        connection_ = dbus_connection_open_private(address.c_str(), &error);
        if (connection_ == nullptr || !dbus_bus_register(connection_, &error)) {
            const std::string message = dbus_error_is_set(&error) ? error.message : "no bus";
            dbus_error_free(&error);
            throw std::runtime_error("the fake peer cannot connect: " + message);
        }
        dbus_connection_set_exit_on_disconnect(connection_, FALSE);
        if (!wellKnownName.empty() &&
            dbus_bus_request_name(connection_, wellKnownName.c_str(), DBUS_NAME_FLAG_DO_NOT_QUEUE, &error) !=
                DBUS_REQUEST_NAME_REPLY_PRIMARY_OWNER) {
            dbus_error_free(&error);
            throw std::runtime_error("the fake peer cannot own " + wellKnownName);
        }
        dbus_connection_add_filter(connection_, &FakeBusPeer::filter, this, nullptr);
        thread_ = std::thread([this] {
            while (running_ && dispatchOnce()) {
            }
        });
    }
    ~FakeBusPeer() {
        running_ = false;
        thread_.join();
        dbus_connection_close(connection_);
        dbus_connection_unref(connection_);
    }
    FakeBusPeer(const FakeBusPeer&) = delete;
    FakeBusPeer& operator=(const FakeBusPeer&) = delete;

    std::string uniqueName() const { return dbus_bus_get_unique_name(connection_); }

    /// Calls `member(text)` on `destination` and waits for the answer; the error's name, or
    /// empty when it was answered without one.
    std::string callWithText(const std::string& destination, const char* path, const char* interface,
                             const char* member, const std::string& text) {
        DBusMessage* call = dbus_message_new_method_call(destination.c_str(), path, interface, member);
        const char* argument = text.c_str();
        dbus_message_append_args(call, DBUS_TYPE_STRING, &argument, DBUS_TYPE_INVALID);
        DBusPendingCall* pending = nullptr;
        {
            const std::lock_guard lock(mutex_);
            dbus_connection_send_with_reply(connection_, call, &pending, 5000);
            dbus_connection_flush(connection_);
        }
        dbus_message_unref(call);
        if (pending == nullptr) return "not sent";
        dbus_pending_call_block(pending);
        DBusMessage* reply = dbus_pending_call_steal_reply(pending);
        dbus_pending_call_unref(pending);
        std::string errorName;
        if (reply == nullptr) return "no reply";
        if (dbus_message_get_type(reply) == DBUS_MESSAGE_TYPE_ERROR) errorName = dbus_message_get_error_name(reply);
        dbus_message_unref(reply);
        return errorName;
    }

private:
    bool dispatchOnce() {
        // Waits for the socket without the lock: a wait under it would keep callWithText() out
        // for as long as the mutex's luck decides, not for the 20 ms asked.
        int fd = -1;
        if (dbus_connection_get_dispatch_status(connection_) != DBUS_DISPATCH_DATA_REMAINS &&
            dbus_connection_get_unix_fd(connection_, &fd)) {
            pollfd readable{.fd = fd, .events = POLLIN, .revents = 0};
            ::poll(&readable, 1, 20);
        }
        {
            const std::lock_guard lock(mutex_);
            if (!dbus_connection_read_write(connection_, 0)) return false;
        }
        while (dbus_connection_dispatch(connection_) == DBUS_DISPATCH_DATA_REMAINS) {
        }
        return true;
    }

    static DBusHandlerResult filter(DBusConnection* connection, DBusMessage* message, void* self) {
        if (dbus_message_get_type(message) != DBUS_MESSAGE_TYPE_METHOD_CALL) return DBUS_HANDLER_RESULT_NOT_YET_HANDLED;
        DBusMessage* reply = static_cast<FakeBusPeer*>(self)->handler_(message);
        if (reply == nullptr) return DBUS_HANDLER_RESULT_NOT_YET_HANDLED;
        dbus_connection_send(connection, reply, nullptr);
        dbus_message_unref(reply);
        return DBUS_HANDLER_RESULT_HANDLED;
    }

    Handler handler_;
    DBusConnection* connection_ = nullptr;
    std::mutex mutex_;
    std::atomic<bool> running_{true};
    std::thread thread_;
};

}  // namespace coastwheel::testing
