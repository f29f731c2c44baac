#pragma once
// The per-event decision: what the session receives for each intercepted event, and what each
// feature (momentum, window check, statistics, hold mode) is told of it.

#include <cstdint>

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
    /// The applications left alone (a deliverable with the same-window check). Asked for every
    /// wheel frame: the switches' version check, which answerWheel() then finds done.
    bool leavesSomeScrollsAlone() override { return switches().applicationsListed; }
    bool leavesScrollAlone(platform::Point location) override { return windowCheck_.applications().leftAlone(location); }
    /// onScroll() of a vertical wheel delta alone, answered without the Scroll and the
    /// general decision while takesGeneralPath() says nothing needs them.
    bool answerWheel(platform::TapProxy device, platform::Point location, double& vertical) override;

    /// A click ends a running momentum, and one about to start, while "clickstopsmomentum" is
    /// on (its default).
    void onButtonPress() override;

private:
    /// Whether scrolls from this source are inverted: a touchpad's follow
    /// "inverttouchpadscrolling", and "invertscrolling" while that has no value.
    bool invertsScrollFrom(platform::ScrollSource source) const;
    /// The switches every scroll reads, as stored now.
    struct Switches {
        /// "invertscrolling": the wheel's (only wheels take the short way).
        bool inverted = false;
        bool inertial = false;
        bool compatibility = false;
        /// Some application is left alone, so the window at the place decides (onScroll). The
        /// list is followed from launch on, before the first scroll.
        bool applicationsListed = false;
    };
    /// The switches, worked out again only after the domain was written (a load and a
    /// comparison per scroll instead of a read of each slot).
    const Switches& switches() {
        // The version first: a write that lands after it moves it again, and the next scroll
        // reads the slots afresh.
        const std::uint64_t version = settings_.version();
        if (!switchesKnown_ || version != switchesVersion_) readSwitches(version);
        return switches_;
    }
    void readSwitches(std::uint64_t version);
    /// Whether a scroll needs onScroll()'s general decision rather than answerWheel()'s short
    /// way: hold mode is on (the offsets follow it), momentum is off, compatibility mode posts a
    /// replacement, or some application is left alone (the window at the place decides). Every
    /// further condition of the short way belongs here.
    bool takesGeneralPath(const Switches& now) const {
        return (hold_ != nullptr && hold_->holding()) || !now.inertial || now.compatibility || now.applicationsListed;
    }
    void handleGesture(const platform::Event& event);

    platform::Platform& platform_;
    const builds::FeatureSet& features_;
    const platform::DefaultsSnapshot& settings_;
    Momentum& momentum_;
    WindowCheck& windowCheck_;
    Statistics& statistics_;
    HoldControl* hold_;
    bool switchesKnown_ = false;
    std::uint64_t switchesVersion_ = 0;
    Switches switches_;
};

}  // namespace coastwheel
