// Hold-and-scroll mode: entry after the hold delay, the 25 ms tick, and the end at a lift.

#include "hold/hold_mode.hpp"

#include "engine/arithmetic.hpp"
#include "settings/setting_keys.hpp"
#include "hold/speed_law.hpp"

namespace coastwheel {

namespace {
constexpr double kHoldTickSeconds = 0.025;
}  // namespace

void HoldMode::cancelDelay() {
    if (state_ != HoldState::waitingForDelay) return;
    stopTimer(delayTimer_);
    state_ = HoldState::idle;
}

void HoldMode::fingersDown() {
    if (!settings_.slottedBool(keys::holdAndScrollEnabled) || state_ == HoldState::holding) return;
    offsets_ = {};
    const double delay = holdDelaySeconds(settings_.slottedFloat(keys::holdAndScrollDelay));
    delayTimer_ = platform_.runLoops.current().scheduledTimer(delay, false, [this](platform::Timer&) { onDelayElapsed(); });
    // A timer that could not be made leaves nothing to wait for.
    state_ = delayTimer_ ? HoldState::waitingForDelay : HoldState::idle;
}

void HoldMode::fingersUp() {
    if (!settings_.slottedBool(keys::holdAndScrollEnabled)) return;
    // The mode ends on a lift even when no popup could be made; otherwise it would post forever.
    if (state_ != HoldState::holding && !popup_.shown()) return;
    stopTimer(tickTimer_);
    state_ = HoldState::idle;
    platform::PopupWindow* window = popup_.window();
    if (window == nullptr) return;
    platform_.mainThread.callOnMainThread([this, window] { popup_.fadeOut(window); }, false);
}

void HoldMode::follow(const platform::Event& event) {
    offsets_.y = static_cast<float>(static_cast<double>(offsets_.y) + event.delta(platform::Axis::vertical));
    offsets_.x = static_cast<float>(static_cast<double>(offsets_.x) + event.delta(platform::Axis::horizontal));
}

void HoldMode::onDelayElapsed() {
    // Only let go of: a pending end of burst still fires and starts its momentum.
    momentum_.releaseEndOfBurst();
    delayTimer_.reset();
    state_ = HoldState::idle;
    // The offsets are 0 here, so this tick only collapses the masks.
    onTick();
    // Waits, so that the popup is up before the mode is on.
    platform_.mainThread.callOnMainThread([this] { popup_.showAtEntry(); }, true);
    speedup_ = 0.0f;
    state_ = HoldState::holding;
    tickTimer_ = platform_.runLoops.current().scheduledTimer(kHoldTickSeconds, true, [this](platform::Timer&) { onTick(); });
}

void HoldMode::onTick() {
    const HoldTick tick = holdTick(offsets_.x, offsets_.y, settings_.slottedFloat(keys::holdAndScrollSpeed), speedup_);
    const HoldMaskHeights masks = tick.masks;
    platform_.mainThread.callOnMainThread([this, masks] { popup_.setMaskHeights(masks.up, masks.down); }, false);
    if (!tick.posts) return;

    speedup_ = tick.speedup;
    statistics_.countHold(tick.wheel, tick.horizontal);
    statistics_.update(false);
    // A tick without a horizontal part posts a plain zero there, whatever the sign of its zero.
    const double horizontal = tick.horizontal != 0.0f ? static_cast<double>(tick.horizontal) : 0.0;
    platform_.events.post(momentum_.proxy(), {static_cast<double>(tick.wheel), horizontal, 0.0}, momentum_.location());
}

}  // namespace coastwheel
