// Scroll statistics: counted on the tap thread, shown on the main thread.

#include "engine/statistics.hpp"

#include <cstdio>

#include "engine/arithmetic.hpp"

namespace coastwheel {


std::string statisticsText(float deviceTotal, float automaticTotal) {
    char text[160];
    std::snprintf(text, sizeof text, "Scrolled %.0f pixels using device and %.0f pixels scrolled automatically by Coastwheel.",
                  static_cast<double>(deviceTotal), static_cast<double>(automaticTotal));
    return text;
}

void Statistics::add(std::atomic<float>& counter, float amount) {
    // Only the tap thread writes, so a load and a store cannot lose an addition.
    counter.store(counter.load(std::memory_order_relaxed) + amount, std::memory_order_relaxed);
}

void Statistics::countDevice(double vertical, double horizontal) {
    if (!enabled_) return;
    // An axis the event leaves alone would add 0 (the counters are never -0): a wheel's event
    // counts one.
    if (vertical != 0.0) add(deviceY_, countedPixels(vertical));
    if (horizontal != 0.0) add(deviceX_, countedPixels(horizontal));
}

void Statistics::countMomentum(float vertical, float horizontal) {
    if (!enabled_) return;
    add(automaticY_, countedPixels(vertical));
    add(automaticX_, countedPixels(horizontal));
}

void Statistics::countHold(std::int32_t wheel, float horizontal) {
    if (!enabled_) return;
    add(automaticY_, countedPixels(static_cast<double>(wheel)));
    add(automaticX_, countedPixels(horizontal));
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
