// The per-event decision: what the session receives for each intercepted event, and the state
// the momentum engine, the statistics and hold-and-scroll mode work from.

#include "engine/scroll_handler.hpp"

#include "engine/settings_keys.hpp"

namespace coastwheel {

using platform::Event;
using platform::Axis;

namespace {

void negateInPlace(Event& event) {
    for (Axis axis : {Axis::vertical, Axis::horizontal, Axis::third}) event.setDelta(axis, -event.delta(axis));
}

}  // namespace

Event* ScrollHandler::handle(platform::TapProxy proxy, platform::EventType type, Event* event) {
    if (event == nullptr) return nullptr;
    switch (type) {
    case platform::EventType::scroll:
        if (statistics_.enabled()) {
            statistics_.countDevice(*event);
            statistics_.update(false);
        }
        break;
    case platform::EventType::tapDisabledByTimeout:
        if (features_.reenablesTap) {
            platform_.events.enableTap(tap_, true);
            return event;
        }
        break;
    default:
        break;
    }

    if (hold_ != nullptr) hold_->cancelDelay();
    if (type == platform::EventType::gesture) {
        handleGesture(*event);
        return event;
    }
    if (type != platform::EventType::scroll) return event;
    return handleScroll(proxy, event);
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
            auto replacement = platform_.events.createScrollEvent(platform::ScrollUnit::pixel, 1, 0);
            // Without a replacement the event passes as it is rather than being lost.
            if (!replacement) return event;
            replacement->setDelta(Axis::vertical, event->delta(Axis::vertical));
            replacement->setDelta(Axis::horizontal, event->delta(Axis::horizontal));
            replacement->setLocation(event->location());
            platform_.events.postEvent(proxy, *replacement);
            return nullptr;
        }
    }
    return event;
}

}  // namespace coastwheel
