// Hold-and-scroll mode: entry after the hold delay, and the 25 ms tick.

#include "app/lu_app_delegate.hpp"
#include "engine/arithmetic.hpp"
#include "engine/settings_keys.hpp"
#include "hold/speed_law.hpp"

namespace coastwheel {

namespace {
constexpr double kHoldTickSeconds = 0.025;
}  // namespace

template <class Build>
void LuAppDelegate<Build>::onScrollHoldTimeOut(platform::Timer*) {
    // Only dropped: a pending end of burst still fires and starts its momentum.
    timer.reset();
    timer3.reset();
    // The offsets are 0 here, so this tick only collapses the masks.
    onDoHoldScroll(nullptr);
    // Waits, so that the popup is up before the mode is on.
    platform_.mainThread.performOnMainThread(
        [this] {
            if (holdWindow == nullptr) buildHoldWindow();
            showHoldWindow();
        },
        true);
    holdAldScrollSpeedup = 0.0f;
    isInHoldMode = true;
    timer4 = platform_.runLoops.current().scheduledTimer(kHoldTickSeconds, true,
                                                         [this](platform::Timer& fired) { onDoHoldScroll(&fired); });
}

template <class Build>
void LuAppDelegate<Build>::onDoHoldScroll(platform::Timer*) {
    const HoldTick tick = holdTick(holdX, holdY, defaults().floatForKey(keys::holdAndScrollSpeed), holdAldScrollSpeedup);
    const HoldMaskHeights masks = tick.masks;
    platform_.mainThread.performOnMainThread([this, masks] { setHoldMaskHeights(masks.up, masks.down); }, false);
    if (!tick.posts) return;

    holdAldScrollSpeedup = tick.speedup;
    if constexpr (kFeatures.statistics) {
        addToCounter(extraScrollCounterY, countedPixels(static_cast<double>(tick.wheel)));
        addToCounter(extraScrollCounterX, countedPixels(tick.horizontal));
        updateStats(false);
    }
    // Should creation fail, this tick posts nothing and otherwise runs as usual.
    auto event = platform_.events.createScrollWheelEvent(platform::kCGScrollEventUnitPixel, 1, tick.wheel);
    if (!event) return;
    if (tick.horizontal != 0.0f)
        event->setDoubleValueField(platform::kCGScrollWheelEventPointDeltaAxis2, static_cast<double>(tick.horizontal));
    event->setLocation(scrollPoint);
    platform_.events.postEvent(lastProxy, *event);
}

template <class Build>
void LuAppDelegate<Build>::setHoldMaskHeights(std::int32_t up, std::int32_t down) {
    // The frames are compared here, on the main thread, where the views live.
    if (upMask != nullptr && upMask->frame().height != static_cast<double>(up))
        upMask->setFrameSize(upMask->frame().width, upMaskFrameHeight(up));
    if (downMask != nullptr && downMask->frame().height != static_cast<double>(down))
        downMask->setFrame(downMaskFrame(downMask->frame(), down));
}

// Only the full deliverable has hold-and-scroll mode.
template void LuAppDelegate<builds::Coastwheel>::onScrollHoldTimeOut(platform::Timer*);
template void LuAppDelegate<builds::Coastwheel>::onDoHoldScroll(platform::Timer*);
template void LuAppDelegate<builds::Coastwheel>::setHoldMaskHeights(std::int32_t, std::int32_t);

}  // namespace coastwheel
