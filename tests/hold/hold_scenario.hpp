#pragma once
// The set-up the hold-mode tests share: hold-and-scroll on with a short delay that is exact in
// 32 bits, so the mode begins on the millisecond.

#include "settings/setting_keys.hpp"
#include "support/controller_harness.hpp"

namespace coastwheel::testing {

// 1.25 tenths: 0.125 s.
inline constexpr float kHoldDelayTenths = 1.25f;
inline constexpr double kHoldDelayMs = 125;

/// Launches with hold-and-scroll on at the short delay; with `momentum` off only hold ticks post.
inline void launchWithHoldMode(FullHarness& h, bool momentum = false) {
    h.launch();
    h.set(keys::holdAndScrollEnabled, true);
    h.set(keys::holdAndScrollDelay, kHoldDelayTenths);
    if (!momentum) h.set(keys::useInertialScrolling, false);
}

/// Two fingers come to rest so that, with no other event, the mode begins at the time.
inline void restTwoFingersUntil(FullHarness& h, double entryMs) { h.gesture(entryMs - kHoldDelayMs, 2); }

}  // namespace coastwheel::testing
