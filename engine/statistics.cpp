// Scroll statistics: counted on the tap thread, shown on the main thread.

#include "engine/statistics.hpp"

#include <cstdio>

#include "engine/arithmetic.hpp"

namespace coastwheel {


// Momentum and hold ticks feed the automatic counters; the main thread later sums each pair of
// axes into one sentence for the label.
std::string statisticsText(float deviceTotal, float automaticTotal) {
    char text[160];
    // The fixed words take 79 characters and the largest finite float 39 digits, so 79 + 2 * 39 +
    // the ending null = 158 fits.
    std::snprintf(text, sizeof text, "Scrolled %.0f pixels using device and %.0f pixels scrolled automatically by Coastwheel.",
                  static_cast<double>(deviceTotal), static_cast<double>(automaticTotal));
    return text;
}

void Statistics::countMomentum(float vertical, float horizontal) {
    if (!enabled_) return;
    add(automaticY_, static_cast<double>(vertical));
    add(automaticX_, static_cast<double>(horizontal));
}

void Statistics::countHold(std::int32_t wheel, float horizontal) {
    if (!enabled_) return;
    // Magnitudes add up: wheel -3, then 3, counts 6.
    add(automaticY_, static_cast<double>(wheel));
    add(automaticX_, static_cast<double>(horizontal));
}

void Statistics::showOnMainThread(bool force) {
    // Captures this, so the object must outlive the call; the counters are read when it runs.
    mainThread_.callOnMainThread([this, force] { show(force); }, false);
}

void Statistics::show(bool force) {
    // Forcing skips only the window test; the label is still needed.
    if (!force && (window_ == nullptr || !window_->isVisible())) return;
    if (label_ == nullptr) return;
    // Axes are summed, not combined as a distance: 3 down and 4 across show 7.
    const float device = deviceScrolledY() + deviceScrolledX();
    const float automatic = automaticScrolledY() + automaticScrolledX();
    label_->setText(statisticsText(device, automatic));
}

}  // namespace coastwheel
