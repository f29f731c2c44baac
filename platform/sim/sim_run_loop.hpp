#pragma once
// The simulated tap-thread loop: input events and timers on a virtual clock, served strictly
// in time order.
//
// Ties: items due at the same virtual instant are served inputs first, then timers; among
// inputs in the order they were scripted, among timers in the order they were created. An
// input that arrives at the instant a timer falls due is therefore seen first, so a scroll
// event exactly 50 ms after the previous one still belongs to the same burst.

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <queue>
#include <vector>

#include "platform/run_loop.hpp"

namespace coastwheel::sim {

using SimTime = std::chrono::nanoseconds;

class SimRunLoop;

class SimTimer final : public platform::Timer, public std::enable_shared_from_this<SimTimer> {
public:
    SimTimer(SimRunLoop& loop, SimTime interval, bool repeats, platform::TimerAction action, std::uint64_t creation);
    bool isValid() const override { return valid_; }
    void invalidate() override { valid_ = false; }
    void restart(double intervalSeconds) override;

    SimTime interval() const { return interval_; }
    bool repeats() const { return repeats_; }

private:
    friend class SimRunLoop;
    SimRunLoop* loop_;
    SimTime interval_;
    bool repeats_;
    platform::TimerAction action_;
    /// Orders timers with the same deadline; a restart gives it a new one, which also tells the
    /// queue's entry for the deadline it had from the live one.
    std::uint64_t creation_;
    SimTime due_{};
    bool valid_ = true;
};

class SimRunLoop final : public platform::RunLoop {
public:
    platform::TimerRef scheduledTimer(double intervalSeconds, bool repeats, platform::TimerAction action) override;
    void addSource(std::shared_ptr<platform::RunLoopSource> source) override;
    /// Marks the loop as running and returns: the test, not a thread, drives a simulated loop.
    void run() override { running_ = true; }

    bool isRunning() const { return running_; }
    SimTime now() const { return now_; }

    /// Queues an input to be served at the given time (not before now).
    void scheduleInput(SimTime at, std::function<void()> deliver);
    /// Serves everything due up to and including the time, then sets the clock to it.
    void advanceTo(SimTime time);
    /// The time of the next item to serve, if any.
    std::optional<SimTime> nextDue();
    /// Timers still scheduled and valid.
    std::size_t pendingTimers();
    const std::vector<std::shared_ptr<platform::RunLoopSource>>& sources() const { return sources_; }

private:
    struct QueuedInput {
        SimTime at;
        std::uint64_t order;
        std::function<void()> deliver;
    };
    struct QueuedTimer {
        SimTime at;
        std::uint64_t creation;
        std::shared_ptr<SimTimer> timer;
        /// Whether it is still the timer's due: valid and not restarted since.
        bool live() const { return timer->valid_ && timer->creation_ == creation; }
    };
    struct LaterInput {
        bool operator()(const QueuedInput& a, const QueuedInput& b) const {
            return a.at != b.at ? a.at > b.at : a.order > b.order;
        }
    };
    struct LaterTimer {
        bool operator()(const QueuedTimer& a, const QueuedTimer& b) const {
            return a.at != b.at ? a.at > b.at : a.creation > b.creation;
        }
    };

    friend class SimTimer;
    void restart(SimTimer& timer, double intervalSeconds);
    void dropSpentTimers();
    void fire(QueuedTimer entry);

    SimTime now_{0};
    bool running_ = false;
    std::uint64_t nextOrder_ = 0;
    std::priority_queue<QueuedInput, std::vector<QueuedInput>, LaterInput> inputs_;
    std::priority_queue<QueuedTimer, std::vector<QueuedTimer>, LaterTimer> timers_;
    std::vector<std::shared_ptr<platform::RunLoopSource>> sources_;
};

}  // namespace coastwheel::sim
