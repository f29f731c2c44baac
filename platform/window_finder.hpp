#pragma once
// Finding the window at a screen point, for the same-window check and the applications left
// alone.

#include <optional>
#include <string>

#include "platform/types.hpp"

namespace coastwheel::platform {

class WindowFinder {
public:
    virtual ~WindowFinder() = default;
    /// Writes the number of the window at the point into the result slot. Where the lookup
    /// cannot answer it leaves the slot as it was; where it answers "no window" it writes 0.
    virtual void windowAtPoint(Point point, WindowNumber& windowNumber) = 0;
    /// Writes the application id of the window at the point (empty: no window, or one whose
    /// client names no application) and gives true; false, the slot left as it was, where the
    /// lookup cannot answer.
    virtual bool applicationAtPoint(Point /*point*/, std::string& /*application*/) { return false; }
    /// Where the pointer is now; nullopt where the finder cannot tell.
    virtual std::optional<Point> pointerPosition() { return std::nullopt; }
};

}  // namespace coastwheel::platform
