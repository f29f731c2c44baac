#pragma once
// Values shared by every platform service and by the engine above it.

#include <cstdint>

namespace coastwheel::platform {

/// A point in global display coordinates.
struct Point {
    double x = 0.0;
    double y = 0.0;
    friend bool operator==(const Point&, const Point&) = default;
};

/// A rectangle: origin and size, in points.
struct Rect {
    double x = 0.0;
    double y = 0.0;
    double width = 0.0;
    double height = 0.0;
    bool contains(Point p) const { return p.x >= x && p.x < x + width && p.y >= y && p.y < y + height; }
    friend bool operator==(const Rect&, const Rect&) = default;
};

/// Number of a window as the window server knows it; 0 is no window.
using WindowNumber = std::int32_t;

/// What the tap delivers. The numbers are the event types' bit positions in a tap's mask of
/// events of interest; the two notifications lie outside the mask.
enum class EventType : std::uint32_t {
    scroll = 22,
    gesture = 29,
    /// The tap fell behind and was switched off; it may be switched on again.
    tapDisabledByTimeout = 0xFFFFFFFEu,
    tapDisabledByUserInput = 0xFFFFFFFFu,
};

/// The bit of an event type in a mask of events of interest.
constexpr std::uint64_t eventMaskBit(EventType type) { return 1ull << static_cast<std::uint32_t>(type); }

/// The tap's events of interest: scroll and gesture events.
inline constexpr std::uint64_t kScrollAndGestureMask = eventMaskBit(EventType::scroll) | eventMaskBit(EventType::gesture);

/// The axes of a scroll event's point (pixel) deltas, always read and written as 64-bit floats:
/// vertical (the wheel), horizontal (the tilt or second wheel) and a third the devices here never set.
enum class Axis : std::uint32_t { vertical = 0, horizontal = 1, third = 2 };

/// The unit of a synthetic scroll event's wheel deltas.
enum class ScrollUnit : std::uint32_t { pixel = 0, line = 1 };

/// Where a tap sits and how it acts; only the session tap at the head, active, is used.
enum class TapLocation : std::uint32_t { session = 1 };
enum class TapPlacement : std::uint32_t { head = 0 };
enum class TapOptions : std::uint32_t { active = 0 };

/// Opaque handle of the stream position an intercepted event came from. Posting through it
/// inserts an event just after the tap. The zero handle names nothing; posting through it
/// (or through the handle of a device that is gone) posts nothing.
struct TapProxy {
    std::uint64_t id = 0;
    explicit operator bool() const { return id != 0; }
    friend bool operator==(const TapProxy&, const TapProxy&) = default;
};

/// Opaque handle of an installed event tap; the zero handle is no tap.
struct EventTapRef {
    std::uint64_t id = 0;
    explicit operator bool() const { return id != 0; }
    friend bool operator==(const EventTapRef&, const EventTapRef&) = default;
};

}  // namespace coastwheel::platform
