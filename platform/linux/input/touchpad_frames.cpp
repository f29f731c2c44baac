/*
 * Turns touchpad frames into finger counts, gesture flags and mean motion in millimetres. Each
 * frame is read twice: apply() stores positions by slot, and the TouchCounter works out how many
 * fingers touch. Only with a count above zero does followFingers() move the anchors and sum their
 * motion; otherwise every anchor is dropped, so the next touch begins without a jump. The count of
 * the previous frame is kept to notice fingers coming or going.
 */
#include "platform/linux/input/touchpad_frames.hpp"

#include <cmath>

namespace coastwheel::linux_platform {

namespace {

double unitsPerMillimetre(const std::optional<AbsoluteAxis>& axis, double fallback) {
    if (axis && axis->resolution > 0) return axis->resolution;
    return fallback;
}

/// Pulls the anchor along when the position left the band of ±margin around it.
double follow(double anchor, double position, double margin) {
    // With anchor 100 and margin 10, position 115 pulls the anchor to 105, a motion of 5. A return
    // to 112 lies within 95 to 115 and moves nothing.
    if (position > anchor + margin) return position - margin;
    if (position < anchor - margin) return position + margin;
    return anchor;
}

}  // namespace

TouchpadScale touchpadScale(const DeviceDescription& device) {
    const bool multitouch = device.hasEvent(EV_ABS, ABS_MT_POSITION_X);
    const auto x = device.absoluteAxis(multitouch ? ABS_MT_POSITION_X : ABS_X);
    const auto y = device.absoluteAxis(multitouch ? ABS_MT_POSITION_Y : ABS_Y);
    double assumed = 1.0;
    if (x && x->maximum > x->minimum) {
        // An X range of 0 to 1400 without a resolution gives 1400 / 70 = 20 units per millimetre.
        // Converting before subtracting keeps extreme axis limits from overflowing int.
        assumed = (static_cast<double>(x->maximum) - static_cast<double>(x->minimum)) / kAssumedTouchpadWidthMillimetres;
    }
    const double alongX = unitsPerMillimetre(x, assumed);
    // A pad that gives its X resolution alone has square units.
    return {alongX, unitsPerMillimetre(y, alongX)};
}

TouchpadFrames::TouchpadFrames(const DeviceDescription& device)
    : counter_(device), multitouch_(device.hasEvent(EV_ABS, ABS_MT_POSITION_X)), scale_(touchpadScale(device)) {}

void TouchpadFrames::forgetState() {
    counter_.forgetState();
    fingers_.fill(Finger{});
    currentSlot_ = 0;
}

TouchFrame TouchpadFrames::update(std::span<const RecordedEvent> frame) {
    for (const RecordedEvent& event : frame) apply(event);
    TouchFrame result;
    result.fingers = counter_.update(frame);
    // The single position of a pad without slots jumps when fingers come or go.
    if (!multitouch_ && result.fingers != previousCount_) fingers_[0].anchored = false;
    // Without slots no event sets touching, so the count decides it, and it must do so before
    // followFingers(), which skips fingers that are not touching.
    if (!multitouch_) fingers_[0].touching = result.fingers > 0;
    if (result.fingers > 0) {
        followFingers(result);
    } else {
        // Hovering fingers (BTN_TOUCH released, contacts still tracked) move nothing; a touch starts afresh.
        for (Finger& finger : fingers_) finger.anchored = false;
    }
    // followFingers() may already have set the flag for motion. The comparison has to come before
    // previousCount_ is overwritten.
    result.gesture = result.gesture || result.fingers != previousCount_;
    previousCount_ = result.fingers;
    return result;
}

void TouchpadFrames::apply(const RecordedEvent& event) {
    if (event.type != EV_ABS) return;
    if (!multitouch_) {
        if (event.code == ABS_X) {
            fingers_[0].x = event.value;
            fingers_[0].hasX = true;
        } else if (event.code == ABS_Y) {
            fingers_[0].y = event.value;
            fingers_[0].hasY = true;
        }
        return;
    }
    if (event.code == ABS_MT_SLOT) {
        currentSlot_ = event.value;
        return;
    }
    if (currentSlot_ < 0 || static_cast<std::size_t>(currentSlot_) >= fingers_.size()) return;
    Finger& finger = fingers_[static_cast<std::size_t>(currentSlot_)];
    switch (event.code) {
    case ABS_MT_TRACKING_ID:
        // A new contact, or the end of one: either way the old anchor means nothing now.
        finger = Finger{};
        finger.touching = event.value >= 0;
        // Stays set until the slot's next tracking id or forgetState(), so that late positions
        // find the contact ended.
        finger.ended = event.value < 0;
        return;
    case ABS_MT_POSITION_X:
        // Values for a slot never seen begin are a contact from before we started following.
        finger.touching = !finger.ended;
        finger.x = event.value;
        finger.hasX = true;
        return;
    case ABS_MT_POSITION_Y:
        finger.touching = !finger.ended;
        finger.y = event.value;
        finger.hasY = true;
        return;
    default:
        return;
    }
}

void TouchpadFrames::followFingers(TouchFrame& result) {
    const double marginX = kTouchHysteresisMillimetres * scale_.unitsPerMillimetreX;
    const double marginY = kTouchHysteresisMillimetres * scale_.unitsPerMillimetreY;
    double sumX = 0.0;
    double sumY = 0.0;
    int followed = 0;
    for (Finger& finger : fingers_) {
        // A finger with only one coordinate known waits: anchoring it now would take the other as
        // 0 and show a large jump once the real value came.
        if (!finger.touching || !finger.hasX || !finger.hasY) continue;
        if (!finger.anchored) {
            finger.anchorX = finger.x;
            finger.anchorY = finger.y;
            finger.anchored = true;
            continue;
        }
        const double x = follow(finger.anchorX, finger.x, marginX);
        const double y = follow(finger.anchorY, finger.y, marginY);
        // Exact comparison works because follow() returns the anchor itself, unchanged, while the
        // finger stays inside the band.
        if (x != finger.anchorX || y != finger.anchorY) result.gesture = true;
        sumX += x - finger.anchorX;
        sumY += y - finger.anchorY;
        finger.anchorX = x;
        finger.anchorY = y;
        // Resting fingers count too, once anchored. At 20 units per millimetre, one anchor moving
        // 40 units beside a resting one gives 40 / 2 / 20 = 1 mm.
        ++followed;
    }
    // Leaves the motion at zero when every touching finger has only just been anchored, and avoids
    // dividing by zero.
    if (followed == 0) return;
    result.motionXMillimetres = sumX / followed / scale_.unitsPerMillimetreX;
    result.motionYMillimetres = sumY / followed / scale_.unitsPerMillimetreY;
}

}  // namespace coastwheel::linux_platform
