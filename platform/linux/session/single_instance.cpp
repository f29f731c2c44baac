/*
 * Turns a start of the program into a role by trying to claim a name on the bus. start() exports
 * the object, claims the name and, when another process holds it, sends that process a blocking
 * Reopen call whose outcome decides the role. In the owning process Reopen() checks who is calling
 * and queues the handler that start() stored. The two flags record what was set up, so the
 * destructor undoes just that.
 */
#include "platform/linux/session/single_instance.hpp"

#include <unistd.h>

#include <QDBusConnectionInterface>
#include <QDBusError>
#include <QDBusMessage>
#include <QDBusReply>
#include <QMetaObject>

namespace coastwheel::linux_platform {

namespace {

/// Long enough for a busy program to answer, short enough that a hung one does not hang us.
constexpr int kReopenTimeoutMilliseconds = 5000;
/// The owner may quit between our claim and our call; then the claim is tried again.
constexpr int kClaimAttempts = 3;

}  // namespace

// A process that is alone runs on like the first one: a missing bus does not keep the program from
// starting.
std::optional<int> exitStatusFor(InstanceRole role) {
    switch (role) {
    case InstanceRole::first:
    case InstanceRole::alone:
        return std::nullopt;
    case InstanceRole::reopenedRunning:
        return 0;
    case InstanceRole::runningNotAnswering:
        return 1;
    }
    return std::nullopt;
}

SingleInstance::SingleInstance(QDBusConnection connection, std::string bundleIdentifier,
                               platform::Diagnostics& diagnostics)
    : connection_(std::move(connection)), bundleIdentifier_(std::move(bundleIdentifier)), diagnostics_(diagnostics) {}

SingleInstance::~SingleInstance() {
    // Name first, object second, the reverse of start(): as long as the name is held, the object
    // behind it is still there to answer.
    if (ownsName_) connection_.unregisterService(QString::fromStdString(bundleIdentifier_));
    if (registeredObject_) connection_.unregisterObject(kApplicationPath);
}

InstanceRole SingleInstance::start(std::function<void()> onReopen) {
    const QString name = QString::fromStdString(bundleIdentifier_);
    if (!connection_.isConnected()) {
        diagnostics_.report("A second start of " + bundleIdentifier_ +
                            " cannot be recognised: there is no D-Bus session bus (" +
                            connection_.lastError().message().toStdString() + ").");
        return InstanceRole::alone;
    }
    // Stored before the object is exported, so the first Reopen already finds its handler.
    onReopen_ = std::move(onReopen);
    // The object is there before the name, so a caller that sees the name finds it.
    if (!registeredObject_) {
        registeredObject_ = connection_.registerObject(kApplicationPath, this, QDBusConnection::ExportScriptableSlots);
        if (!registeredObject_) {
            diagnostics_.report("A second start of " + bundleIdentifier_ + " cannot be recognised: the object " +
                                kApplicationPath + " is already in use on this connection.");
            return InstanceRole::alone;
        }
    }
    QDBusConnectionInterface* bus = connection_.interface();
    // Example: round 0 finds an owner, which quits before the call reaches it; round 1 finds the
    // name free, claims it and returns first.
    for (int attempt = 0; attempt < kClaimAttempts; ++attempt) {
        // Not queued, because the bus could otherwise hand over the name later, when this process
        // has already settled on another role. Not replaceable, so a later start cannot take the
        // name from the first.
        const QDBusReply<QDBusConnectionInterface::RegisterServiceReply> claim =
            bus->registerService(name, QDBusConnectionInterface::DontQueueService,
                                 QDBusConnectionInterface::DontAllowReplacement);
        if (!claim.isValid()) {
            diagnostics_.report("A second start of " + bundleIdentifier_ + " cannot be recognised: the bus refused the name (" +
                                claim.error().message().toStdString() + ").");
            return InstanceRole::alone;
        }
        if (claim.value() == QDBusConnectionInterface::ServiceRegistered) {
            ownsName_ = true;
            return InstanceRole::first;
        }
        const QDBusMessage call = QDBusMessage::createMethodCall(name, kApplicationPath, kApplicationInterface, "Reopen");
        // QDBus::Block waits without running the event loop, so this thread does nothing else
        // until a reply, an error or the timeout.
        const QDBusMessage reply = connection_.call(call, QDBus::Block, kReopenTimeoutMilliseconds);
        if (reply.type() == QDBusMessage::ReplyMessage) return InstanceRole::reopenedRunning;
        const QString error = reply.errorName();
        // Both errors say that nobody owns the name now, so another claim is worthwhile. Other
        // errors, such as a timeout or the refusal sent by Reopen(), end in runningNotAnswering.
        if (error == QDBusError::errorString(QDBusError::ServiceUnknown) ||
            error == QLatin1String("org.freedesktop.DBus.Error.NameHasNoOwner"))
            continue;
        diagnostics_.report(bundleIdentifier_ + " is already running but does not answer (" +
                            reply.errorMessage().toStdString() + "). Start it again once it has quit.");
        return InstanceRole::runningNotAnswering;
    }
    diagnostics_.report("A second start of " + bundleIdentifier_ +
                        " cannot be recognised: the running process keeps quitting and starting.");
    return InstanceRole::alone;
}

void SingleInstance::Reopen() {
    // A direct call from inside this process has no sender to check, and message() and
    // connection() have a meaning only while a bus call is being handled.
    if (calledFromDBus()) {
        QDBusConnectionInterface* bus = connection().interface();
        // The uid comes from the bus, not from the caller's own word. An error reply to this
        // question refuses the caller too.
        const QDBusReply<uint> uid = bus != nullptr ? bus->serviceUid(message().service()) : QDBusReply<uint>();
        if (!uid.isValid() || uid.value() != static_cast<uint>(::getuid())) {
            sendErrorReply(QDBusError::AccessDenied, QStringLiteral("Only the same user can reopen this program."));
            return;
        }
    }
    // Answered at once: the handler may take its time showing windows.
    if (onReopen_) QMetaObject::invokeMethod(this, [this] { onReopen_(); }, Qt::QueuedConnection);
}

}  // namespace coastwheel::linux_platform
