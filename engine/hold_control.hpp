#pragma once
// What the scroll handler asks of hold-and-scroll mode. The mode lives above the engine (hold/)
// and implements this; the handler knows only this much of it.

#include "platform/event.hpp"

namespace coastwheel {

class HoldControl {
public:
    virtual ~HoldControl() = default;
    /// Every event but the timeout notification cancels a pending hold delay.
    virtual void cancelDelay() = 0;
    /// Whether the mode is on: scroll events then move its offsets.
    virtual bool holding() const = 0;
    /// Two or more fingers touch (and stopped no momentum): the hold delay starts.
    virtual void fingersDown() = 0;
    /// Fewer than two fingers touch: the mode ends.
    virtual void fingersUp() = 0;
    /// A scroll event while holding, before any inversion: the offsets follow its deltas.
    virtual void follow(const platform::Event& event) = 0;

protected:
    HoldControl() = default;
    HoldControl(const HoldControl&) = default;
    HoldControl& operator=(const HoldControl&) = default;
};

}  // namespace coastwheel
