// Puts one scene of the desktop shell on the X display for scripts/screenshots.sh: the real
// forms, tray item and hold popup, with the simulated platform's settings behind them, and a
// Status part that shows example devices (a wheel mouse, a touchpad, a keyboard with a wheel).
//   screenshot_scene DELIVERABLE settings|status|status-no-access|menu|popup|popup-again|popup-twice|popup-faint [UP DOWN]
//     (UP DOWN: mask heights for the popups)
// popup-again shows the popup, fades it out and shows it again, as holds do, every 4 s.
//   screenshot_scene coastwheel hold-replay TOUCHPAD.evemu UNTIL_MS
// hold-replay runs the controller against a touchpad recording on the simulated clock, kept in
// step with real time up to UNTIL_MS, with the real popup: what a hold on that touchpad shows.
// It stays up until killed.

#include <QApplication>
#include <QGroupBox>
#include <QLabel>
#include <QScreen>
#include <QElapsedTimer>
#include <QScrollArea>
#include <linux/input-event-codes.h>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <iostream>
#include <string>

#include "programs/desktop_interface.hpp"
#include "programs/desktop_shell.hpp"
#include "programs/replay/recording_script.hpp"
#include "programs/replay/replay_touchpad.hpp"
#include "settings/setting_keys.hpp"
#include "hold/speed_law.hpp"
#include "platform/linux/qt/colour_scheme.hpp"
#include "platform/linux/qt/qt_popup.hpp"
#include "platform/linux/qt/shell_placed_popups.hpp"
#include "platform/linux/session/gnome_shell_popup_placement.hpp"
#include "platform/linux/session/session_bus_address.hpp"
#include "platform/linux/qt/resource_folder.hpp"
#include "platform/sim/sim_platform.hpp"

namespace coastwheel {
namespace {

// main fills this by position, so the order of the fields matters. `up` and `down` are read by the
// popup scene alone, `recording` and `untilMs` by hold-replay alone.
struct Scene {
    std::string name;
    int up = 0;
    int down = 0;
    /// hold-replay: the touchpad recording and the virtual time at which to stop.
    std::string recording;
    // In milliseconds from the start of the recording's playback; the clock stops exactly here.
    int untilMs = 0;
};

linux_platform::doctor::SystemFacts exampleFacts() {
    using linux_platform::doctor::InputDeviceFacts;
    linux_platform::doctor::SystemFacts facts;
    facts.uinput = {true, true};
    InputDeviceFacts mouse{"/dev/input/event5", "Logitech M705", "usb-0000:00:14.0-2/input0", {}, true};
    mouse.description.name = mouse.name;
    mouse.description.vendor = 0x046d;
    mouse.description.product = 0x101b;
    for (const int code : {REL_X, REL_Y, REL_WHEEL, REL_HWHEEL, REL_WHEEL_HI_RES}) mouse.description.enableEvent(EV_REL, code);
    mouse.description.enableEvent(EV_KEY, BTN_LEFT);
    InputDeviceFacts touchpad{"/dev/input/event7", "SynPS/2 Synaptics TouchPad", "isa0060/serio1/input0", {}, true};
    touchpad.description.name = touchpad.name;
    touchpad.description.vendor = 0x0002;
    touchpad.description.product = 0x0007;
    for (const int code : {ABS_X, ABS_Y, ABS_MT_SLOT, ABS_MT_POSITION_X}) touchpad.description.enableEvent(EV_ABS, code);
    for (const int code : {BTN_TOUCH, BTN_TOOL_FINGER, BTN_TOOL_DOUBLETAP}) touchpad.description.enableEvent(EV_KEY, code);
    touchpad.description.enableProperty(INPUT_PROP_POINTER);
    InputDeviceFacts keyboard{"/dev/input/event3", "Microsoft Natural Ergonomic Keyboard 4000", "usb-0000:00:14.0-3/input1", {}, true};
    keyboard.description.name = keyboard.name;
    for (int code = KEY_Q; code <= KEY_P; ++code) keyboard.description.enableEvent(EV_KEY, code);
    keyboard.description.enableEvent(EV_REL, REL_WHEEL);
    facts.devices = {keyboard, mouse, touchpad};
    return facts;
}

/// Lays a gradient with text over the screen, for the translucent popup to show against.
void showBackdrop(QLabel& backdrop) {
    backdrop.setText(QStringLiteral("<div style='font-size:40px'>Lorem ipsum dolor sit amet, consectetur "
                                    "adipiscing elit. Sed do eiusmod tempor incididunt ut labore et dolore "
                                    "magna aliqua. Ut enim ad minim veniam, quis nostrud exercitation.</div>"));
    backdrop.setWordWrap(true);
    backdrop.setStyleSheet(QStringLiteral("background: qlineargradient(x1:0, y1:0, x2:1, y2:1, stop:0 #f6d365, "
                                          "stop:1 #4a7bd0); color: #202020; padding: 40px;"));
    // Only the top edge moves, so a strip of 40 px stays free above the backdrop. On a 1440 × 900
    // screen it covers y 40 to 900.
    backdrop.setGeometry(QGuiApplication::primaryScreen()->geometry().adjusted(0, 40, 0, 0));
    backdrop.show();
}

int holdReplay(QApplication& application, const Scene& scene, sim::SimPlatform& sim, ScrollController& controller,
               QLabel& backdrop) {
    if (!controller.features().holdAndScroll) {
        std::cerr << "screenshot_scene: " << controller.features().displayName << " has no hold-and-scroll\n";
        return 2;
    } else {
        sim.defaults.setBool(true, keys::holdAndScrollEnabled);
        sim.defaults.setFloat(3.0f, keys::holdAndScrollDelay);
        sim.defaults.setBool(false, keys::useInertialScrolling);
        const replay::RecordingScript script = replay::loadRecordingScript({scene.recording}, linux_platform::WheelSettings{});
        if (script.touchpads.empty() || !script.touchpads.front()) {
            std::cerr << "screenshot_scene: " << scene.recording << " is not a touchpad recording\n";
            return 2;
        }
        const platform::TapProxy proxy = sim.events.addDevice();
        replay::ReplayTouchpad touchpad(*script.touchpads.front(), sim.events, proxy);
        for (const auto& scripted : script.events) sim.input(scripted.at, [&touchpad, &scripted] { touchpad.handle(scripted); });
        showBackdrop(backdrop);
        // The virtual clock follows real time, so the popup shows and its masks move as on the device.
        QElapsedTimer elapsed;
        QTimer clock;
        QObject::connect(&clock, &QTimer::timeout, &application, [&] {
            const auto now = std::min<qint64>(elapsed.elapsed(), scene.untilMs);
            sim.advanceTo(std::chrono::milliseconds(now));
            sim.mainThread.drain();
            if (now == scene.untilMs) clock.stop();
        });
        QTimer::singleShot(500, &application, [&] {
            elapsed.start();
            clock.start(5);
        });
        (void)controller;
        return QApplication::exec();
    }
}

int show(const builds::FeatureSet& features, QApplication& application, const Scene& scene) {
    // As the program names itself, so that window titles read as they do there.
    QApplication::setApplicationDisplayName(QString::fromUtf8(features.displayName));
    // As the program does: GTK_THEME=Adwaita:dark photographs the dark colours.
    linux_qt::followDesktopColourScheme();
    sim::SimPlatform sim;
    linux_qt::QtTray tray;
    linux_qt::QtPopups popups;
    linux_qt::QtImages images;
    linux_qt::ResourceFolder resources = linux_qt::ResourceFolder::forRunningProgram();
    linux_qt::QtApplication about({QString::fromUtf8(features.displayName), QStringLiteral("0.1.0"), {}});
    platform::Platform services{sim.events,      sim.windowFinder, popups,    sim.defaults, sim.notifications,
                                sim.runLoops,    sim.mainThread,   sim.threads, about,      sim.diagnostics,
                                tray,       resources,           images,    sim.autostart};
    ScrollController controller(services, features);
    controller.writeFirstRunDefaults();
    // applications, applications-unavailable: the part for the applications left alone, with a
    // list, on a desktop whose lookup answers and on one where none does.
    const bool applications = scene.name == "applications" || scene.name == "applications-unavailable";
    const bool lookupWorks = scene.name != "applications-unavailable";
    if (applications) sim.defaults.setStringList({"org.blender.Blender", "Steam", "org.freecad.FreeCAD"}, keys::excludedApplications);
    linux_qt::ApplicationFinder finder;
    finder.unavailable = [lookupWorks]() -> std::optional<std::string> {
        if (lookupWorks) return std::nullopt;
        return "the GNOME Shell extension window-lookup-45@coastwheel.org is not enabled";
    };
    finder.underPointer = [] { return linux_qt::ApplicationFinder::UnderPointer{"org.inkscape.Inkscape", {}}; };
    finder.running = [] { return std::optional<std::vector<std::string>>({"firefox", "org.inkscape.Inkscape", "Steam"}); };
    auto interface = loadDesktopInterface(controller, true, [] { QApplication::quit(); }, {}, [finder] { return finder; });
    controller.finishLaunching();
    // status-no-access: devices the user cannot read, no /dev/uinput and no tray.
    const bool noAccess = scene.name == "status-no-access";
    // status: the touchpad switched off, the mouse taken.
    if (scene.name == "status") sim.defaults.setStringList({"0002:0007 SynPS/2 Synaptics TouchPad"}, keys::excludedDevices);
    DesktopShell shell(controller, *interface,
                       {[noAccess] { return noAccess ? linux_qt::TrayKind::none : linux_qt::TrayKind::xembed; },
                        [noAccess] {
                            linux_platform::doctor::SystemFacts facts = exampleFacts();
                            if (!noAccess) return facts;
                            facts.uinput = {false, false};
                            for (auto& device : facts.devices) device.readable = false;
                            return facts;
                        },
                        finder.unavailable, [] {}, {}});
    shell.start();
    sim.mainThread.drain();
    if (controller.statistics().label() != nullptr)
        controller.statistics().label()->setText("Scrolled 4200 pixels using device and 1830 pixels scrolled automatically by Coastwheel.");

    QLabel backdrop;
    if (scene.name == "settings" || scene.name == "status" || noAccess || applications) {
        interface->window().center();
        interface->window().showInFront();
        if (scene.name != "settings") {
            QWidget* window = &interface->settingsWindow();
            const QString part = applications ? QStringLiteral("excludedApplicationsGroup") : QStringLiteral("statusGroup");
            QTimer::singleShot(300, &application, [window, part] {
                auto* area = window->findChild<QScrollArea*>(QStringLiteral("scrollArea"));
                auto* status = window->findChild<QWidget*>(part);
                if (area != nullptr && status != nullptr) area->ensureWidgetVisible(status, 0, 0);
            });
            // As after "the application under the pointer in 3 s", with Inkscape's window there.
            if (applications && lookupWorks)
                QTimer::singleShot(200, &application, [window] {
                    auto* group = window->findChild<QGroupBox*>(QStringLiteral("excludedApplicationsGroup"));
                    if (group != nullptr) static_cast<linux_qt::ExcludedApplicationsPart*>(group)->finishCountdown();
                });
        }
    } else if (scene.name == "menu") {
        QTimer::singleShot(1500, &application, [&interface] {
            const QRect screen = QGuiApplication::primaryScreen()->geometry();
            interface->statusMenu().popup(QPoint(screen.width() - 40, 30));
        });
    } else if (scene.name == "popup" || scene.name == "popup-again" || scene.name == "popup-twice" ||
               scene.name == "popup-faint") {
        if (controller.hold().popup().content() == nullptr) {
            std::cerr << "screenshot_scene: " << features.displayName << " has no hold popup\n";
            return 2;
        }
        showBackdrop(backdrop);
        platform::PopupSettings settings;
        settings.contentView = controller.hold().popup().content();
        settings.cornerRadius = 20.0;
        settings.backgroundColor = {0.0, 0.0, 0.0, 0.1};
        settings.collectionBehavior = platform::CollectionBehavior::canJoinAllSpaces;
        settings.ignoresMouseEvents = true;
        platform::PopupWindow* popup = popups.createPopup(settings);
        popups.blurBehind(*popup, 1.0f);
        controller.hold().popup().upMask()->setFrameSize(controller.hold().popup().upMask()->frame().width, upMaskFrameHeight(scene.up));
        controller.hold().popup().downMask()->setFrame(downMaskFrame(controller.hold().popup().downMask()->frame(), scene.down));
        const double x = 0.5 * popups.activeScreenFrame().width - 0.5 * popup->frame().width;
        const auto placeAndShow = [popup, x] {
            popup->setFrameOrigin({x, 130.0});
            popup->bringToFront();
            popup->setOpacity(1.0);
        };
        QTimer::singleShot(500, &application, placeAndShow);
        // popup-again: every 4 s faded out as at the end of a hold, then shown again a second
        // later as at the next one.
        if (scene.name == "popup-again") {
            auto* holds = new QTimer(&application);
            QObject::connect(holds, &QTimer::timeout, &application, [popup, placeAndShow] {
                popup->fadeTo(0.0);
                QTimer::singleShot(1000, placeAndShow);
            });
            QTimer::singleShot(500, &application, [holds] { holds->start(4000); });
        }
        // Held in the middle of a fade, as its steps are drawn.
        if (scene.name == "popup-faint") QTimer::singleShot(600, &application, [popup] { popup->setOpacity(0.3); });
        // A hold that ends and a second one: faded out, then shown again.
        if (scene.name == "popup-twice") {
            QTimer::singleShot(3000, &application, [popup] { popup->fadeTo(0.0); });
            QTimer::singleShot(6000, &application, placeAndShow);
        }
    } else if (scene.name == "hold-replay") {
        return holdReplay(application, scene, sim, controller, backdrop);
    } else {
        std::cerr << "screenshot_scene: unknown scene " << scene.name << " (settings, status, status-no-access, applications, applications-unavailable, menu, popup, popup-again, popup-twice, popup-faint or hold-replay)\n";
        return 2;
    }
    return QApplication::exec();
}

}  // namespace
}  // namespace coastwheel

/// The display name of the deliverable named on the command line.
std::string displayName(const std::string& deliverable) {
    for (const coastwheel::builds::FeatureSet* features : coastwheel::builds::all)
        if (deliverable == features->executableName) return features->displayName;
    return coastwheel::builds::full.displayName;
}

int main(int argc, char** argv) {
    if (argc < 3) {
        std::cerr << "usage: screenshot_scene coastwheel|coastwheel-standard|coastwheel-basic settings|status|menu|popup [UP DOWN]\n";
        return 2;
    }
    // As the program does: under GNOME with our extension, a Wayland client whose popup the
    // extension places, for as long as the claim is held.
    const auto session = coastwheel::linux_platform::SessionEnvironment::fromProcess();
    const char* qtPlatform = std::getenv("QT_QPA_PLATFORM");
    const std::string bus = coastwheel::linux_platform::sessionBusAddress(std::getenv("DBUS_SESSION_BUS_ADDRESS"),
                                                                         std::getenv("XDG_RUNTIME_DIR"));
    const auto shellPlaced = coastwheel::linux_platform::chooseShellPlacedPopup(
        session, qtPlatform ? std::optional<std::string>(qtPlatform) : std::nullopt,
        [&bus] { return coastwheel::linux_platform::gnomeShellPlacesPopups(bus); });
    if (shellPlaced) ::setenv("QT_QPA_PLATFORM", shellPlaced->qtPlatform->c_str(), 1);
    QApplication application(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    std::optional<coastwheel::linux_platform::GnomeShellPopupClaim> claim;
    if (shellPlaced) {
        // The display name as show() sets it, before any window is made.
        const std::string title = coastwheel::linux_platform::holdPopupTitle(displayName(argv[1]));
        QApplication::setApplicationDisplayName(QString::fromStdString(displayName(argv[1])));
        new coastwheel::linux_qt::ShellPlacedPopups(QString::fromStdString(title), &application);
        claim.emplace(bus, title);
        std::cerr << "screenshot_scene: the GNOME Shell extension places the popup"
                  << (claim->problem() ? ", but: " + *claim->problem() : std::string()) << '\n';
    }
    const std::string deliverable = argv[1];
    coastwheel::Scene scene{argv[2], argc > 3 ? std::atoi(argv[3]) : 0, argc > 4 ? std::atoi(argv[4]) : 0, {}, 0};
    if (scene.name == "hold-replay") {
        if (argc != 5) {
            std::cerr << "usage: screenshot_scene coastwheel hold-replay TOUCHPAD.evemu UNTIL_MS\n";
            return 2;
        }
        scene = {argv[2], 0, 0, argv[3], std::atoi(argv[4])};
    }
    if (deliverable == "coastwheel") return coastwheel::show(coastwheel::builds::full, application, scene);
    if (deliverable == "coastwheel-standard")
        return coastwheel::show(coastwheel::builds::standard, application, scene);
    if (deliverable == "coastwheel-basic") return coastwheel::show(coastwheel::builds::basic, application, scene);
    std::cerr << "screenshot_scene: unknown deliverable " << deliverable << '\n';
    return 2;
}
