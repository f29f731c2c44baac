#pragma once
// Hold-and-scroll mode: two fingers rest for the hold delay, then the mode posts a scroll every
// 25 ms from how far the fingers (or the wheel) moved since, until the fingers lift.

#include "engine/hold_control.hpp"
#include "engine/momentum.hpp"
#include "engine/statistics.hpp"
#include "hold/hold_popup.hpp"
#include "platform/platform.hpp"

namespace coastwheel {

/// idle → (two fingers) waitingForDelay → (the delay elapsed) holding → (a lift) idle; any
/// event but the timeout notification takes waitingForDelay back to idle.
enum class HoldState { idle, waitingForDelay, holding };

/// How far the scroll events moved since the fingers came down, in pixels.
struct HoldOffsets {
    float x = 0.0f;
    float y = 0.0f;
};

class HoldMode final : public HoldControl {
public:
    /// The services, the store's snapshot, the momentum and the statistics must outlive it.
    HoldMode(platform::Platform& platform, const platform::DefaultsSnapshot& settings, Momentum& momentum,
             Statistics& statistics)
        : platform_(platform),
          settings_(settings),
          momentum_(momentum),
          statistics_(statistics),
          popup_(platform.popups, platform.defaults) {}

    HoldState state() const { return state_; }
    HoldOffsets offsets() const { return offsets_; }
    /// What the ticks add to the offsets, grown by each tick that scrolls.
    float speedup() const { return speedup_; }
    /// Whether the 25 ms ticks are running.
    bool ticking() const { return static_cast<bool>(tickTimer_); }
    /// The timers, for checks of which timer fired and what became of it; empty when none is held.
    const platform::TimerRef& delayTimer() const { return delayTimer_; }
    const platform::TimerRef& tickTimer() const { return tickTimer_; }
    HoldPopup& popup() { return popup_; }
    const HoldPopup& popup() const { return popup_; }

    // What the scroll handler tells the mode (tap thread).
    void cancelDelay() override;
    bool holding() const override { return state_ == HoldState::holding; }
    void fingersDown() override;
    void fingersUp() override;
    void follow(const platform::Event& event) override;

    /// The hold delay elapsed: the popup comes up, then the mode is on and ticks.
    void onDelayElapsed();
    /// One tick: the masks follow the offsets, and a scroll is posted where they are outside the dead zone.
    void onTick();

private:
    platform::Platform& platform_;
    const platform::DefaultsSnapshot& settings_;
    Momentum& momentum_;
    Statistics& statistics_;
    HoldPopup popup_;
    HoldState state_ = HoldState::idle;
    platform::TimerRef delayTimer_;
    platform::TimerRef tickTimer_;
    HoldOffsets offsets_;
    float speedup_ = 0.0f;
};

}  // namespace coastwheel
