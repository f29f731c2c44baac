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
class LuAppDelegate {
public:
    static constexpr const builds::FeatureSet& kFeatures = Build::features;

    explicit LuAppDelegate(platform::Platform& platform) : platform_(platform) {}
    LuAppDelegate(const LuAppDelegate&) = delete;
    LuAppDelegate& operator=(const LuAppDelegate&) = delete;

    // Settings store and lifecycle (app/).
    /// Writes the first-run defaults; returns the controller.
    LuAppDelegate* init();
    void applicationDidFinishLaunching();
    /// True lets the platform handle a reopen request as usual; false means it was handled here.
    bool applicationShouldHandleReopen(bool hasVisibleWindows);
    void showPreferencesWindow();
    void showAboutWindow();
    void onPreferencesUpdated();
    platform::Window* window() const { return window_; }
    void setWindow(platform::Window* window) { window_ = window; }

    // Status item (app/). The basic build cannot hide its icon and has only setupMenuBarIcon.
    /// Makes and shows the status item with the bundle's images and the status menu, and has
    /// prefItem show its view. An image that cannot be loaded leaves the item without it; without
    /// a status area no item is kept. An item already shown is kept as it is.
    void setupMenuBarIcon();
    /// Takes the status item out of the menu bar; without one, does nothing.
    void removeMenuBarIcon() requires(Build::features.hideableMenuBarIcon);
    /// Whether the user hid the icon: the store's "hidemenubaricon", read at each call.
    bool hideMenuBarIcon() requires(Build::features.hideableMenuBarIcon);
    /// Stores the choice and synchronises at once, then hides the icon (bringing the settings
    /// window forward first) or shows it. Observers of "hideMenuBarIcon" are told before and
    /// after. A failed synchronise is not reported.
    void setHideMenuBarIcon(bool hide) requires(Build::features.hideableMenuBarIcon);

    // Start at login (app/).
    /// The program's location now, as the bundle service finds it at each call.
    std::filesystem::path appURL();
    /// True when some entry of the user's login items resolves to the location; false when
    /// there is no list.
    static bool willStartAtLogin(platform::LoginItems& loginItems, const std::filesystem::path& url);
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
    void tapEventThread(void* unused);
    platform::Event* onScrollEvent(platform::TapProxy proxy, platform::CGEventType type, platform::Event* event);
    void onScrollTimeout(platform::Timer* timer);
    void onScroller(platform::Timer* timer);
    void updateStats(bool force);
    void performUpdateStats(bool force);

    // Hold-and-scroll mode (hold/).
    void onScrollHoldTimeOut(platform::Timer* timer);
    void onDoHoldScroll(platform::Timer* timer);
    /// Fades the window out; it stays in place and in the window list. Main thread.
    void hideWindowAnimated(platform::PopupWindow* window);
    /// Has what lies behind the window blurred. Main thread.
    void enableBlurForWindow(platform::PopupWindow* window);

    // Interface objects, connected by the shell after creation; any of them may be missing.
    platform::TextField* statsLabel = nullptr;
    platform::View* upMask = nullptr;
    platform::View* downMask = nullptr;
    platform::View* holdView = nullptr;
    platform::Menu* menu = nullptr;          ///< the status menu
    platform::MenuItem* prefItem = nullptr;  ///< the item of menu that shows a view
    platform::View* inertiaView = nullptr;   ///< the view prefItem shows, where the build hosts one
    /// The status item, held from setupMenuBarIcon until removeMenuBarIcon; null while hidden.
    platform::StatusItemRef item;

    // Engine state. Written on the tap thread only, except where noted.
    platform::EventTapRef tap{};
    platform::TimerRef timer;   ///< end of burst
    platform::TimerRef timer2;  ///< momentum
    platform::TimerRef timer3;  ///< hold delay
    platform::TimerRef timer4;  ///< hold tick
    float lastDelta1 = 0.0f;
    float lastDelta2 = 0.0f;
    float lastDelta3 = 0.0f;
    platform::Point lastPoint{};
    platform::Point scrollPoint{};
    platform::TapProxy lastProxy{};
    platform::WindowNumber currentWindowId = 0;
    platform::WindowNumber startWindowId = 0;
    /// Set once at launch on the main thread, before the tap thread starts.
    bool doWindowIdCheck = false;

    bool isInHoldMode = false;
    float holdX = 0.0f;
    float holdY = 0.0f;
    float holdAldScrollSpeedup = 0.0f;
    platform::PopupWindow* holdWindow = nullptr;

    // Written on the tap thread, read on the main thread for the statistics text.
    std::atomic<float> realScrollCounterX{0.0f};
    std::atomic<float> realScrollCounterY{0.0f};
    std::atomic<float> extraScrollCounterX{0.0f};
    std::atomic<float> extraScrollCounterY{0.0f};

    platform::Platform& platformServices() { return platform_; }

private:
    void handleGesture(const platform::Event& event);
    platform::Event* handleScroll(platform::TapProxy proxy, platform::Event* event);
    /// Makes the hold popup around holdView and keeps it in holdWindow. Main thread.
    void buildHoldWindow();
    /// Centres the hold popup above the bottom of the main screen and shows it at once. Main thread.
    void showHoldWindow();
    /// Gives the masks the heights a hold tick found. Main thread.
    void setHoldMaskHeights(std::int32_t up, std::int32_t down);
    /// Invalidates the timer in the field and clears the field; an empty field stays empty.
    static void stopTimer(platform::TimerRef& field);
    /// Adds a whole, non-negative amount to a counter the main thread reads.
    static void addToCounter(std::atomic<float>& counter, float amount);
    platform::UserDefaults& defaults() { return platform_.defaults; }
    /// Has prefItem show the build's view: inertiaView, or the settings window's content.
    void installPrefItemView();

    platform::Platform& platform_;
    platform::Window* window_ = nullptr;
    KeyValueObservers observers_;
};

template <class Build>
void LuAppDelegate<Build>::stopTimer(platform::TimerRef& field) {
    if (!field) return;
    field->invalidate();
    field.reset();
}

template <class Build>
void LuAppDelegate<Build>::addToCounter(std::atomic<float>& counter, float amount) {
    // Only the tap thread writes, so a load and a store cannot lose an addition.
    counter.store(counter.load(std::memory_order_relaxed) + amount, std::memory_order_relaxed);
}

/// The tap's callback: hands the event to the controller given as user data.
template <class Build>
platform::Event* OrsaEventTapCallBack(platform::TapProxy proxy, platform::CGEventType type, platform::Event* event,
                                      void* userInfo) {
    return static_cast<LuAppDelegate<Build>*>(userInfo)->onScrollEvent(proxy, type, event);
}

}  // namespace coastwheel
