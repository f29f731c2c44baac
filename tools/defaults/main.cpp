// coastwheel-defaults: edits a settings domain, then sends PreferencesUpdated for it on the
// session bus. No other program sends that signal.

#include <cstdlib>
#include <exception>
#include <iostream>
#include <string>
#include <vector>

#include "platform/linux/session/dbus_notifications.hpp"
#include "platform/linux/session/session_bus_address.hpp"
#include "platform/linux/session/xdg_autostart.hpp"
#include "tools/defaults/defaults_tool.hpp"

namespace {

/// Gives an empty string once the bus has the signal, or why it could not be sent. Every wait
/// on the bus is bounded: one that never answers must not hold the command.
std::string announceOnSessionBus(const std::string& domain) {
    const std::string address = coastwheel::linux_platform::sessionBusAddress(std::getenv("DBUS_SESSION_BUS_ADDRESS"),
                                                                              std::getenv("XDG_RUNTIME_DIR"));
    return coastwheel::linux_platform::sendNotification(address, coastwheel::linux_platform::kPreferencesUpdated, domain);
}

}  // namespace

int main(int argc, char** argv) try {
    const std::vector<std::string> arguments(argv + (argc > 0 ? 1 : 0), argv + argc);
    const coastwheel::defaults_tool::Environment environment{
        coastwheel::linux_platform::xdgConfigHome(std::getenv("XDG_CONFIG_HOME"), std::getenv("HOME")),
        announceOnSessionBus,
    };
    return coastwheel::defaults_tool::run(arguments, environment, std::cout, std::cerr);
} catch (const std::exception& error) {
    std::cerr << "coastwheel-defaults: " << error.what() << '\n';
    return 1;
}
