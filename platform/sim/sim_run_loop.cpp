#include "platform/sim/sim_run_loop.hpp"

#include <algorithm>

namespace coastwheel::sim {

SimTimer::SimTimer(SimRunLoop& loop, SimTime interval, bool repeats, platform::TimerAction action,
                   std::uint64_t creation)
    : loop_(&loop), interval_(interval), repeats_(repeats), action_(std::move(action)), creation_(creation) {}

void SimTimer::restart(double intervalSeconds) { loop_->restart(*this, intervalSeconds); }

platform::TimerRef SimRunLoop::scheduledTimer(double intervalSeconds, bool repeats, platform::TimerAction action) {
    const std::uint64_t creation = nextOrder_++;
    auto timer = std::make_shared<SimTimer>(*this, platform::timerInterval(intervalSeconds), repeats,
                                            std::move(action), creation);
    timer->due_ = now_ + timer->interval_;
    timers_.push({timer->due_, creation, timer});
    return timer;
}

void SimRunLoop::restart(SimTimer& timer, double intervalSeconds) {
    // What scheduledTimer gives a new timer; the entry of its former deadline is no longer live.
    timer.interval_ = platform::timerInterval(intervalSeconds);
    timer.creation_ = nextOrder_++;
    timer.due_ = now_ + timer.interval_;
    timer.valid_ = true;
    timers_.push({timer.due_, timer.creation_, timer.shared_from_this()});
}

void SimRunLoop::addSource(std::shared_ptr<platform::RunLoopSource> source) {
    if (source) sources_.push_back(std::move(source));
}

void SimRunLoop::scheduleInput(SimTime at, std::function<void()> deliver) {
    inputs_.push({std::max(at, now_), nextOrder_++, std::move(deliver)});
}

void SimRunLoop::dropSpentTimers() {
    while (!timers_.empty() && !timers_.top().live()) timers_.pop();
}

std::optional<SimTime> SimRunLoop::nextDue() {
    dropSpentTimers();
    std::optional<SimTime> next;
    if (!inputs_.empty()) next = inputs_.top().at;
    if (!timers_.empty() && (!next || timers_.top().at < *next)) next = timers_.top().at;
    return next;
}

std::size_t SimRunLoop::pendingTimers() {
    dropSpentTimers();
    // Invalidated timers deeper in the queue are skipped when they come up; count only live ones.
    auto copy = timers_;
    std::size_t live = 0;
    while (!copy.empty()) {
        if (copy.top().live()) ++live;
        copy.pop();
    }
    return live;
}

void SimRunLoop::fire(QueuedTimer entry) {
    auto& timer = *entry.timer;
    if (timer.repeats_) {
        // Measured from creation, so ticks do not drift.
        timer.due_ += timer.interval_;
        timers_.push({timer.due_, timer.creation_, entry.timer});
    }
    // Keep the timer alive through its action even if the action drops every other reference.
    const auto keepAlive = entry.timer;
    timer.action_(timer);
    // A one-shot restarted by its own action stays valid for its new deadline.
    if (!timer.repeats_ && timer.creation_ == entry.creation) timer.valid_ = false;
}

void SimRunLoop::advanceTo(SimTime time) {
    for (;;) {
        dropSpentTimers();
        const bool haveInput = !inputs_.empty() && inputs_.top().at <= time;
        const bool haveTimer = !timers_.empty() && timers_.top().at <= time;
        if (!haveInput && !haveTimer) break;
        const bool inputFirst = haveInput && (!haveTimer || inputs_.top().at <= timers_.top().at);
        if (inputFirst) {
            auto input = inputs_.top();
            inputs_.pop();
            now_ = input.at;
            input.deliver();
        } else {
            auto entry = timers_.top();
            timers_.pop();
            now_ = entry.at;
            fire(std::move(entry));
        }
    }
    now_ = std::max(now_, time);
}

}  // namespace coastwheel::sim
