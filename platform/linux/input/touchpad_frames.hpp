#pragma once
// Touchpad frames as the engine expects them: a gesture when the number of touching fingers
// changes or the fingers move beyond a small hysteresis, and the fingers' mean motion in
// millimetres, which hold mode observes as scrolling (observed_scroll.hpp).
//
// Real touchpads send frames at their report rate (80-140 Hz) for as long as fingers touch,
// resting ones included: pressure, contact size and a unit or two of position jitter change all
// the time (the kernel's fuzz is 0 for touchpads). Were each frame a gesture, every one would
// restart the hold delay and it could never run out.

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "platform/linux/input/evemu_recording.hpp"
#include "platform/linux/input/touch_frames.hpp"

namespace coastwheel::linux_platform {

/// How many axis units make a millimetre on a touchpad.
struct TouchpadScale {
    double unitsPerMillimetreX = 1.0;
    double unitsPerMillimetreY = 1.0;
    friend bool operator==(const TouchpadScale&, const TouchpadScale&) = default;
};

/// A pad that declares no resolution (old drivers, old recordings) is taken to be this wide,
/// a common laptop touchpad, with square units.
inline constexpr double kAssumedTouchpadWidthMillimetres = 70.0;

/// Motion of a finger within this distance of where it last counted as moving, on either axis,
/// is jitter. Half a millimetre, as libinput's touchpad hysteresis.
inline constexpr double kTouchHysteresisMillimetres = 0.5;

/// The scale of the device's position axes (the multitouch ones where it has them): from the
/// declared resolution; without one, from the X range and kAssumedTouchpadWidthMillimetres;
/// 1 unit per millimetre when neither gives a positive figure.
TouchpadScale touchpadScale(const DeviceDescription& device);

/// What one frame of a touchpad amounts to.
struct TouchFrame {
    /// Fingers touching after the frame (TouchCounter's count).
    int fingers = 0;
    /// The count changed, or a touching finger moved beyond the hysteresis: a gesture event.
    bool gesture = false;
    /// The mean motion of the fingers that touched before and after the frame, beyond the
    /// hysteresis; +x to the right, +y towards the user (the pad's own axes).
    double motionXMillimetres = 0.0;
    double motionYMillimetres = 0.0;
};

/// Follows one touchpad across frames: finger count, finger positions and their hysteresis.
///
/// Each finger keeps an anchor, a position that trails the finger: it stays while the finger
/// lies within the hysteresis of it and is pulled along, the hysteresis behind, once the finger
/// goes beyond. A finger's motion is its anchor's. A new contact sets its anchor where it lands
/// and moves nothing in that frame. Multitouch pads are followed by slot (ABS_MT_POSITION_*);
/// others by their single ABS_X/ABS_Y position while any finger touches.
class TouchpadFrames {
public:
    explicit TouchpadFrames(const DeviceDescription& device);

    /// Applies one complete frame (its events in order, SYN_REPORT last or not).
    TouchFrame update(std::span<const RecordedEvent> frame);
    /// Forgets counts and positions after SYN_DROPPED. The count before it is kept, so the next
    /// frame (the device's synced state) is a gesture when the count changed meanwhile.
    void forgetState();
    int fingers() const { return counter_.fingers(); }

private:
    struct Finger {
        /// A tracking id ended this slot's contact: values that still come do not revive it.
        bool ended = false;
        bool touching = false;
        bool hasX = false;
        bool hasY = false;
        double x = 0.0;
        double y = 0.0;
        bool anchored = false;
        double anchorX = 0.0;
        double anchorY = 0.0;
    };

    void apply(const RecordedEvent& event);
    /// Moves each anchor towards its finger; adds the motion to the sums.
    void followFingers(TouchFrame& result);

    TouchCounter counter_;
    const bool multitouch_;
    const TouchpadScale scale_;
    std::array<Finger, TouchCounter::kMaximumSlots> fingers_{};
    std::int32_t currentSlot_ = 0;
    int previousCount_ = 0;
};

}  // namespace coastwheel::linux_platform
