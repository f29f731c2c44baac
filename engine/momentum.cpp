// Momentum: after a burst ends, synthetic scroll events with decaying deltas every 25 ms.

#include "app/scroll_controller.hpp"
#include "engine/arithmetic.hpp"
#include "engine/settings_keys.hpp"
#include "platform/saturating.hpp"

namespace coastwheel {

namespace {
constexpr double kMomentumTickSeconds = 0.025;

std::int32_t whole(float delta) { return platform::truncateSaturating<std::int32_t>(delta); }
}  // namespace

template <class Build>
void ScrollController<Build>::onEndOfBurst(platform::Timer*) {
    // The one-shot timer has fired and is spent: drop it without invalidating.
    endOfBurstTimer.reset();
    // A spent end-of-burst timer left pending by hold mode can fire while a momentum runs;
    // never let two run at once.
    stopTimer(momentumTimer);
    momentumTimer = platform_.runLoops.current().scheduledTimer(kMomentumTickSeconds, true,
                                                         [this](platform::Timer& fired) { onMomentumTick(&fired); });
    momentumLocation = lastLocation;
    if constexpr (kFeatures.sameWindowCheck) momentumWindow = burstWindow;
}

template <class Build>
void ScrollController<Build>::onMomentumTick(platform::Timer*) {
    if constexpr (kFeatures.sameWindowCheck) {
        if (checksSameWindow) {
            platform::WindowNumber found = 0;
            platform_.windowServer.windowAtPoint(momentumLocation, found);
            if (found != momentumWindow) {
                stopTimer(momentumTimer);
                return;
            }
        }
    }

    const float deceleration = eventSettings().slottedFloat(keys::decelerationSpeed);
    // Bounded first: from 2^24 up a float step can leave a delta as it was, and the momentum
    // would never end (a corrupt stream, an absurd pixelsperdetent).
    lastDeltaVertical = static_cast<float>(calcVelocity(boundedMomentumDelta(lastDeltaVertical), deceleration));
    lastDeltaHorizontal = static_cast<float>(calcVelocity(boundedMomentumDelta(lastDeltaHorizontal), deceleration));
    lastDeltaThird = static_cast<float>(calcVelocity(boundedMomentumDelta(lastDeltaThird), deceleration));

    platform_.events.post(lastProxy,
                          {static_cast<double>(whole(lastDeltaVertical)), static_cast<double>(lastDeltaHorizontal),
                           static_cast<double>(lastDeltaThird)},
                          momentumLocation);

    if constexpr (kFeatures.statistics) {
        addToCounter(momentumScrolledY, countedPixels(lastDeltaVertical));
        addToCounter(momentumScrolledX, countedPixels(lastDeltaHorizontal));
        updateStatistics(false);
    }

    if (whole(lastDeltaVertical) != 0 || whole(lastDeltaHorizontal) != 0 || whole(lastDeltaThird) != 0) return;
    stopTimer(momentumTimer);
}

#define COASTWHEEL_INSTANTIATE_MOMENTUM(Build)                                 \
    template void ScrollController<Build>::onEndOfBurst(platform::Timer*); \
    template void ScrollController<Build>::onMomentumTick(platform::Timer*);
COASTWHEEL_FOR_EACH_BUILD(COASTWHEEL_INSTANTIATE_MOMENTUM)

}  // namespace coastwheel
