// Launch, reopen requests and the two window actions.

#include "app/lu_app_delegate.hpp"
#include "engine/settings_keys.hpp"

namespace coastwheel {

inline constexpr const char* kPreferencesUpdated = "PreferencesUpdated";

template <class Build>
void LuAppDelegate<Build>::applicationDidFinishLaunching() {
    auto& settings = defaults();
    if constexpr (kFeatures.followsPreferencesUpdated) {
        platform_.notifications.addObserver(kPreferencesUpdated, kFeatures.bundleIdentifier,
                                            [this] { onPreferencesUpdated(); });
    }
    if constexpr (kFeatures.preferencesWindow) {
        if (window_ != nullptr) window_->center();
    }
    if constexpr (kFeatures.sameWindowCheck) {
        doWindowIdCheck = settings.boolForKey(keys::onlyAddInertiaInSameWindow);
        if (!settings.hasObjectForKey(keys::onlyAddInertiaInSameWindow)) doWindowIdCheck = true;
    }
    if constexpr (kFeatures.hideableMenuBarIcon) {
        if (!hideMenuBarIcon()) setupMenuBarIcon();
    } else {
        setupMenuBarIcon();
    }
    // Last: the tap thread sees every field launch has set.
    platform_.threads.performInBackground([this] { tapEventThread(nullptr); });
}

template <class Build>
bool LuAppDelegate<Build>::applicationShouldHandleReopen(bool) {
    // Without a hideable icon there is no reopen handler: the platform's default applies.
    if constexpr (!kFeatures.hideableMenuBarIcon) return true;
    if (!defaults().boolForKey(keys::hideMenuBarIcon)) return true;
    platform_.application.activateIgnoringOtherApps();
    if (window_ != nullptr) window_->makeKeyAndOrderFront();
    return false;
}

template <class Build>
void LuAppDelegate<Build>::showPreferencesWindow() {
    // Queued, so the text is refreshed after the window has come forward.
    updateStats(true);
    platform_.application.activateIgnoringOtherApps();
    if (window_ != nullptr) window_->makeKeyAndOrderFront();
}

template <class Build>
void LuAppDelegate<Build>::showAboutWindow() {
    platform_.application.activateIgnoringOtherApps();
    platform_.application.orderFrontStandardAboutPanel();
}

#define COASTWHEEL_INSTANTIATE_LIFECYCLE(Build)                                  \
    template void LuAppDelegate<Build>::applicationDidFinishLaunching();         \
    template bool LuAppDelegate<Build>::applicationShouldHandleReopen(bool);     \
    template void LuAppDelegate<Build>::showAboutWindow();
COASTWHEEL_FOR_EACH_BUILD(COASTWHEEL_INSTANTIATE_LIFECYCLE)
template void LuAppDelegate<builds::Coastwheel>::showPreferencesWindow();

}  // namespace coastwheel
