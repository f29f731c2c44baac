#pragma once
// The seam between the taps and the engine. A tap hands the engine each scroll and gesture of
// the session's pointing devices, on the thread whose run loop serves it, and writes what the
// engine answers; the engine posts scroll events of its own through the tap's one output call.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include "platform/event.hpp"
#include "platform/run_loop.hpp"
#include "platform/types.hpp"

namespace coastwheel::platform {

/// A scroll's point deltas, in pixels.
struct ScrollDeltas {
    double vertical = 0.0;
    double horizontal = 0.0;
    /// No device here has a third axis, so a tap gives 0; the engine treats it as the other two
    /// (inverts it, carries it into the momentum) and the replay prints it.
    double third = 0.0;
    friend bool operator==(const ScrollDeltas&, const ScrollDeltas&) = default;
};

/// What kind of device a scroll came from.
enum class ScrollSource : std::uint8_t {
    wheel,
    /// A touchpad's motion, which the tap only shows (it reaches applications anyway).
    touchpad,
};

/// A scroll as a tap hands it over.
struct Scroll {
    /// The device it came from; a post through it goes to that device's mirror.
    TapProxy device;
    ScrollDeltas deltas;
    Point location;
    ScrollSource source = ScrollSource::wheel;
};

/// What the engine makes of a scroll.
struct ScrollAnswer {
    enum class Verdict : std::uint8_t {
        pass,     ///< applications receive it as it came
        drop,     ///< they receive nothing of it
        replace,  ///< they receive `deltas` in its place
    };
    Verdict verdict = Verdict::pass;
    ScrollDeltas deltas{};

    static ScrollAnswer pass() { return {}; }
    static ScrollAnswer drop() { return {Verdict::drop, {}}; }
    static ScrollAnswer replace(ScrollDeltas deltas) { return {Verdict::replace, deltas}; }
    /// What applications receive for a scroll of `original`, or nullopt when it is dropped.
    std::optional<ScrollDeltas> received(const ScrollDeltas& original) const {
        if (verdict == Verdict::drop) return std::nullopt;
        return verdict == Verdict::replace ? deltas : original;
    }
};

/// A touchpad frame whose count of touching fingers changed, or whose fingers moved.
struct Gesture {
    int touching = 0;
};

/// Why a tap stopped handing events over.
enum class TapStop : std::uint8_t {
    /// It fell behind: the kernel dropped events (SYN_DROPPED).
    fellBehind,
    /// The session took it away. No tap here does; the simulated one can.
    byUserInput,
};

/// The engine as the taps see it. Called on the tap's thread, one call at a time.
class TapHandler {
public:
    /// What becomes of a scroll. A scroll the tap only shows (a touchpad's motion, which reaches
    /// applications anyway) is answered too; the answer is then ignored.
    virtual ScrollAnswer onScroll(const Scroll& scroll) = 0;
    virtual void onGesture(const Gesture& gesture) = 0;
    /// The tap has stopped; true takes the events up again at once, false leaves the devices to
    /// themselves.
    virtual bool onTapStopped(TapStop why) = 0;
    /// Whether some scrolls are to reach applications exactly as the device sent them, untouched
    /// by what a tap does on its own (wheel acceleration): while false, a tap need not ask
    /// leavesScrollAlone. Asked before each wheel frame, so it must cost next to nothing.
    virtual bool leavesSomeScrollsAlone() { return false; }
    /// Whether a scroll at the location is to reach applications as the device sent it. The tap
    /// still hands it to onScroll, with its own deltas, and ignores the answer.
    virtual bool leavesScrollAlone(Point /*location*/) { return false; }
    /// The commonest scroll's short way: a wheel's `vertical` delta alone (no other axis), from
    /// `device` at `location`. When the handler can answer it without the general decision, it
    /// does everything onScroll() would do for Scroll{device, {vertical, 0, 0}, location}, sets
    /// `vertical` to what applications receive and returns true; otherwise it returns false
    /// having done nothing, and the tap asks onScroll(). The default always declines.
    virtual bool answerWheel(TapProxy device, Point location, double& vertical) {
        (void)device;
        (void)location;
        (void)vertical;
        return false;
    }
    /// A button of a taken device went down. The press itself reaches applications untouched,
    /// after this returns.
    virtual void onButtonPress() {}

protected:
    ~TapHandler() = default;
};

/// Hands an event made as an Event (the simulated tap's, a touchpad frame's) to the handler:
/// the event applications receive, or nullopt when the handler dropped it.
inline std::optional<Event> handOver(TapHandler& handler, TapProxy device, const Event& event,
                                     ScrollSource source = ScrollSource::wheel) {
    if (event.type() == EventType::gesture) {
        handler.onGesture(Gesture{event.touchingCount()});
        return event;
    }
    const ScrollDeltas deltas{event.delta(Axis::vertical), event.delta(Axis::horizontal), event.delta(Axis::third)};
    const ScrollAnswer answer = handler.onScroll(Scroll{device, deltas, event.location(), source});
    if (answer.verdict == ScrollAnswer::Verdict::drop) return std::nullopt;
    Event received = event;
    if (answer.verdict == ScrollAnswer::Verdict::replace) {
        received.setDelta(Axis::vertical, answer.deltas.vertical);
        received.setDelta(Axis::horizontal, answer.deltas.horizontal);
        received.setDelta(Axis::third, answer.deltas.third);
    }
    return received;
}

class EventTapServices {
public:
    virtual ~EventTapServices() = default;

    /// Starts handing the session's scroll and gesture events to `handler`, which must outlive
    /// the tap: the source that delivers them, to be added to the calling thread's run loop.
    /// Null when the session refuses (one tap per session).
    virtual std::shared_ptr<RunLoopSource> tap(TapHandler& handler) = 0;

    /// The engine's own output: a scroll of `deltas` at `location`, through the device's mirror
    /// (for a touchpad, through "Coastwheel scroll"), just after what the device sent; it is not
    /// handed back to the handler. Made while the handler answers, it follows the event
    /// answered. Through the zero device or one that is gone, nothing is posted.
    virtual void post(TapProxy device, const ScrollDeltas& deltas, Point location) = 0;

    /// How the tap learns, on its own thread, whether the controller is in hold mode. A tap
    /// that reads touchpads without holding them (Linux) shows two-finger motion to the handler
    /// as scrolls only then; others need not ask. Not called: never in hold mode.
    virtual void followHoldMode(std::function<bool()> inHoldMode) { (void)inHoldMode; }
};

}  // namespace coastwheel::platform
