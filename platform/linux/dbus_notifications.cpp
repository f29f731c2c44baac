#include "platform/linux/dbus_notifications.hpp"

#include <unistd.h>

#include <QDBusConnectionInterface>
#include <QDBusReply>
#include <QMetaObject>
#include <QStringList>
#include <algorithm>

namespace coastwheel::linux_platform {

bool isSignalMember(std::string_view name) {
    if (name.empty() || name.size() > 255) return false;
    if (name.front() >= '0' && name.front() <= '9') return false;
    return std::all_of(name.begin(), name.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
    });
}

QDBusMessage notificationSignal(const std::string& name, const std::string& object) {
    QDBusMessage signal = QDBusMessage::createSignal(kNotificationPath, kNotificationInterface, QString::fromStdString(name));
    signal << QString::fromStdString(object);
    return signal;
}

DBusNotificationCenter::DBusNotificationCenter(QDBusConnection connection, platform::Diagnostics& diagnostics,
                                               std::function<QDBusConnection()> reconnect,
                                               std::chrono::milliseconds checkInterval)
    : connection_(std::move(connection)), diagnostics_(diagnostics), reconnect_(std::move(reconnect)) {
    if (!reconnect_) return;
    // Qt gives no public signal for a lost bus; a check every few seconds costs nothing.
    checkTimer_.setInterval(checkInterval);
    QObject::connect(&checkTimer_, &QTimer::timeout, this, &DBusNotificationCenter::checkConnection);
    checkTimer_.start();
}

DBusNotificationCenter::~DBusNotificationCenter() {
    removeMatches();
    if (ownsConnection_) QDBusConnection::disconnectFromBus(connection_.name());
}

void DBusNotificationCenter::removeMatches() {
    if (connection_.isConnected()) {
        for (const auto& [member, object] : matches_)
            connection_.disconnect(QString(), kNotificationPath, kNotificationInterface, QString::fromStdString(member),
                                   QStringList{QString::fromStdString(object)}, QStringLiteral("s"), this,
                                   SLOT(onSignal(QString, QDBusMessage)));
    }
    matches_.clear();
}

bool DBusNotificationCenter::addMatch(const std::string& name, const std::string& object) {
    const auto match = std::make_pair(name, object);
    if (matches_.contains(match)) return true;
    // The bus filters on the argument; onSignal checks it again.
    const bool connected = connection_.connect(QString(), kNotificationPath, kNotificationInterface,
                                               QString::fromStdString(name), QStringList{QString::fromStdString(object)},
                                               QStringLiteral("s"), this, SLOT(onSignal(QString, QDBusMessage)));
    if (connected) matches_.insert(match);
    return connected;
}

void DBusNotificationCenter::checkConnection() {
    if (connection_.isConnected()) return;
    if (!lost_) {
        lost_ = true;
        diagnostics_.report("Outside changes to the settings are not followed for now: the D-Bus session bus went away "
                            "(" + connection_.lastError().message().toStdString() +
                            "). Coastwheel keeps running and follows them again once the bus is back.");
    }
    QDBusConnection next = reconnect_();
    if (!next.isConnected()) {
        QDBusConnection::disconnectFromBus(next.name());
        return;
    }
    removeMatches();
    const QString previous = connection_.name();
    connection_ = std::move(next);
    if (ownsConnection_) QDBusConnection::disconnectFromBus(previous);
    ownsConnection_ = true;
    senders_.clear();
    for (const auto& observer : observers_) {
        if (!addMatch(observer->name, observer->object)) return;
    }
    lost_ = false;
    diagnostics_.report("Outside changes to the settings are followed again: the D-Bus session bus is back.");
    // What changed while the bus was away is taken in now.
    for (const auto& observer : observers_) queueCall(*observer);
}

void DBusNotificationCenter::queueCall(Observer& observer) {
    if (observer.queued) return;
    observer.queued = true;
    Observer* queued = &observer;
    QMetaObject::invokeMethod(
        this,
        [queued] {
            // Cleared first: a signal that comes while the handler runs gets a call of its own.
            queued->queued = false;
            queued->handler();
        },
        Qt::QueuedConnection);
}

void DBusNotificationCenter::addObserver(std::string name, std::string object, std::function<void()> handler) {
    if (!isSignalMember(name)) {
        diagnostics_.report("Notifications named \"" + name + "\" cannot be followed: the name is not a D-Bus member name.");
        return;
    }
    if (!connection_.isConnected()) {
        reportOnce("Outside changes to the settings are not followed: there is no D-Bus session bus (" +
                   connection_.lastError().message().toStdString() + ")." +
                   (reconnect_ ? " They are followed once the bus is there." : " Restart the program to see them."));
        // Kept for a bus that comes later; the loss is said already.
        lost_ = true;
        observers_.push_back(std::make_unique<Observer>(Observer{std::move(name), std::move(object), std::move(handler)}));
        return;
    }
    if (!addMatch(name, object)) {
        reportOnce("Outside changes to the settings are not followed: the session bus refused to pass on \"" + name +
                   "\" (" + connection_.lastError().message().toStdString() + ").");
        return;
    }
    observers_.push_back(std::make_unique<Observer>(Observer{std::move(name), std::move(object), std::move(handler)}));
}

void DBusNotificationCenter::onSignal(const QString& object, const QDBusMessage& message) {
    if (message.type() != QDBusMessage::SignalMessage || message.arguments().size() != 1) return;
    const std::string member = message.member().toStdString();
    const std::string text = object.toStdString();
    const auto matches = [&](const std::unique_ptr<Observer>& observer) {
        return observer->name == member && observer->object == text;
    };
    if (std::none_of(observers_.begin(), observers_.end(), matches)) return;
    if (!sentBySameUser(message.service())) return;
    for (const auto& observer : observers_) {
        if (matches(observer)) queueCall(*observer);
    }
}

bool DBusNotificationCenter::sentBySameUser(const QString& sender) {
    if (const auto known = senders_.find(sender); known != senders_.end()) return known->second;
    QDBusConnectionInterface* bus = connection_.interface();
    if (bus == nullptr) return false;
    const QDBusReply<uint> uid = bus->serviceUid(sender);
    if (!uid.isValid()) {
        // The sender has already left (coastwheel-defaults exits at once). A session bus run by
        // this user lets no other user connect, so its signals can only be this user's.
        const QDBusReply<uint> busUid = bus->serviceUid(QStringLiteral("org.freedesktop.DBus"));
        return busUid.isValid() && busUid.value() == static_cast<uint>(::getuid());
    }
    const bool same = uid.value() == static_cast<uint>(::getuid());
    // Unique names are never reused; forgetting them only costs another question to the bus.
    if (senders_.size() >= 256) senders_.clear();
    senders_.emplace(sender, same);
    return same;
}

void DBusNotificationCenter::reportOnce(const std::string& message) {
    if (reported_) return;
    reported_ = true;
    diagnostics_.report(message);
}

}  // namespace coastwheel::linux_platform
