#pragma once
// The hold indicator popup: a borderless, translucent bubble window that never takes the
// mouse or the focus, and the views inside it.

#include "platform/types.hpp"

namespace coastwheel::platform {

/// A view inside a window; its frame is in the coordinates of its parent view.
class View {
public:
    virtual ~View() = default;
    virtual Rect frame() const = 0;
    virtual void setFrame(Rect frame) = 0;
    /// Changes the size and keeps the origin.
    virtual void setFrameSize(double width, double height) = 0;
};

/// A colour in device RGB, each component 0.0 to 1.0.
struct DeviceColor {
    double red = 0.0;
    double green = 0.0;
    double blue = 0.0;
    double alpha = 1.0;
    friend bool operator==(const DeviceColor&, const DeviceColor&) = default;
};

/// Desktop spaces a window appears on.
enum class CollectionBehavior : unsigned { managed = 0, canJoinAllSpaces = 1 };

/// What a popup is built with. It is never the main window, never in the window menu, and the
/// program never makes it the key window; its level is that of normal windows.
struct PopupSettings {
    /// The view the bubble is drawn around; the popup sizes itself to it.
    View* contentView = nullptr;
    /// Where the bubble's arrow would point, in screen coordinates.
    Point attachmentPoint{};
    bool hasArrow = false;
    bool hasShadow = false;
    double borderWidth = 0.0;
    double cornerRadius = 0.0;
    DeviceColor backgroundColor{};
    CollectionBehavior collectionBehavior = CollectionBehavior::managed;
    /// Clicks and scrolling go to whatever lies below.
    bool ignoresMouseEvents = false;
    friend bool operator==(const PopupSettings&, const PopupSettings&) = default;
};

/// The popup window. Used on the main thread only, except opacity, which any thread may read.
class PopupWindow {
public:
    virtual ~PopupWindow() = default;
    /// The current opacity, 0.0 to 1.0, also while a fade runs. Safe on any thread.
    virtual double opacity() const = 0;
    /// Origin and size in global screen coordinates (origin at the primary display's bottom left).
    virtual Rect frame() const = 0;
    virtual void setFrameOrigin(Point origin) = 0;
    /// Brings the window in front of the others without activating the application.
    virtual void bringToFront() = 0;
    /// Sets the opacity at once, ending a fade that runs.
    virtual void setOpacity(double alpha) = 0;
    /// Fades the opacity to the value over the platform's default animation duration. The window
    /// stays where it is and in the window list.
    virtual void fadeTo(double alpha) = 0;
};

/// Making popups, and the screen they are placed on. Main thread only.
class PopupServices {
public:
    virtual ~PopupServices() = default;
    /// A new popup with the settings, not yet shown. It lives as long as the process; null when
    /// it cannot be made.
    virtual PopupWindow* createPopup(const PopupSettings& settings) = 0;
    /// The frame of the screen that holds the focused window, in global screen coordinates.
    virtual Rect activeScreenFrame() const = 0;
    /// Has what lies behind the window drawn with a Gaussian blur of the radius, for as long as
    /// the process lives. Where the platform cannot blur, the window stays as it is.
    virtual void blurBehind(PopupWindow& window, float radius) = 0;
};

}  // namespace coastwheel::platform
