#pragma once
// An input event as a value: a scroll wheel's or a gesture. The simulated tap is scripted with
// these and records what applications receive as these; touchpad frames are read into them.

#include <array>
#include <cstddef>

#include "platform/types.hpp"

namespace coastwheel::platform {

/// One event. Scroll events carry the three point deltas; gesture events carry the number of
/// touches in the touching phase. Only what the engine reads or writes is modelled; whatever
/// else a device put into the event stays with the platform layer that made it.
class Event {
public:
    explicit Event(EventType type) : type_(type) {}

    static Event scroll(double axis1, double axis2, double axis3, Point location);
    static Event gesture(int touchingCount, Point location = {});

    EventType type() const { return type_; }

    double delta(Axis axis) const { return fields_[slot(axis)]; }
    void setDelta(Axis axis, double value);
    /// Whether the field was given a value since the event was made (creation sets none).
    bool deltaWasSet(Axis axis) const { return set_[slot(axis)]; }

    Point location() const { return location_; }
    void setLocation(Point location) { location_ = location; }

    /// Touches in the touching phase (began, moved or stationary) of a gesture event.
    int touchingCount() const { return touchingCount_; }

private:
    static std::size_t slot(Axis axis) {
        return static_cast<std::size_t>(axis);
    }

    EventType type_;
    std::array<double, 3> fields_{};
    std::array<bool, 3> set_{};
    Point location_{};
    int touchingCount_ = 0;
};

inline Event Event::scroll(double axis1, double axis2, double axis3, Point location) {
    Event event(EventType::scroll);
    event.fields_ = {axis1, axis2, axis3};
    event.location_ = location;
    return event;
}

inline Event Event::gesture(int touchingCount, Point location) {
    Event event(EventType::gesture);
    event.touchingCount_ = touchingCount;
    event.location_ = location;
    return event;
}

inline void Event::setDelta(Axis axis, double value) {
    fields_[slot(axis)] = value;
    set_[slot(axis)] = true;
}

}  // namespace coastwheel::platform
