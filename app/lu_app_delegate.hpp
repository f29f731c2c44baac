#pragma once
// The application controller: one object that holds all state of the running program. Its
// methods are defined beside the subsystem they belong to (engine/, hold/, app/).

#include <atomic>
#include <cstdint>
#include <memory>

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

    // Status item (app/).
    void setupMenuBarIcon();
    /// Whether the user hid the menu-bar icon; always false where it cannot be hidden.
    bool hideMenuBarIcon();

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

    platform::Platform& platform_;
    platform::Window* window_ = nullptr;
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
