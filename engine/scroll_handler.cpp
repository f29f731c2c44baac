// The per-event decision: what the session receives for each intercepted event, and the state
// the momentum engine, the statistics and hold-and-scroll mode work from.

#include "app/scroll_controller.hpp"
#include "engine/arithmetic.hpp"
#include "engine/settings_keys.hpp"

namespace coastwheel {

using platform::Event;
using platform::Axis;

namespace {

constexpr double kEndOfBurstSeconds = 0.05;

void negateInPlace(Event& event) {
    for (Axis axis : {Axis::vertical, Axis::horizontal, Axis::third}) event.setDelta(axis, -event.delta(axis));
}

}  // namespace

Event* ScrollController::handleTapEvent(platform::TapProxy proxy, platform::EventType type, Event* event) {
    if (event == nullptr) return nullptr;
    switch (type) {
    case platform::EventType::scroll:
        if (features_.statistics) {
            addToCounter(deviceScrolledY, countedPixels(event->delta(Axis::vertical)));
            addToCounter(deviceScrolledX, countedPixels(event->delta(Axis::horizontal)));
            updateStatistics(false);
        }
        break;
    case platform::EventType::tapDisabledByTimeout:
        if (features_.reenablesTap) {
            platform_.events.enableTap(tap, true);
            return event;
        }
        break;
    default:
        break;
    }

    if (features_.holdAndScroll) {
        // Every event but the timeout notification cancels a pending hold delay.
        stopTimer(holdDelayTimer);
    }
    if (type == platform::EventType::gesture) {
        handleGesture(*event);
        return event;
    }
    if (type != platform::EventType::scroll) return event;
    return handleScroll(proxy, event);
}

void ScrollController::handleGesture(const Event& event) {
    const auto& settings = eventSettings();
    if (event.touchingCount() >= 2) {
        // Touching with two fingers stops a running momentum, and that event arms nothing.
        if (momentumTimer && momentumTimer->isValid()) {
            stopTimer(momentumTimer);
            return;
        }
        if (features_.holdAndScroll) {
            if (!settings.slottedBool(keys::holdAndScrollEnabled) || inHoldMode) return;
            holdOffsetX = 0.0f;
            holdOffsetY = 0.0f;
            const double delay = holdDelaySeconds(settings.slottedFloat(keys::holdAndScrollDelay));
            holdDelayTimer = platform_.runLoops.current().scheduledTimer(
                delay, false, [this](platform::Timer& fired) { onHoldDelayElapsed(&fired); });
        }
        return;
    }
    if (features_.holdAndScroll) {
        if (!settings.slottedBool(keys::holdAndScrollEnabled)) return;
        const bool popupShown = holdPopup != nullptr && holdPopup->opacity() != 0.0;
        // The mode ends on a lift even when no popup could be made; otherwise it would post forever.
        if (!inHoldMode && !popupShown) return;
        stopTimer(holdTickTimer);
        inHoldMode = false;
        if (holdPopup == nullptr) return;
        platform::PopupWindow* popup = holdPopup;
        platform_.mainThread.callOnMainThread([this, popup] { fadeOutPopup(popup); }, false);
    }
}

Event* ScrollController::handleScroll(platform::TapProxy proxy, Event* event) {
    const auto& settings = eventSettings();
    if (features_.holdAndScroll) {
        if (inHoldMode) {
            // The offsets follow the deltas as the device sent them, before any inversion.
            lastProxy = proxy;
            holdOffsetY = static_cast<float>(static_cast<double>(holdOffsetY) + event->delta(Axis::vertical));
            holdOffsetX = static_cast<float>(static_cast<double>(holdOffsetX) + event->delta(Axis::horizontal));
            stopTimer(momentumTimer);
        }
    }
    if (settings.slottedBool(keys::invertScrolling)) negateInPlace(*event);

    auto record = [&] {
        lastDeltaVertical = static_cast<float>(event->delta(Axis::vertical));
        lastDeltaHorizontal = static_cast<float>(event->delta(Axis::horizontal));
        lastDeltaThird = static_cast<float>(event->delta(Axis::third));
        lastLocation = event->location();
        lastProxy = proxy;
    };
    if (!features_.recordsOnlyWhileInertial) record();
    if (!settings.slottedBool(keys::useInertialScrolling)) return event;
    if (features_.recordsOnlyWhileInertial) record();

    stopTimer(momentumTimer);
    // Each event of a burst pushes its end on. The field alone holds the timer, so restarting it
    // is the same as replacing it, without a new timer or a new action per event.
    if (endOfBurstTimer)
        endOfBurstTimer->restart(kEndOfBurstSeconds);
    else
        endOfBurstTimer = platform_.runLoops.current().scheduledTimer(
            kEndOfBurstSeconds, false, [this](platform::Timer& fired) { onEndOfBurst(&fired); });

    if (features_.sameWindowCheck) {
        // The result slot is the field itself, and the point is where the previous burst ended.
        if (checksSameWindow) platform_.windowServer.windowAtPoint(momentumLocation, burstWindow);
    }
    if (features_.compatibilityMode) {
        if (settings.slottedBool(keys::useCompatibilityMode)) {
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
