// The per-event decision: what the session receives for each intercepted event, and the state
// the momentum engine, the statistics and hold-and-scroll mode work from.

#include "engine/scroll_handler.hpp"

#include "settings/setting_keys.hpp"

namespace coastwheel {

using platform::Event;
using platform::Axis;

namespace {

void negateInPlace(Event& event) {
    for (Axis axis : {Axis::vertical, Axis::horizontal, Axis::third}) event.setDelta(axis, -event.delta(axis));
}

}  // namespace

platform::ScrollAnswer ScrollHandler::onScroll(const platform::Scroll& scroll) {
    const platform::ScrollDeltas& deltas = scroll.deltas;
    Event event = Event::scroll(deltas.vertical, deltas.horizontal, deltas.third, scroll.location);
    if (statistics_.enabled()) {
        statistics_.countDevice(event);
        statistics_.update(false);
    }
    // Every event cancels a pending hold delay.
    if (hold_ != nullptr) hold_->cancelDelay();
    const Event* answer = handleScroll(scroll.device, &event);
    if (answer == nullptr) return platform::ScrollAnswer::drop();
    const auto changed = [answer](Axis axis) { return answer->deltaWasSet(axis); };
    if (!changed(Axis::vertical) && !changed(Axis::horizontal) && !changed(Axis::third))
        return platform::ScrollAnswer::pass();
    return platform::ScrollAnswer::replace(
        {answer->delta(Axis::vertical), answer->delta(Axis::horizontal), answer->delta(Axis::third)});
}

void ScrollHandler::onGesture(const platform::Gesture& gesture) {
    if (hold_ != nullptr) hold_->cancelDelay();
    handleGesture(Event::gesture(gesture.touching));
}

bool ScrollHandler::onTapStopped(platform::TapStop why) {
    // Falling behind leaves a pending hold delay alone: the fingers are still down.
    if (why == platform::TapStop::fellBehind && features_.reenablesTap) return true;
    if (hold_ != nullptr) hold_->cancelDelay();
    return false;
}

void ScrollHandler::handleGesture(const Event& event) {
    if (event.touchingCount() >= 2) {
        // Touching with two fingers stops a running momentum, and that event arms nothing.
        if (momentum_.running()) {
            momentum_.stop();
            return;
        }
        if (hold_ != nullptr) hold_->fingersDown();
        return;
    }
    if (hold_ != nullptr) hold_->fingersUp();
}

Event* ScrollHandler::handleScroll(platform::TapProxy proxy, Event* event) {
    if (hold_ != nullptr && hold_->holding()) {
        // The offsets follow the deltas as the device sent them, before any inversion.
        momentum_.postTo(proxy);
        hold_->follow(*event);
        momentum_.stop();
    }
    if (settings_.slottedBool(keys::invertScrolling)) negateInPlace(*event);

    if (!features_.recordsOnlyWhileInertial) momentum_.record(*event, proxy);
    if (!settings_.slottedBool(keys::useInertialScrolling)) return event;
    if (features_.recordsOnlyWhileInertial) momentum_.record(*event, proxy);

    momentum_.stop();
    momentum_.pushEndOfBurst();

    // The point is where the previous burst ended.
    windowCheck_.noteBurstEvent(momentum_.location());
    if (features_.compatibilityMode) {
        if (settings_.slottedBool(keys::useCompatibilityMode)) {
            // The replacement carries the first two axes; the third is left behind.
            platform_.events.post(proxy, {event->delta(Axis::vertical), event->delta(Axis::horizontal), 0.0},
                                  event->location());
            return nullptr;
        }
    }
    return event;
}

}  // namespace coastwheel
