#pragma once
// The hold indicator popup and its two masks: built once, shown at each entry into the mode,
// faded at its end. Main thread, except where noted.

#include <cstdint>

#include "platform/popup.hpp"
#include "platform/settings_store.hpp"

namespace coastwheel {

class HoldPopup {
public:
    HoldPopup(platform::PopupServices& popups, platform::SettingsStore& store) : popups_(popups), store_(store) {}
    HoldPopup(const HoldPopup&) = delete;
    HoldPopup& operator=(const HoldPopup&) = delete;

    /// The views of the interface: the popup's content and the masks inside it; any may be missing.
    void setContent(platform::View* content) { content_ = content; }
    void setMasks(platform::View* upMask, platform::View* downMask) {
        upMask_ = upMask;
        downMask_ = downMask;
    }
    platform::View* content() const { return content_; }
    platform::View* upMask() const { return upMask_; }
    platform::View* downMask() const { return downMask_; }

    /// The popup window once built; null before, or when it could not be made. Any thread.
    platform::PopupWindow* window() const { return window_; }
    /// Whether the popup is up or still fading out. Any thread (the alpha is atomic).
    bool shown() const { return window_ != nullptr && window_->opacity() != 0.0; }

    /// Builds the popup around the content on the first entry, then centres it above the bottom
    /// of the screen that holds the pointer and shows it at once.
    void showAtEntry();
    /// Gives the masks the heights a hold tick found.
    void setMaskHeights(std::int32_t up, std::int32_t down);
    /// Fades the window out; it stays in place and in the window list.
    void fadeOut(platform::PopupWindow* window);
    /// Has what lies behind the window blurred.
    void blurBehind(platform::PopupWindow* window);

private:
    void build();

    platform::PopupServices& popups_;
    platform::SettingsStore& store_;
    platform::View* content_ = nullptr;
    platform::View* upMask_ = nullptr;
    platform::View* downMask_ = nullptr;
    platform::PopupWindow* window_ = nullptr;
};

}  // namespace coastwheel
