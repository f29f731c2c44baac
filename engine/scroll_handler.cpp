// The per-event decision: what the session receives for each intercepted event, and the state
// the momentum engine, the statistics and hold-and-scroll mode work from.

#include "app/lu_app_delegate.hpp"
#include "engine/arithmetic.hpp"
#include "engine/settings_keys.hpp"

namespace coastwheel {

using platform::Event;
using platform::EventField;

namespace {

constexpr double kEndOfBurstSeconds = 0.05;
constexpr EventField kAxis1 = platform::kCGScrollWheelEventPointDeltaAxis1;
constexpr EventField kAxis2 = platform::kCGScrollWheelEventPointDeltaAxis2;
constexpr EventField kAxis3 = platform::kCGScrollWheelEventPointDeltaAxis3;

void negateInPlace(Event& event) {
    for (EventField field : {kAxis1, kAxis2, kAxis3}) event.setDoubleValueField(field, -event.getDoubleValueField(field));
}

}  // namespace

template <class Build>
Event* LuAppDelegate<Build>::onScrollEvent(platform::TapProxy proxy, platform::CGEventType type, Event* event) {
    if (event == nullptr) return nullptr;
    switch (type) {
    case platform::kCGEventScrollWheel:
        if constexpr (kFeatures.statistics) {
            addToCounter(realScrollCounterY, countedPixels(event->getDoubleValueField(kAxis1)));
            addToCounter(realScrollCounterX, countedPixels(event->getDoubleValueField(kAxis2)));
            updateStats(false);
        }
        break;
    case platform::kCGEventTapDisabledByTimeout:
        if constexpr (kFeatures.reenablesTap) {
            platform_.events.enableTap(tap, true);
            return event;
        }
        break;
    default:
        break;
    }

    if constexpr (kFeatures.holdAndScroll) {
        // Every event but the timeout notification cancels a pending hold delay.
        stopTimer(timer3);
    }
    if (type == platform::kCGEventGesture) {
        handleGesture(*event);
        return event;
    }
    if (type != platform::kCGEventScrollWheel) return event;
    return handleScroll(proxy, event);
}

template <class Build>
void LuAppDelegate<Build>::handleGesture(const Event& event) {
    auto& settings = defaults();
    if (event.touchingCount() >= 2) {
        // Touching with two fingers stops a running momentum, and that event arms nothing.
        if (timer2 && timer2->isValid()) {
            stopTimer(timer2);
            return;
        }
        if constexpr (kFeatures.holdAndScroll) {
            if (!settings.boolForKey(keys::holdAndScrollEnabled) || isInHoldMode) return;
            holdX = 0.0f;
            holdY = 0.0f;
            const double delay = holdDelaySeconds(settings.floatForKey(keys::holdAndScrollDelay));
            timer3 = platform_.runLoops.current().scheduledTimer(
                delay, false, [this](platform::Timer& fired) { onScrollHoldTimeOut(&fired); });
        }
        return;
    }
    if constexpr (kFeatures.holdAndScroll) {
        if (!settings.boolForKey(keys::holdAndScrollEnabled)) return;
        if (holdWindow == nullptr || holdWindow->alphaValue() == 0.0) return;
        stopTimer(timer4);
        isInHoldMode = false;
        platform::PopupWindow* popup = holdWindow;
        platform_.mainThread.performOnMainThread([this, popup] { hideWindowAnimated(popup); }, false);
    }
}

template <class Build>
Event* LuAppDelegate<Build>::handleScroll(platform::TapProxy proxy, Event* event) {
    auto& settings = defaults();
    if constexpr (kFeatures.holdAndScroll) {
        if (isInHoldMode) {
            // The offsets follow the deltas as the device sent them, before any inversion.
            lastProxy = proxy;
            holdY = static_cast<float>(static_cast<double>(holdY) + event->getDoubleValueField(kAxis1));
            holdX = static_cast<float>(static_cast<double>(holdX) + event->getDoubleValueField(kAxis2));
            stopTimer(timer2);
        }
    }
    if (settings.boolForKey(keys::invertScrolling)) negateInPlace(*event);

    auto record = [&] {
        lastDelta1 = static_cast<float>(event->getDoubleValueField(kAxis1));
        lastDelta2 = static_cast<float>(event->getDoubleValueField(kAxis2));
        lastDelta3 = static_cast<float>(event->getDoubleValueField(kAxis3));
        lastPoint = event->location();
        lastProxy = proxy;
    };
    if constexpr (!kFeatures.recordsOnlyWhileInertial) record();
    if (!settings.boolForKey(keys::useInertialScrolling)) return event;
    if constexpr (kFeatures.recordsOnlyWhileInertial) record();

    stopTimer(timer2);
    stopTimer(timer);
    timer = platform_.runLoops.current().scheduledTimer(kEndOfBurstSeconds, false,
                                                        [this](platform::Timer& fired) { onScrollTimeout(&fired); });

    if constexpr (kFeatures.sameWindowCheck) {
        // The result slot is the field itself, and the point is where the previous burst ended.
        if (doWindowIdCheck) platform_.windowServer.findWindowByGeometry(scrollPoint, currentWindowId);
    }
    if constexpr (kFeatures.compatibilityMode) {
        if (settings.boolForKey(keys::useCompatibilityMode)) {
            auto replacement = platform_.events.createScrollWheelEvent(platform::kCGScrollEventUnitPixel, 1, 0);
            // Without a replacement the event passes as it is rather than being lost.
            if (!replacement) return event;
            replacement->setDoubleValueField(kAxis1, event->getDoubleValueField(kAxis1));
            replacement->setDoubleValueField(kAxis2, event->getDoubleValueField(kAxis2));
            replacement->setLocation(event->location());
            platform_.events.postEvent(proxy, *replacement);
            return nullptr;
        }
    }
    return event;
}

#define COASTWHEEL_INSTANTIATE_HANDLER(Build)                                                              \
    template Event* LuAppDelegate<Build>::onScrollEvent(platform::TapProxy, platform::CGEventType, Event*); \
    template void LuAppDelegate<Build>::handleGesture(const Event&);                                       \
    template Event* LuAppDelegate<Build>::handleScroll(platform::TapProxy, Event*);
COASTWHEEL_FOR_EACH_BUILD(COASTWHEEL_INSTANTIATE_HANDLER)

}  // namespace coastwheel
