#include "platform/linux/loop/epoll_run_loop.hpp"

#include <fcntl.h>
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
#include <utility>

#include "platform/linux/loop/plain_system_calls.hpp"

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

/// The loop whose run() this thread is in, if any: a timer invalidated there may tell its loop.
thread_local EpollRunLoop* servingLoop = nullptr;

}  // namespace

/// Aligned to a cache line, which holds all that a restart or a renewal touches (see the fields).
class alignas(64) EpollRunLoop::LoopTimer final : public platform::Timer {
public:
    explicit LoopTimer(EpollRunLoop& loop) : loop_(&loop) {}
    /// Makes a spent timer that nobody else holds any more a new one. The action it had goes
    /// with the caller's argument.
    void renew(Clock created, Clock interval, bool repeats, std::uint64_t creation, platform::TimerAction& action) {
        created_ = created;
        interval_ = interval;
        repeats_ = repeats;
        creation_ = creation;
        action_.swap(action);
        valid_.store(true, std::memory_order_release);
    }
    bool isValid() const override { return valid_.load(std::memory_order_acquire); }
    void invalidate() override {
        if (!valid_.load(std::memory_order_relaxed)) return;
        valid_.store(false, std::memory_order_release);
        // Only on the thread that runs the loop may the loop's fields be touched.
        EpollRunLoop* const loop = servingLoop;
        if (loop == loop_ && slot_ != kNotScheduled) loop->justInvalidated_ = this;
    }
    void restart(double intervalSeconds) override { loop_->restartTimer(*this, intervalSeconds); }

    /// The first grid point after `time`: creation + k × interval with k ≥ 1.
    Clock nextDeadlineAfter(Clock time) const {
        if (time < created_) return created_ + interval_;
        const auto elapsed = (time - created_).count();
        const auto steps = elapsed / interval_.count() + 1;
        return created_ + Clock(steps * interval_.count());
    }

private:
    friend class EpollRunLoop;
    // After the vtable pointer, the fields of the first cache line.
    EpollRunLoop* loop_;
    std::atomic<bool> valid_{false};
    bool repeats_ = false;
    /// Where it lies in the heap, kNotScheduled while it fires or is spent. Loop thread only.
    std::size_t slot_ = kNotScheduled;
    /// Orders timers with the same deadline.
    std::uint64_t creation_ = 0;
    Clock created_{};
    Clock interval_{};
    /// The loop's reference, while the timer is in the heap or fires.
    std::shared_ptr<LoopTimer> held_;
    platform::TimerAction action_;
    /// The timer itself, for the loop to take a reference again when a spent timer is restarted.
    std::weak_ptr<LoopTimer> self_;
};

EpollRunLoop::Clock EpollRunLoop::now() {
    timespec time;  // filled in by the call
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
    const std::vector<Due> scheduled = std::move(timers_);
    for (const Due& entry : scheduled) {
        entry.timer->valid_.store(false, std::memory_order_release);
        entry.timer->slot_ = kNotScheduled;
        const std::shared_ptr<LoopTimer> held = std::move(entry.timer->held_);
    }
    for (WatchSlot& entry : watches_)
        if (entry.watch) closeIfOpen(entry.watch->fd);
    closeIfOpen(wakeFd_);
    closeIfOpen(timerFd_);
    closeIfOpen(epoll_);
}

platform::TimerRef EpollRunLoop::scheduledTimer(double intervalSeconds, bool repeats, platform::TimerAction action) {
    // The common case, a timer re-armed per event by a callback: the time of the wake-up and the
    // interval of the last timer are at hand, and the spent timer is renewed where it lies.
    // Whatever else it takes (a clock read, an interval to convert, a timer to make) is out of
    // line, so that this path calls nothing.
    if (awake_ && intervalSeconds == lastIntervalSeconds_) {
        if (LoopTimer* const timer = renewableTimer()) return renewed(*timer, wokeAt_, repeats, action);
    }
    return scheduledTimerOutOfLine(intervalSeconds, repeats, action);
}

[[gnu::noinline]] platform::TimerRef EpollRunLoop::scheduledTimerOutOfLine(double intervalSeconds, bool repeats,
                                                                           platform::TimerAction& action) {
    const Clock created = awake_ ? wokeAt_ : now();
    // The same interval again (a timer re-armed per event) needs no conversion.
    if (intervalSeconds != lastIntervalSeconds_) {
        lastInterval_ = platform::timerInterval(intervalSeconds);
        lastIntervalSeconds_ = intervalSeconds;
    }
    if (LoopTimer* const timer = renewableTimer()) return renewed(*timer, created, repeats, action);
    dropSpentTimers();
    // The heap grows only here: invalidated timers deep in it would otherwise stay until their
    // deadline comes up.
    if (timers_.size() >= compactAt_) compactTimers();
    std::shared_ptr<LoopTimer> made;
    if (spareTimers_.empty()) {
        made = std::make_shared<LoopTimer>(*this);
        made->self_ = made;
    } else {
        made = std::move(spareTimers_.back());
        spareTimers_.pop_back();
    }
    LoopTimer& timer = *made;
    timer.renew(created, lastInterval_, repeats, nextCreation_++, action);
    timer.held_ = std::move(made);
    // The timerfd is set for it before the loop next waits.
    pushTimer({created + lastInterval_, &timer});
    return timer.held_;
}

inline platform::TimerRef EpollRunLoop::renewed(LoopTimer& timer, Clock created, bool repeats,
                                                platform::TimerAction& action) {
    // The timer invalidated just now (an end of burst re-armed per event) becomes the new timer
    // where it lies and moves to its new deadline: no allocation, and no system call (see
    // armTimerFd).
    timer.renew(created, lastInterval_, repeats, nextCreation_++, action);
    moveTimer(timer.slot_, {created + lastInterval_, &timer});
    return timer.held_;
}

void EpollRunLoop::restartTimer(LoopTimer& timer, double intervalSeconds) {
    // The common case, a pending timer re-armed per event by a callback with the interval it had
    // (the end of burst): the wake-up's time and the interval are at hand, and the timer moves
    // where it lies. Everything else is out of line, so that this path saves no registers.
    if (awake_ && intervalSeconds == lastIntervalSeconds_ && timer.slot_ != kNotScheduled) {
        // Restarted already in this wake-up, with no timer made or restarted since (the frames of
        // one read each pushing the end of burst on): a new creation number would order it among
        // the same timers as the one it has, and its deadline is the same, so it stays as it is.
        if (timer.created_ == wokeAt_ && timer.creation_ + 1 == nextCreation_ && timer.interval_ == lastInterval_ &&
            timer.valid_.load(std::memory_order_relaxed))
            return;
        renewInPlace(timer, wokeAt_);
        return;
    }
    restartTimerOutOfLine(timer, intervalSeconds);
}

inline void EpollRunLoop::renewInPlace(LoopTimer& timer, Clock created) {
    // Counted as scheduledTimer counts a new timer, and ordered as one by a new creation number.
    timer.created_ = created;
    timer.interval_ = lastInterval_;
    timer.creation_ = nextCreation_++;
    timer.valid_.store(true, std::memory_order_release);
    // Pending, or invalidated and not yet dropped: it moves where it lies (see armTimerFd for
    // why a deadline that moved later costs no system call).
    moveTimer(timer.slot_, {created + lastInterval_, &timer});
}

[[gnu::noinline]] void EpollRunLoop::restartTimerOutOfLine(LoopTimer& timer, double intervalSeconds) {
    const Clock created = awake_ ? wokeAt_ : now();
    if (intervalSeconds != lastIntervalSeconds_) {
        lastInterval_ = platform::timerInterval(intervalSeconds);
        lastIntervalSeconds_ = intervalSeconds;
    }
    if (timer.slot_ != kNotScheduled) {
        renewInPlace(timer, created);
        return;
    }
    timer.created_ = created;
    timer.interval_ = lastInterval_;
    timer.creation_ = nextCreation_++;
    timer.valid_.store(true, std::memory_order_release);
    // Firing (the loop holds it until its action returns, and fire sees that it is back in the
    // heap) or spent (the loop let go of it, and takes it back).
    if (!timer.held_) timer.held_ = timer.self_.lock();
    if (timers_.size() >= compactAt_) compactTimers();
    pushTimer({created + lastInterval_, &timer});
}

inline void EpollRunLoop::moveTimer(std::size_t slot, Due entry) {
    // In order where it lies (the one timer of a burst, or one with nothing under it that is not
    // later): no need to look further.
    if (2 * slot + 1 >= timers_.size() && (slot == 0 || !later(timers_[(slot - 1) / 2], entry)))
        timers_[slot] = entry;
    else
        settle(slot, entry);
}

inline EpollRunLoop::LoopTimer* EpollRunLoop::renewableTimer() {
    const auto spentAndUnshared = [](const LoopTimer& timer) {
        return !timer.isValid() && timer.held_.use_count() == 1;
    };
    if (LoopTimer* const last = std::exchange(justInvalidated_, nullptr); last != nullptr && spentAndUnshared(*last))
        return last;
    // Invalidated on another thread, or outside run().
    if (!timers_.empty() && spentAndUnshared(*timers_.front().timer)) return timers_.front().timer;
    return nullptr;
}

inline bool EpollRunLoop::later(const Due& a, const Due& b) {
    return a.at != b.at ? a.at > b.at : a.timer->creation_ > b.timer->creation_;
}

inline void EpollRunLoop::place(std::size_t slot, Due entry) {
    entry.timer->slot_ = slot;
    timers_[slot] = entry;
}

void EpollRunLoop::settle(std::size_t slot, Due entry) {
    if (slot > 0 && later(timers_[(slot - 1) / 2], entry)) {
        do {
            const std::size_t parent = (slot - 1) / 2;
            place(slot, timers_[parent]);
            slot = parent;
        } while (slot > 0 && later(timers_[(slot - 1) / 2], entry));
        place(slot, entry);
        return;
    }
    const std::size_t size = timers_.size();
    for (std::size_t child = 2 * slot + 1; child < size; child = 2 * slot + 1) {
        if (child + 1 < size && later(timers_[child], timers_[child + 1])) ++child;
        if (!later(entry, timers_[child])) break;
        place(slot, timers_[child]);
        slot = child;
    }
    place(slot, entry);
}

void EpollRunLoop::pushTimer(Due entry) {
    timers_.push_back(entry);
    settle(timers_.size() - 1, entry);
}

EpollRunLoop::Due EpollRunLoop::takeTop() {
    const Due top = timers_.front();
    top.timer->slot_ = kNotScheduled;
    if (justInvalidated_ == top.timer) justInvalidated_ = nullptr;
    const Due last = timers_.back();
    timers_.pop_back();
    if (!timers_.empty()) settle(0, last);
    return top;
}

void EpollRunLoop::release(LoopTimer& timer) {
    std::shared_ptr<LoopTimer> held = std::move(timer.held_);
    // Only a timer that nobody else can see: the loop hands out no other references to it.
    if (held.use_count() != 1 || spareTimers_.size() >= 8) return;
    // Its action (and whatever that holds) goes now, as it would with the timer.
    timer.action_ = nullptr;
    spareTimers_.push_back(std::move(held));
}

inline void EpollRunLoop::dropSpentTimers() {
    if (!timers_.empty() && !timers_.front().timer->isValid()) dropSpentTopTimers();
}

void EpollRunLoop::dropSpentTopTimers() {
    while (!timers_.empty() && !timers_.front().timer->isValid()) release(*takeTop().timer);
}

void EpollRunLoop::compactTimers() {
    // The spent timers go once the heap is whole again: their actions' captures may call back
    // into the loop.
    justInvalidated_ = nullptr;
    std::vector<std::shared_ptr<LoopTimer>> spent;
    spent.reserve(timers_.size());
    std::erase_if(timers_, [&spent](const Due& entry) {
        if (entry.timer->isValid()) return false;
        entry.timer->slot_ = kNotScheduled;
        spent.push_back(std::move(entry.timer->held_));
        return true;
    });
    std::make_heap(timers_.begin(), timers_.end(), later);
    for (std::size_t slot = 0; slot < timers_.size(); ++slot) timers_[slot].timer->slot_ = slot;
    compactAt_ = std::max<std::size_t>(64, 2 * timers_.size());
}

void EpollRunLoop::addSource(std::shared_ptr<platform::RunLoopSource> source) {
    if (!source) return;
    if (source->keepsLoopRunning()) {
        sources_.push_back(std::move(source));
        keptRunningBySource_ = true;
    } else {
        heldSources_.push_back(std::move(source));
    }
}

EpollRunLoop::WatchId EpollRunLoop::watchReadable(int fd, std::function<void()> onReadable) {
    // epoll watches the open file, not the number: a registration made with the caller's fd would
    // outlive that fd's close while a duplicate keeps the file open, could then no longer be
    // removed, and would report an event no watch serves at every wait. The loop's own duplicate
    // is open until unwatch removes the registration with it.
    const int own = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
    if (own < 0) throwErrno("fcntl");
    std::unique_ptr<Watch> watch;
    try {
        watch = std::make_unique<Watch>(Watch{own, std::move(onReadable)});
    } catch (...) {
        ::close(own);
        throw;
    }
    std::size_t slot = 0;
    while (slot < watches_.size() && watches_[slot].watch) ++slot;
    if (slot == watches_.size()) watches_.emplace_back();
    // Never 0 or ~0, the tags of the loop's own descriptors.
    if (++watchesMade_ == 0) ++watchesMade_;
    const WatchId id = (WatchId{watchesMade_} << 32) | slot;
    try {
        addToEpoll(epoll_, own, id);
    } catch (...) {
        ::close(own);
        throw;
    }
    watches_[slot] = {id, std::move(watch)};
    ++liveWatches_;
    return id;
}

void EpollRunLoop::unwatch(WatchId id) {
    const std::size_t slot = id & kSlotBits;
    if (id == 0 || slot >= watches_.size() || watches_[slot].id != id) return;
    WatchSlot& entry = watches_[slot];
    // The loop's own descriptor: open until here, whatever became of the caller's.
    ::epoll_ctl(epoll_, EPOLL_CTL_DEL, entry.watch->fd, nullptr);
    closeIfOpen(entry.watch->fd);
    entry.id = 0;
    --liveWatches_;
    if (servingFds_) {
        anyUnwatched_ = true;
        return;
    }
    const std::unique_ptr<Watch> gone = std::move(entry.watch);
}

inline void EpollRunLoop::serveWatch(WatchId id) {
    const std::size_t slot = id & kSlotBits;
    // An id no slot has any more: unwatched by an earlier callback of this round.
    if (slot >= watches_.size() || watches_[slot].id != id) return;
    // The watch outlives the call even if the callback unwatches it (see unwatch).
    Watch& watch = *watches_[slot].watch;
    watch.onReadable();
}

inline void EpollRunLoop::eraseUnwatched() {
    servingFds_ = false;
    if (!anyUnwatched_) return;
    anyUnwatched_ = false;
    for (WatchSlot& entry : watches_)
        if (entry.id == 0) entry.watch.reset();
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

bool EpollRunLoop::hasWork() const {
    return keptRunningBySource_ || liveWatches_ != 0 || !timers_.empty() || hasPosted();
}

inline void EpollRunLoop::armTimerFd() {
    const Clock wanted = timers_.empty() ? kDisarmed : timers_.front().at;
    if (wanted == armedFor_) return;
    // A deadline that only moved later (the end of burst pushed on by every event) keeps the
    // earlier one armed: it wakes the loop early, finds nothing due, and the timerfd is set for
    // the real deadline then. One wake-up per pushed-on timer instead of a system call per event.
    if (wanted != kDisarmed && wanted > armedFor_) return;
    setTimerFd(wanted);
}

void EpollRunLoop::setTimerFd(Clock deadline) {
    itimerspec spec{};  // all zero disarms
    if (deadline != kDisarmed) {
        // A zero it_value would disarm; a deadline at the epoch cannot occur on a monotonic clock.
        const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(deadline);
        spec.it_value.tv_sec = static_cast<time_t>(seconds.count());
        spec.it_value.tv_nsec = static_cast<long>((deadline - seconds).count());
    }
    if (::timerfd_settime(timerFd_, TFD_TIMER_ABSTIME, &spec, nullptr) < 0) throwErrno("timerfd_settime");
    armedFor_ = deadline;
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
    // held_ keeps the timer (and its action) alive even if the action drops every other reference.
    timer.action_(timer);
    // Restarted by its own action: it is in the heap for its new deadline already.
    if (timer.slot_ != kNotScheduled) return;
    if (!timer.repeats_) timer.valid_.store(false, std::memory_order_release);
    if (!timer.isValid()) {
        release(timer);
        return;
    }
    // Measured after the action, so a slow tick is coalesced instead of firing again at once.
    entry.at = timer.nextDeadlineAfter(now());
    pushTimer(entry);
}

void EpollRunLoop::serveDueTimers(Clock time) {
    do {
        fire(takeTop());
        if (stopRequested_.load(std::memory_order_acquire)) return;
        dropSpentTimers();
    } while (!timers_.empty() && timers_.front().at <= time);
}

void EpollRunLoop::run() {
    // Outside run(), a new timer counts from the moment it is made, and timers invalidated on
    // this thread are not noted. An exception of a callback leaves through here as well.
    struct EndOfRun {
        EpollRunLoop& loop;
        EpollRunLoop* outer;
        ~EndOfRun() {
            loop.awake_ = false;
            loop.eraseUnwatched();
            loop.justInvalidated_ = nullptr;
            servingLoop = outer;
        }
    } end{*this, std::exchange(servingLoop, this)};
    std::array<epoll_event, 32> ready{};
    for (;;) {
        // Read before it is reset: the reset is a locked instruction, and a stop is rare.
        if (stopRequested_.load(std::memory_order_acquire) && stopRequested_.exchange(false, std::memory_order_acq_rel))
            return;
        dropSpentTimers();
        if (!hasWork()) return;
        armTimerFd();
        // Calls left over by a stop are not announced by the wake-up fd any more.
        const int timeout = hasPosted() ? 0 : -1;
        const int count = plainEpollWait(epoll_, ready.data(), static_cast<int>(ready.size()), timeout);
        if (count < 0) {
            if (errno == EINTR) continue;
            throwErrno("epoll_wait");
        }
        wokeAt_ = now();
        awake_ = true;
        // The loop's own descriptors are read wherever they are in the list: nothing a callback
        // does depends on whether that happened before or after it.
        servingFds_ = true;
        for (int i = 0; i < count; ++i) {
            const std::uint64_t tag = ready[static_cast<std::size_t>(i)].data.u64;
            if (tag == kWakeTag) {
                drainWakeFd();
            } else if (tag == kTimerTag) {
                std::uint64_t expirations = 0;
                [[maybe_unused]] const auto got = ::read(timerFd_, &expirations, sizeof expirations);
                // Fired: whatever is armed next must be set again.
                armedFor_ = kDisarmed;
            } else if (!stopRequested_.load(std::memory_order_acquire)) {
                serveWatch(tag);
            }
        }
        eraseUnwatched();
        if (stopRequested_.load(std::memory_order_acquire)) continue;
        // Most wake-ups are for input or a timer: they take neither the lock nor a queue.
        if (hasPosted()) {
            servePosted();
            if (stopRequested_.load(std::memory_order_acquire)) continue;
        }
        dropSpentTimers();
        // With no timer, nothing can fall due, and only a timer's action would see the time read.
        if (timers_.empty()) continue;
        const Clock time = now();
        wokeAt_ = time;
        if (timers_.front().at <= time) serveDueTimers(time);
    }
}

platform::RunLoop& LinuxRunLoops::current() { return currentEpollRunLoop(); }

EpollRunLoop& currentEpollRunLoop() {
    thread_local EpollRunLoop loop;
    return loop;
}

void LinuxThreads::startThread(std::function<void()> body) { std::thread(std::move(body)).detach(); }

}  // namespace coastwheel::linux_platform
