// Hold-and-scroll mode: entry after the hold delay, and the 25 ms tick.

#include "app/scroll_controller.hpp"
#include "engine/arithmetic.hpp"
#include "engine/settings_keys.hpp"
#include "hold/speed_law.hpp"

namespace coastwheel {

namespace {
constexpr double kHoldTickSeconds = 0.025;
}  // namespace

template <class Build>
void ScrollController<Build>::onHoldDelayElapsed(platform::Timer*) {
    // Only dropped: a pending end of burst still fires and starts its momentum.
    endOfBurstTimer.reset();
    holdDelayTimer.reset();
    // The offsets are 0 here, so this tick only collapses the masks.
    onHoldTick(nullptr);
    // Waits, so that the popup is up before the mode is on.
    platform_.mainThread.callOnMainThread(
        [this] {
            if (holdPopup == nullptr) buildHoldPopup();
            showHoldPopup();
        },
        true);
    holdSpeedup = 0.0f;
    inHoldMode = true;
    holdTickTimer = platform_.runLoops.current().scheduledTimer(kHoldTickSeconds, true,
                                                         [this](platform::Timer& fired) { onHoldTick(&fired); });
}

template <class Build>
void ScrollController<Build>::onHoldTick(platform::Timer*) {
    const HoldTick tick = holdTick(holdOffsetX, holdOffsetY, eventSettings().slottedFloat(keys::holdAndScrollSpeed), holdSpeedup);
    const HoldMaskHeights masks = tick.masks;
    platform_.mainThread.callOnMainThread([this, masks] { setHoldMaskHeights(masks.up, masks.down); }, false);
    if (!tick.posts) return;

    holdSpeedup = tick.speedup;
    if constexpr (kFeatures.statistics) {
        addToCounter(momentumScrolledY, countedPixels(static_cast<double>(tick.wheel)));
        addToCounter(momentumScrolledX, countedPixels(tick.horizontal));
        updateStatistics(false);
    }
    // A tick without a horizontal part posts a plain zero there, whatever the sign of its zero.
    const double horizontal = tick.horizontal != 0.0f ? static_cast<double>(tick.horizontal) : 0.0;
    platform_.events.post(lastProxy, {static_cast<double>(tick.wheel), horizontal, 0.0}, momentumLocation);
}

template <class Build>
void ScrollController<Build>::setHoldMaskHeights(std::int32_t up, std::int32_t down) {
    // The frames are compared here, on the main thread, where the views live.
    if (upMask != nullptr && upMask->frame().height != static_cast<double>(up))
        upMask->setFrameSize(upMask->frame().width, upMaskFrameHeight(up));
    if (downMask != nullptr && downMask->frame().height != static_cast<double>(down))
        downMask->setFrame(downMaskFrame(downMask->frame(), down));
}

// Only the full deliverable has hold-and-scroll mode.
template void ScrollController<builds::Coastwheel>::onHoldDelayElapsed(platform::Timer*);
template void ScrollController<builds::Coastwheel>::onHoldTick(platform::Timer*);
template void ScrollController<builds::Coastwheel>::setHoldMaskHeights(std::int32_t, std::int32_t);

}  // namespace coastwheel
