// The hold indicator popup: built once, shown at each entry into the mode, faded at its end.

#include "hold/hold_popup.hpp"

#include "settings/setting_keys.hpp"
#include "hold/speed_law.hpp"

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

void HoldPopup::build() {
    window_ = popups_.createPopup(holdPopupSettings(content_));
    if (window_ == nullptr) return;
    // Read only here: a later change takes effect at the next start.
    if (store_.readBool(keys::blurBehindPopup)) blurBehind(window_);
}

void HoldPopup::showAtEntry() {
    if (window_ == nullptr) build();
    if (window_ == nullptr) return;
    // On the screen the user works on (the one that holds the pointer), from that screen's own
    // origin: with several screens, the primary's origin would put it on another screen.
    const platform::Rect screen = popups_.activeScreenFrame();
    const double x = screen.x + 0.5 * screen.width - 0.5 * window_->frame().width;
    window_->setFrameOrigin({x, screen.y + kPopupBottom});
    window_->bringToFront();
    window_->setOpacity(1.0);
}

void HoldPopup::setMaskHeights(std::int32_t up, std::int32_t down) {
    // The frames are compared here, on the main thread, where the views live.
    if (upMask_ != nullptr && upMask_->frame().height != static_cast<double>(up))
        upMask_->setFrameSize(upMask_->frame().width, upMaskFrameHeight(up));
    if (downMask_ != nullptr && downMask_->frame().height != static_cast<double>(down))
        downMask_->setFrame(downMaskFrame(downMask_->frame(), down));
}

void HoldPopup::fadeOut(platform::PopupWindow* window) {
    if (window == nullptr) return;
    // Faded rather than ordered out: the next entry shows it again at once.
    window->fadeTo(0.0);
}

void HoldPopup::blurBehind(platform::PopupWindow* window) {
    if (window == nullptr) return;
    popups_.blurBehind(*window, kBlurRadius);
}

}  // namespace coastwheel
