// The hold indicator popup: built once, shown at each entry into the mode, faded at its end.

#include "app/scroll_controller.hpp"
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

void ScrollController::buildHoldPopup() {
    holdPopup = platform_.popups.createPopup(holdPopupSettings(holdView));
    if (holdPopup == nullptr) return;
    // Read only here: a later change takes effect at the next start.
    if (defaults().readBool(keys::blurBehindPopup)) blurBehindPopup(holdPopup);
}

void ScrollController::showHoldPopup() {
    if (holdPopup == nullptr) return;
    // On the screen the user works on (the one that holds the pointer), from that screen's own
    // origin: with several screens, the primary's origin would put it on another screen.
    const platform::Rect screen = platform_.popups.activeScreenFrame();
    const double x = screen.x + 0.5 * screen.width - 0.5 * holdPopup->frame().width;
    holdPopup->setFrameOrigin({x, screen.y + kPopupBottom});
    holdPopup->bringToFront();
    holdPopup->setOpacity(1.0);
}

void ScrollController::fadeOutPopup(platform::PopupWindow* window) {
    if (window == nullptr) return;
    // Faded rather than ordered out: the next entry shows it again at once.
    window->fadeTo(0.0);
}

void ScrollController::blurBehindPopup(platform::PopupWindow* window) {
    if (window == nullptr) return;
    platform_.popups.blurBehind(*window, kBlurRadius);
}

}  // namespace coastwheel
