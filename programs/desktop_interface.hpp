#pragma once
// Loading the interface description on the desktop: the Designer forms become the controller's
// window, label, menu and views, and their controls are wired to the settings and to the
// controller's actions and observable properties. The desktop counterpart of
// app/sim_interface.hpp.

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QSignalBlocker>
#include <functional>
#include <memory>
#include <string>

#include "app/scroll_controller.hpp"
#include "platform/linux/qt/excluded_applications_part.hpp"
#include "platform/linux/qt/qt_interface.hpp"

namespace coastwheel {

/// Brings the settings window forward: the controller's action where the deliverable has one,
/// else the window itself.
inline void bringSettingsForward(ScrollController& controller, linux_qt::QtInterface& ui) {
    if (controller.features().preferencesWindow) {
        controller.showSettingsWindow();
    } else {
        ui.window().showInFront();
        controller.platformServices().application.activate();
    }
}

/// Makes the interface of the deliverable, connects the controller's fields to it and binds its
/// controls. `menuHostsWidgets`: whether the status menu can hold the settings view (an XEmbed
/// tray) rather than plain entries standing for it; the shell changes it when a tray comes. `quit` runs when the user asks to quit. The interface must outlive the controller's
/// use of it (in the program: the process). Main thread, after the controller's writeFirstRunDefaults().
inline std::unique_ptr<linux_qt::QtInterface> loadDesktopInterface(ScrollController& controller, bool menuHostsWidgets,
                                                                   std::function<void()> quit,
                                                                   std::function<std::string()> whyLoginItemsRefuse = {},
                                                                   std::function<linux_qt::ApplicationFinder()> applicationFinder = {}) {
    const builds::FeatureSet& features = controller.features();
    auto interface = std::make_unique<linux_qt::QtInterface>(features, menuHostsWidgets);
    linux_qt::QtInterface& ui = *interface;

    controller.setWindow(&ui.window());
    controller.menu = &ui.menu();
    controller.settingsMenuItem = &ui.settingsMenuItem();
    if (features.prefItemView == builds::PrefItemView::menuSettingsView) controller.menuSettingsView = &ui.menuSettingsView();
    if (features.statistics) controller.statistics().showIn(&ui.statsLabel());
    if (features.holdAndScroll) {
        controller.hold().popup().setContent(&ui.holdView());
        controller.hold().popup().setMasks(&ui.upMask(), &ui.downMask());
    }

    ui.bindSettings(controller.platformServices().defaults);
    // The applications left alone go with the same-window check: both ask the window lookup.
    if (features.sameWindowCheck && applicationFinder) {
        auto* part = new linux_qt::ExcludedApplicationsPart(controller.platformServices().defaults, applicationFinder(), {});
        ui.insertPart(part, [part] { part->showStored(); });
    }
    // Another process may have changed the settings since they were last shown: read them again
    // whenever the status menu opens or the settings window comes up.
    QObject::connect(&ui.statusMenu(), &QMenu::aboutToShow, &ui.statusMenu(), [&ui] {
        ui.showStoredValues();
        // A box in the menu that kept the focus would take the arrow keys meant for the menu.
        if (QWidget* focused = ui.statusMenu().focusWidget(); focused != nullptr && focused != &ui.statusMenu())
            focused->clearFocus();
    });
    ui.settingsWindow().installEventFilter(new linux_qt::OnShow(&ui.settingsWindow(), [&ui] { ui.showStoredValues(); }));

    QAbstractButton* loginSwitch = &ui.startAtLoginSwitch();
    QAction* loginEntry = &ui.startAtLoginEntry();
    const auto showStartAtLogin = [&controller, loginSwitch, loginEntry] {
        const bool enabled = controller.startAtLogin();
        const QSignalBlocker switchBlocker(loginSwitch);
        const QSignalBlocker entryBlocker(loginEntry);
        loginSwitch->setChecked(enabled);
        loginEntry->setChecked(enabled);
    };
    showStartAtLogin();
    // A change the login items refuse leaves the switch as it was; the user is told why there.
    const auto setStartAtLogin = [&controller, &ui, why = std::move(whyLoginItemsRefuse)](bool enabled) {
        controller.setStartAtLogin(enabled);
        if (controller.startAtLogin() == enabled) {
            ui.setStartAtLoginProblem({});
            return;
        }
        const std::string reason = why ? why() : std::string();
        ui.setStartAtLoginProblem(
            (enabled ? QObject::tr("Start at login could not be turned on: %1.") : QObject::tr("Start at login could not be turned off: %1."))
                .arg(reason.empty() ? QObject::tr("the list of programs started at login could not be changed")
                                    : QString::fromStdString(reason)));
    };
    QObject::connect(loginSwitch, &QAbstractButton::toggled, loginSwitch, setStartAtLogin);
    QObject::connect(loginEntry, &QAction::toggled, loginEntry, setStartAtLogin);

    std::function<void()> showHideTrayIcon = [] {};
    if (features.hideableTrayIcon) {
        QAbstractButton* hideSwitch = &ui.hideTrayIconSwitch();
        QAction* hideEntry = &ui.hideTrayIconEntry();
        showHideTrayIcon = [&controller, hideSwitch, hideEntry] {
            const bool hidden = controller.trayIconHidden();
            const QSignalBlocker switchBlocker(hideSwitch);
            const QSignalBlocker entryBlocker(hideEntry);
            hideSwitch->setChecked(hidden);
            hideEntry->setChecked(hidden);
        };
        showHideTrayIcon();
        QObject::connect(hideSwitch, &QAbstractButton::toggled, hideSwitch,
                         [&controller](bool hide) { controller.setTrayIconHidden(hide); });
        QObject::connect(hideEntry, &QAction::toggled, hideEntry,
                         [&controller](bool hide) { controller.setTrayIconHidden(hide); });
    }

    // The switches show what the properties say once a change is done, also one that did not
    // take (a login-item list that refused the entry).
    controller.addObserver([showStartAtLogin, showHideTrayIcon](std::string_view key, KeyValueChange change) {
        if (change != KeyValueChange::didChange) return;
        if (key == properties::startAtLogin) showStartAtLogin();
        if (key == properties::hideTrayIcon) showHideTrayIcon();
    });

    QObject::connect(&ui.settingsEntry(), &QAction::triggered, &ui.settingsEntry(),
                     [&controller, &ui] { bringSettingsForward(controller, ui); });
    QObject::connect(&ui.aboutEntry(), &QAction::triggered, &ui.aboutEntry(), [&controller] { controller.showAboutWindow(); });
    QObject::connect(&ui.aboutButton(), &QAbstractButton::clicked, &ui.aboutButton(),
                     [&controller] { controller.showAboutWindow(); });
    QObject::connect(&ui.quitEntry(), &QAction::triggered, &ui.quitEntry(), [quit] { quit(); });
    QObject::connect(&ui.quitButton(), &QAbstractButton::clicked, &ui.quitButton(), [quit] { quit(); });
    return interface;
}

}  // namespace coastwheel
