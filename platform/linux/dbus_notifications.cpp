/*
 * Connects the notification routing to a D-Bus connection. Observers are registered with routing_,
 * and each name and object pair gets a match on the bus; a signal that arrives through a match is
 * turned into plain strings and given to routing_ to deliver. When the connection is lost and a
 * reconnect function was given, a new connection is asked for, at once and then on a timer, and
 * the matches are made again on it.
 */
#include "platform/linux/dbus_notifications.hpp"

#include <unistd.h>

#include <QDBusConnectionInterface>
#include <QDBusReply>
#include <QMetaObject>
#include <QStringList>

namespace coastwheel::linux_platform {

QDBusMessage notificationSignal(const std::string& name, const std::string& object) {
    QDBusMessage signal = QDBusMessage::createSignal(kNotificationPath, kNotificationInterface, QString::fromStdString(name));
    signal << QString::fromStdString(object);
    return signal;
}

DBusNotificationCenter::DBusNotificationCenter(QDBusConnection connection, platform::Diagnostics& diagnostics,
                                               std::function<QDBusConnection()> reconnect,
                                               std::chrono::milliseconds checkInterval)
    : connection_(std::move(connection)),
      routing_(
          diagnostics,
          [this](std::function<void()> call) { QMetaObject::invokeMethod(this, std::move(call), Qt::QueuedConnection); },
          static_cast<std::uint32_t>(::getuid())),
      reconnect_(std::move(reconnect)) {
    // Without a reconnect function neither the timer nor the loss signal is set up, so
    // checkConnection, which calls reconnect_ unchecked, is never reached.
    if (!reconnect_) return;
    checkTimer_.setInterval(checkInterval);
    QObject::connect(&checkTimer_, &QTimer::timeout, this, &DBusNotificationCenter::checkConnection);
    // While the bus is there nothing is polled: its loss arrives as a signal. Only a bus that is
    // not there is asked for again, every checkInterval.
    if (connection_.isConnected()) watchForLoss();
    else checkTimer_.start();
}

void DBusNotificationCenter::watchForLoss() {
    // libdbus turns a connection the bus closed into a local Disconnected signal, and QtDBus
    // hands it to a match on it; by then the connection reads as not connected.
    connection_.connect(QString(), QStringLiteral("/org/freedesktop/DBus/Local"),
                        QStringLiteral("org.freedesktop.DBus.Local"), QStringLiteral("Disconnected"), this,
                        SLOT(onDisconnected()));
}

void DBusNotificationCenter::onDisconnected() {
    // By now the connection reads as lost; should it not yet, the next check sees it.
    if (connection_.isConnected()) {
        checkTimer_.start();
        return;
    }
    // The connection's last error belongs to whatever call failed last, not to the loss.
    routing_.lost("the bus closed the connection", true);
    // Tries for a new connection right away; the timer starts only if that fails.
    checkConnection();
}

DBusNotificationCenter::~DBusNotificationCenter() {
    removeMatches();
    // The connection passed to the constructor is the caller's to close; only one that came from
    // reconnect_ is closed here.
    if (ownsConnection_) QDBusConnection::disconnectFromBus(connection_.name());
}

// The arguments must repeat those of addMatch, or QtDBus does not find the match to remove. On a
// lost connection there is nothing to disconnect, but the record is still cleared, since addMatch
// would otherwise take the old matches for present on the next connection.
void DBusNotificationCenter::removeMatches() {
    if (connection_.isConnected()) {
        for (const auto& [member, object] : matches_)
            connection_.disconnect(QString(), kNotificationPath, kNotificationInterface, QString::fromStdString(member),
                                   QStringList{QString::fromStdString(object)}, QStringLiteral("s"), this,
                                   SLOT(onSignal(QString, QDBusMessage)));
    }
    matches_.clear();
}

// Observers of the same name and object share one match. Only an accepted match is recorded, so a
// refused one can be tried again.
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
    routing_.lost(connection_.lastError().message().toStdString(), true);
    QDBusConnection next = reconnect_();
    if (!next.isConnected()) {
        // QtDBus keeps a named connection until it is disconnected by name, even one that failed
        // to open.
        QDBusConnection::disconnectFromBus(next.name());
        if (!checkTimer_.isActive()) checkTimer_.start();
        return;
    }
    removeMatches();
    // Taken before the assignment, after which connection_ has the new name.
    const QString previous = connection_.name();
    connection_ = std::move(next);
    if (ownsConnection_) QDBusConnection::disconnectFromBus(previous);
    ownsConnection_ = true;
    checkTimer_.stop();
    watchForLoss();
    // Matches belong to a connection, so each observer kept by routing_ needs its own made again;
    // back() is reached only when all of them were accepted.
    for (const auto& observer : routing_.observers()) {
        if (!addMatch(observer->name, observer->object)) return;
    }
    routing_.back();
}

void DBusNotificationCenter::addObserver(std::string name, std::string object, std::function<void()> handler) {
    NotificationRouting::Observer* observer = routing_.add(std::move(name), std::move(object), std::move(handler));
    if (observer == nullptr) return;
    if (!connection_.isConnected()) {
        // Kept for a bus that comes later.
        routing_.noBus(connection_.lastError().message().toStdString(), static_cast<bool>(reconnect_));
        return;
    }
    // Unlike a missing bus, a refused match undoes the registration. The report reads
    // observer->name, so it comes before the drop.
    if (!addMatch(observer->name, observer->object)) {
        routing_.refused(observer->name, connection_.lastError().message().toStdString());
        routing_.dropLast();
    }
}

void DBusNotificationCenter::onSignal(const QString& object, const QDBusMessage& message) {
    if (message.type() != QDBusMessage::SignalMessage) return;
    ReceivedSignal received;
    received.path = message.path().toStdString();
    received.interface = message.interface().toStdString();
    received.member = message.member().toStdString();
    received.argumentCount = static_cast<std::size_t>(message.arguments().size());
    received.object = object.toStdString();
    received.sender = message.service().toStdString();
    // The uid lookup is passed as a function, so the bus is asked only if routing_ calls it.
    routing_.deliver(received, [this](const std::string& busName) { return uidOf(busName); });
}

// Asks the bus and waits for its answer. The result is nullopt when there is no bus interface or
// the reply is an error, for instance because the sender has already left the bus.
std::optional<std::uint32_t> DBusNotificationCenter::uidOf(const std::string& busName) {
    QDBusConnectionInterface* bus = connection_.interface();
    if (bus == nullptr) return std::nullopt;
    const QDBusReply<uint> uid = bus->serviceUid(QString::fromStdString(busName));
    if (!uid.isValid()) return std::nullopt;
    return static_cast<std::uint32_t>(uid.value());
}

}  // namespace coastwheel::linux_platform
