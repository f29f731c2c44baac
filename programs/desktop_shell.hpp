#pragma once
// The desktop shell around the controller: it never leaves the user without a way in. It joins
// a tray that comes after the start, shows the settings window while there is no icon (with a
// line that says why), counts a tray that took the icon but does not show it as none, has the
// window and the icon follow the settings store when another process changes it, and keeps the
// window's Status part up to date.

#include <QString>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "programs/desktop_interface.hpp"
#include "app/scroll_controller.hpp"
#include "settings/setting_keys.hpp"
#include "platform/linux/doctor/status_report.hpp"
#include "platform/linux/doctor/window_lookup_checks.hpp"
#include "settings/setting_keys.hpp"
#include "platform/linux/qt/qt_interface.hpp"
#include "platform/linux/qt/tray_watch.hpp"

namespace coastwheel {

/// The window's line while no tray shows the icon.
inline QString noTrayNotice(const char* displayName) {
    return QObject::tr("<b>No tray was found</b>, so %1 shows this window in place of its icon; scrolling works all "
                       "the same. Start it again to bring this window back. To get a tray on GNOME, install the "
                       "AppIndicator extension (<code>sudo apt install gnome-shell-extension-appindicator</code>), "
                       "then log out and in.")
        .arg(QString::fromUtf8(displayName));
}

/// The window's line while a tray has the icon but does not show it.
inline QString unshownIconNotice(const char* displayName) {
    return QObject::tr("<b>The tray took the icon but does not show it</b>, so %1 shows this window in place of its "
                       "icon; scrolling works all the same. Start it again to bring this window back. Restarting the "
                       "panel (or the window manager that draws the tray) usually brings the icon back.")
        .arg(QString::fromUtf8(displayName));
}

/// Whether this start came from the session's autostart: the desktop says so in the
/// environment (DESKTOP_AUTOSTART_ID), or systemd runs the entry as an autostart unit (the
/// process's cgroup, /proc/self/cgroup, names one).
inline bool startedAtLogin(const char* autostartId, const std::string& cgroup) {
    if (autostartId != nullptr && *autostartId != '\0') return true;
    return cgroup.find("@autostart.service") != std::string::npos ||
           cgroup.find("-autostart.service") != std::string::npos;
}

class DesktopShell {
public:
    struct Sources {
        /// The tray the desktop offers now.
        std::function<linux_qt::TrayKind()> tray;
        /// The facts about devices and /dev/uinput, gathered afresh.
        std::function<linux_platform::doctor::SystemFacts()> systemFacts;
        /// Why no window lookup works here (nullopt when one does), for the applications left
        /// alone; empty where the deliverable leaves none alone.
        std::function<std::optional<std::string>()> lookupUnavailable;
        /// The store's choice of devices changed: the tap takes and gives back devices by it.
        std::function<void()> devicesChosen;
        /// Whether the tray shows the icon that was made, asked afresh; empty: always.
        std::function<bool()> iconShown;
        /// How long a tray that took the icon has to show it before it counts as no tray.
        std::chrono::milliseconds iconGrace{3000};
    };

    DesktopShell(ScrollController& controller, linux_qt::QtInterface& ui, Sources sources)
        : controller_(controller), features_(controller.features()), ui_(ui), sources_(std::move(sources)) {
        ui_.deviceSwitches().changed = [this](const std::string& key, bool taken) { switchDevice(key, taken); };
        iconWait_.setSingleShot(true);
        QObject::connect(&iconWait_, &QTimer::timeout, [this] { iconWaitOver(); });
    }
    DesktopShell(const DesktopShell&) = delete;
    DesktopShell& operator=(const DesktopShell&) = delete;

    /// Once the controller has finished launching: follows the store's notification and looks
    /// at the tray. Main thread.
    void start() {
        if (features_.hideableTrayIcon) {
            iconHidden_ = controller_.trayIconHidden();
            // The window's switch and the menu's entry change it too.
            controller_.addObserver([this](std::string_view key, KeyValueChange change) {
                if (change != KeyValueChange::didChange || key != properties::hideTrayIcon) return;
                iconHidden_ = controller_.trayIconHidden();
                followTrayWait();
                followIcon();
            });
        }
        if (features_.followsPreferencesUpdated) {
            // After the controller's own observer, which has taken the change into the store.
            controller_.platformServices().notifications.addObserver("PreferencesUpdated", features_.applicationId,
                                                                     [this] {
                                                                         followStore();
                                                                         devicesChosenElsewhere();
                                                                     });
        }
        trayChanged();
    }

    /// The tray may have come or gone: an icon that is wanted and not shown is made now.
    void trayChanged() {
        tray_ = sources_.tray ? sources_.tray() : linux_qt::TrayKind::none;
        if (tray_ != linux_qt::TrayKind::none && !controller_.statusItem && !iconHidden()) {
            // The kind of tray decides how the menu shows the settings view, before it is made.
            ui_.settingsMenuItem().setMenuHostsWidgets(tray_ == linux_qt::TrayKind::xembed);
            controller_.showTrayIcon();
            // The basic menu took the window's controls: what is left of the window has nothing
            // the menu does not give now.
            if (ui_.settingsMenuItem().viewAction() != nullptr &&
                features_.prefItemView == builds::PrefItemView::windowContent)
                ui_.settingsWindow().close();
        }
        followIcon();
        if (iconUnshown_) ui_.setTrayNotice(unshownIconNotice(features_.displayName));
        else if (controller_.statusItem) ui_.setTrayNotice({});
        else if (noticeShown_) ui_.setTrayNotice(noTrayNotice(features_.displayName));
        followTrayWait();
        refreshStatus();
    }

    /// Whether the time a tray had to show the icon it took is pending.
    bool waitingForTheIconToShow() const { return iconWait_.isActive(); }

    /// The icon was made and its tray had its time to show it: where it still does not, the
    /// window comes forward as it does without a tray.
    void iconWaitOver() {
        if (!controller_.statusItem || iconHidden() || iconShown()) return;
        iconUnshown_ = true;
        noticeShown_ = true;
        ui_.setTrayNotice(unshownIconNotice(features_.displayName));
        refreshStatus();
        showSettings();
    }

    /// Gives a tray `wait` to come; then trayWaitOver. The timer runs only while its end could
    /// change something (no icon shows, none is hidden by choice): a program whose icon is in
    /// the tray has no wake-up pending. Main thread, once, after start.
    void waitForTray(std::chrono::milliseconds wait) {
        trayWaitEnds_ = std::chrono::steady_clock::now() + wait;
        trayWait_.setSingleShot(true);
        QObject::connect(&trayWait_, &QTimer::timeout, [this] {
            trayWaitEnds_.reset();
            trayWaitOver();
        });
        followTrayWait();
    }

    /// Whether the tray wait's timer is pending.
    bool waitingForTray() const { return trayWait_.isActive(); }

    /// The time a tray had to come is over: without an icon, the window comes forward.
    void trayWaitOver() {
        if (controller_.statusItem || iconHidden()) return;
        noticeShown_ = true;
        ui_.setTrayNotice(noTrayNotice(features_.displayName));
        showSettings();
    }

    /// A second start asked this one to come forward.
    void reopen() {
        // Without an icon the window is the only way in, whatever the stored setting says; so
        // it is with an icon that the tray does not show (yet: a second start shows something).
        if (!controller_.statusItem || iconUnshown_ || !iconShown()) {
            showSettings();
            return;
        }
        // True asks for the platform's own handling, and a tray program has none: nothing more.
        controller_.shouldHandleReopen(ui_.window().isVisible());
    }

    /// The settings window forward: the controller's action where the deliverable has it.
    void showSettings() { bringSettingsForward(controller_, ui_); }

    /// The settings file changed: the store takes it in, then the window and the icon follow.
    /// The reduced deliverables never take in what other processes write (their engine keeps the
    /// values this process read and wrote until the next start), so their window does not either.
    void settingsFileChanged() {
        if (features_.followsPreferencesUpdated) {
            controller_.platformServices().defaults.synchronize();
            followStore();
            devicesChosenElsewhere();
        }
    }

    /// The user turned a device's switch in the Status part: kept in "excludeddevices" (the
    /// store saves it at once) and applied by the tap at once, in every deliverable.
    void switchDevice(const std::string& key, bool taken) {
        platform::SettingsStore& store = controller_.platformServices().defaults;
        settings::StringList off = store.readStringList(keys::excludedDevices);
        std::erase(off, key);
        if (!taken) off.push_back(key);
        store.setStringList(off, keys::excludedDevices);
        if (sources_.devicesChosen) sources_.devicesChosen();
        refreshStatus();
    }

    /// Something went wrong while running; said in the Status part from now on. Main thread.
    void reportProblem(const std::string& message) {
        if (std::find(problems_.begin(), problems_.end(), message) != problems_.end()) return;
        problems_.push_back(message);
        refreshStatus();
    }

    /// Gathers the facts again (a device came or went) and shows them.
    void refreshStatus() {
        namespace doctor = linux_platform::doctor;
        const doctor::SystemFacts facts = sources_.systemFacts ? sources_.systemFacts() : doctor::SystemFacts{};
        doctor::SessionFacts session;
        // A tray that does not show the icon it took counts as none.
        session.statusNotifierWatcher = !iconUnshown_ && tray_ == linux_qt::TrayKind::statusNotifier;
        session.xembedTray = !iconUnshown_ && tray_ == linux_qt::TrayKind::xembed;
        const doctor::Finding tray =
            doctor::checkTray(session, {features_.executableName, features_.applicationId});
        const linux_platform::DeviceSelectionRules rules{
            {}, controller_.platformServices().defaults.readStringList(keys::excludedDevices)};
        ui_.deviceSwitches().setDevices(deviceSwitches(facts, rules));
        std::vector<doctor::StatusLine> lines = doctor::statusLines(facts, rules, tray, problems_);
        if (features_.sameWindowCheck && sources_.lookupUnavailable) {
            const settings::StringList listed =
                controller_.platformServices().defaults.readStringList(keys::excludedApplications);
            const doctor::Finding applications = doctor::checkExcludedApplications(
                listed, sources_.lookupUnavailable(), {features_.executableName, features_.applicationId});
            // Before the problems met while running, which come last; what to do is in the line
            // itself, and the part above adds them.
            lines.insert(lines.end() - static_cast<std::ptrdiff_t>(problems_.size()),
                         {applications.ok, "Applications left alone: " + (listed.empty() ? "none" : applications.detail), {}});
        }
        ui_.setStatusText(QString::fromStdString(doctor::statusHtml(lines)));
    }

    /// One switch for each wheel device and touchpad present that the tap would take when on.
    static std::vector<linux_qt::DeviceSwitch> deviceSwitches(const linux_platform::doctor::SystemFacts& facts,
                                                              const linux_platform::DeviceSelectionRules& rules) {
        std::vector<linux_qt::DeviceSwitch> switches;
        for (const auto& device : facts.devices) {
            const auto handling = linux_platform::handlingWhenSwitchedOn(device.description, device.phys, rules);
            if (handling == linux_platform::DeviceHandling::leaveAlone) continue;
            const std::string kind = handling == linux_platform::DeviceHandling::grab ? "wheel" : "touchpad";
            const std::string key = linux_platform::deviceChoiceKey(device.description);
            switches.push_back({device.name + " (" + key.substr(0, key.find(' ')) + ", " + device.node + "), " + kind, key,
                                !linux_platform::switchedOff(device.description, rules)});
        }
        return switches;
    }

    linux_qt::TrayKind tray() const { return tray_; }

private:
    /// Another process changed the store: a changed choice of devices applies now.
    void devicesChosenElsewhere() {
        if (sources_.devicesChosen) sources_.devicesChosen();
        refreshStatus();
    }

    bool iconShown() const { return !sources_.iconShown || sources_.iconShown(); }

    /// Starts the time a tray has to show the icon it took when one is made and not shown, and
    /// stops it once the icon shows, is hidden by choice or goes: a shown icon leaves nothing
    /// pending. An icon that shows after its time was over takes the line away.
    void followIcon() {
        if (!controller_.statusItem || iconHidden()) {
            iconWait_.stop();
            iconUnshown_ = false;
            return;
        }
        if (iconShown()) {
            iconWait_.stop();
            iconUnshown_ = false;
            return;
        }
        if (!iconUnshown_ && !iconWait_.isActive()) iconWait_.start(sources_.iconGrace);
    }

    bool iconHidden() const {
        if (features_.hideableTrayIcon) return iconHidden_;
        return false;
    }

    /// The store holds what another process wrote: the controls show it, and a changed
    /// "hidemenubaricon" hides or shows the icon the way the window's switch does.
    void followStore() {
        ui_.showStoredValues();
        // The Status part names the applications left alone.
        if (features_.sameWindowCheck) refreshStatus();
        if (features_.hideableTrayIcon) {
            const bool hidden = controller_.trayIconHidden();
            if (hidden == iconHidden_) return;
            iconHidden_ = hidden;
            if (!hidden) ui_.settingsMenuItem().setMenuHostsWidgets(tray_ == linux_qt::TrayKind::xembed);
            controller_.setTrayIconHidden(hidden);
            if (!hidden && !controller_.statusItem && tray_ == linux_qt::TrayKind::none) trayWaitOver();
            followTrayWait();
            followIcon();
        }
    }

    /// Stops the tray wait's timer while its end would do nothing, and starts it again for the
    /// time left when the icon goes before the wait is over. A wait that ended while stopped is
    /// over, as a timer that fired then would have done nothing.
    void followTrayWait() {
        if (!trayWaitEnds_) return;
        if (controller_.statusItem || iconHidden()) {
            trayWait_.stop();
            return;
        }
        if (trayWait_.isActive()) return;
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(*trayWaitEnds_ - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            trayWaitEnds_.reset();
            return;
        }
        trayWait_.start(left);
    }

    ScrollController& controller_;
    const builds::FeatureSet& features_;
    linux_qt::QtInterface& ui_;
    Sources sources_;
    linux_qt::TrayKind tray_ = linux_qt::TrayKind::none;
    /// The last "hidemenubaricon" the shell acted on.
    bool iconHidden_ = false;
    bool noticeShown_ = false;
    /// The icon was made, and its tray's time to show it is over without it showing.
    bool iconUnshown_ = false;
    QTimer iconWait_;
    std::vector<std::string> problems_;
    QTimer trayWait_;
    /// When the tray wait ends; empty before waitForTray and once it is over.
    std::optional<std::chrono::steady_clock::time_point> trayWaitEnds_;
};

}  // namespace coastwheel
