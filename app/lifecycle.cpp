// Launch, reopen requests and the two window actions.

#include "app/scroll_controller.hpp"
#include "settings/setting_keys.hpp"
#include "settings/settings_table.hpp"

namespace coastwheel {

inline constexpr const char* kPreferencesUpdated = "PreferencesUpdated";

void ScrollController::finishLaunching() {
    auto& settings = defaults();
    if (features_.followsPreferencesUpdated) {
        platform_.notifications.addObserver(kPreferencesUpdated, features_.applicationId,
                                            [this] { onSettingsChangedElsewhere(); });
    }
    if (features_.preferencesWindow) {
        if (window_ != nullptr) window_->center();
    }
    if (features_.sameWindowCheck) {
        bool checks = settings.readBool(keys::onlyAddInertiaInSameWindow);
        if (!settings.has(keys::onlyAddInertiaInSameWindow))
            checks = coastwheel::settings::setting(keys::onlyAddInertiaInSameWindow).defaultFlag;
        windowCheck_.setEnabled(checks);
        windowCheck_.applications().follow(&settingsValues_);
    }
    // Where the icon cannot be hidden, trayIconHidden() is always false.
    if (!trayIconHidden()) showTrayIcon();
    // Last: the tap thread sees every field launch has set.
    platform_.threads.startThread([this] { runTapThread(); });
}

bool ScrollController::shouldHandleReopen(bool) {
    // Without a hideable icon there is no reopen handler: the platform's default applies.
    if (!features_.hideableTrayIcon) return true;
    if (!defaults().readBool(keys::hideTrayIcon)) return true;
    // The window that comes forward shows the counts of now, as showSettingsWindow's does.
    statistics_.update(true);
    platform_.application.activate();
    if (window_ != nullptr) window_->showInFront();
    return false;
}

void ScrollController::showSettingsWindow() {
    // Queued, so the text is refreshed after the window has come forward.
    statistics_.update(true);
    platform_.application.activate();
    if (window_ != nullptr) window_->showInFront();
}

void ScrollController::showAboutWindow() {
    platform_.application.activate();
    platform_.application.showAboutPanel();
}

}  // namespace coastwheel
