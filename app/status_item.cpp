// The menu-bar status item, and hiding and showing it.

#include "app/scroll_controller.hpp"
#include "settings/setting_keys.hpp"

namespace coastwheel {
namespace {

/// A picture of the resources; null when they lack it or the file holds none.
platform::ImageRef loadResourceImage(platform::Platform& services, std::string_view name) {
    const auto file = services.resources.resourcePath(name, "png");
    if (!file) return nullptr;
    return services.images.loadImage(*file);
}

}  // namespace

void ScrollController::showTrayIcon() {
    // At most one status item. One is already shown only when "hidemenubaricon" changed from
    // outside during the run; keeping it saves a flicker.
    if (statusItem) return;
    statusItem = platform_.tray.makeStatusItem(platform::kSquareStatusItemLength);
    auto image = loadResourceImage(platform_, "MenuIcon");
    auto alternateImage = loadResourceImage(platform_, "MenuIconSel");
    if (statusItem) {
        statusItem->setImage(std::move(image));
        statusItem->setHighlightedImage(std::move(alternateImage));
    }
    // The basic build hosts the window's content before the menu is attached; the others
    // install menuSettingsView last.
    if (features_.prefItemView == builds::PrefItemView::windowContent) installSettingsMenuView();
    if (statusItem) {
        statusItem->setMenu(menu);
        statusItem->setHighlightMode(true);
    }
    if (features_.prefItemView == builds::PrefItemView::menuSettingsView) installSettingsMenuView();
}

void ScrollController::installSettingsMenuView() {
    if (settingsMenuItem == nullptr) return;
    platform::View* view = nullptr;
    switch (features_.prefItemView) {
        case builds::PrefItemView::menuSettingsView:
            view = menuSettingsView;
            break;
        case builds::PrefItemView::windowContent:
            if (window_ != nullptr) view = window_->contentView();
            break;
    }
    if (view == nullptr) return;
    settingsMenuItem->setView(view);
}

void ScrollController::removeTrayIcon() {
    if (!features_.hideableTrayIcon || !statusItem) return;
    platform_.tray.removeStatusItem(*statusItem);
    statusItem.reset();
}

bool ScrollController::trayIconHidden() {
    return features_.hideableTrayIcon && defaults().readBool(keys::hideTrayIcon);
}

void ScrollController::setTrayIconHidden(bool hide) {
    // Nothing is stored and nobody is told: the icon of such a build stays.
    if (!features_.hideableTrayIcon) return;
    observers_.willChangeValueForKey(properties::hideTrayIcon);
    defaults().setBool(hide, keys::hideTrayIcon);
    defaults().synchronize();
    if (hide) {
        // The way back to the settings comes forward before the icon goes.
        platform_.application.activate();
        if (window_ != nullptr) window_->showInFront();
        removeTrayIcon();
    } else {
        showTrayIcon();
    }
    observers_.didChangeValueForKey(properties::hideTrayIcon);
}

}  // namespace coastwheel
