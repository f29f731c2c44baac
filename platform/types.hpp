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

/// What an event is: a scroll wheel's, or a touchpad's gesture.
enum class EventType : std::uint32_t {
    scroll = 22,
    gesture = 29,
};

/// The axes of a scroll event's point (pixel) deltas, always read and written as 64-bit floats:
/// vertical (the wheel), horizontal (the tilt or second wheel) and a third that no device here
/// sets: the engine inverts it and carries it into the momentum as the others.
enum class Axis : std::uint32_t { vertical = 0, horizontal = 1, third = 2 };

/// The device an intercepted event came from, as the tap names it. Posting through it inserts
/// an event just after the tap (the device's mirror). The zero handle names nothing; posting
/// through it (or through the handle of a device that is gone) posts nothing.
struct TapProxy {
    std::uint64_t id = 0;
    explicit operator bool() const { return id != 0; }
    friend bool operator==(const TapProxy&, const TapProxy&) = default;
};

}  // namespace coastwheel::platform
