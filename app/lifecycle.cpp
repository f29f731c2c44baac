// Launch, reopen requests and the two window actions.

#include "app/scroll_controller.hpp"
#include "engine/settings_keys.hpp"

namespace coastwheel {

inline constexpr const char* kPreferencesUpdated = "PreferencesUpdated";

template <class Build>
void ScrollController<Build>::finishLaunching() {
    auto& settings = defaults();
    if constexpr (kFeatures.followsPreferencesUpdated) {
        platform_.notifications.addObserver(kPreferencesUpdated, kFeatures.bundleIdentifier,
                                            [this] { onSettingsChangedElsewhere(); });
    }
    if constexpr (kFeatures.preferencesWindow) {
        if (window_ != nullptr) window_->center();
    }
    if constexpr (kFeatures.sameWindowCheck) {
        checksSameWindow = settings.readBool(keys::onlyAddInertiaInSameWindow);
        if (!settings.has(keys::onlyAddInertiaInSameWindow)) checksSameWindow = true;
    }
    if constexpr (kFeatures.hideableMenuBarIcon) {
        if (!trayIconHidden()) showTrayIcon();
    } else {
        showTrayIcon();
    }
    // Last: the tap thread sees every field launch has set.
    platform_.threads.startThread([this] { runTapThread(); });
}

template <class Build>
bool ScrollController<Build>::shouldHandleReopen(bool) {
    // Without a hideable icon there is no reopen handler: the platform's default applies.
    if constexpr (!kFeatures.hideableMenuBarIcon) return true;
    if (!defaults().readBool(keys::hideMenuBarIcon)) return true;
    // The window that comes forward shows the counts of now, as showSettingsWindow's does.
    if constexpr (kFeatures.statistics) updateStatistics(true);
    platform_.application.activate();
    if (window_ != nullptr) window_->showInFront();
    return false;
}

template <class Build>
void ScrollController<Build>::showSettingsWindow() {
    // Queued, so the text is refreshed after the window has come forward.
    updateStatistics(true);
    platform_.application.activate();
    if (window_ != nullptr) window_->showInFront();
}

template <class Build>
void ScrollController<Build>::showAboutWindow() {
    platform_.application.activate();
    platform_.application.showAboutPanel();
}

#define COASTWHEEL_INSTANTIATE_LIFECYCLE(Build)                                  \
    template void ScrollController<Build>::finishLaunching();         \
    template bool ScrollController<Build>::shouldHandleReopen(bool);     \
    template void ScrollController<Build>::showAboutWindow();
COASTWHEEL_FOR_EACH_BUILD(COASTWHEEL_INSTANTIATE_LIFECYCLE)
template void ScrollController<builds::Coastwheel>::showSettingsWindow();

}  // namespace coastwheel
