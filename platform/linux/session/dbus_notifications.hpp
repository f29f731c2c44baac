#pragma once
// The session subsystem (this folder): what the program shares with the user's desktop session.
// The session bus (its address, the watch for its socket, the routing of "PreferencesUpdated"
// signals, carried by QtDBus here and by libdbus on an epoll loop in
// epoll_dbus_notifications), single instance per deliverable, the XDG autostart entries, and
// the window at a screen point (xcb_window_server).
//
// Notifications between the processes of one user, as signals on the D-Bus session bus, on
// QtDBus for the desktop program (the signals and decisions: notification_routing.hpp).

#include <QDBusConnection>
#include <QDBusMessage>
#include <QObject>
#include <QString>
#include <QSocketNotifier>
#include <QTimer>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>

#include "platform/application.hpp"
#include "platform/linux/session/bus_socket_watch.hpp"
#include "platform/linux/session/notification_routing.hpp"
#include "platform/user_defaults.hpp"

namespace coastwheel::linux_platform {

/// The signal that announces a notification; coastwheel-defaults sends it.
QDBusMessage notificationSignal(const std::string& name, const std::string& object);

/// QtDBus waits for a bus's authentication without a bound. When the session bus at `address`
/// cannot be used now (busUseProblem: it closes, refuses us or does not answer within the
/// bound), this process's DBUS_SESSION_BUS_ADDRESS is set to an address that fails at once, so
/// that no use of the session bus in it, Qt's own ones included, waits on that bus. Gives the
/// problem, or nullopt when the bus can be used (or no address is known, when nothing changes).
/// Call it before any thread is started, as it changes the environment.
std::optional<std::string> keepQtOffAnUnusableSessionBus(const std::string& address);

/// A QtDBus connection under `name` to the bus at `address`, made only when that bus can be used
/// now (checked within its bound first); else one that is not connected.
QDBusConnection connectIfUsable(const std::string& address, const QString& name);

/// A NotificationCenter on a D-Bus connection. It lives on the main thread: create it there,
/// after the QCoreApplication, and observers are called there from its event loop.
///
/// A signal reaches an observer only when its member is the observer's name, its one argument
/// is a string equal to the observer's object, and its sender runs as the same user. While an
/// observer's call is queued, further matching signals are taken into that one call.
///
/// Without a connection (no session bus) observers are kept but never called, and that is
/// reported once; a name that cannot be a member, or a match the bus refuses, is reported too.
///
/// Given a way to reconnect, the center learns of a lost bus from the connection itself (no
/// polling, no wake-up while the bus is there): it says once that outside changes are not
/// followed, waits for the bus to come back, and once back it follows them again and calls every
/// observer once (a change may have been missed meanwhile). A bus that is not there, at the
/// start or after a loss, costs no wake-up either when `busAddress` is one unix:path= socket
/// (the per-user bus is): the socket file's folder is watched, and once the file is made a few
/// tries follow at growing intervals (a bus daemon makes its socket before it accepts on it),
/// then the next creation is waited for. For any other address (abstract sockets, tcp, several
/// entries, none), or while the folder cannot be watched (missing, or gone), the center tries to
/// connect again every `checkInterval` until it can, or until the folder can be watched again.
/// `reconnect` makes a connection under a new name each time; the center closes those it does
/// not keep.
class DBusNotificationCenter final : public QObject, public platform::NotificationCenter {
    Q_OBJECT

public:
    /// `busAddress` is where `reconnect` finds the bus (sessionBusAddress()); it only chooses how
    /// a bus that is not there is waited for.
    DBusNotificationCenter(QDBusConnection connection, platform::Diagnostics& diagnostics,
                           std::function<QDBusConnection()> reconnect = {}, std::string busAddress = {},
                           std::chrono::milliseconds checkInterval = std::chrono::seconds(3));
    ~DBusNotificationCenter() override;
    DBusNotificationCenter(const DBusNotificationCenter&) = delete;
    DBusNotificationCenter& operator=(const DBusNotificationCenter&) = delete;

    void addObserver(std::string name, std::string object, std::function<void()> handler) override;

private slots:
    void onSignal(const QString& object, const QDBusMessage& message);
    void onDisconnected();
    void serveBusFolder();
    void attemptToConnect();

private:
    std::optional<std::uint32_t> uidOf(const std::string& busName);
    bool addMatch(const std::string& name, const std::string& object);
    void removeMatches();
    void checkConnection();
    /// One try at a new connection; true when it is taken up (the bus is back).
    bool connectAgain();
    /// Has the connection tell of its loss (onDisconnected).
    void watchForLoss();
    /// Watches the socket file's folder for the bus to come back, and starts the tries when the
    /// file is there already; false when its coming back cannot be seen so.
    bool watchBusFolder();
    void startAttempts();
    void stopWatchingBusFolder();

    QDBusConnection connection_;
    NotificationRouting routing_;
    /// (member, object) pairs with a match on the bus.
    std::set<std::pair<std::string, std::string>> matches_;
    std::function<QDBusConnection()> reconnect_;
    QTimer checkTimer_;
    /// The socket file of `busAddress`, when it is one unix:path= socket.
    std::optional<std::filesystem::path> socketFile_;
    std::optional<BusSocketWatch> busFolder_;
    /// Declared after busFolder_, so gone before it: it must not outlive the descriptor.
    std::unique_ptr<QSocketNotifier> busFolderNotifier_;
    QTimer retryTimer_;
    AttemptsAfterCreation attempts_;
    /// The connection was made by `reconnect`, under a name of its own: ours to close.
    bool ownsConnection_ = false;
};

}  // namespace coastwheel::linux_platform
