// Scroll statistics: counted on the tap thread, shown on the main thread.

#include "engine/statistics.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "engine/arithmetic.hpp"

namespace coastwheel {


std::string statisticsText(float deviceTotal, float automaticTotal) {
    char text[160];
    std::snprintf(text, sizeof text, "Scrolled %.0f pixels using device and %.0f pixels scrolled automatically by Coastwheel.",
                  static_cast<double>(deviceTotal), static_cast<double>(automaticTotal));
    return text;
}

void Statistics::add(Counter& counter, double delta) {
    // NaN scrolls nothing, and must not spoil what is carried.
    if (std::isnan(delta)) return;
    const double magnitude = std::fabs(delta) + counter.carried;
    const float whole = countedPixels(magnitude);
    // Beyond the int32 range the whole part saturates; what is over is not carried.
    counter.carried = std::clamp(magnitude - static_cast<double>(whole), 0.0, std::nextafter(1.0, 0.0));
    // Only the tap thread writes, so a load and a store cannot lose an addition.
    counter.pixels.store(counter.pixels.load(std::memory_order_relaxed) + whole, std::memory_order_relaxed);
}

void Statistics::countDevice(double vertical, double horizontal) {
    if (!enabled_) return;
    add(deviceY_, vertical);
    add(deviceX_, horizontal);
}

void Statistics::countMomentum(float vertical, float horizontal) {
    if (!enabled_) return;
    add(automaticY_, static_cast<double>(vertical));
    add(automaticX_, static_cast<double>(horizontal));
}

void Statistics::countHold(std::int32_t wheel, float horizontal) {
    if (!enabled_) return;
    add(automaticY_, static_cast<double>(wheel));
    add(automaticX_, static_cast<double>(horizontal));
}

void Statistics::update(bool force) {
    // Without the views (--filter, --headless) the call would do nothing; skip the main thread's
    // wake-up per event. Both are set before launch, so the tap thread reads them race-free.
    if (!enabled_ || label_ == nullptr || (!force && window_ == nullptr)) return;
    mainThread_.callOnMainThread([this, force] { show(force); }, false);
}

void Statistics::show(bool force) {
    if (!force && (window_ == nullptr || !window_->isVisible())) return;
    if (label_ == nullptr) return;
    const float device = deviceScrolledY() + deviceScrolledX();
    const float automatic = automaticScrolledY() + automaticScrolledX();
    label_->setText(statisticsText(device, automatic));
}

}  // namespace coastwheel
