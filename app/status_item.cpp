// The menu-bar status item, and hiding and showing it.

#include "app/lu_app_delegate.hpp"
#include "engine/settings_keys.hpp"

namespace coastwheel {
namespace {

/// A picture of the bundle; null when the bundle lacks the resource or the file holds none.
platform::ImageRef loadBundleImage(platform::Platform& services, std::string_view name) {
    const auto file = services.bundle.pathForResource(name, "png");
    if (!file) return nullptr;
    return services.images.imageWithContentsOfFile(*file);
}

}  // namespace

template <class Build>
void LuAppDelegate<Build>::setupMenuBarIcon() {
    // At most one status item. One is already shown only when "hidemenubaricon" changed from
    // outside during the run; keeping it saves a flicker.
    if (item) return;
    item = platform_.statusBar.statusItemWithLength(platform::NSSquareStatusItemLength);
    auto image = loadBundleImage(platform_, "MenuIcon");
    auto alternateImage = loadBundleImage(platform_, "MenuIconSel");
    if (item) {
        item->setImage(std::move(image));
        item->setAlternateImage(std::move(alternateImage));
    }
    // The basic build hosts the window's content before the menu is attached; the others
    // install inertiaView last.
    if constexpr (kFeatures.prefItemView == builds::PrefItemView::windowContent) installPrefItemView();
    if (item) {
        item->setMenu(menu);
        item->setHighlightMode(true);
    }
    if constexpr (kFeatures.prefItemView == builds::PrefItemView::inertiaView) installPrefItemView();
}

template <class Build>
void LuAppDelegate<Build>::installPrefItemView() {
    if (prefItem == nullptr) return;
    platform::View* view = nullptr;
    switch (kFeatures.prefItemView) {
        case builds::PrefItemView::inertiaView:
            view = inertiaView;
            break;
        case builds::PrefItemView::windowContent:
            if (window_ != nullptr) view = window_->contentView();
            break;
    }
    if (view == nullptr) return;
    prefItem->setView(view);
}

template <class Build>
void LuAppDelegate<Build>::removeMenuBarIcon() requires(Build::features.hideableMenuBarIcon) {
    if (!item) return;
    platform_.statusBar.removeStatusItem(*item);
    item.reset();
}

template <class Build>
bool LuAppDelegate<Build>::hideMenuBarIcon() requires(Build::features.hideableMenuBarIcon) {
    return defaults().boolForKey(keys::hideMenuBarIcon);
}

template <class Build>
void LuAppDelegate<Build>::setHideMenuBarIcon(bool hide) requires(Build::features.hideableMenuBarIcon) {
    observers_.willChangeValueForKey(properties::hideMenuBarIcon);
    defaults().setBoolForKey(hide, keys::hideMenuBarIcon);
    defaults().synchronize();
    if (hide) {
        // The way back to the settings comes forward before the icon goes.
        platform_.application.activateIgnoringOtherApps();
        if (window_ != nullptr) window_->makeKeyAndOrderFront();
        removeMenuBarIcon();
    } else {
        setupMenuBarIcon();
    }
    observers_.didChangeValueForKey(properties::hideMenuBarIcon);
}

#define COASTWHEEL_INSTANTIATE_STATUS_ITEM(Build) template void LuAppDelegate<Build>::setupMenuBarIcon();
COASTWHEEL_FOR_EACH_BUILD(COASTWHEEL_INSTANTIATE_STATUS_ITEM)

// Only the builds whose icon can be hidden have these.
#define COASTWHEEL_INSTANTIATE_HIDEABLE_ICON(Build)             \
    template void LuAppDelegate<Build>::removeMenuBarIcon();    \
    template bool LuAppDelegate<Build>::hideMenuBarIcon();      \
    template void LuAppDelegate<Build>::setHideMenuBarIcon(bool);
COASTWHEEL_INSTANTIATE_HIDEABLE_ICON(builds::Coastwheel)
COASTWHEEL_INSTANTIATE_HIDEABLE_ICON(builds::CoastwheelStandard)

}  // namespace coastwheel
