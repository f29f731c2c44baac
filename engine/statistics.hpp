#pragma once
// Scroll statistics: pixels the device scrolled and pixels scrolled automatically, counted on
// the tap thread and shown on the main thread.

#include <atomic>
#include <cstdint>
#include <string>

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
    void countDevice(double vertical, double horizontal);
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
    void update(bool force);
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
    static void add(Counter& counter, double delta);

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
