#pragma once
// Run loops, timers and hand-over between threads.

#include <chrono>
#include <cmath>
#include <functional>
#include <memory>

namespace coastwheel::platform {

/// A timer scheduled on a run loop. A one-shot timer is no longer valid once it has fired;
/// a repeating one stays valid until it is invalidated.
class Timer {
public:
    virtual ~Timer() = default;
    virtual bool isValid() const = 0;
    /// Stops the timer for good; calling it again, or on a spent timer, does nothing.
    virtual void invalidate() = 0;
    /// Schedules it again, with the same action and repeating, as if it had been invalidated and
    /// its loop had made a new timer in its place with this interval: valid, first due one
    /// interval from now as the loop counts it for a new timer, and among timers due at the same
    /// instant served after every timer made before the call. Works alike on a pending, spent,
    /// invalidated or firing timer (a one-shot restarted by its own action fires again); the one
    /// difference from a new timer is that every handle to this one sees it valid again. On the
    /// thread of the loop that made it, while that loop lives. Re-arming a timer per event this
    /// way makes nothing new.
    virtual void restart(double intervalSeconds) = 0;
};

using TimerRef = std::shared_ptr<Timer>;
using TimerAction = std::function<void(Timer&)>;

/// The interval a timer really gets: as with the platform's own timers, a non-positive (or NaN)
/// interval becomes 0.1 ms; intervals beyond 30 years are held at that, so every value is a
/// duration a clock can add without overflow.
inline std::chrono::nanoseconds timerInterval(double seconds) {
    constexpr double shortest = 0.0001;
    constexpr double longest = 30.0 * 365 * 24 * 3600;
    if (!(seconds > 0.0)) seconds = shortest;
    if (seconds > longest) seconds = longest;
    return std::chrono::nanoseconds(std::llround(seconds * 1e9));
}

/// Something a run loop serves besides timers (an event tap's port, a device's fd).
class RunLoopSource {
public:
    virtual ~RunLoopSource() = default;
    /// Whether a loop that holds it has work for as long as it does. A source for an input that
    /// ends on its own (a stream read to its end) says no: the loop can then run out once the
    /// input is no longer watched and the last timer is spent.
    virtual bool keepsLoopRunning() const { return true; }
};

/// The loop of one thread. Timers and sources are served one at a time, so callbacks never overlap.
class RunLoop {
public:
    virtual ~RunLoop() = default;
    /// Schedules a timer on this loop. It first fires one interval after creation; a repeating
    /// timer then fires every interval after that, measured from creation so that it does not drift.
    /// The loop keeps its own reference until the timer is invalidated or, for a one-shot timer, has fired.
    virtual TimerRef scheduledTimer(double intervalSeconds, bool repeats, TimerAction action) = 0;
    /// Adds a source; the loop keeps it for as long as it runs.
    virtual void addSource(std::shared_ptr<RunLoopSource> source) = 0;
    /// Serves the loop until it is stopped or has nothing left to serve.
    virtual void run() = 0;
};

/// Run loops by thread.
class RunLoops {
public:
    virtual ~RunLoops() = default;
    /// The loop of the calling thread, made on first use.
    virtual RunLoop& current() = 0;
};

/// Calls queued on the main thread, run there in the order in which they were queued.
class MainThread {
public:
    virtual ~MainThread() = default;
    /// Queues a call. With waitUntilDone the caller blocks until it has run (on the main thread
    /// itself the call then runs at once, after the calls queued before it).
    virtual void callOnMainThread(std::function<void()> call, bool waitUntilDone) = 0;
};

/// Threads of the program's own.
class Threads {
public:
    virtual ~Threads() = default;
    /// Runs the body on a new thread of its own and returns at once.
    virtual void startThread(std::function<void()> body) = 0;
};

}  // namespace coastwheel::platform
