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

template <class Build>
platform::ScrollAnswer ScrollController<Build>::onScroll(const platform::Scroll& scroll) {
    const platform::ScrollDeltas& deltas = scroll.deltas;
    Event event = Event::scroll(deltas.vertical, deltas.horizontal, deltas.third, scroll.location);
    if constexpr (kFeatures.statistics) {
        addToCounter(deviceScrolledY, countedPixels(event.delta(Axis::vertical)));
        addToCounter(deviceScrolledX, countedPixels(event.delta(Axis::horizontal)));
        updateStatistics(false);
    }
    // Every event cancels a pending hold delay.
    if constexpr (kFeatures.holdAndScroll) stopTimer(holdDelayTimer);
    const Event* answer = handleScroll(scroll.device, &event);
    if (answer == nullptr) return platform::ScrollAnswer::drop();
    const auto changed = [answer](Axis axis) { return answer->deltaWasSet(axis); };
    if (!changed(Axis::vertical) && !changed(Axis::horizontal) && !changed(Axis::third))
        return platform::ScrollAnswer::pass();
    return platform::ScrollAnswer::replace(
        {answer->delta(Axis::vertical), answer->delta(Axis::horizontal), answer->delta(Axis::third)});
}

template <class Build>
void ScrollController<Build>::onGesture(const platform::Gesture& gesture) {
    if constexpr (kFeatures.holdAndScroll) stopTimer(holdDelayTimer);
    handleGesture(Event::gesture(gesture.touching));
}

template <class Build>
bool ScrollController<Build>::onTapStopped(platform::TapStop why) {
    // Falling behind leaves a pending hold delay alone: the fingers are still down.
    if (why == platform::TapStop::fellBehind && kFeatures.reenablesTap) return true;
    if constexpr (kFeatures.holdAndScroll) stopTimer(holdDelayTimer);
    return false;
}

template <class Build>
void ScrollController<Build>::handleGesture(const Event& event) {
    const auto& settings = eventSettings();
    if (event.touchingCount() >= 2) {
        // Touching with two fingers stops a running momentum, and that event arms nothing.
        if (momentumTimer && momentumTimer->isValid()) {
            stopTimer(momentumTimer);
            return;
        }
        if constexpr (kFeatures.holdAndScroll) {
            if (!settings.slottedBool(keys::holdAndScrollEnabled) || inHoldMode) return;
            holdOffsetX = 0.0f;
            holdOffsetY = 0.0f;
            const double delay = holdDelaySeconds(settings.slottedFloat(keys::holdAndScrollDelay));
            holdDelayTimer = platform_.runLoops.current().scheduledTimer(
                delay, false, [this](platform::Timer& fired) { onHoldDelayElapsed(&fired); });
        }
        return;
    }
    if constexpr (kFeatures.holdAndScroll) {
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

template <class Build>
Event* ScrollController<Build>::handleScroll(platform::TapProxy proxy, Event* event) {
    const auto& settings = eventSettings();
    if constexpr (kFeatures.holdAndScroll) {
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
    if constexpr (!kFeatures.recordsOnlyWhileInertial) record();
    if (!settings.slottedBool(keys::useInertialScrolling)) return event;
    if constexpr (kFeatures.recordsOnlyWhileInertial) record();

    stopTimer(momentumTimer);
    // Each event of a burst pushes its end on. The field alone holds the timer, so restarting it
    // is the same as replacing it, without a new timer or a new action per event.
    if (endOfBurstTimer)
        endOfBurstTimer->restart(kEndOfBurstSeconds);
    else
        endOfBurstTimer = platform_.runLoops.current().scheduledTimer(
            kEndOfBurstSeconds, false, [this](platform::Timer& fired) { onEndOfBurst(&fired); });

    if constexpr (kFeatures.sameWindowCheck) {
        // The result slot is the field itself, and the point is where the previous burst ended.
        if (checksSameWindow) platform_.windowServer.windowAtPoint(momentumLocation, burstWindow);
    }
    if constexpr (kFeatures.compatibilityMode) {
        if (settings.slottedBool(keys::useCompatibilityMode)) {
            // The replacement carries the first two axes; the third is left behind.
            platform_.events.post(proxy, {event->delta(Axis::vertical), event->delta(Axis::horizontal), 0.0},
                                  event->location());
            return nullptr;
        }
    }
    return event;
}

#define COASTWHEEL_INSTANTIATE_HANDLER(Build)                                                              \
    template platform::ScrollAnswer ScrollController<Build>::onScroll(const platform::Scroll&);             \
    template void ScrollController<Build>::onGesture(const platform::Gesture&);                               \
    template bool ScrollController<Build>::onTapStopped(platform::TapStop);                                   \
    template void ScrollController<Build>::handleGesture(const Event&);                                       \
    template Event* ScrollController<Build>::handleScroll(platform::TapProxy, Event*);
COASTWHEEL_FOR_EACH_BUILD(COASTWHEEL_INSTANTIATE_HANDLER)

}  // namespace coastwheel
