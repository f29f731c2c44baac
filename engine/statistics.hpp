#pragma once
// Scroll statistics: pixels the device scrolled and pixels scrolled automatically, counted on
// the tap thread and shown on the main thread.

#include <atomic>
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

    // Counting, on the tap thread; each amount is a delta's magnitude truncated toward zero.
    /// An event from a device: its vertical delta, then its horizontal one.
    /// Inline: every wheel event counts.
    void countDevice(double vertical, double horizontal) {
        if (!enabled_) return;
        // An axis the event leaves alone would add 0 (the counters are never -0): a wheel's
        // event counts one.
        if (vertical != 0.0) add(deviceY_, countedPixels(vertical));
        if (horizontal != 0.0) add(deviceX_, countedPixels(horizontal));
    }
    /// A momentum tick's deltas.
    void countMomentum(float vertical, float horizontal);
    /// A hold tick's wheel and horizontal amounts.
    void countHold(std::int32_t wheel, float horizontal);

    float deviceScrolledX() const { return deviceX_.load(std::memory_order_relaxed); }
    float deviceScrolledY() const { return deviceY_.load(std::memory_order_relaxed); }
    float automaticScrolledX() const { return automaticX_.load(std::memory_order_relaxed); }
    float automaticScrolledY() const { return automaticY_.load(std::memory_order_relaxed); }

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
    /// Adds a whole, non-negative amount to a counter the main thread reads.
    static void add(std::atomic<float>& counter, float amount) {
        // Only the tap thread writes, so a load and a store cannot lose an addition.
        counter.store(counter.load(std::memory_order_relaxed) + amount, std::memory_order_relaxed);
    }
    void showOnMainThread(bool force);

    platform::MainThread& mainThread_;
    const bool enabled_;
    platform::TextField* label_ = nullptr;
    platform::Window* window_ = nullptr;
    // Written on the tap thread, read on the main thread for the text.
    std::atomic<float> deviceX_{0.0f};
    std::atomic<float> deviceY_{0.0f};
    std::atomic<float> automaticX_{0.0f};
    std::atomic<float> automaticY_{0.0f};
};

}  // namespace coastwheel
