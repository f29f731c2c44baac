#pragma once
// Notifications between the processes of one user on a libdbus connection of its own, served
// by an EpollRunLoop: what --headless follows settings changes with, without Qt. The signals
// and the decisions are those of notification_routing.hpp, shared with the desktop program.
//
// Idle costs no wake-up: the loop watches the connection's socket, and nothing else, while the
// bus is there. When the bus goes away (its socket hangs up) the center says so once and, for a
// bus at a socket file (unix:path=..., as the per-user bus is), watches that file's folder with
// inotify; once the file is made again it connects anew, takes up its matches, says the bus is
// back and calls every observer once (a change may have been missed). A bus made but not yet
// answering is tried again a few times at growing intervals after each creation, then waited
// for again. A bus at any other kind of address is not followed again until the next start.

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/application.hpp"
#include "platform/linux/session/bus_socket_watch.hpp"
#include "platform/linux/loop/epoll_run_loop.hpp"
#include "platform/linux/session/notification_routing.hpp"
#include "platform/run_loop.hpp"
#include "platform/user_defaults.hpp"

struct DBusConnection;
struct DBusMessage;

namespace coastwheel::linux_platform {

class EpollDBusNotificationCenter final : public platform::NotificationCenter {
public:
    /// Make it on the loop's thread; observers are called there. `address` is the bus address
    /// (sessionBusAddress()); empty means there is no bus. Connecting happens at once; no bus,
    /// or one that cannot be used, is said at the first addObserver. Calls to the bus wait at
    /// most `callTimeout` each, connecting (authentication and registration included) at most that
    /// in all. Throws nothing.
    EpollDBusNotificationCenter(EpollRunLoop& loop, std::string address, platform::Diagnostics& diagnostics,
                                std::chrono::milliseconds callTimeout = std::chrono::milliseconds(2000));
    ~EpollDBusNotificationCenter() override;
    EpollDBusNotificationCenter(const EpollDBusNotificationCenter&) = delete;
    EpollDBusNotificationCenter& operator=(const EpollDBusNotificationCenter&) = delete;

    void addObserver(std::string name, std::string object, std::function<void()> handler) override;

    /// Whether a connection to the bus is open now.
    bool connected() const { return connection_ != nullptr; }

private:
    friend struct DBusMessageFilter;
    /// Keeps a signal of our interface for routing after the dispatch.
    void take(DBusMessage* message);
    /// Opens, registers and watches a connection; false (with the reason in `why`) when the bus
    /// cannot be used.
    bool connect(std::string& why);
    void disconnect();
    /// Calls `member` of the bus with one string argument; the reply message, or null with the
    /// reason in `why`.
    DBusMessage* callBus(const char* member, const std::string& argument, std::string& why);
    bool addMatch(const std::string& name, const std::string& object, std::string& why);
    std::optional<std::uint32_t> uidOf(const std::string& busName);
    void serveConnection();
    /// Dispatches what libdbus has read and routes the signals, until nothing is left.
    void drain();
    void connectionLost(const std::string& why);
    /// Watches the socket file's folder; false when there is no file to watch or it cannot be.
    /// `tryNow`: also try to connect at once, for a bus that came back before the watch.
    bool watchForBus(bool tryNow);
    void serveBusFolder();
    void startAttempts();
    void attemptToConnect();
    void stopWatchingForBus();

    EpollRunLoop& loop_;
    const std::string address_;
    const std::optional<std::filesystem::path> socketFile_;
    const std::chrono::milliseconds callTimeout_;
    NotificationRouting routing_;
    DBusConnection* connection_ = nullptr;
    /// Whether connection_ has our message filter: only then may it be removed.
    bool filterAdded_ = false;
    std::optional<EpollRunLoop::WatchId> connectionWatch_;
    /// Why the bus could not be used at the start; said at the first addObserver.
    std::string startProblem_;
    /// Signals read but not yet routed: routing may ask the bus, which must not happen inside
    /// libdbus's dispatch.
    std::vector<ReceivedSignal> received_;
    std::optional<BusSocketWatch> busFolder_;
    std::optional<EpollRunLoop::WatchId> busFolderWatch_;
    platform::TimerRef retry_;
    AttemptsAfterCreation attempts_;
};

}  // namespace coastwheel::linux_platform
