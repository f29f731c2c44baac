// The controller on the simulated platform over a long run of bursts, momentum and hold modes:
// its peak memory (VmHWM) must not grow with the number of events. COASTWHEEL_SOAK_EVENTS sets
// the length of the measured part (bench/soak runs millions); the figures are printed.

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iostream>
#include <string>

#include "settings/setting_keys.hpp"
#include "support/controller_harness.hpp"

namespace coastwheel::testing {
namespace {

/// The process's peak resident set in KiB, from /proc/self/status.
long peakResidentKiB() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmHWM:", 0) == 0) return std::strtol(line.c_str() + 6, nullptr, 10);
    }
    return -1;
}

class LongRun {
public:
    LongRun() {
        h.launch();
        h.set(keys::useInertialScrolling, true);
        h.set(keys::holdAndScrollEnabled, true);
        h.set(keys::holdAndScrollDelay, 1.25f);
    }

    /// Runs cycles until `events` more input events were given; gives the number of posts seen.
    long drive(long events) {
        long posts = 0;
        for (long given = 0; given < events;) {
            // A burst of twenty wheel events 5 ms apart, then its momentum to the end.
            for (int i = 0; i < 20; ++i) h.scroll(now_ + 5.0 * i, (cycle_ % 2 == 0 ? 1.0 : -1.0) * (3.0 + i % 5));
            given += 20;
            now_ += 3000;
            h.runTo(now_);
            if (cycle_ % 10 == 0) {
                // A hold mode: two fingers rest, a scroll sets the speed, the fingers lift.
                h.gesture(now_, 2);
                h.scroll(now_ + 200, 30.0);
                h.gesture(now_ + 600, 0);
                given += 3;
                now_ += 2000;
                h.runTo(now_);
            }
            posts += static_cast<long>(h.posts().size());
            forgetRecords();
            ++cycle_;
        }
        return posts;
    }

private:
    /// What the simulated platform records for tests is not the controller's memory.
    void forgetRecords() {
        h.sim.records.clear();
        h.sim.uiLog.clear();
        h.sim.windowFinder.lookups.clear();
        h.sim.popups.holdView.changes.clear();
        h.sim.popups.upMask.changes.clear();
        h.sim.popups.downMask.changes.clear();
        if (auto* popup = h.sim.popups.last()) {
            popup->alphaChanges.clear();
            popup->operations.clear();
        }
    }

    FullHarness h;
    double now_ = 0;
    long cycle_ = 0;
};

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kAddressSanitizer = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kAddressSanitizer = true;
#else
constexpr bool kAddressSanitizer = false;
#endif
#else
constexpr bool kAddressSanitizer = false;
#endif

TEST(LongRunMemoryTest, PeakMemoryDoesNotGrowWithTheNumberOfEvents) {
    // AddressSanitizer holds freed memory in quarantine (and finds leaks itself), so peak
    // memory says nothing about the program there.
    if (kAddressSanitizer) GTEST_SKIP() << "peak memory is not the program's under AddressSanitizer";
    const char* requested = std::getenv("COASTWHEEL_SOAK_EVENTS");
    const long events = requested != nullptr ? std::max(1000L, std::strtol(requested, nullptr, 10)) : 200'000;
    LongRun run;
    // Warm-up: every allocation a steady run makes, made once.
    ASSERT_GT(run.drive(20'000), 0);
    const long before = peakResidentKiB();
    ASSERT_GT(before, 0);
    const long posts = run.drive(events);
    const long after = peakResidentKiB();
    std::cout << "soak: " << events << " events, " << posts << " posts; VmHWM before " << before << " KiB, after "
              << after << " KiB, growth " << after - before << " KiB" << std::endl;
    EXPECT_GT(posts, events / 20) << "momentum and hold ticks posted all along";
    // A leak of even one byte per event would pass this bound only for runs under 1 MiB of events.
    EXPECT_LE(after - before, 1024) << "peak memory grew by " << after - before << " KiB over " << events << " events";
}

}  // namespace
}  // namespace coastwheel::testing
