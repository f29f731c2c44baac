// The menu-bar status item, and hiding and showing it.

#include "app/scroll_controller.hpp"
#include "engine/settings_keys.hpp"

namespace coastwheel {
namespace {

/// A picture of the bundle; null when the bundle lacks the resource or the file holds none.
platform::ImageRef loadBundleImage(platform::Platform& services, std::string_view name) {
    const auto file = services.bundle.resourcePath(name, "png");
    if (!file) return nullptr;
    return services.images.loadImage(*file);
}

}  // namespace

template <class Build>
void ScrollController<Build>::showTrayIcon() {
    // At most one status item. One is already shown only when "hidemenubaricon" changed from
    // outside during the run; keeping it saves a flicker.
    if (statusItem) return;
    statusItem = platform_.statusBar.makeStatusItem(platform::kSquareStatusItemLength);
    auto image = loadBundleImage(platform_, "MenuIcon");
    auto alternateImage = loadBundleImage(platform_, "MenuIconSel");
    if (statusItem) {
        statusItem->setImage(std::move(image));
        statusItem->setHighlightedImage(std::move(alternateImage));
    }
    // The basic build hosts the window's content before the menu is attached; the others
    // install menuSettingsView last.
    if constexpr (kFeatures.prefItemView == builds::PrefItemView::windowContent) installSettingsMenuView();
    if (statusItem) {
        statusItem->setMenu(menu);
        statusItem->setHighlightMode(true);
    }
    if constexpr (kFeatures.prefItemView == builds::PrefItemView::menuSettingsView) installSettingsMenuView();
}

template <class Build>
void ScrollController<Build>::installSettingsMenuView() {
    if (settingsMenuItem == nullptr) return;
    platform::View* view = nullptr;
    switch (kFeatures.prefItemView) {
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

template <class Build>
void ScrollController<Build>::removeTrayIcon() requires(Build::features.hideableMenuBarIcon) {
    if (!statusItem) return;
    platform_.statusBar.removeStatusItem(*statusItem);
    statusItem.reset();
}

template <class Build>
bool ScrollController<Build>::trayIconHidden() requires(Build::features.hideableMenuBarIcon) {
    return defaults().readBool(keys::hideMenuBarIcon);
}

template <class Build>
void ScrollController<Build>::setTrayIconHidden(bool hide) requires(Build::features.hideableMenuBarIcon) {
    observers_.willChangeValueForKey(properties::hideMenuBarIcon);
    defaults().setBool(hide, keys::hideMenuBarIcon);
    defaults().synchronize();
    if (hide) {
        // The way back to the settings comes forward before the icon goes.
        platform_.application.activate();
        if (window_ != nullptr) window_->showInFront();
        removeTrayIcon();
    } else {
        showTrayIcon();
    }
    observers_.didChangeValueForKey(properties::hideMenuBarIcon);
}

#define COASTWHEEL_INSTANTIATE_STATUS_ITEM(Build) template void ScrollController<Build>::showTrayIcon();
COASTWHEEL_FOR_EACH_BUILD(COASTWHEEL_INSTANTIATE_STATUS_ITEM)

// Only the builds whose icon can be hidden have these.
#define COASTWHEEL_INSTANTIATE_HIDEABLE_ICON(Build)             \
    template void ScrollController<Build>::removeTrayIcon();    \
    template bool ScrollController<Build>::trayIconHidden();      \
    template void ScrollController<Build>::setTrayIconHidden(bool);
COASTWHEEL_INSTANTIATE_HIDEABLE_ICON(builds::Coastwheel)
COASTWHEEL_INSTANTIATE_HIDEABLE_ICON(builds::CoastwheelStandard)

}  // namespace coastwheel
