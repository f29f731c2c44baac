#pragma once
// Momentum: each scroll event of a burst pushes the burst's end on; when it ends, synthetic
// scroll events with decaying deltas follow every 25 ms until every delta is 0.

#include "engine/statistics.hpp"
#include "engine/window_check.hpp"
#include "platform/platform.hpp"

namespace coastwheel {

/// The deltas the next momentum tick decays: the last event's, then each tick's.
struct MomentumDeltas {
    float vertical = 0.0f;
    float horizontal = 0.0f;
    float third = 0.0f;
};

/// Invalidates the timer in the field and clears the field; an empty field stays empty.
inline void stopTimer(platform::TimerRef& field) {
    if (!field) return;
    field->invalidate();
    field.reset();
}

class Momentum {
public:
    /// The services, the store's snapshot, the window check and the statistics must outlive it.
    Momentum(platform::Platform& platform, const platform::DefaultsSnapshot& settings, WindowCheck& windowCheck,
             Statistics& statistics)
        : platform_(platform), settings_(settings), windowCheck_(windowCheck), statistics_(statistics) {}
    Momentum(const Momentum&) = delete;
    Momentum& operator=(const Momentum&) = delete;

    /// Whether momentum ticks are running.
    bool running() const { return tickTimer_ && tickTimer_->isValid(); }
    /// Stops the ticks; nothing running, nothing happens. Inline, as record(): every scroll asks.
    void stop();
    /// Notes a scroll event's deltas (as the session receives them), location and device.
    void record(const platform::ScrollDeltas& deltas, platform::Point location, platform::TapProxy proxy) {
        deltas_.vertical = static_cast<float>(deltas.vertical);
        deltas_.horizontal = static_cast<float>(deltas.horizontal);
        deltas_.third = static_cast<float>(deltas.third);
        lastLocation_ = location;
        proxy_ = proxy;
    }
    /// Posts go to this device from now on.
    void postTo(platform::TapProxy proxy) { proxy_ = proxy; }
    /// A scroll event of a burst: the burst ends 50 ms after the last one.
    void pushEndOfBurst();
    /// Whether the burst's end starts a coast: not after a last scroll that was left alone.
    void setCoastAfterBurst(bool coast) { noCoast_ = !coast; }
    /// Lets go of a pending end of burst without cancelling it: it still fires and starts its momentum.
    void releaseEndOfBurst() { endOfBurstTimer_.reset(); }
    /// Cancels a pending end of burst, so that no momentum follows the burst.
    void cancelEndOfBurst() { stopTimer(endOfBurstTimer_); }
    bool endOfBurstPending() const { return static_cast<bool>(endOfBurstTimer_); }

    MomentumDeltas deltas() const { return deltas_; }
    /// Where the last scroll event was.
    platform::Point lastLocation() const { return lastLocation_; }
    /// Where the running (or last) momentum posts, and where the previous burst ended.
    platform::Point location() const { return location_; }
    platform::TapProxy proxy() const { return proxy_; }
    /// The timers, for checks of which timer fired and what became of it; empty when none is held.
    const platform::TimerRef& endOfBurstTimer() const { return endOfBurstTimer_; }
    const platform::TimerRef& tickTimer() const { return tickTimer_; }

    /// The end of the burst: starts the ticks from the last event's deltas and location.
    void onEndOfBurst();
    /// One tick: decays the deltas and posts them, and stops once all are 0.
    void onTick();

private:
    static constexpr double kEndOfBurstSeconds = 0.05;
    /// The first event of a burst: a timer of its own for the burst's end.
    void startEndOfBurst();

    platform::Platform& platform_;
    const platform::DefaultsSnapshot& settings_;
    WindowCheck& windowCheck_;
    Statistics& statistics_;
    platform::TimerRef endOfBurstTimer_;
    platform::TimerRef tickTimer_;
    MomentumDeltas deltas_;
    platform::Point lastLocation_{};
    platform::Point location_{};
    platform::TapProxy proxy_{};
    bool noCoast_ = false;
};

inline void Momentum::stop() { stopTimer(tickTimer_); }

// Inline: each scroll event of a burst pushes its end on. The field alone holds the timer, so
// restarting it is the same as replacing it, without a new timer or a new action per event.
inline void Momentum::pushEndOfBurst() {
    if (endOfBurstTimer_)
        endOfBurstTimer_->restart(kEndOfBurstSeconds);
    else
        startEndOfBurst();
}

}  // namespace coastwheel
