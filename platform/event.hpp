#pragma once
// An input event as the tap hands it over: scroll wheel, gesture or a tap notification.

#include <array>
#include <cstddef>

#include "platform/types.hpp"

namespace coastwheel::platform {

/// One event. Scroll events carry the three point deltas; gesture events carry the number of
/// touches in the touching phase. Only what the engine reads or writes is modelled; whatever
/// else a device put into the event stays with the platform layer that made it.
class Event {
public:
    explicit Event(CGEventType type) : type_(type) {}

    static Event scrollWheel(double axis1, double axis2, double axis3, Point location);
    static Event gesture(int touchingCount, Point location = {});

    CGEventType type() const { return type_; }

    double getDoubleValueField(EventField field) const { return fields_[slot(field)]; }
    void setDoubleValueField(EventField field, double value);
    /// Whether the field was given a value since the event was made (creation sets none).
    bool fieldWasSet(EventField field) const { return set_[slot(field)]; }

    Point location() const { return location_; }
    void setLocation(Point location) { location_ = location; }

    /// Touches in the touching phase (began, moved or stationary) of a gesture event.
    int touchingCount() const { return touchingCount_; }
    void setTouchingCount(int count) { touchingCount_ = count; }

private:
    static std::size_t slot(EventField field) {
        return static_cast<std::size_t>(field) - static_cast<std::size_t>(EventField::kCGScrollWheelEventPointDeltaAxis1);
    }

    CGEventType type_;
    std::array<double, 3> fields_{};
    std::array<bool, 3> set_{};
    Point location_{};
    int touchingCount_ = 0;
};

inline Event Event::scrollWheel(double axis1, double axis2, double axis3, Point location) {
    Event event(kCGEventScrollWheel);
    event.fields_ = {axis1, axis2, axis3};
    event.location_ = location;
    return event;
}

inline Event Event::gesture(int touchingCount, Point location) {
    Event event(kCGEventGesture);
    event.touchingCount_ = touchingCount;
    event.location_ = location;
    return event;
}

inline void Event::setDoubleValueField(EventField field, double value) {
    fields_[slot(field)] = value;
    set_[slot(field)] = true;
}

}  // namespace coastwheel::platform
