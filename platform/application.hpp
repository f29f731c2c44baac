#pragma once
// The application object and the user-interface objects the controller drives.

#include <string>

namespace coastwheel::platform {

class View;

class Window {
public:
    virtual ~Window() = default;
    virtual bool isVisible() const = 0;
    /// Moves the window to the centre of the screen without showing it.
    virtual void center() = 0;
    /// Shows the window in front of the others and gives it the keyboard focus.
    virtual void showInFront() = 0;
    /// The view that fills the window; null when it has none. Owned by the window.
    virtual View* contentView() = 0;
};

class TextField {
public:
    virtual ~TextField() = default;
    virtual void setText(const std::string& text) = 0;
};

class Application {
public:
    virtual ~Application() = default;
    /// Makes the application the active one, even while another is active.
    virtual void activate() = 0;
    virtual void showAboutPanel() = 0;
};

/// What goes wrong outside the program's control and has to be said once, clearly.
class Diagnostics {
public:
    virtual ~Diagnostics() = default;
    virtual void report(const std::string& message) = 0;
};

}  // namespace coastwheel::platform
