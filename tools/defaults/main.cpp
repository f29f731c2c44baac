// coastwheel-defaults: edits a settings domain, then sends PreferencesUpdated for it on the
// session bus. No other program sends that signal.

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <cstdlib>
#include <exception>
#include <iostream>
#include <string>
#include <vector>

#include "platform/linux/session/bus_connect.hpp"
#include "platform/linux/session/dbus_notifications.hpp"
#include "platform/linux/session/session_bus_address.hpp"
#include "platform/linux/session/xdg_autostart.hpp"
#include "tools/defaults/defaults_tool.hpp"

namespace {

/// Gives an empty string once the bus has the signal, or why it could not be sent.
std::string announceOnSessionBus(const std::string& domain) {
    // Checked within a bound first: QtDBus would wait without one on a bus that never answers.
    const std::string address = coastwheel::linux_platform::sessionBusAddress(std::getenv("DBUS_SESSION_BUS_ADDRESS"),
                                                                              std::getenv("XDG_RUNTIME_DIR"));
    if (const auto problem = address.empty() ? std::nullopt : coastwheel::linux_platform::busUseProblem(address))
        return "the session bus at " + address + " cannot be used: " + *problem;
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) return "no D-Bus session bus: " + bus.lastError().message().toStdString();
    const auto signal = coastwheel::linux_platform::notificationSignal(coastwheel::linux_platform::kPreferencesUpdated, domain);
    if (!bus.send(signal)) return "the session bus did not take the signal: " + bus.lastError().message().toStdString();
    // The bus answers in order, so after this reply it has the signal even if we exit at once.
    const QDBusMessage ping = QDBusMessage::createMethodCall("org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                             "org.freedesktop.DBus.Peer", "Ping");
    const QDBusMessage reply = bus.call(ping);
    if (reply.type() == QDBusMessage::ErrorMessage) return "the session bus did not answer: " + reply.errorMessage().toStdString();
    return {};
}

}  // namespace

int main(int argc, char** argv) try {
    const std::vector<std::string> arguments(argv + (argc > 0 ? 1 : 0), argv + argc);
    // Qt sees only the program's name; the arguments are ours.
    int qtArgc = argc > 0 ? 1 : 0;
    QCoreApplication application(qtArgc, argv);
    const coastwheel::defaults_tool::Environment environment{
        coastwheel::linux_platform::xdgConfigHome(std::getenv("XDG_CONFIG_HOME"), std::getenv("HOME")),
        announceOnSessionBus,
    };
    return coastwheel::defaults_tool::run(arguments, environment, std::cout, std::cerr);
} catch (const std::exception& error) {
    std::cerr << "coastwheel-defaults: " << error.what() << '\n';
    return 1;
}
