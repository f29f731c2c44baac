// Scroll statistics: counted on the tap thread, shown on the main thread.

#include <cstdio>

#include "app/scroll_controller.hpp"
#include "engine/statistics_text.hpp"

namespace coastwheel {

std::string statisticsText(float deviceTotal, float automaticTotal) {
    char text[160];
    std::snprintf(text, sizeof text, "Scrolled %.0f pixels using device and %.0f pixels scrolled automatically by Coastwheel.",
                  static_cast<double>(deviceTotal), static_cast<double>(automaticTotal));
    return text;
}

void ScrollController::updateStatistics(bool force) {
    // Without the views (--filter, --headless) the call would do nothing; skip the main thread's
    // wake-up per event. Both are set before launch, so the tap thread reads them race-free.
    if (statsLabel == nullptr || (!force && window_ == nullptr)) return;
    platform_.mainThread.callOnMainThread([this, force] { showStatistics(force); }, false);
}

void ScrollController::showStatistics(bool force) {
    if (!force && (window_ == nullptr || !window_->isVisible())) return;
    if (statsLabel == nullptr) return;
    const float device = deviceScrolledY.load(std::memory_order_relaxed) + deviceScrolledX.load(std::memory_order_relaxed);
    const float automatic =
        momentumScrolledY.load(std::memory_order_relaxed) + momentumScrolledX.load(std::memory_order_relaxed);
    statsLabel->setText(statisticsText(device, automatic));
}

}  // namespace coastwheel
