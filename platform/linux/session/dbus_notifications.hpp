#pragma once
// The session subsystem (this folder): what the program shares with the user's desktop session.
// The session bus (its address, the watch for its socket, the routing of "PreferencesUpdated"
// signals), single instance per deliverable, the XDG autostart entries, and the window at a
// screen point (xcb_window_finder).
//
// Notifications between the processes of one user on a libdbus connection of its own, served
// by the loop of the thread that makes it (an EpollRunLoop for --headless and --filter, Qt's
// event loop for the desktop program). The signals and the decisions are those of
// notification_routing.hpp.
//
// Idle costs no wake-up: the loop watches the connection's socket, and nothing else, while the
// bus is there. When the bus goes away (its socket hangs up) the center says so once and, for a
// bus at a socket file (unix:path=..., as the per-user bus is), watches that file's folder with
// inotify; once the file is made again it connects anew, takes up its matches, says the bus is
// back and calls every observer once (a change may have been missed). A bus made but not yet
// answering is tried again a few times at growing intervals after each creation, then waited
// for again. Where the bus's coming back cannot be seen so (any other kind of address, or a
// folder that is missing or went), it is asked for every `askEvery` when that is given, else
// not followed again until the next start.

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/application.hpp"
#include "platform/linux/loop/descriptor_loop.hpp"
#include "platform/linux/session/bus_socket_watch.hpp"
#include "platform/linux/session/notification_routing.hpp"
#include "platform/run_loop.hpp"
#include "platform/settings_store.hpp"

struct DBusConnection;
struct DBusMessage;

namespace coastwheel::linux_platform {

/// Sends the notification `name` with `object` as its argument on the bus at `address` (the
/// one sender is coastwheel-defaults), and waits until the bus has it, `timeout` at most for
/// each step. Gives an empty string, or why it could not be sent.
std::string sendNotification(const std::string& address, const std::string& name, const std::string& object,
                             std::chrono::milliseconds timeout = std::chrono::milliseconds(2000));

struct DBusNotificationOptions {
    /// Calls to the bus wait at most this each; connecting (authentication and registration
    /// included) at most this in all.
    std::chrono::milliseconds callTimeout{2000};
    /// How often a bus whose coming back cannot be seen in the file system is asked for; none:
    /// not until the next start.
    std::optional<std::chrono::milliseconds> askEvery;
    /// Why the bus was found unusable just before (busUseProblem): it is not tried again at the
    /// start, only once its socket is made again (or at the next `askEvery`).
    std::optional<std::string> knownProblem;
    /// How a connection is opened (registered, or null with the reason); by default
    /// openRegisteredBusConnection(address, callTimeout).
    std::function<DBusConnection*(std::string& why)> open;
};

class DBusNotificationCenter final : public platform::NotificationCenter {
public:
    /// Make it on the loop's thread; observers are called there. `address` is the bus address
    /// (sessionBusAddress()); empty means there is no bus. Connecting happens at once; no bus,
    /// or one that cannot be used, is said at the first addObserver. Throws nothing.
    DBusNotificationCenter(DescriptorLoop& loop, std::string address, platform::Diagnostics& diagnostics,
                           DBusNotificationOptions options = {});
    ~DBusNotificationCenter() override;
    DBusNotificationCenter(const DBusNotificationCenter&) = delete;
    DBusNotificationCenter& operator=(const DBusNotificationCenter&) = delete;

    void addObserver(std::string name, std::string object, std::function<void()> handler) override;

    /// Whether a connection to the bus is open now.
    bool connected() const { return connection_ != nullptr; }
    /// For a program that is ending: a bus that is not there is no longer waited for nor tried,
    /// so that no try holds the loop while it stops. The connection there is, stays.
    void stopFollowing();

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
    /// How a bus that is not there is waited for: its socket file's folder watched, else asked
    /// for every askEvery. False when it is not waited for at all.
    bool waitForBus(bool tryNow);
    /// Watches the socket file's folder; false when there is no file to watch or it cannot be.
    /// `tryNow`: also try to connect at once, for a bus that came back before the watch.
    bool watchForBus(bool tryNow);
    void serveBusFolder();
    void startAttempts();
    void attemptToConnect();
    /// One try at connecting; on success the bus is said to be back. True when connected.
    bool connectAgain();
    void stopWatchingForBus();
    /// Asks for the bus every askEvery; false without askEvery.
    bool startAsking();
    void askForBus();
    void stopAsking();

    DescriptorLoop& loop_;
    const std::string address_;
    const std::optional<std::filesystem::path> socketFile_;
    const DBusNotificationOptions options_;
    NotificationRouting routing_;
    DBusConnection* connection_ = nullptr;
    /// Whether connection_ has our message filter: only then may it be removed.
    bool filterAdded_ = false;
    std::optional<DescriptorLoop::WatchId> connectionWatch_;
    /// Why the bus could not be used at the start; said at the first addObserver.
    std::string startProblem_;
    /// Signals read but not yet routed: routing may ask the bus, which must not happen inside
    /// libdbus's dispatch.
    std::vector<ReceivedSignal> received_;
    std::optional<BusSocketWatch> busFolder_;
    std::optional<DescriptorLoop::WatchId> busFolderWatch_;
    platform::TimerRef retry_;
    platform::TimerRef asking_;
    AttemptsAfterCreation attempts_;
    bool stopped_ = false;
};

}  // namespace coastwheel::linux_platform
