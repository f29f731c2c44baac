// Momentum: after a burst ends, synthetic scroll events with decaying deltas every 25 ms.

#include "app/lu_app_delegate.hpp"
#include "engine/arithmetic.hpp"
#include "engine/settings_keys.hpp"
#include "platform/saturating.hpp"

namespace coastwheel {

namespace {
constexpr double kMomentumTickSeconds = 0.025;

std::int32_t whole(float delta) { return platform::truncateSaturating<std::int32_t>(delta); }
}  // namespace

template <class Build>
void LuAppDelegate<Build>::onScrollTimeout(platform::Timer*) {
    // The one-shot timer has fired and is spent: drop it without invalidating.
    timer.reset();
    // A spent end-of-burst timer left pending by hold mode can fire while a momentum runs;
    // never let two run at once.
    stopTimer(timer2);
    timer2 = platform_.runLoops.current().scheduledTimer(kMomentumTickSeconds, true,
                                                         [this](platform::Timer& fired) { onScroller(&fired); });
    scrollPoint = lastPoint;
    if constexpr (kFeatures.sameWindowCheck) startWindowId = currentWindowId;
}

template <class Build>
void LuAppDelegate<Build>::onScroller(platform::Timer*) {
    if constexpr (kFeatures.sameWindowCheck) {
        if (doWindowIdCheck) {
            platform::WindowNumber found = 0;
            platform_.windowServer.findWindowByGeometry(scrollPoint, found);
            if (found != startWindowId) {
                stopTimer(timer2);
                return;
            }
        }
    }

    const float deceleration = defaults().floatForKey(keys::decelerationSpeed);
    // Bounded first: from 2^24 up a float step can leave a delta as it was, and the momentum
    // would never end (a corrupt stream, an absurd pixelsperdetent).
    lastDelta1 = static_cast<float>(calcVelocity(boundedMomentumDelta(lastDelta1), deceleration));
    lastDelta2 = static_cast<float>(calcVelocity(boundedMomentumDelta(lastDelta2), deceleration));
    lastDelta3 = static_cast<float>(calcVelocity(boundedMomentumDelta(lastDelta3), deceleration));

    // Should creation fail, this tick posts nothing and otherwise runs as usual.
    if (auto event = platform_.events.createScrollWheelEvent(platform::kCGScrollEventUnitPixel, 1, whole(lastDelta1))) {
        if (lastDelta2 != 0.0f)
            event->setDoubleValueField(platform::kCGScrollWheelEventPointDeltaAxis2, static_cast<double>(lastDelta2));
        if (lastDelta3 != 0.0f)
            event->setDoubleValueField(platform::kCGScrollWheelEventPointDeltaAxis3, static_cast<double>(lastDelta3));
        event->setLocation(scrollPoint);
        platform_.events.postEvent(lastProxy, *event);
    }

    if constexpr (kFeatures.statistics) {
        addToCounter(extraScrollCounterY, countedPixels(lastDelta1));
        addToCounter(extraScrollCounterX, countedPixels(lastDelta2));
        updateStats(false);
    }

    if (whole(lastDelta1) != 0 || whole(lastDelta2) != 0 || whole(lastDelta3) != 0) return;
    stopTimer(timer2);
}

#define COASTWHEEL_INSTANTIATE_MOMENTUM(Build)                                 \
    template void LuAppDelegate<Build>::onScrollTimeout(platform::Timer*); \
    template void LuAppDelegate<Build>::onScroller(platform::Timer*);
COASTWHEEL_FOR_EACH_BUILD(COASTWHEEL_INSTANTIATE_MOMENTUM)

}  // namespace coastwheel
