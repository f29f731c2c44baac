#pragma once
// Scroll statistics: pixels the device scrolled and pixels scrolled automatically, counted on
// the tap thread and shown on the main thread.

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <string>

#include "engine/arithmetic.hpp"
#include "platform/event.hpp"
#include "platform/run_loop.hpp"
#include "platform/application.hpp"

namespace coastwheel {

/// The sentence the settings window shows: device total first, automatic total second, each
/// rounded to a whole number of pixels.
std::string statisticsText(float deviceTotal, float automaticTotal);

class Statistics {
public:
    /// Counts and shows nothing unless `enabled`: a deliverable without statistics keeps them at 0.
    Statistics(platform::MainThread& mainThread, bool enabled) : mainThread_(mainThread), enabled_(enabled) {}
    Statistics(const Statistics&) = delete;
    Statistics& operator=(const Statistics&) = delete;

    bool enabled() const { return enabled_; }

    // Counting, on the tap thread. A counter grows by whole pixels only; what a delta's magnitude
    // leaves below a pixel is carried to the next delta of the same counter, so a hi-res wheel's
    // 1.25 px events count 1.25 px each, not 1.
    /// An event from a device: its vertical delta, then its horizontal one.
    /// Inline: every wheel event counts.
    void countDevice(double vertical, double horizontal) {
        if (!enabled_) return;
        // An axis the event leaves alone would add nothing and carry the same fraction: a
        // wheel's event counts one axis.
        if (vertical != 0.0) add(deviceY_, vertical);
        if (horizontal != 0.0) add(deviceX_, horizontal);
    }
    /// A momentum tick's deltas.
    void countMomentum(float vertical, float horizontal);
    /// A hold tick's wheel and horizontal amounts.
    void countHold(std::int32_t wheel, float horizontal);

    float deviceScrolledX() const { return deviceX_.pixels.load(std::memory_order_relaxed); }
    float deviceScrolledY() const { return deviceY_.pixels.load(std::memory_order_relaxed); }
    float automaticScrolledX() const { return automaticX_.pixels.load(std::memory_order_relaxed); }
    float automaticScrolledY() const { return automaticY_.pixels.load(std::memory_order_relaxed); }

    // Showing. The label and the window are set before launch (the window may change later on
    // the main thread, as the shell's tests do).
    void showIn(platform::TextField* label) { label_ = label; }
    platform::TextField* label() const { return label_; }
    void setWindow(platform::Window* window) { window_ = window; }
    /// Has the main thread show the counts: when forced, or when the settings window is there.
    /// Inline: every event asks, and without the views (--filter, --headless) it does nothing.
    void update(bool force) {
        // Both are set before launch, so the tap thread reads them race-free.
        if (!enabled_ || label_ == nullptr || (!force && window_ == nullptr)) return;
        showOnMainThread(force);
    }
    /// Main thread: writes the counts into the label while the window is visible, or when forced.
    void show(bool force);

private:
    /// A counter the main thread reads, and the fraction of a pixel the tap thread carries for it.
    struct Counter {
        std::atomic<float> pixels{0.0f};
        double carried = 0.0;
    };
    /// Adds the whole pixels of the delta's magnitude and what was carried to the counter, and
    /// carries what is left below a pixel.
    /// Inline: every wheel event adds.
    static void add(Counter& counter, double delta) {
        // NaN scrolls nothing, and must not spoil what is carried.
        if (std::isnan(delta)) return;
        const double magnitude = std::fabs(delta) + counter.carried;
        const float whole = countedPixels(magnitude);
        // Beyond the int32 range the whole part saturates; what is over is not carried.
        counter.carried = std::clamp(magnitude - static_cast<double>(whole), 0.0, std::nextafter(1.0, 0.0));
        // Only the tap thread writes, so a load and a store cannot lose an addition.
        counter.pixels.store(counter.pixels.load(std::memory_order_relaxed) + whole, std::memory_order_relaxed);
    }
    void showOnMainThread(bool force);

    platform::MainThread& mainThread_;
    const bool enabled_;
    platform::TextField* label_ = nullptr;
    platform::Window* window_ = nullptr;
    // Written on the tap thread, read on the main thread for the text.
    Counter deviceX_;
    Counter deviceY_;
    Counter automaticX_;
    Counter automaticY_;
};

}  // namespace coastwheel
