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

/// Event types the tap delivers.
using CGEventType = std::uint32_t;
inline constexpr CGEventType kCGEventScrollWheel = 22;
inline constexpr CGEventType kCGEventGesture = 29;
inline constexpr CGEventType kCGEventTapDisabledByTimeout = 0xFFFFFFFEu;
inline constexpr CGEventType kCGEventTapDisabledByUserInput = 0xFFFFFFFFu;

/// The tap's events of interest: bits 22 (scroll wheel) and 29 (gesture).
inline constexpr std::uint64_t kScrollAndGestureMask = (1ull << kCGEventScrollWheel) | (1ull << kCGEventGesture);

/// Point (pixel) delta fields of a scroll event, always read and written as 64-bit floats.
enum class EventField : std::uint32_t {
    kCGScrollWheelEventPointDeltaAxis1 = 96,
    kCGScrollWheelEventPointDeltaAxis2 = 97,
    kCGScrollWheelEventPointDeltaAxis3 = 98,
};
inline constexpr EventField kCGScrollWheelEventPointDeltaAxis1 = EventField::kCGScrollWheelEventPointDeltaAxis1;
inline constexpr EventField kCGScrollWheelEventPointDeltaAxis2 = EventField::kCGScrollWheelEventPointDeltaAxis2;
inline constexpr EventField kCGScrollWheelEventPointDeltaAxis3 = EventField::kCGScrollWheelEventPointDeltaAxis3;

enum class ScrollEventUnit : std::uint32_t { kCGScrollEventUnitPixel = 0, kCGScrollEventUnitLine = 1 };
inline constexpr ScrollEventUnit kCGScrollEventUnitPixel = ScrollEventUnit::kCGScrollEventUnitPixel;

/// Where a tap sits and how it acts; only the session tap at the head, active, is used.
inline constexpr std::uint32_t kCGSessionEventTap = 1;
inline constexpr std::uint32_t kCGHeadInsertEventTap = 0;
inline constexpr std::uint32_t kCGEventTapOptionDefault = 0;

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
