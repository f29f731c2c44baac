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

class ScrollHandler {
public:
    /// `hold` is null where the deliverable has no hold-and-scroll mode. `tap` is the field that
    /// holds the tap where the deliverable keeps it. All must outlive the handler.
    ScrollHandler(platform::Platform& platform, const builds::FeatureSet& features,
                  const platform::DefaultsSnapshot& settings, const platform::EventTapRef& tap, Momentum& momentum,
                  WindowCheck& windowCheck, Statistics& statistics, HoldControl* hold)
        : platform_(platform),
          features_(features),
          settings_(settings),
          tap_(tap),
          momentum_(momentum),
          windowCheck_(windowCheck),
          statistics_(statistics),
          hold_(hold) {}
    ScrollHandler(const ScrollHandler&) = delete;
    ScrollHandler& operator=(const ScrollHandler&) = delete;

    /// The event as the session is to receive it (changed in place), or null to drop it.
    platform::Event* handle(platform::TapProxy proxy, platform::EventType type, platform::Event* event);

private:
    void handleGesture(const platform::Event& event);
    platform::Event* handleScroll(platform::TapProxy proxy, platform::Event* event);

    platform::Platform& platform_;
    const builds::FeatureSet& features_;
    const platform::DefaultsSnapshot& settings_;
    const platform::EventTapRef& tap_;
    Momentum& momentum_;
    WindowCheck& windowCheck_;
    Statistics& statistics_;
    HoldControl* hold_;
};

}  // namespace coastwheel
