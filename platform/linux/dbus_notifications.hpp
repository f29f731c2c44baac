#pragma once
// Notifications between the processes of one user, as signals on the D-Bus session bus, on
// QtDBus for the desktop program (the signals and decisions: notification_routing.hpp).

#include <QDBusConnection>
#include <QDBusMessage>
#include <QObject>
#include <QString>
#include <QTimer>
#include <chrono>
#include <functional>
#include <set>
#include <string>

#include "platform/application.hpp"
#include "platform/linux/notification_routing.hpp"
#include "platform/user_defaults.hpp"

namespace coastwheel::linux_platform {

/// The signal that announces a notification; coastwheel-defaults sends it.
QDBusMessage notificationSignal(const std::string& name, const std::string& object);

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
/// followed, tries to connect again every `checkInterval` until it can, and once back it follows
/// them again and calls every observer once (a change may have been missed meanwhile). `reconnect` makes a connection under a new name each time; the
/// center closes those it does not keep.
class DBusNotificationCenter final : public QObject, public platform::NotificationCenter {
    Q_OBJECT

public:
    DBusNotificationCenter(QDBusConnection connection, platform::Diagnostics& diagnostics,
                           std::function<QDBusConnection()> reconnect = {},
                           std::chrono::milliseconds checkInterval = std::chrono::seconds(3));
    ~DBusNotificationCenter() override;
    DBusNotificationCenter(const DBusNotificationCenter&) = delete;
    DBusNotificationCenter& operator=(const DBusNotificationCenter&) = delete;

    void addObserver(std::string name, std::string object, std::function<void()> handler) override;

private slots:
    void onSignal(const QString& object, const QDBusMessage& message);
    void onDisconnected();

private:
    std::optional<std::uint32_t> uidOf(const std::string& busName);
    bool addMatch(const std::string& name, const std::string& object);
    void removeMatches();
    void checkConnection();
    /// Has the connection tell of its loss (onDisconnected).
    void watchForLoss();

    QDBusConnection connection_;
    NotificationRouting routing_;
    /// (member, object) pairs with a match on the bus.
    std::set<std::pair<std::string, std::string>> matches_;
    std::function<QDBusConnection()> reconnect_;
    QTimer checkTimer_;
    /// The connection was made by `reconnect`, under a name of its own: ours to close.
    bool ownsConnection_ = false;
};

}  // namespace coastwheel::linux_platform
