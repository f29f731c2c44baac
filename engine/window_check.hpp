#pragma once
// The same-window check: a momentum runs only while the window under its location stays the
// window that was under the place where the burst before it ended.

#include "engine/application_exceptions.hpp"
#include "platform/event.hpp"
#include "platform/window_finder.hpp"

namespace coastwheel {

class WindowCheck {
public:
    explicit WindowCheck(platform::WindowFinder& windows) : windows_(windows), applications_(windows) {}
    WindowCheck(const WindowCheck&) = delete;
    WindowCheck& operator=(const WindowCheck&) = delete;

    /// Off until launch turns it on (from "onlyaddinertiainsamewindow"); set on the main thread
    /// before the tap thread starts.
    void setEnabled(bool enabled) { enabled_ = enabled; }
    bool enabled() const { return enabled_; }

    /// A burst's event: looks up the window at the point, where the previous burst ended.
    void noteBurstEvent(platform::Point previousEnd) {
        // The result slot is the field itself: a lookup that finds nothing leaves it as it was.
        if (enabled_) windows_.windowAtPoint(previousEnd, burstWindow_);
    }
    /// The burst ended and its momentum starts: the window it is bound to.
    void startMomentum() { momentumWindow_ = burstWindow_; }
    /// Whether the window at the momentum's location is not the one it is bound to; false while off.
    bool leftMomentumWindow(platform::Point location) {
        if (!enabled_) return false;
        platform::WindowNumber found = 0;
        windows_.windowAtPoint(location, found);
        return found != momentumWindow_;
    }

    platform::WindowNumber burstWindow() const { return burstWindow_; }
    platform::WindowNumber momentumWindow() const { return momentumWindow_; }

    /// The applications left alone, which ask the same finder; on whatever this check is set to.
    ApplicationExceptions& applications() { return applications_; }
    const ApplicationExceptions& applications() const { return applications_; }

private:
    platform::WindowFinder& windows_;
    ApplicationExceptions applications_;
    bool enabled_ = false;
    platform::WindowNumber burstWindow_ = 0;
    platform::WindowNumber momentumWindow_ = 0;
};

}  // namespace coastwheel
