// The desktop program: Qt's application on the main thread, the controller, the interface
// description, the tray, and the tap thread on the real devices.

#include "programs/desktop_program.hpp"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <QApplication>
#include <QDBusConnection>
#include <QFileSystemWatcher>
#include <QPixmapCache>
#include <QSocketNotifier>
#include <QThreadPool>
#include <QTimer>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <iostream>
#include <memory>
#include <mutex>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "programs/application_finder.hpp"
#include "programs/desktop_interface.hpp"
#include "programs/desktop_shell.hpp"
#include "platform/linux/doctor/doctor_facts.hpp"
#include "platform/linux/qt/tray_watch.hpp"
#include "platform/linux/session/bus_connect.hpp"
#include "platform/linux/session/instance_lock.hpp"
#include "app/scroll_controller.hpp"
#include "platform/linux/session/dbus_notifications.hpp"
#include "platform/linux/loop/epoll_run_loop.hpp"
#include "platform/linux/input/evdev_tap.hpp"
#include "platform/linux/linux_platform.hpp"
#include "platform/linux/qt/colour_scheme.hpp"
#include "platform/linux/qt/qt_popup.hpp"
#include "platform/linux/qt/qt_tray.hpp"
#include "platform/linux/qt/qt_views.hpp"
#include "platform/linux/qt/resource_folder.hpp"
#include "platform/linux/loop/qt_descriptor_loop.hpp"
#include "platform/linux/loop/qt_main_thread.hpp"
#include "platform/linux/session/session_bus_address.hpp"
#include "programs/user_settings.hpp"
#include "platform/linux/qt/shell_placed_popups.hpp"
#include "platform/linux/settings/settings_file_store.hpp"
#include "platform/linux/session/single_instance.hpp"
#include "platform/linux/session/gnome_shell_popup_placement.hpp"
#include "platform/linux/session/popup_placement.hpp"
#include "platform/linux/session/wayland_globals.hpp"
#include "platform/linux/session/session_window_lookup.hpp"
#include "platform/linux/session/xdg_autostart.hpp"

namespace coastwheel {
namespace {

/// How long the tap thread has to give the devices back before the program ends anyway.
constexpr int kShutdownGraceMilliseconds = 2000;
/// How long a tray has to show up before the settings window comes instead of the icon. At
/// login the panel often starts after us, so it gets longer.
constexpr int kTrayWaitMilliseconds = 3000;
constexpr int kTrayWaitAtLoginMilliseconds = 20000;
/// Device nodes change in bursts (a node, then its permissions): the facts are gathered after.
constexpr int kHotplugSettleMilliseconds = 500;

const char* environment(const char* name) { return std::getenv(name); }

bool set(const char* value) { return value != nullptr && *value != '\0'; }

/// Whether a Wayland compositor accepts a connection on the display's socket.
bool waylandAnswers(const char* display, const char* runtimeDir) {
    if (!set(display)) return false;
    std::string path = display;
    if (path.front() != '/') {
        if (!set(runtimeDir)) return false;
        path = std::string(runtimeDir) + "/" + path;
    }
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (path.size() >= sizeof address.sun_path) return false;
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    const int peer = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (peer < 0) return false;
    const bool answers = ::connect(peer, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    ::close(peer);
    return answers;
}

bool x11Answers(const char* display) {
    if (!set(display)) return false;
    xcb_connection_t* connection = xcb_connect(display, nullptr);
    const bool answers = xcb_connection_has_error(connection) == 0;
    xcb_disconnect(connection);
    return answers;
}

/// Why no display can be used, or nullopt when one answers (or Qt is told to use a platform
/// without one, such as offscreen).
std::optional<std::string> displayProblem() {
    const char* platform = environment("QT_QPA_PLATFORM");
    const std::string chosen = set(platform) ? platform : "";
    const bool wantsX = chosen.empty() || chosen.starts_with("xcb");
    const bool wantsWayland = chosen.empty() || chosen.starts_with("wayland");
    if (!wantsX && !wantsWayland) return std::nullopt;
    const char* x11 = environment("DISPLAY");
    const char* wayland = environment("WAYLAND_DISPLAY");
    if (wantsX && x11Answers(x11)) return std::nullopt;
    if (wantsWayland && waylandAnswers(wayland, environment("XDG_RUNTIME_DIR"))) return std::nullopt;
    std::string why;
    if (wantsX) why = set(x11) ? "the X display " + std::string(x11) + " does not answer" : "DISPLAY is not set";
    if (wantsWayland) {
        why += why.empty() ? "" : " and ";
        why += set(wayland) ? "the Wayland display " + std::string(wayland) + " does not answer" : "WAYLAND_DISPLAY is not set";
    }
    return why;
}

/// The one line said when no display can be used.
std::string noDisplayMessage(const std::string& program, const std::string& why) {
    return program + ": no display can be used (" + why + "). Start it from your desktop session, or run " + program +
           " --doctor to see what is missing (" + program + " --headless runs without a display).";
}

/// While the application is made: Qt's complaints about the display are kept, and a fatal one
/// ends the process with status 1 and one clear line instead of an abort.
std::string qtProgram;
std::vector<std::string> qtPlatformMessages;
void displayFailureHandler(QtMsgType type, const QMessageLogContext&, const QString& message) {
    if (type != QtFatalMsg) {
        qtPlatformMessages.push_back(message.toStdString());
        return;
    }
    const std::string why = qtPlatformMessages.empty() ? message.toStdString() : qtPlatformMessages.front();
    std::cerr << noDisplayMessage(qtProgram, why) << std::endl;
    std::_Exit(1);
}

/// The diagnostics of the desktop program: each report goes to stderr and, once the window can
/// say it, to its Status part as well (on the main thread, whichever thread reported).
class DesktopDiagnostics final : public platform::Diagnostics {
public:
    explicit DesktopDiagnostics(std::string program) : stderr_(std::move(program)) {}
    void report(const std::string& message) override {
        stderr_.report(message);
        const std::lock_guard<std::mutex> lock(mutex_);
        if (!window_ || QCoreApplication::instance() == nullptr) {
            early_.push_back(message);
            return;
        }
        QMetaObject::invokeMethod(qApp, [show = window_, message] { show(message); }, Qt::QueuedConnection);
    }
    /// From now on reports reach `show`; those made before are given to it at once.
    void showIn(std::function<void(const std::string&)> show) {
        std::vector<std::string> early;
        {
            const std::lock_guard<std::mutex> lock(mutex_);
            window_ = show;
            if (show) early.swap(early_);
        }
        for (const auto& message : early) show(message);
    }

private:
    linux_platform::StderrDiagnostics stderr_;
    std::mutex mutex_;
    std::function<void(const std::string&)> window_;
    std::vector<std::string> early_;
};

std::string readText(const char* path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

/// The session bus as found before Qt starts: its address (empty when the environment does not
/// say), and why it cannot be used now, when it cannot.
struct SessionBus {
    std::string address;
    std::optional<std::string> problem;
};

/// Before Qt or any thread can touch the session bus: one that does not answer would hold them.
SessionBus checkSessionBus() {
    SessionBus bus;
    bus.address = linux_platform::sessionBusAddress(environment("DBUS_SESSION_BUS_ADDRESS"), environment("XDG_RUNTIME_DIR"));
    bus.problem = linux_platform::keepLibrariesOffAnUnusableSessionBus(bus.address);
    return bus;
}

/// Notifications are asked for every few seconds where the bus's coming back cannot be seen in
/// the file system: the desktop program runs for a whole session.
constexpr std::chrono::seconds kAskForTheBusEvery{3};

linux_platform::DBusNotificationOptions followingOptions(const SessionBus& bus) {
    linux_platform::DBusNotificationOptions options;
    options.askEvery = kAskForTheBusEvery;
    options.knownProblem = bus.problem;
    return options;
}

/// Every service of the desktop platform. Made once and never destroyed: the tap thread and the
/// controller use them until the process ends.
struct DesktopServices {
    /// Made once the application exists; the status bar asks it before asking Qt.
    linux_qt::TrayWatch* trayWatch = nullptr;

    /// Made on the main thread, once the application is there.
    DesktopServices(const builds::FeatureSet& features, const SessionBus& bus)
        : diagnostics(features.executableName),
          defaults(openUserSettingsDomain(features.applicationId, diagnostics)),
          notifications(mainLoop, bus.address, diagnostics, followingOptions(bus)),
          tap(*defaults, diagnostics, tapOptions()),
          windowFinder(linux_platform::openSessionWindowLookup(&diagnostics, features.sameWindowCheck)),
          application({QString::fromUtf8(features.displayName), QStringLiteral(COASTWHEEL_VERSION),
                       QObject::tr("Inverted and inertial scrolling for the Linux desktop.")}),
          tray([this] { return trayWatch != nullptr && trayWatch->current() != linux_qt::TrayKind::none; }),
          resources(linux_qt::ResourceFolder::forRunningProgram()),
          autostart(linux_platform::xdgConfigHome(environment("XDG_CONFIG_HOME"), environment("HOME")),
                     features.applicationId, features.displayName,
                     environment("PATH") != nullptr ? environment("PATH") : ""),
          services{tap,       *windowFinder, popups,      *defaults, notifications, runLoops,  mainThread,
                   threads,   application,  diagnostics, tray, resources,        images,    autostart} {}

    /// Events are located where the session's window lookup has the pointer, when it knows.
    linux_platform::EvdevTapOptions tapOptions() {
        linux_platform::EvdevTapOptions options;
        options.pointerPosition = [this] { return windowFinder->pointerPosition(); };
        return options;
    }

    /// Qt's event loop, as the session bus's connections see it.
    linux_platform::QtDescriptorLoop mainLoop;
    DesktopDiagnostics diagnostics;
    std::unique_ptr<platform::SettingsStore> defaults;
    linux_platform::DBusNotificationCenter notifications;
    linux_platform::EvdevTap tap;
    // Its own connection to the X server or the compositor: lookups run on the tap thread.
    // Where it cannot answer, every window is 0 (it said so once at start).
    std::unique_ptr<linux_platform::WindowLookup> windowFinder;
    linux_qt::QtPopups popups;
    linux_platform::LinuxRunLoops runLoops;
    linux_platform::QtMainThread mainThread;
    linux_platform::LinuxThreads threads;
    linux_qt::QtApplication application;
    linux_qt::QtTray tray;
    linux_qt::ResourceFolder resources;
    linux_qt::QtImages images;
    linux_platform::XdgAutostart autostart;
    platform::Platform services;
};

/// The name the program was started under, for messages.
std::string programName(int argc, char** argv, const builds::FeatureSet& features) {
    return argc > 0 && argv[0] != nullptr && *argv[0] != '\0' ? std::filesystem::path(argv[0]).filename().string()
                                                               : features.executableName;
}

/// Under Wayland the hold popup can be put where it belongs only by our GNOME Shell extension or
/// as a layer surface (Qt on Wayland both), or through XWayland (all our windows there). Set
/// before Qt reads it, while no other thread runs.
linux_platform::PopupPlacementChoice choosePlatformForThePopup(const SessionBus& bus) {
    const auto session = linux_platform::SessionEnvironment::fromProcess();
    const auto qtPlatform =
        environment("QT_QPA_PLATFORM") ? std::optional<std::string>(environment("QT_QPA_PLATFORM")) : std::nullopt;
    // A bus that does not answer is not asked: the extension is then as good as absent.
    const auto shellPlaced = linux_platform::chooseShellPlacedPopup(session, qtPlatform, [&bus] {
        return !bus.problem && linux_platform::gnomeShellPlacesPopups(bus.address);
    });
    const auto placement =
        shellPlaced ? *shellPlaced
                    : linux_platform::choosePopupPlacement(
                          session, qtPlatform,
                          [&session] { return linux_platform::x11DisplayAnswers(session.x11Display.value_or("")); },
                          linux_platform::layerShellPopupBuilt() ? std::function<bool()>([&session] {
                              return linux_platform::compositorOffersLayerShell(session);
                          })
                                                                 : std::function<bool()>());
    if (placement.qtPlatform) ::setenv("QT_QPA_PLATFORM", placement.qtPlatform->c_str(), 1);
    return placement;
}

/// Where the GNOME Shell extension places the popup, it is told the popup's title; both are kept
/// for the program's life: the claim is the extension's to keep while we are on the bus.
void claimShellPlacedPopup(const builds::FeatureSet& features, const SessionBus& bus, QApplication& application,
                           DesktopServices& services) {
    const std::string title = linux_platform::holdPopupTitle(features.displayName);
    new linux_qt::ShellPlacedPopups(QString::fromStdString(title), &application);
    const auto* claim = new linux_platform::GnomeShellPopupClaim(bus.address, title);
    if (claim->problem())
        services.diagnostics.report("the hold popup may show where GNOME Shell puts new windows: " + *claim->problem());
}

/// Qt's application, made once and kept until the process ends. A display Qt cannot use ends
/// the process with one clear line (displayFailureHandler).
QApplication& makeQtApplication(int argc, char** argv, const std::string& program, const builds::FeatureSet& features) {
    // Qt keeps the count by reference for the life of the application.
    static int qtArgc = 0;
    qtArgc = argc;
    qtProgram = program;
    const QtMessageHandler previousHandler = qInstallMessageHandler(displayFailureHandler);
    auto* application = new QApplication(qtArgc, argv);
    qInstallMessageHandler(previousHandler);
    for (const auto& message : qtPlatformMessages) std::cerr << message << '\n';
    QApplication::setApplicationName(QString::fromUtf8(features.executableName));
    QApplication::setApplicationDisplayName(QString::fromUtf8(features.displayName));
    QApplication::setApplicationVersion(QStringLiteral(COASTWHEEL_VERSION));
    QApplication::setDesktopFileName(QString::fromUtf8(features.applicationId));
    linux_qt::followDesktopColourScheme();
    // The program lives in the tray: closing its windows does not end it.
    QApplication::setQuitOnLastWindowClosed(false);
    // Qt's pixmap cache arms a 30 s timer with its first entry (the icon scaled for the tray,
    // the window's icon) to age what it holds: a program at rest would wake for it after every
    // drawing. Nothing here draws often enough for kept copies to matter, so it keeps none.
    QPixmapCache::setCacheLimit(0);
    // Qt scales and converts large images (the window's frames as it paints) on its global
    // thread pool, whose idle threads wake after 30 s to end: once the window has been drawn,
    // as many threads as cores would wake at rest. They stay asleep instead, without a deadline.
    QThreadPool::globalInstance()->setExpiryTimeout(-1);
    return *application;
}

/// The single-instance claim of this deliverable, by bus name and lock.
std::unique_ptr<linux_platform::SingleInstance> singleInstance(DesktopServices& services,
                                                               const builds::FeatureSet& features, const SessionBus& bus) {
    const auto configHome = linux_platform::xdgConfigHome(environment("XDG_CONFIG_HOME"), environment("HOME"));
    return std::make_unique<linux_platform::SingleInstance>(
        services.mainLoop, features.applicationId,
        linux_platform::InstancePlaces{bus.address, bus.problem,
                                       linux_platform::instanceLockFolder(environment("XDG_RUNTIME_DIR"), configHome)},
        services.diagnostics);
}

/// The end of the program, on SIGINT, SIGTERM or the menu's Quit: the devices are given back
/// before the application quits; a tap thread that does not answer within the grace is left to
/// the kernel, which drops grabs and mirrors with the process.
class Shutdown {
public:
    Shutdown(DesktopServices& services, linux_platform::TerminationSignals& termination)
        : services_(services), termination_(termination),
          signals_(termination.fd(), QSocketNotifier::Read) {
        QObject::connect(&signals_, &QSocketNotifier::activated, &signals_, [this] {
            if (termination_.take() != 0) quit();
        });
    }

    void quit() {
        if (stopping_) return;
        stopping_ = true;
        // No try at a bus that came back may hold the loop that ends the program.
        services_.notifications.stopFollowing();
        services_.tap.shutdown(
            [] { QMetaObject::invokeMethod(qApp, [] { QApplication::quit(); }, Qt::QueuedConnection); });
        QTimer::singleShot(kShutdownGraceMilliseconds, qApp, [] { QApplication::quit(); });
    }

private:
    DesktopServices& services_;
    linux_platform::TerminationSignals& termination_;
    QSocketNotifier signals_;
    bool stopping_ = false;
};

/// Calls `changed` once a folder has been quiet for `settle` after a change in it.
void followFolder(const std::string& folder, int settleMilliseconds, std::function<void()> changed) {
    auto* watch = new QFileSystemWatcher(QStringList{QString::fromStdString(folder)}, qApp);
    auto* settle = new QTimer(qApp);
    settle->setSingleShot(true);
    settle->setInterval(settleMilliseconds);
    QObject::connect(settle, &QTimer::timeout, qApp, std::move(changed));
    QObject::connect(watch, &QFileSystemWatcher::directoryChanged, qApp, [settle] { settle->start(); });
}

/// The settings file changes when another process writes it (renamed over, so the folder is
/// watched), and devices plugged in or out change the Status part: the shell follows both.
void followSettingsAndDevices(DesktopShell& shell) {
    const auto configHome = linux_platform::xdgConfigHome(environment("XDG_CONFIG_HOME"), environment("HOME"));
    followFolder(linux_platform::settingsDirectory(configHome).string(), 50, [&shell] { shell.settingsFileChanged(); });
    followFolder("/dev/input", kHotplugSettleMilliseconds, [&shell] { shell.refreshStatus(); });
}

/// The tray the desktop offers, watched from now on; only the xcb platform has an X tray.
linux_qt::TrayWatch* watchTheTray(std::function<void()> changed) {
    const std::string x11 = QGuiApplication::platformName() == QStringLiteral("xcb") && set(environment("DISPLAY"))
                                ? environment("DISPLAY")
                                : "";
    return new linux_qt::TrayWatch(QDBusConnection::sessionBus(), x11, std::move(changed));
}

/// The services are never destroyed, so what outlives the application is let go of here.
void leaveTheSession(DesktopServices& services) {
    // What the window lookup set up in the compositor is taken down (a tap thread that is still
    // running finds no windows from now on).
    services.windowFinder->leaveSession();
    // The tap thread may still report while the application goes: to stderr only from now on.
    services.diagnostics.showIn({});
}

}  // namespace

int runDesktop(const builds::FeatureSet& features, int argc, char** argv) {
    const std::string program = programName(argc, argv, features);
    // A display that does not answer is said in one line; Qt itself would abort.
    if (const auto why = displayProblem()) {
        std::cerr << noDisplayMessage(program, *why) << std::endl;
        return 1;
    }
    // Before any thread (Qt's own included) starts, so that all inherit the mask; so is the rest
    // up to the application, as it reads or changes the environment.
    linux_platform::TerminationSignals termination;
    const SessionBus bus = checkSessionBus();
    const auto placement = choosePlatformForThePopup(bus);
    QApplication& application = makeQtApplication(argc, argv, program, features);

    auto* services = new DesktopServices(features, bus);
    if (placement.placement == linux_platform::PopupPlacement::shellExtension)
        claimShellPlacedPopup(features, bus, application, *services);
    if (const auto icon = services->resources.resourcePath("coastwheel", "png"))
        QApplication::setWindowIcon(QIcon(QString::fromStdString(icon->string())));

    DesktopShell* shell = nullptr;
    // Kept until the program ends, so that the bus name, the lock and its socket go with it.
    const auto instance = singleInstance(*services, features, bus);
    const auto role = instance->start([&shell] {
        if (shell != nullptr) shell->reopen();
    });
    if (const auto status = linux_platform::exitStatusFor(role)) return *status;

    Shutdown shutdown(*services, termination);
    services->trayWatch = watchTheTray([&shell] {
        if (shell != nullptr) shell->trayChanged();
    });

    // One lookup of the main thread's for the settings window's part and the Status part.
    std::optional<linux_qt::ApplicationFinder> finder;
    if (features.sameWindowCheck)
        finder = sessionApplicationFinder(*services->windowFinder, {features.executableName, features.applicationId});
    auto* controller = new ScrollController(services->services, features);
    controller->writeFirstRunDefaults();
    auto interface = loadDesktopInterface(*controller, services->trayWatch->current() == linux_qt::TrayKind::xembed,
                                          [&shutdown] { shutdown.quit(); },
                                          [services] { return services->autostart.changeProblem(); },
                                          finder ? std::function<linux_qt::ApplicationFinder()>([&finder] { return *finder; })
                                                 : std::function<linux_qt::ApplicationFinder()>());
    // A tray that takes the icon has as long to show it as a tray has to come.
    const bool atLogin = startedAtLogin(environment("DESKTOP_AUTOSTART_ID"), readText("/proc/self/cgroup"));
    const std::chrono::milliseconds trayWait(atLogin ? kTrayWaitAtLoginMilliseconds : kTrayWaitMilliseconds);
    shell = new DesktopShell(
        *controller, *interface,
        {[services] { return services->trayWatch->current(); },
         [] { return linux_platform::doctor::gatherSystemFacts("/", static_cast<int>(::getpid())); },
         finder ? finder->unavailable : std::function<std::optional<std::string>()>(),
         [services] { services->tap.reconsiderDevices(); },
         [services] { return services->trayWatch->iconShown(); }, trayWait});
    services->diagnostics.showIn([shell](const std::string& message) { shell->reportProblem(message); });
    controller->finishLaunching();
    shell->start();
    shell->waitForTray(trayWait);
    followSettingsAndDevices(*shell);

    const int status = QApplication::exec();
    leaveTheSession(*services);
    // The views belong to the controller's interface until the process ends.
    static_cast<void>(interface.release());
    return status;
}

}  // namespace coastwheel
