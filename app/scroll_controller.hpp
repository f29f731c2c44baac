#pragma once
// The application controller: the deliverable's features, the state of each feature (momentum,
// window check, statistics, hold mode, each in its own header in engine/ or hold/) and the
// application shell's own (settings, status item, start at login, in app/).

#include <filesystem>
#include <memory>

#include "app/key_value_observing.hpp"
#include "builds/features.hpp"
#include "engine/momentum.hpp"
#include "engine/scroll_handler.hpp"
#include "engine/statistics.hpp"
#include "engine/window_check.hpp"
#include "hold/hold_mode.hpp"
#include "platform/platform.hpp"

namespace coastwheel {

class ScrollController {
public:
    /// A controller of the deliverable that `features` describes; both must outlive it.
    ScrollController(platform::Platform& platform, const builds::FeatureSet& features);
    ScrollController(const ScrollController&) = delete;
    ScrollController& operator=(const ScrollController&) = delete;

    // Settings store and lifecycle (app/).
    /// Writes the first-run defaults; returns the controller.
    ScrollController* writeFirstRunDefaults();
    void finishLaunching();
    /// True lets the platform handle a reopen request as usual; false means it was handled here.
    bool shouldHandleReopen(bool hasVisibleWindows);
    void showSettingsWindow();
    void showAboutWindow();
    void onSettingsChangedElsewhere();
    platform::Window* window() const { return window_; }
    const builds::FeatureSet& features() const { return features_; }
    void setWindow(platform::Window* window) {
        window_ = window;
        statistics_.setWindow(window);
    }

    // Status item (app/). Where the features do not let the icon be hidden, removeTrayIcon and
    // setTrayIconHidden do nothing and trayIconHidden answers false.
    /// Makes and shows the status item with the resources' images and the status menu, and has
    /// settingsMenuItem show its view. An image that cannot be loaded leaves the item without it; without
    /// a status area no item is kept. An item already shown is kept as it is.
    void showTrayIcon();
    /// Takes the status item out of the menu bar; without one, does nothing.
    void removeTrayIcon();
    /// Whether the user hid the icon: the store's "hidemenubaricon", read at each call.
    bool trayIconHidden();
    /// Stores the choice and synchronises at once, then hides the icon (bringing the settings
    /// window forward first) or shows it. Observers of "hideMenuBarIcon" are told before and
    /// after. A failed synchronise is not reported.
    void setTrayIconHidden(bool hide);

    // Start at login (app/).
    /// The program's location now, as the resources service finds it at each call.
    std::filesystem::path programLocation();
    /// True when some entry of the user's login items resolves to the location; false when
    /// there is no list.
    static bool autostartStarts(platform::Autostart& autostart, const std::filesystem::path& url);
    /// Makes sure the list holds an entry for the location (enabled: one added at the front when
    /// none resolves to it) or removes the first entry that resolves to it. Entries that do not
    /// resolve are never touched; without a list nothing happens. Failures are not reported.
    static void setStartAtLogin(platform::Autostart& autostart, const std::filesystem::path& url, bool enabled);
    /// Whether the login items start the program from where it is now, read afresh each time.
    bool startAtLogin();
    /// Changes the login items; observers of "startAtLogin" are told before the list is touched
    /// and after, and read the list's real state then, also when the change did not take.
    void setStartAtLogin(bool enabled);

    // Observable properties "hideMenuBarIcon" and "startAtLogin".
    /// Registers an observer told before and after each change of either property.
    ObserverToken addObserver(KeyValueObserver observer) { return observers_.add(std::move(observer)); }
    /// Unregisters; an unknown token does nothing.
    void removeObserver(ObserverToken token) { observers_.remove(token); }

    // Event path (engine/).
    /// Installs the session tap with the scroll handler as its handler and serves it, with the
    /// engine's timers, on the calling thread's run loop.
    void runTapThread();
    /// What the tap hands each event to.
    platform::TapHandler& tapHandler() { return handler_; }

    // The features. Their state is written on the tap thread only, except where they say.
    Momentum& momentum() { return momentum_; }
    const Momentum& momentum() const { return momentum_; }
    WindowCheck& windowCheck() { return windowCheck_; }
    const WindowCheck& windowCheck() const { return windowCheck_; }
    Statistics& statistics() { return statistics_; }
    const Statistics& statistics() const { return statistics_; }
    /// Hold-and-scroll mode; it stays idle where the deliverable has none.
    HoldMode& hold() { return hold_; }
    const HoldMode& hold() const { return hold_; }

    // Interface objects of the shell, connected after creation; any of them may be missing. The
    // features keep their own (statistics().showIn, hold().popup().setContent and setMasks).
    platform::Menu* menu = nullptr;          ///< the status menu
    platform::MenuItem* settingsMenuItem = nullptr;  ///< the item of menu that shows a view
    platform::View* menuSettingsView = nullptr;   ///< the view settingsMenuItem shows, where the build hosts one
    /// The status item, held from showTrayIcon until removeTrayIcon; null while hidden.
    platform::StatusItemRef statusItem;

    platform::Platform& platformServices() { return platform_; }

private:
    platform::SettingsStore& defaults() { return platform_.defaults; }
    /// Has settingsMenuItem show the build's view: menuSettingsView, or the settings window's content.
    void installSettingsMenuView();

    platform::Platform& platform_;
    const builds::FeatureSet& features_;
    /// What the store's reads answer from: the event path reads its keys here, one load each.
    const platform::DefaultsSnapshot& settingsValues_;
    platform::Window* window_ = nullptr;
    KeyValueObservers observers_;
    Statistics statistics_;
    WindowCheck windowCheck_;
    Momentum momentum_;
    HoldMode hold_;
    ScrollHandler handler_;
};

}  // namespace coastwheel
