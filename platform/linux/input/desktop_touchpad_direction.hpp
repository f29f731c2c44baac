#pragma once
// Which way the desktop scrolls with the touchpad, so that hold mode's observed scrolling
// follows the fingers as the desktop's own touchpad scrolling does.

#include <string_view>

#include "platform/linux/input/observed_scroll.hpp"

namespace coastwheel::linux_platform {

/// Reads GNOME's touchpad setting ("natural-scroll" of org.gnome.desktop.peripherals.touchpad)
/// where the session is GNOME's and the schema is installed; anywhere else the answer is
/// libinput's default, traditional. Made and asked on the tap's thread only.
class DesktopTouchpadDirection {
public:
    /// `currentDesktop`: $XDG_CURRENT_DESKTOP, a colon-separated list.
    explicit DesktopTouchpadDirection(std::string_view currentDesktop);
    ~DesktopTouchpadDirection();
    DesktopTouchpadDirection(const DesktopTouchpadDirection&) = delete;
    DesktopTouchpadDirection& operator=(const DesktopTouchpadDirection&) = delete;

    /// The setting now (GSettings keeps it current in memory).
    TouchpadScrollDirection now() const;

private:
    void* settings_ = nullptr;  // GSettings*, or null where there is none to read
};

/// Whether $XDG_CURRENT_DESKTOP names GNOME (or a desktop built on its settings).
bool desktopUsesGnomeTouchpadSettings(std::string_view currentDesktop);

}  // namespace coastwheel::linux_platform
