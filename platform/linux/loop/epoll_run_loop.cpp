#include "platform/linux/loop/epoll_run_loop.hpp"

#include <sched.h>
#include <sys/epoll.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/eventfd.h>
#include <sys/timerfd.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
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

/// The loop's thread serves input and 25 ms ticks, each a few microseconds of work that should
/// run when it is due: no timer slack, and the scheduler's shortest slice, which lets a waking
/// loop preempt a CPU hog at once (a plain nice-0 thread, no privilege needed). Best effort:
/// a kernel without custom slices (before 6.12) keeps its default, and nothing else changes.
// The kernel's struct sched_attr (linux/sched/types.h clashes with <sched.h>).
struct SchedAttributes {
    std::uint32_t size;
    std::uint32_t policy;
    std::uint64_t flags;
    std::int32_t nice;
    std::uint32_t priority;
    std::uint64_t runtime;
    std::uint64_t deadline;
    std::uint64_t period;
};

void askForTimelyWakeUps() {
    ::prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL);
    errno = 0;
    const int nice = ::getpriority(PRIO_PROCESS, 0);
    if (errno != 0) return;
    SchedAttributes attributes{};
    attributes.size = sizeof attributes;
    attributes.policy = SCHED_OTHER;
    attributes.nice = nice;
    attributes.runtime = 100'000;  // ns: the shortest slice the kernel takes
    [[maybe_unused]] const long set = ::syscall(SYS_sched_setattr, 0, &attributes, 0U);
}

}  // namespace

class EpollRunLoop::LoopTimer final : public platform::Timer {
public:
    LoopTimer(Clock created, Clock interval, bool repeats, platform::TimerAction action)
        : created_(created), interval_(interval), repeats_(repeats), action_(std::move(action)) {}
    /// Makes a spent timer that nobody else holds any more a new one.
    void renew(Clock created, Clock interval, bool repeats, platform::TimerAction action) {
        created_ = created;
        interval_ = interval;
        repeats_ = repeats;
        action_ = std::move(action);
        valid_.store(true, std::memory_order_release);
    }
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
    Clock created_;
    Clock interval_;
    bool repeats_;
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
        askForTimelyWakeUps();
    } catch (...) {
        closeIfOpen(wakeFd_);
        closeIfOpen(timerFd_);
        closeIfOpen(epoll_);
        throw;
    }
}

EpollRunLoop::~EpollRunLoop() {
    // Whoever still holds one of these timers sees it as spent from now on.
    for (const Due& entry : timers_) entry.timer->invalidate();
    timers_.clear();
    closeIfOpen(wakeFd_);
    closeIfOpen(timerFd_);
    closeIfOpen(epoll_);
}

platform::TimerRef EpollRunLoop::scheduledTimer(double intervalSeconds, bool repeats, platform::TimerAction action) {
    const Clock created = wokeAt_ ? *wokeAt_ : now();
    // The same interval again (a timer re-armed per event) needs no conversion.
    if (intervalSeconds != lastIntervalSeconds_) {
        lastInterval_ = platform::timerInterval(intervalSeconds);
        lastIntervalSeconds_ = intervalSeconds;
    }
    const Clock interval = lastInterval_;
    if (!timers_.empty() && !timers_.front().timer->isValid() && timers_.front().timer.use_count() == 1) {
        // The timer invalidated just now (an end of burst re-armed per event) is on top and nobody
        // else holds it: it becomes the new timer where it lies, with the new deadline.
        std::pop_heap(timers_.begin(), timers_.end(), Later{});
        Due& entry = timers_.back();
        entry.timer->renew(created, interval, repeats, std::move(action));
        entry.at = created + interval;
        entry.creation = nextCreation_++;
        std::shared_ptr<LoopTimer> renewed = entry.timer;
        std::push_heap(timers_.begin(), timers_.end(), Later{});
        return renewed;
    }
    dropSpentTimers();
    std::shared_ptr<LoopTimer> timer;
    if (spareTimers_.empty()) {
        timer = std::make_shared<LoopTimer>(created, interval, repeats, std::move(action));
    } else {
        timer = std::move(spareTimers_.back());
        spareTimers_.pop_back();
        timer->renew(created, interval, repeats, std::move(action));
    }
    // The timerfd is set for it before the loop next waits.
    timers_.push_back({created + interval, nextCreation_++, timer});
    std::push_heap(timers_.begin(), timers_.end(), Later{});
    return timer;
}

void EpollRunLoop::addSource(std::shared_ptr<platform::RunLoopSource> source) {
    if (!source) return;
    if (source->keepsLoopRunning()) sources_.push_back(std::move(source));
    else heldSources_.push_back(std::move(source));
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
        anyPosted_.store(true, std::memory_order_release);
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

void EpollRunLoop::popTimer() {
    std::pop_heap(timers_.begin(), timers_.end(), Later{});
    timers_.pop_back();
}

void EpollRunLoop::recycle(std::shared_ptr<LoopTimer> timer) {
    // Only a timer that nobody else can see: the loop hands out no other references to it.
    if (timer.use_count() != 1 || spareTimers_.size() >= 8) return;
    // Its action (and whatever that holds) goes now, as it would with the timer.
    timer->action_ = nullptr;
    spareTimers_.push_back(std::move(timer));
}

void EpollRunLoop::dropSpentTimers() {
    while (!timers_.empty() && !timers_.front().timer->isValid()) {
        std::shared_ptr<LoopTimer> spent = std::move(timers_.front().timer);
        popTimer();
        recycle(std::move(spent));
    }
    if (timers_.size() < compactAt_) return;
    // Invalidated timers deep in the heap would otherwise stay until their deadline comes up.
    std::erase_if(timers_, [](const Due& entry) { return !entry.timer->isValid(); });
    std::make_heap(timers_.begin(), timers_.end(), Later{});
    compactAt_ = std::max<std::size_t>(64, 2 * timers_.size());
}

bool EpollRunLoop::hasPosted() const { return anyPosted_.load(std::memory_order_acquire); }

bool EpollRunLoop::hasWork() {
    dropSpentTimers();
    return !sources_.empty() || !watches_.empty() || !timers_.empty() || hasPosted();
}

void EpollRunLoop::armTimerFd() {
    dropSpentTimers();
    const std::optional<Clock> wanted = timers_.empty() ? std::nullopt : std::optional(timers_.front().at);
    if (wanted == armedFor_) return;
    // A deadline that only moved later (the end of burst pushed on by every event) keeps the
    // earlier one armed: it wakes the loop early, finds nothing due, and the timerfd is set for
    // the real deadline then. One wake-up per pushed-on timer instead of a system call per event.
    if (wanted && armedFor_ && *wanted > *armedFor_) return;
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
    // Most wake-ups are for input or a timer: they take neither the lock nor a queue.
    if (!hasPosted()) return;
    // Only the calls posted so far: calls they post wait for the next round, after fds and timers.
    std::deque<std::function<void()>> batch;
    {
        const std::lock_guard lock(postedMutex_);
        batch.swap(posted_);
        anyPosted_.store(false, std::memory_order_release);
    }
    while (!batch.empty()) {
        auto call = std::move(batch.front());
        batch.pop_front();
        call();
        if (stopRequested_.load(std::memory_order_acquire)) {
            // Keep the rest, in order, for a later run().
            const std::lock_guard lock(postedMutex_);
            for (auto it = batch.rbegin(); it != batch.rend(); ++it) posted_.push_front(std::move(*it));
            if (!posted_.empty()) anyPosted_.store(true, std::memory_order_release);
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
        recycle(std::move(entry.timer));
        return;
    }
    if (!timer.isValid()) {
        recycle(std::move(entry.timer));
        return;
    }
    // Measured after the action, so a slow tick is coalesced instead of firing again at once.
    timers_.push_back({timer.nextDeadlineAfter(now()), entry.creation, std::move(entry.timer)});
    std::push_heap(timers_.begin(), timers_.end(), Later{});
}

void EpollRunLoop::serveDueTimers() {
    const Clock time = now();
    wokeAt_ = time;
    for (;;) {
        dropSpentTimers();
        if (timers_.empty() || timers_.front().at > time) return;
        Due entry = std::move(timers_.front());
        popTimer();
        fire(std::move(entry));
        if (stopRequested_.load(std::memory_order_acquire)) return;
    }
}

void EpollRunLoop::run() {
    // Outside run(), a new timer counts from the moment it is made.
    struct ForgetWakeUp {
        std::optional<Clock>& wokeAt;
        ~ForgetWakeUp() { wokeAt.reset(); }
    } forget{wokeAt_};
    std::array<epoll_event, 32> ready{};
    std::vector<WatchId> readable;
    for (;;) {
        if (stopRequested_.exchange(false, std::memory_order_acq_rel)) return;
        if (!hasWork()) return;
        armTimerFd();
        // Calls left over by a stop are not announced by the wake-up fd any more.
        const int timeout = hasPosted() ? 0 : -1;
        wokeAt_.reset();
        const int count = ::epoll_wait(epoll_, ready.data(), static_cast<int>(ready.size()), timeout);
        if (count < 0) {
            if (errno == EINTR) continue;
            throwErrno("epoll_wait");
        }
        wokeAt_ = now();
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

void LinuxThreads::startThread(std::function<void()> body) { std::thread(std::move(body)).detach(); }

}  // namespace coastwheel::linux_platform
