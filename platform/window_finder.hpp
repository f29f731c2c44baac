#pragma once
// Finding the window at a screen point, for the same-window check.

#include "platform/types.hpp"

namespace coastwheel::platform {

class WindowFinder {
public:
    virtual ~WindowFinder() = default;
    /// Writes the number of the window at the point into the result slot. Where the lookup
    /// cannot answer it leaves the slot as it was; where it answers "no window" it writes 0.
    virtual void windowAtPoint(Point point, WindowNumber& windowNumber) = 0;
};

}  // namespace coastwheel::platform
