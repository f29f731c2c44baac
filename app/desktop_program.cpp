// The desktop program: Qt's application on the main thread, the controller, the interface
// description, the tray, and the tap thread on the real devices.

#include "app/desktop_program.hpp"

#include <QApplication>
#include <QDBusConnection>
#include <QSocketNotifier>
#include <QTimer>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>

#include "app/desktop_interface.hpp"
#include "app/scroll_controller.hpp"
#include "platform/linux/session/dbus_notifications.hpp"
#include "platform/linux/loop/epoll_run_loop.hpp"
#include "platform/linux/input/evdev_tap.hpp"
#include "platform/linux/linux_platform.hpp"
#include "platform/linux/qt/qt_popup.hpp"
#include "platform/linux/qt/qt_status_bar.hpp"
#include "platform/linux/qt/qt_views.hpp"
#include "platform/linux/qt/resource_bundle.hpp"
#include "platform/linux/loop/qt_main_thread.hpp"
#include "platform/linux/session/session_bus_address.hpp"
#include "app/user_settings.hpp"
#include "platform/linux/settings/settings_file_store.hpp"
#include "platform/linux/session/single_instance.hpp"
#include "platform/linux/session/popup_placement.hpp"
#include "platform/linux/session/session_window_lookup.hpp"
#include "platform/linux/session/xdg_autostart.hpp"

namespace coastwheel {
namespace {

/// How long the tap thread has to give the devices back before the program ends anyway.
constexpr int kShutdownGraceMilliseconds = 2000;

const char* environment(const char* name) { return std::getenv(name); }

/// Where the session bus is; empty when the environment does not say.
std::string busAddress() {
    return linux_platform::sessionBusAddress(environment("DBUS_SESSION_BUS_ADDRESS"), environment("XDG_RUNTIME_DIR"));
}

/// Makes a new connection to the session bus, under a name of its own, for a bus that came back.
/// At `address` when there is one: libdbus looks the session bus up once per process, so a
/// per-user bus missing at the start would never be found through it.
std::function<QDBusConnection()> reconnectSessionBus(std::string address) {
    return [address = std::move(address)] {
        static int attempts = 0;
        const QString name = QStringLiteral("coastwheel-notifications-%1").arg(++attempts);
        if (address.empty()) return QDBusConnection::connectToBus(QDBusConnection::SessionBus, name);
        return QDBusConnection::connectToBus(QString::fromStdString(address), name);
    };
}

/// Every service of the desktop platform. Made once and never destroyed: the tap thread and the
/// controller use them until the process ends.
struct DesktopServices {
    explicit DesktopServices(const builds::FeatureSet& features)
        : diagnostics(features.executableName),
          defaults(openUserSettingsDomain(features.bundleIdentifier, diagnostics)),
          notifications(QDBusConnection::sessionBus(), diagnostics, reconnectSessionBus(busAddress()), busAddress()),
          tap(*defaults, diagnostics, tapOptions()),
          windowServer(linux_platform::openSessionWindowLookup(&diagnostics, features.sameWindowCheck)),
          application({QString::fromUtf8(features.displayName), QStringLiteral(COASTWHEEL_VERSION),
                       QObject::tr("Inverted and inertial scrolling for the Linux desktop.")}),
          bundle(linux_qt::ResourceBundle::forRunningProgram()),
          loginItems(linux_platform::xdgConfigHome(environment("XDG_CONFIG_HOME"), environment("HOME")),
                     features.bundleIdentifier, features.displayName,
                     environment("PATH") != nullptr ? environment("PATH") : ""),
          services{tap,       *windowServer, popups,      *defaults, notifications, runLoops,  mainThread,
                   threads,   application,  diagnostics, statusBar, bundle,        images,    loginItems} {}

    /// Events are located where the session's window lookup has the pointer, when it knows.
    linux_platform::EvdevTapOptions tapOptions() {
        linux_platform::EvdevTapOptions options;
        options.pointerPosition = [this] { return windowServer->pointerPosition(); };
        return options;
    }

    linux_platform::StderrDiagnostics diagnostics;
    std::unique_ptr<platform::SettingsStore> defaults;
    linux_platform::DBusNotificationCenter notifications;
    linux_platform::EvdevTap tap;
    // Its own connection to the X server or the compositor: lookups run on the tap thread.
    // Where it cannot answer, every window is 0 (it said so once at start).
    std::unique_ptr<linux_platform::WindowLookup> windowServer;
    linux_qt::QtPopups popups;
    linux_platform::LinuxRunLoops runLoops;
    linux_platform::QtMainThread mainThread;
    linux_platform::LinuxThreads threads;
    linux_qt::QtApplication application;
    linux_qt::QtStatusBar statusBar;
    linux_qt::ResourceBundle bundle;
    linux_qt::QtImages images;
    linux_platform::XdgAutostart loginItems;
    platform::Platform services;
};

}  // namespace

template <class Build>
int runDesktop(int argc, char** argv) {
    constexpr const builds::FeatureSet& features = Build::features;
    // Before any thread (Qt's D-Bus thread included) starts, so that all inherit the mask.
    linux_platform::TerminationSignals termination;

    // Under Wayland our windows go through XWayland where it is there: only there can the hold
    // popup be put where it belongs. Set before Qt reads it, while no other thread runs.
    const auto session = linux_platform::SessionEnvironment::fromProcess();
    const auto placement = linux_platform::choosePopupPlacement(
        session,
        environment("QT_QPA_PLATFORM") ? std::optional<std::string>(environment("QT_QPA_PLATFORM")) : std::nullopt,
        [&session] { return linux_platform::x11DisplayAnswers(session.x11Display.value_or("")); });
    if (placement.qtPlatform) ::setenv("QT_QPA_PLATFORM", placement.qtPlatform->c_str(), 1);

    // Qt keeps the count by reference for the life of the application.
    static int qtArgc = 0;
    qtArgc = argc;
    QApplication qtApplication(qtArgc, argv);
    QApplication::setApplicationName(QString::fromUtf8(features.executableName));
    QApplication::setApplicationDisplayName(QString::fromUtf8(features.displayName));
    QApplication::setApplicationVersion(QStringLiteral(COASTWHEEL_VERSION));
    QApplication::setDesktopFileName(QString::fromUtf8(features.bundleIdentifier));
    // The program lives in the tray: closing its windows does not end it.
    QApplication::setQuitOnLastWindowClosed(false);

    auto* services = new DesktopServices(features);
    if (const auto icon = services->bundle.resourcePath("coastwheel", "png"))
        QApplication::setWindowIcon(QIcon(QString::fromStdString(icon->string())));

    ScrollController<Build>* controller = nullptr;
    auto* instance = new linux_platform::SingleInstance(QDBusConnection::sessionBus(), features.bundleIdentifier,
                                                        services->diagnostics);
    const auto role = instance->start([&controller] {
        if (controller == nullptr) return;
        bool visible = false;
        for (const QWidget* window : QApplication::topLevelWidgets()) visible = visible || window->isVisible();
        // True asks for the platform's own handling, and a tray program has none: nothing more.
        controller->shouldHandleReopen(visible);
    });
    if (const auto status = linux_platform::exitStatusFor(role)) return *status;

    bool stopping = false;
    const auto quit = [services, &stopping] {
        if (stopping) return;
        stopping = true;
        // The devices are given back before the program ends; a tap thread that does not answer
        // is left to the kernel, which drops grabs and mirrors with the process.
        services->tap.shutdown(
            [] { QMetaObject::invokeMethod(qApp, [] { QApplication::quit(); }, Qt::QueuedConnection); });
        QTimer::singleShot(kShutdownGraceMilliseconds, qApp, [] { QApplication::quit(); });
    };
    QSocketNotifier signalNotifier(termination.fd(), QSocketNotifier::Read);
    QObject::connect(&signalNotifier, &QSocketNotifier::activated, &signalNotifier, [&termination, &quit] {
        if (termination.take() != 0) quit();
    });

    controller = new ScrollController<Build>(services->services);
    controller->writeFirstRunDefaults();
    auto interface = loadDesktopInterface(*controller, linux_qt::trayHostsMenuWidgets(), quit);
    controller->finishLaunching();
    const int status = QApplication::exec();
    // The services are never destroyed, so what the window lookup set up in the compositor is
    // taken down here (a tap thread that is still running finds no windows from now on).
    services->windowServer->leaveSession();
    // The views belong to the controller's interface until the process ends.
    static_cast<void>(interface.release());
    return status;
}

#define COASTWHEEL_INSTANTIATE_DESKTOP(Build) template int runDesktop<Build>(int, char**);
COASTWHEEL_FOR_EACH_BUILD(COASTWHEEL_INSTANTIATE_DESKTOP)

}  // namespace coastwheel
