#pragma once
// Sending at a steady rate: each step waits for its own absolute deadline, so a late wake-up
// does not drift the rate.

#include <time.h>

#include <cerrno>

namespace coastwheel::bench {

class SteadyPace {
public:
    /// Steps `rate` times a second from now.
    explicit SteadyPace(long rate) : periodNs_(1'000'000'000L / rate) { ::clock_gettime(CLOCK_MONOTONIC, &next_); }

    long periodNanoseconds() const { return periodNs_; }

    /// Sleeps until the next deadline (at once when it has passed).
    void waitForNext() {
        next_.tv_nsec += periodNs_;
        while (next_.tv_nsec >= 1'000'000'000L) {
            next_.tv_nsec -= 1'000'000'000L;
            ++next_.tv_sec;
        }
        while (::clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &next_, nullptr) == EINTR) {
        }
    }

private:
    long periodNs_;
    timespec next_{};
};

}  // namespace coastwheel::bench
