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
    virtual void setFrameSize(double width, double height) = 0;
};

/// The popup window. Used on the main thread only, except alphaValue, which any thread may read.
class PopupWindow {
public:
    virtual ~PopupWindow() = default;
    /// The current opacity, 0.0 to 1.0, also while a fade runs. Safe on any thread.
    virtual double alphaValue() const = 0;
};

}  // namespace coastwheel::platform
