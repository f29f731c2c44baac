// The hold indicator popup: built once, shown at each entry into the mode, faded at its end.

#include "app/lu_app_delegate.hpp"
#include "engine/settings_keys.hpp"

namespace coastwheel {

namespace {
constexpr double kPopupBottom = 130.0;
constexpr float kBlurRadius = 1.0f;

platform::PopupSettings holdPopupSettings(platform::View* content) {
    platform::PopupSettings settings;
    settings.contentView = content;
    // No effect: the popup is moved to its place before it is shown.
    settings.attachmentPoint = {0.0, 0.0};
    settings.hasArrow = false;
    settings.hasShadow = false;
    settings.borderWidth = 0.0;
    settings.cornerRadius = 20.0;
    settings.collectionBehavior = platform::CollectionBehavior::canJoinAllSpaces;
    settings.ignoresMouseEvents = true;
    settings.backgroundColor = {0.0, 0.0, 0.0, 0.1};
    return settings;
}
}  // namespace

template <class Build>
void LuAppDelegate<Build>::buildHoldWindow() {
    holdWindow = platform_.popups.createPopup(holdPopupSettings(holdView));
    if (holdWindow == nullptr) return;
    // Read only here: a later change takes effect at the next start.
    if (defaults().boolForKey(keys::blurBehindPopup)) enableBlurForWindow(holdWindow);
}

template <class Build>
void LuAppDelegate<Build>::showHoldWindow() {
    if (holdWindow == nullptr) return;
    // Centred by the main screen's width from the primary display's origin; its own origin is not added.
    const double x = 0.5 * platform_.popups.mainScreenFrame().width - 0.5 * holdWindow->frame().width;
    holdWindow->setFrameOrigin({x, kPopupBottom});
    holdWindow->orderFrontRegardless();
    holdWindow->setAlphaValue(1.0);
}

template <class Build>
void LuAppDelegate<Build>::hideWindowAnimated(platform::PopupWindow* window) {
    if (window == nullptr) return;
    // Faded rather than ordered out: the next entry shows it again at once.
    window->animateAlphaValue(0.0);
}

template <class Build>
void LuAppDelegate<Build>::enableBlurForWindow(platform::PopupWindow* window) {
    if (window == nullptr) return;
    platform_.popups.addGaussianBlurBehind(*window, kBlurRadius);
}

template void LuAppDelegate<builds::Coastwheel>::buildHoldWindow();
template void LuAppDelegate<builds::Coastwheel>::showHoldWindow();
template void LuAppDelegate<builds::Coastwheel>::hideWindowAnimated(platform::PopupWindow*);
template void LuAppDelegate<builds::Coastwheel>::enableBlurForWindow(platform::PopupWindow*);

}  // namespace coastwheel
