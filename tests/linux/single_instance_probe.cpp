// A second start as main does it: claims the application id given as argument on the
// session bus of DBUS_SESSION_BUS_ADDRESS and with the instance lock in the folder given, and
// exits with the status main would. Prints the role for the test. With --serve, a first
// instance runs on as the program would: it serves reopen requests (printing "reopened" for
// each) until its stdin closes, then exits 0.

#include <QCoreApplication>
#include <QMetaObject>
#include <cstdlib>
#include <iostream>
#include <string>
#include <thread>

#include "platform/linux/loop/qt_descriptor_loop.hpp"
#include "platform/linux/session/single_instance.hpp"

namespace {

class StderrDiagnostics final : public coastwheel::platform::Diagnostics {
public:
    void report(const std::string& message) override { std::cerr << message << '\n'; }
};

const char* roleName(coastwheel::linux_platform::InstanceRole role) {
    using coastwheel::linux_platform::InstanceRole;
    switch (role) {
    case InstanceRole::first:
        return "first";
    case InstanceRole::reopenedRunning:
        return "reopenedRunning";
    case InstanceRole::alone:
        return "alone";
    case InstanceRole::runningNotAnswering:
        return "runningNotAnswering";
    }
    return "?";
}

}  // namespace

int main(int argc, char** argv) try {
    const bool serve = argc == 4 && std::string(argv[3]) == "--serve";
    if (argc != 3 && !serve) {
        std::cerr << "usage: single_instance_probe BUNDLE-IDENTIFIER LOCK-FOLDER [--serve]\n";
        return 2;
    }
    QCoreApplication application(argc, argv);
    StderrDiagnostics diagnostics;
    coastwheel::linux_platform::QtDescriptorLoop loop;
    const char* bus = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    coastwheel::linux_platform::SingleInstance instance(loop, argv[1], {bus != nullptr ? bus : "", std::nullopt, argv[2]},
                                                        diagnostics);
    const auto role = instance.start([] { std::cout << "reopened" << std::endl; });
    std::cout << roleName(role) << std::endl;
    if (serve && role == coastwheel::linux_platform::InstanceRole::first) {
        std::thread([&application] {
            std::string ignored;
            while (std::getline(std::cin, ignored)) {
            }
            QMetaObject::invokeMethod(&application, [] { QCoreApplication::quit(); }, Qt::QueuedConnection);
        }).detach();
        return application.exec();
    }
    // A process that runs on would serve its event loop here; the probe only shows the role.
    return coastwheel::linux_platform::exitStatusFor(role).value_or(3);
} catch (const std::exception& error) {
    std::cerr << "single_instance_probe: " << error.what() << '\n';
    return 4;
}
