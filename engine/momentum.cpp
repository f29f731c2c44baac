// Momentum: after a burst ends, synthetic scroll events with decaying deltas every 25 ms.

#include "engine/momentum.hpp"

#include "engine/arithmetic.hpp"
#include "settings/setting_keys.hpp"
#include "platform/saturating.hpp"

namespace coastwheel {

namespace {
constexpr double kMomentumTickSeconds = 0.025;

std::int32_t whole(float delta) { return platform::truncateSaturating<std::int32_t>(delta); }
}  // namespace

void Momentum::startEndOfBurst() {
    endOfBurstTimer_ = platform_.runLoops.current().scheduledTimer(kEndOfBurstSeconds, false,
                                                                   [this](platform::Timer&) { onEndOfBurst(); });
}

void Momentum::onEndOfBurst() {
    // The one-shot timer has fired and is spent: drop it without invalidating.
    endOfBurstTimer_.reset();
    // A spent end-of-burst timer left pending by hold mode can fire while a momentum runs;
    // never let two run at once.
    stopTimer(tickTimer_);
    windowCheck_.applications().forget();
    if (noCoast_) {
        noCoast_ = false;
        return;
    }
    tickTimer_ = platform_.runLoops.current().scheduledTimer(kMomentumTickSeconds, true,
                                                             [this](platform::Timer&) { onTick(); });
    location_ = lastLocation_;
    windowCheck_.startMomentum();
}

void Momentum::onTick() {
    if (windowCheck_.leftMomentumWindow(location_)) {
        stopTimer(tickTimer_);
        return;
    }
    // A coast ends where it would reach an application left alone.
    ApplicationExceptions& applications = windowCheck_.applications();
    if (applications.active() && applications.coastReachesLeftAlone(location_)) {
        stopTimer(tickTimer_);
        return;
    }

    const float deceleration = settings_.slottedFloat(keys::decelerationSpeed);
    // Bounded first: from 2^24 up a float step can leave a delta as it was, and the momentum
    // would never end (a corrupt stream, an absurd pixelsperdetent).
    deltas_.vertical = static_cast<float>(calcVelocity(boundedMomentumDelta(deltas_.vertical), deceleration));
    deltas_.horizontal = static_cast<float>(calcVelocity(boundedMomentumDelta(deltas_.horizontal), deceleration));
    deltas_.third = static_cast<float>(calcVelocity(boundedMomentumDelta(deltas_.third), deceleration));

    platform_.events.post(proxy_,
                          {static_cast<double>(whole(deltas_.vertical)), static_cast<double>(deltas_.horizontal),
                           static_cast<double>(deltas_.third)},
                          location_);

    statistics_.countMomentum(deltas_.vertical, deltas_.horizontal);
    statistics_.update(false);

    if (whole(deltas_.vertical) != 0 || whole(deltas_.horizontal) != 0 || whole(deltas_.third) != 0) return;
    stopTimer(tickTimer_);
}

}  // namespace coastwheel
