#include "platform/linux/session/dbus_notifications.hpp"

#include <unistd.h>

#include <cstdlib>

#include <QDBusConnectionInterface>
#include <QDBusReply>
#include <QMetaObject>
#include <QStringList>

#include "platform/linux/session/bus_connect.hpp"
#include "platform/linux/session/session_bus_address.hpp"

namespace coastwheel::linux_platform {

QDBusMessage notificationSignal(const std::string& name, const std::string& object) {
    QDBusMessage signal = QDBusMessage::createSignal(kNotificationPath, kNotificationInterface, QString::fromStdString(name));
    signal << QString::fromStdString(object);
    return signal;
}

std::optional<std::string> keepQtOffAnUnusableSessionBus(const std::string& address) {
    if (address.empty()) return std::nullopt;
    auto problem = busUseProblem(address);
    // Not an address libdbus can connect to: every connection to the session bus fails at once.
    if (problem) ::setenv("DBUS_SESSION_BUS_ADDRESS", "disabled:", 1);
    return problem;
}

QDBusConnection connectIfUsable(const std::string& address, const QString& name) {
    if (busUseProblem(address)) return QDBusConnection(name);
    return QDBusConnection::connectToBus(QString::fromStdString(address), name);
}

DBusNotificationCenter::DBusNotificationCenter(QDBusConnection connection, platform::Diagnostics& diagnostics,
                                               std::function<QDBusConnection()> reconnect, std::string busAddress,
                                               std::chrono::milliseconds checkInterval)
    : connection_(std::move(connection)),
      routing_(
          diagnostics,
          [this](std::function<void()> call) { QMetaObject::invokeMethod(this, std::move(call), Qt::QueuedConnection); },
          static_cast<std::uint32_t>(::getuid())),
      reconnect_(std::move(reconnect)),
      socketFile_(socketFileOf(busAddress)) {
    if (!reconnect_) return;
    checkTimer_.setInterval(checkInterval);
    QObject::connect(&checkTimer_, &QTimer::timeout, this, &DBusNotificationCenter::checkConnection);
    retryTimer_.setSingleShot(true);
    QObject::connect(&retryTimer_, &QTimer::timeout, this, &DBusNotificationCenter::attemptToConnect);
    // While the bus is there nothing is polled: its loss arrives as a signal. A bus that is not
    // there is waited for in the file system where it can be, else asked for every checkInterval.
    if (connection_.isConnected()) watchForLoss();
    else if (!watchBusFolder()) checkTimer_.start();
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
    if (watchBusFolder()) return;
    checkConnection();
}

bool DBusNotificationCenter::watchBusFolder() {
    if (!socketFile_) return false;
    if (!busFolder_) {
        busFolder_ = BusSocketWatch::open(*socketFile_);
        if (!busFolder_) return false;
        busFolderNotifier_ = std::make_unique<QSocketNotifier>(busFolder_->fd(), QSocketNotifier::Read);
        QObject::connect(busFolderNotifier_.get(), &QSocketNotifier::activated, this,
                         &DBusNotificationCenter::serveBusFolder);
    }
    // Back before the watch began, or the file of a bus that crashed: the tries tell which.
    if (busFolder_->socketExists()) startAttempts();
    return true;
}

void DBusNotificationCenter::serveBusFolder() {
    if (!busFolder_) return;
    const BusSocketWatch::Changes changes = busFolder_->take();
    if (changes.folderGone) {
        // Nothing will be made in it any more: whether it is made anew is asked every checkInterval.
        stopWatchingBusFolder();
        if (!connection_.isConnected() && !checkTimer_.isActive()) checkTimer_.start();
    }
    if (changes.socketMade && !connection_.isConnected()) startAttempts();
}

void DBusNotificationCenter::startAttempts() {
    attempts_.restart();
    // The first try from the event loop, not inside the constructor: by then the observers are
    // added and the missing bus is said.
    retryTimer_.start(0);
}

void DBusNotificationCenter::attemptToConnect() {
    if (connection_.isConnected() || connectAgain()) return;
    if (const std::optional<std::chrono::milliseconds> delay = attempts_.next()) retryTimer_.start(*delay);
}

void DBusNotificationCenter::stopWatchingBusFolder() {
    retryTimer_.stop();
    // Off the event loop before the descriptor closes.
    busFolderNotifier_.reset();
    busFolder_.reset();
}

DBusNotificationCenter::~DBusNotificationCenter() {
    stopWatchingBusFolder();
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
    if (connection_.isConnected() || connectAgain()) return;
    // A folder made anew (or a loss the connection told late) is watched from now on.
    if (watchBusFolder()) {
        checkTimer_.stop();
        return;
    }
    if (!checkTimer_.isActive()) checkTimer_.start();
}

bool DBusNotificationCenter::connectAgain() {
    routing_.lost(connection_.lastError().message().toStdString(), true);
    QDBusConnection next = reconnect_();
    if (!next.isConnected()) {
        QDBusConnection::disconnectFromBus(next.name());
        return false;
    }
    removeMatches();
    const QString previous = connection_.name();
    connection_ = std::move(next);
    if (ownsConnection_) QDBusConnection::disconnectFromBus(previous);
    ownsConnection_ = true;
    checkTimer_.stop();
    stopWatchingBusFolder();
    watchForLoss();
    for (const auto& observer : routing_.observers()) {
        if (!addMatch(observer->name, observer->object)) return true;
    }
    routing_.back();
    return true;
}

void DBusNotificationCenter::addObserver(std::string name, std::string object, std::function<void()> handler) {
    NotificationRouting::Observer* observer = routing_.add(std::move(name), std::move(object), std::move(handler));
    if (observer == nullptr) return;
    if (!connection_.isConnected()) {
        // Kept for a bus that comes later.
        routing_.noBus(connection_.lastError().message().toStdString(), static_cast<bool>(reconnect_));
        return;
    }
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
    routing_.deliver(received, [this](const std::string& busName) { return uidOf(busName); });
}

std::optional<std::uint32_t> DBusNotificationCenter::uidOf(const std::string& busName) {
    QDBusConnectionInterface* bus = connection_.interface();
    if (bus == nullptr) return std::nullopt;
    const QDBusReply<uint> uid = bus->serviceUid(QString::fromStdString(busName));
    if (!uid.isValid()) return std::nullopt;
    return static_cast<std::uint32_t>(uid.value());
}

}  // namespace coastwheel::linux_platform
