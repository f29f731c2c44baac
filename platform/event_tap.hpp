#pragma once
// The session event tap: interception of scroll and gesture events, and synthetic scroll events.

#include <cstdint>
#include <functional>
#include <memory>

#include "platform/event.hpp"
#include "platform/run_loop.hpp"
#include "platform/types.hpp"

namespace coastwheel::platform {

/// Called once per intercepted event, on the thread whose run loop serves the tap. The returned
/// event (changed in place or not) is what the session receives; null deletes the event.
using EventTapCallback = Event* (*)(TapProxy proxy, EventType type, Event* event, void* userInfo);

using EventRef = std::unique_ptr<Event>;

class EventTapServices {
public:
    virtual ~EventTapServices() = default;

    /// Installs a session-wide active tap. Returns the zero handle when the session refuses it.
    virtual EventTapRef createTap(TapLocation location, TapPlacement placement, TapOptions options,
                                  std::uint64_t eventsOfInterest, EventTapCallback callback, void* userInfo) = 0;
    /// The source that delivers the tap's events on a run loop; null for the zero handle.
    virtual std::shared_ptr<RunLoopSource> createRunLoopSource(EventTapRef tap) = 0;
    /// Enables or disables a tap; does nothing for an unknown handle.
    virtual void enableTap(EventTapRef tap, bool enable) = 0;
    /// Gives up the caller's reference to the tap; a source made from it keeps it alive.
    virtual void releaseTap(EventTapRef tap) = 0;

    /// A new scroll-wheel event with no source, in the given units, with one wheel whose delta
    /// sets the axis-1 point delta. Null when it cannot be made.
    virtual EventRef createScrollEvent(ScrollUnit units, std::uint32_t wheelCount, std::int32_t wheel1) = 0;
    /// Inserts the event into the stream just after the tap; it is not handed back to this
    /// program's tap. Posting through the zero proxy or a stale one posts nothing.
    virtual void postEvent(TapProxy proxy, const Event& event) = 0;

    /// How the tap learns, on its own thread, whether the controller is in hold mode. A tap
    /// that reads touchpads without holding them (Linux) observes two-finger motion as scroll
    /// events for the callback only then; others need not ask. Not called: never in hold mode.
    virtual void followHoldMode(std::function<bool()> inHoldMode) { (void)inHoldMode; }
};

}  // namespace coastwheel::platform
