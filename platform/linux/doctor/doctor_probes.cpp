/*
 * Asks the two places where a tray can announce itself, a well-known D-Bus name and an X
 * selection, whether they have an owner. Each probe opens a connection of its own and closes it
 * before returning. False means that the server answered and there is no owner; a failure on the
 * way gives nullopt.
 */
#include "platform/linux/doctor/doctor_probes.hpp"

#include <xcb/xcb.h>

#include <QtCore/QCoreApplication>
#include <QtDBus/QDBusConnection>
#include <QtDBus/QDBusMessage>
#include <QtDBus/QDBusReply>
#include <cstdlib>
#include <memory>

namespace coastwheel::linux_platform::doctor {

std::optional<bool> probeStatusNotifierWatcher(const std::string& busAddress) {
    constexpr int kReplyTimeoutMilliseconds = 2000;
    // QtDBus wants an application object; --doctor has none of its own.
    static int argc = 1;
    // QCoreApplication keeps referring to argc and argv, so they are static, and argv needs a
    // writable array.
    static char programName[] = "coastwheel-doctor";
    static char* argv[] = {programName, nullptr};
    std::unique_ptr<QCoreApplication> application;
    if (QCoreApplication::instance() == nullptr) application = std::make_unique<QCoreApplication>(argc, argv);
    const QString name = QStringLiteral("coastwheel-doctor");
    std::optional<bool> owned;
    {
        QDBusConnection bus = QDBusConnection::connectToBus(QString::fromStdString(busAddress), name);
        if (bus.isConnected()) {
            QDBusMessage ask = QDBusMessage::createMethodCall(
                QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
                QStringLiteral("org.freedesktop.DBus"), QStringLiteral("NameHasOwner"));
            ask << QStringLiteral("org.kde.StatusNotifierWatcher");
            const QDBusReply<bool> reply = bus.call(ask, QDBus::Block, kReplyTimeoutMilliseconds);
            if (reply.isValid()) owned = reply.value();
        }
    }
    // The inner block has already destroyed the connection object; a live one would keep the
    // connection open past this call.
    QDBusConnection::disconnectFromBus(name);
    return owned;
}

std::optional<bool> probeXembedTray(const std::string& display) {
    struct Disconnect {
        void operator()(xcb_connection_t* connection) const { xcb_disconnect(connection); }
    };
    int screenNumber = 0;
    std::unique_ptr<xcb_connection_t, Disconnect> connection(xcb_connect(display.c_str(), &screenNumber));
    // xcb_connect reports failure through this call and not by returning null, and a failed
    // connection still has to be released, which the deleter does.
    if (xcb_connection_has_error(connection.get()) != 0) return std::nullopt;
    const std::string atomName = "_NET_SYSTEM_TRAY_S" + std::to_string(screenNumber);
    // The 0 creates the atom if nobody has used it yet, so a display without a tray reaches the
    // owner question and answers false.
    const auto atomCookie = xcb_intern_atom(connection.get(), 0, static_cast<uint16_t>(atomName.size()), atomName.c_str());
    std::unique_ptr<xcb_intern_atom_reply_t, decltype(&std::free)> atom(
        xcb_intern_atom_reply(connection.get(), atomCookie, nullptr), &std::free);
    if (!atom) return std::nullopt;
    const auto ownerCookie = xcb_get_selection_owner(connection.get(), atom->atom);
    std::unique_ptr<xcb_get_selection_owner_reply_t, decltype(&std::free)> owner(
        xcb_get_selection_owner_reply(connection.get(), ownerCookie, nullptr), &std::free);
    if (!owner) return std::nullopt;
    return owner->owner != XCB_WINDOW_NONE;
}

}  // namespace coastwheel::linux_platform::doctor
