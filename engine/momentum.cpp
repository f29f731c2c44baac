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

void ScrollController::onEndOfBurst(platform::Timer*) {
    // The one-shot timer has fired and is spent: drop it without invalidating.
    endOfBurstTimer.reset();
    // A spent end-of-burst timer left pending by hold mode can fire while a momentum runs;
    // never let two run at once.
    stopTimer(momentumTimer);
    momentumTimer = platform_.runLoops.current().scheduledTimer(kMomentumTickSeconds, true,
                                                         [this](platform::Timer& fired) { onMomentumTick(&fired); });
    momentumLocation = lastLocation;
    if (features_.sameWindowCheck) momentumWindow = burstWindow;
}

void ScrollController::onMomentumTick(platform::Timer*) {
    if (features_.sameWindowCheck) {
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

    // Should creation fail, this tick posts nothing and otherwise runs as usual.
    if (auto event = platform_.events.createScrollEvent(platform::ScrollUnit::pixel, 1, whole(lastDeltaVertical))) {
        if (lastDeltaHorizontal != 0.0f)
            event->setDelta(platform::Axis::horizontal, static_cast<double>(lastDeltaHorizontal));
        if (lastDeltaThird != 0.0f)
            event->setDelta(platform::Axis::third, static_cast<double>(lastDeltaThird));
        event->setLocation(momentumLocation);
        platform_.events.postEvent(lastProxy, *event);
    }

    if (features_.statistics) {
        addToCounter(momentumScrolledY, countedPixels(lastDeltaVertical));
        addToCounter(momentumScrolledX, countedPixels(lastDeltaHorizontal));
        updateStatistics(false);
    }

    if (whole(lastDeltaVertical) != 0 || whole(lastDeltaHorizontal) != 0 || whole(lastDeltaThird) != 0) return;
    stopTimer(momentumTimer);
}

}  // namespace coastwheel
