#include "platform/linux/epoll_run_loop.hpp"

#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/timerfd.h>
#include <time.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <system_error>
#include <thread>

namespace coastwheel::linux_platform {

namespace {

// epoll data of the two descriptors of the loop's own; watches get ids from 1 up.
constexpr std::uint64_t kTimerTag = 0;
constexpr std::uint64_t kWakeTag = ~std::uint64_t{0};

[[noreturn]] void throwErrno(const char* call) { throw std::system_error(errno, std::generic_category(), call); }

void closeIfOpen(int& fd) {
    if (fd >= 0) ::close(fd);
    fd = -1;
}

void addToEpoll(int epoll, int fd, std::uint64_t tag) {
    epoll_event event{};
    event.events = EPOLLIN;
    event.data.u64 = tag;
    if (::epoll_ctl(epoll, EPOLL_CTL_ADD, fd, &event) < 0) throwErrno("epoll_ctl");
}

}  // namespace

class EpollRunLoop::LoopTimer final : public platform::Timer {
public:
    LoopTimer(Clock created, Clock interval, bool repeats, platform::TimerAction action)
        : created_(created), interval_(interval), repeats_(repeats), action_(std::move(action)) {}
    bool isValid() const override { return valid_.load(std::memory_order_acquire); }
    void invalidate() override { valid_.store(false, std::memory_order_release); }

    /// The first grid point after `time`: creation + k × interval with k ≥ 1.
    Clock nextDeadlineAfter(Clock time) const {
        if (time < created_) return created_ + interval_;
        const auto elapsed = (time - created_).count();
        const auto steps = elapsed / interval_.count() + 1;
        return created_ + Clock(steps * interval_.count());
    }

private:
    friend class EpollRunLoop;
    const Clock created_;
    const Clock interval_;
    const bool repeats_;
    platform::TimerAction action_;
    std::atomic<bool> valid_{true};
};

EpollRunLoop::Clock EpollRunLoop::now() {
    timespec time{};
    ::clock_gettime(CLOCK_MONOTONIC, &time);
    return std::chrono::seconds(time.tv_sec) + Clock(time.tv_nsec);
}

EpollRunLoop::EpollRunLoop() {
    try {
        epoll_ = ::epoll_create1(EPOLL_CLOEXEC);
        if (epoll_ < 0) throwErrno("epoll_create1");
        timerFd_ = ::timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC);
        if (timerFd_ < 0) throwErrno("timerfd_create");
        wakeFd_ = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
        if (wakeFd_ < 0) throwErrno("eventfd");
        addToEpoll(epoll_, timerFd_, kTimerTag);
        addToEpoll(epoll_, wakeFd_, kWakeTag);
    } catch (...) {
        closeIfOpen(wakeFd_);
        closeIfOpen(timerFd_);
        closeIfOpen(epoll_);
        throw;
    }
}

EpollRunLoop::~EpollRunLoop() {
    // Whoever still holds one of these timers sees it as spent from now on.
    while (!timers_.empty()) {
        timers_.top().timer->invalidate();
        timers_.pop();
    }
    closeIfOpen(wakeFd_);
    closeIfOpen(timerFd_);
    closeIfOpen(epoll_);
}

platform::TimerRef EpollRunLoop::scheduledTimer(double intervalSeconds, bool repeats, platform::TimerAction action) {
    const Clock created = now();
    auto timer = std::make_shared<LoopTimer>(created, platform::timerInterval(intervalSeconds), repeats, std::move(action));
    // The timerfd is set for it before the loop next waits.
    timers_.push({created + timer->interval_, nextCreation_++, timer});
    return timer;
}

void EpollRunLoop::addSource(std::shared_ptr<platform::RunLoopSource> source) {
    if (source) sources_.push_back(std::move(source));
}

EpollRunLoop::WatchId EpollRunLoop::watchReadable(int fd, std::function<void()> onReadable) {
    const WatchId id = nextWatch_++;
    addToEpoll(epoll_, fd, id);
    watches_.emplace(id, std::make_shared<Watch>(Watch{fd, std::move(onReadable)}));
    return id;
}

void EpollRunLoop::unwatch(WatchId id) {
    const auto found = watches_.find(id);
    if (found == watches_.end()) return;
    // Fails harmlessly when the fd was closed already: epoll then forgot it by itself.
    ::epoll_ctl(epoll_, EPOLL_CTL_DEL, found->second->fd, nullptr);
    watches_.erase(found);
}

void EpollRunLoop::post(std::function<void()> call) {
    {
        const std::lock_guard lock(postedMutex_);
        posted_.push_back(std::move(call));
    }
    const std::uint64_t one = 1;
    // Fails only when the counter is saturated, and then a wake-up is pending anyway.
    [[maybe_unused]] const auto written = ::write(wakeFd_, &one, sizeof one);
}

void EpollRunLoop::stop() {
    stopRequested_.store(true, std::memory_order_release);
    const std::uint64_t one = 1;
    [[maybe_unused]] const auto written = ::write(wakeFd_, &one, sizeof one);
}

void EpollRunLoop::dropSpentTimers() {
    while (!timers_.empty() && !timers_.top().timer->isValid()) timers_.pop();
    if (timers_.size() < compactAt_) return;
    // Invalidated timers deep in the heap would otherwise stay until their deadline comes up.
    std::vector<Due> live;
    while (!timers_.empty()) {
        if (timers_.top().timer->isValid()) live.push_back(timers_.top());
        timers_.pop();
    }
    timers_ = decltype(timers_)(Later{}, std::move(live));
    compactAt_ = std::max<std::size_t>(64, 2 * timers_.size());
}

bool EpollRunLoop::hasPosted() {
    const std::lock_guard lock(postedMutex_);
    return !posted_.empty();
}

bool EpollRunLoop::hasWork() {
    dropSpentTimers();
    return !sources_.empty() || !watches_.empty() || !timers_.empty() || hasPosted();
}

void EpollRunLoop::armTimerFd() {
    dropSpentTimers();
    const std::optional<Clock> wanted = timers_.empty() ? std::nullopt : std::optional(timers_.top().at);
    if (wanted == armedFor_) return;
    itimerspec spec{};  // all zero disarms
    if (wanted) {
        // A zero it_value would disarm; a deadline at the epoch cannot occur on a monotonic clock.
        const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(*wanted);
        spec.it_value.tv_sec = static_cast<time_t>(seconds.count());
        spec.it_value.tv_nsec = static_cast<long>((*wanted - seconds).count());
    }
    if (::timerfd_settime(timerFd_, TFD_TIMER_ABSTIME, &spec, nullptr) < 0) throwErrno("timerfd_settime");
    armedFor_ = wanted;
}

void EpollRunLoop::drainWakeFd() {
    std::uint64_t count = 0;
    [[maybe_unused]] const auto got = ::read(wakeFd_, &count, sizeof count);
}

void EpollRunLoop::servePosted() {
    // Only the calls posted so far: calls they post wait for the next round, after fds and timers.
    std::deque<std::function<void()>> batch;
    {
        const std::lock_guard lock(postedMutex_);
        batch.swap(posted_);
    }
    while (!batch.empty()) {
        auto call = std::move(batch.front());
        batch.pop_front();
        call();
        if (stopRequested_.load(std::memory_order_acquire)) {
            // Keep the rest, in order, for a later run().
            const std::lock_guard lock(postedMutex_);
            for (auto it = batch.rbegin(); it != batch.rend(); ++it) posted_.push_front(std::move(*it));
            return;
        }
    }
}

void EpollRunLoop::fire(Due entry) {
    LoopTimer& timer = *entry.timer;
    // The entry keeps the timer (and its action) alive even if the action drops every other reference.
    timer.action_(timer);
    if (!timer.repeats_) {
        timer.invalidate();
        return;
    }
    if (!timer.isValid()) return;
    // Measured after the action, so a slow tick is coalesced instead of firing again at once.
    timers_.push({timer.nextDeadlineAfter(now()), entry.creation, std::move(entry.timer)});
}

void EpollRunLoop::serveDueTimers() {
    const Clock time = now();
    for (;;) {
        dropSpentTimers();
        if (timers_.empty() || timers_.top().at > time) return;
        Due entry = timers_.top();
        timers_.pop();
        fire(std::move(entry));
        if (stopRequested_.load(std::memory_order_acquire)) return;
    }
}

void EpollRunLoop::run() {
    std::array<epoll_event, 32> ready{};
    std::vector<WatchId> readable;
    for (;;) {
        if (stopRequested_.exchange(false, std::memory_order_acq_rel)) return;
        if (!hasWork()) return;
        armTimerFd();
        // Calls left over by a stop are not announced by the wake-up fd any more.
        const int timeout = hasPosted() ? 0 : -1;
        const int count = ::epoll_wait(epoll_, ready.data(), static_cast<int>(ready.size()), timeout);
        if (count < 0) {
            if (errno == EINTR) continue;
            throwErrno("epoll_wait");
        }
        readable.clear();
        for (int i = 0; i < count; ++i) {
            const std::uint64_t tag = ready[static_cast<std::size_t>(i)].data.u64;
            if (tag == kWakeTag) {
                drainWakeFd();
            } else if (tag == kTimerTag) {
                std::uint64_t expirations = 0;
                [[maybe_unused]] const auto got = ::read(timerFd_, &expirations, sizeof expirations);
                // Fired: whatever is armed next must be set again.
                armedFor_.reset();
            } else {
                readable.push_back(tag);
            }
        }
        for (const WatchId id : readable) {
            if (stopRequested_.load(std::memory_order_acquire)) break;
            const auto found = watches_.find(id);
            // Unwatched by an earlier callback of this round.
            if (found == watches_.end()) continue;
            // A copy, so that the callback may unwatch (and so destroy) its own watch.
            const std::shared_ptr<Watch> watch = found->second;
            watch->onReadable();
        }
        if (stopRequested_.load(std::memory_order_acquire)) continue;
        servePosted();
        if (stopRequested_.load(std::memory_order_acquire)) continue;
        serveDueTimers();
    }
}

platform::RunLoop& LinuxRunLoops::current() { return currentEpollRunLoop(); }

EpollRunLoop& currentEpollRunLoop() {
    thread_local EpollRunLoop loop;
    return loop;
}

void LinuxThreads::performInBackground(std::function<void()> body) { std::thread(std::move(body)).detach(); }

}  // namespace coastwheel::linux_platform
