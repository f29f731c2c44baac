#pragma once
// The application controller: one object that holds all state of the running program. Its
// methods are defined beside the subsystem they belong to (engine/, hold/, app/).

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>

#include "app/key_value_observing.hpp"
#include "builds/features.hpp"
#include "platform/platform.hpp"
#include "platform/popup.hpp"

namespace coastwheel {

template <class Build>
class ScrollController final : public platform::TapHandler {
public:
    static constexpr const builds::FeatureSet& kFeatures = Build::features;

    explicit ScrollController(platform::Platform& platform)
        : platform_(platform), settingsValues_(platform.defaults.values()) {}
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
    void setWindow(platform::Window* window) { window_ = window; }

    // Status item (app/). The basic build cannot hide its icon and has only showTrayIcon.
    /// Makes and shows the status item with the bundle's images and the status menu, and has
    /// settingsMenuItem show its view. An image that cannot be loaded leaves the item without it; without
    /// a status area no item is kept. An item already shown is kept as it is.
    void showTrayIcon();
    /// Takes the status item out of the menu bar; without one, does nothing.
    void removeTrayIcon() requires(Build::features.hideableMenuBarIcon);
    /// Whether the user hid the icon: the store's "hidemenubaricon", read at each call.
    bool trayIconHidden() requires(Build::features.hideableMenuBarIcon);
    /// Stores the choice and synchronises at once, then hides the icon (bringing the settings
    /// window forward first) or shows it. Observers of "hideMenuBarIcon" are told before and
    /// after. A failed synchronise is not reported.
    void setTrayIconHidden(bool hide) requires(Build::features.hideableMenuBarIcon);

    // Start at login (app/).
    /// The program's location now, as the bundle service finds it at each call.
    std::filesystem::path programLocation();
    /// True when some entry of the user's login items resolves to the location; false when
    /// there is no list.
    static bool loginItemsStart(platform::LoginItems& loginItems, const std::filesystem::path& url);
    /// Makes sure the list holds an entry for the location (enabled: one added at the front when
    /// none resolves to it) or removes the first entry that resolves to it. Entries that do not
    /// resolve are never touched; without a list nothing happens. Failures are not reported.
    static void setStartAtLogin(platform::LoginItems& loginItems, const std::filesystem::path& url, bool enabled);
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
    /// Installs the session tap with this controller as its handler and serves it, with the
    /// engine's timers, on the calling thread's run loop.
    void runTapThread();
    platform::ScrollAnswer onScroll(const platform::Scroll& scroll) override;
    void onGesture(const platform::Gesture& gesture) override;
    /// Only the full build takes the events up again after the tap fell behind.
    bool onTapStopped(platform::TapStop why) override;
    void onEndOfBurst(platform::Timer* timer);
    void onMomentumTick(platform::Timer* timer);
    void updateStatistics(bool force);
    void showStatistics(bool force);

    // Hold-and-scroll mode (hold/).
    void onHoldDelayElapsed(platform::Timer* timer);
    void onHoldTick(platform::Timer* timer);
    /// Fades the window out; it stays in place and in the window list. Main thread.
    void fadeOutPopup(platform::PopupWindow* window);
    /// Has what lies behind the window blurred. Main thread.
    void blurBehindPopup(platform::PopupWindow* window);

    // Interface objects, connected by the shell after creation; any of them may be missing.
    platform::TextField* statsLabel = nullptr;
    platform::View* upMask = nullptr;
    platform::View* downMask = nullptr;
    platform::View* holdView = nullptr;
    platform::Menu* menu = nullptr;          ///< the status menu
    platform::MenuItem* settingsMenuItem = nullptr;  ///< the item of menu that shows a view
    platform::View* menuSettingsView = nullptr;   ///< the view settingsMenuItem shows, where the build hosts one
    /// The status item, held from showTrayIcon until removeTrayIcon; null while hidden.
    platform::StatusItemRef statusItem;

    // Engine state. Written on the tap thread only, except where noted.
    platform::TimerRef endOfBurstTimer;
    platform::TimerRef momentumTimer;
    platform::TimerRef holdDelayTimer;
    platform::TimerRef holdTickTimer;
    float lastDeltaVertical = 0.0f;
    float lastDeltaHorizontal = 0.0f;
    float lastDeltaThird = 0.0f;
    platform::Point lastLocation{};
    platform::Point momentumLocation{};
    platform::TapProxy lastProxy{};
    platform::WindowNumber burstWindow = 0;
    platform::WindowNumber momentumWindow = 0;
    /// Set once at launch on the main thread, before the tap thread starts.
    bool checksSameWindow = false;

    bool inHoldMode = false;
    float holdOffsetX = 0.0f;
    float holdOffsetY = 0.0f;
    float holdSpeedup = 0.0f;
    platform::PopupWindow* holdPopup = nullptr;

    // Written on the tap thread, read on the main thread for the statistics text.
    std::atomic<float> deviceScrolledX{0.0f};
    std::atomic<float> deviceScrolledY{0.0f};
    std::atomic<float> momentumScrolledX{0.0f};
    std::atomic<float> momentumScrolledY{0.0f};

    platform::Platform& platformServices() { return platform_; }

private:
    void handleGesture(const platform::Event& event);
    platform::Event* handleScroll(platform::TapProxy proxy, platform::Event* event);
    /// Makes the hold popup around holdView and keeps it in holdPopup. Main thread.
    void buildHoldPopup();
    /// Centres the hold popup above the bottom of the main screen and shows it at once. Main thread.
    void showHoldPopup();
    /// Gives the masks the heights a hold tick found. Main thread.
    void setHoldMaskHeights(std::int32_t up, std::int32_t down);
    /// Invalidates the timer in the field and clears the field; an empty field stays empty.
    static void stopTimer(platform::TimerRef& field);
    /// Adds a whole, non-negative amount to a counter the main thread reads.
    static void addToCounter(std::atomic<float>& counter, float amount);
    platform::SettingsStore& defaults() { return platform_.defaults; }
    /// What the store's reads answer from: the event path reads its keys here, one load each.
    const platform::DefaultsSnapshot& eventSettings() const { return settingsValues_; }
    /// Has settingsMenuItem show the build's view: menuSettingsView, or the settings window's content.
    void installSettingsMenuView();

    platform::Platform& platform_;
    const platform::DefaultsSnapshot& settingsValues_;
    platform::Window* window_ = nullptr;
    KeyValueObservers observers_;
};

template <class Build>
void ScrollController<Build>::stopTimer(platform::TimerRef& field) {
    if (!field) return;
    field->invalidate();
    field.reset();
}

template <class Build>
void ScrollController<Build>::addToCounter(std::atomic<float>& counter, float amount) {
    // Only the tap thread writes, so a load and a store cannot lose an addition.
    counter.store(counter.load(std::memory_order_relaxed) + amount, std::memory_order_relaxed);
}

}  // namespace coastwheel
