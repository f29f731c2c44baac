#pragma once
// The per-event decision: what the session receives for each intercepted event, and what each
// feature (momentum, window check, statistics, hold mode) is told of it.

#include "builds/features.hpp"
#include "engine/hold_control.hpp"
#include "engine/momentum.hpp"
#include "engine/statistics.hpp"
#include "engine/window_check.hpp"
#include "platform/platform.hpp"

namespace coastwheel {

class ScrollHandler final : public platform::TapHandler {
public:
    /// `hold` is null where the deliverable has no hold-and-scroll mode. All must outlive the
    /// handler.
    ScrollHandler(platform::Platform& platform, const builds::FeatureSet& features,
                  const platform::DefaultsSnapshot& settings, Momentum& momentum, WindowCheck& windowCheck,
                  Statistics& statistics, HoldControl* hold)
        : platform_(platform),
          features_(features),
          settings_(settings),
          momentum_(momentum),
          windowCheck_(windowCheck),
          statistics_(statistics),
          hold_(hold) {}
    ScrollHandler(const ScrollHandler&) = delete;
    ScrollHandler& operator=(const ScrollHandler&) = delete;

    /// What the session receives for the scroll: as it came, nothing, or other deltas.
    platform::ScrollAnswer onScroll(const platform::Scroll& scroll) override;
    void onGesture(const platform::Gesture& gesture) override;
    /// Only a deliverable that keeps its tap takes the events up again after the tap fell behind.
    bool onTapStopped(platform::TapStop why) override;
    /// The applications left alone (a deliverable with the same-window check).
    bool leavesSomeScrollsAlone() override {
        return features_.sameWindowCheck && windowCheck_.applications().active();
    }
    bool leavesScrollAlone(platform::Point location) override { return windowCheck_.applications().leftAlone(location); }

private:
    void handleGesture(const platform::Event& event);

    platform::Platform& platform_;
    const builds::FeatureSet& features_;
    const platform::DefaultsSnapshot& settings_;
    Momentum& momentum_;
    WindowCheck& windowCheck_;
    Statistics& statistics_;
    HoldControl* hold_;
};

}  // namespace coastwheel
