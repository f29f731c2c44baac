#pragma once
// The loop subsystem (this folder): the run loop that serves a thread's descriptors and timers
// (the tap thread, --headless, --filter), and the bridge that queues calls onto Qt's main
// thread (qt_main_thread).
//
// The real run loop of a thread: file descriptors, timers and calls posted from other threads,
// served one at a time on the thread that runs it, with epoll, one timerfd and one eventfd.
//
// Timers keep CLOCK_MONOTONIC deadlines on a grid fixed at creation: the k-th firing is due at
// creation + k × interval, so repeating ticks never drift. A tick that comes late (the thread
// was busy) fires once and the next deadline is the first grid point after now: missed ticks
// are coalesced, never fired in a burst. One timerfd, armed with TFD_TIMER_ABSTIME, holds the
// earliest valid deadline or an earlier one that a pushed-on timer held before (it then wakes
// the loop early once, and is set again); while no timer is valid it is disarmed, so an idle loop sleeps in
// epoll_wait without any wake-up.
//
// A timer made by one of the loop's callbacks counts from the time the loop woke to serve it
// (read once per wake-up, and again before the due timers while any timer is scheduled), as a
// simulated clock stands still during a callback: re-arming a timer per event then costs no
// clock read. A timer restarted by a callback (an end of burst re-armed per event), or one
// invalidated and made anew there, is renewed in place: no allocation, and most often not even a
// move in the heap.
//
// Ties: of what one wake-up finds ready, readable fds are served first (in the order epoll
// reports them), then posted calls (in the order they were posted), then the timers that are
// due (by deadline, then in order of creation). As on the simulated loop, an input that arrives
// at the instant a timer falls due is therefore seen first.

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "platform/linux/loop/descriptor_loop.hpp"
#include "platform/run_loop.hpp"

namespace coastwheel::linux_platform {

/// Aligned to a cache line, so that what a wake-up touches of it lies in two (see the fields).
class alignas(64) EpollRunLoop final : public platform::RunLoop, public DescriptorLoop {
public:
    /// Throws std::system_error naming the call that failed (epoll_create1, timerfd_create, eventfd).
    EpollRunLoop();
    /// Invalidates the timers it still holds and closes its descriptors; sources it kept go with it.
    ~EpollRunLoop() override;
    EpollRunLoop(const EpollRunLoop&) = delete;
    EpollRunLoop& operator=(const EpollRunLoop&) = delete;

    /// Loop thread only. The timer is valid until invalidated (any thread may invalidate) or, for a
    /// one-shot, until its action has returned. It cannot fail short of running out of memory.
    platform::TimerRef scheduledTimer(double intervalSeconds, bool repeats, platform::TimerAction action) override;
    /// Loop thread only. Kept alive while the loop lives, and while it is kept the loop has work
    /// unless it says otherwise (keepsLoopRunning); a null source is ignored.
    void addSource(std::shared_ptr<platform::RunLoopSource> source) override;
    /// Serves fds, timers and posted calls one at a time until stop() (or nothing is left to serve:
    /// no sources that keep it running, no watches, no valid timers, no posted call). Not reentrant: never call it
    /// from one of its own callbacks. Throws std::system_error when epoll_wait or timerfd_settime
    /// fails (EINTR is retried); exceptions of callbacks pass through.
    void run() override;
    /// Thread-safe; makes run() return after the current callback. A stop while the loop is not
    /// running makes the next run() return at once, so a stop sent before run() starts is not lost.
    void stop();

    using WatchId = DescriptorLoop::WatchId;
    /// Loop thread only. Calls onReadable on the loop's thread while fd is readable (level-triggered;
    /// also on EPOLLHUP/EPOLLERR, so the callback sees the read error and should unwatch at end of
    /// file). The loop watches a duplicate of fd of its own, so the file
    /// stays open while it is watched, and a caller that closes fd before unwatching (or has it
    /// closed by a library) leaves nothing behind once it unwatches. Throws std::system_error
    /// (fcntl, epoll_ctl) when the fd cannot be watched.
    WatchId watchReadable(int fd, std::function<void()> onReadable) override;
    /// Loop thread only. Stops watching and closes the loop's duplicate; safe from inside any
    /// callback, including the fd's own. Unknown ids are ignored. Does not close the caller's fd.
    void unwatch(WatchId id) override;
    /// Runs the call on the loop's thread, in order; thread-safe; wakes the loop.
    void post(std::function<void()> call) override;

private:
    class LoopTimer;
    using Clock = std::chrono::nanoseconds;
    /// armedFor_ while the timerfd is not armed.
    static constexpr Clock kDisarmed = Clock::max();
    /// LoopTimer::slot_ of a timer that is not in the heap.
    static constexpr std::size_t kNotScheduled = ~std::size_t{0};
    /// An entry of the heap of timers; the loop's reference to the timer is the timer's own held_.
    struct Due {
        Clock at;
        LoopTimer* timer;
    };
    /// The order of the heap, the earliest on top: by deadline, then by creation.
    static bool later(const Due& a, const Due& b);
    struct Watch {
        /// The loop's own duplicate of the watched fd, -1 once unwatched.
        int fd;
        std::function<void()> onReadable;
    };
    /// A slot of watches_. The low 32 bits of a watch's id (its epoll data) are its slot, the high
    /// ones count the watches made, so an fd's event finds its watch in one step and an id of an
    /// earlier watch of the slot names nothing. The id of a slot without a live watch is 0. A
    /// watch unwatched while the fds of a wake-up are served keeps its Watch until they all are:
    /// its callback may be the one running.
    struct WatchSlot {
        WatchId id = 0;
        std::unique_ptr<Watch> watch;
    };
    static constexpr WatchId kSlotBits = 0xffff'ffff;

    static Clock now();
    bool hasPosted() const { return anyPosted_.load(std::memory_order_acquire); }
    bool hasWork() const;
    /// Takes invalidated timers off the top of the heap, so that the top is the earliest valid
    /// deadline: a check inline, the work out of line.
    void dropSpentTimers();
    void dropSpentTopTimers();
    /// Takes every invalidated timer out of the heap.
    void compactTimers();
    /// scheduledTimer outside the common case.
    platform::TimerRef scheduledTimerOutOfLine(double intervalSeconds, bool repeats, platform::TimerAction& action);
    /// Timer::restart of one of this loop's timers.
    void restartTimer(LoopTimer& timer, double intervalSeconds);
    void restartTimerOutOfLine(LoopTimer& timer, double intervalSeconds);
    void renewInPlace(LoopTimer& timer, Clock created);
    /// Renews a timer from renewableTimer, with the interval of the last timer.
    platform::TimerRef renewed(LoopTimer& timer, Clock created, bool repeats, platform::TimerAction& action);
    /// A spent timer in the heap that nobody else holds, to be renewed where it lies, or null.
    LoopTimer* renewableTimer();
    /// Heap operations; they keep every LoopTimer::slot_ true.
    void pushTimer(Due entry);
    Due takeTop();
    /// Puts entry into the hole at slot, moving it up or down until the heap is ordered again.
    void settle(std::size_t slot, Due entry);
    /// Gives the timer at slot the entry's deadline, and the heap its order again.
    void moveTimer(std::size_t slot, Due entry);
    void place(std::size_t slot, Due entry);
    /// Gives up the loop's reference; a spent timer nobody else holds is kept for the next
    /// scheduledTimer instead of being freed.
    void release(LoopTimer& timer);
    void armTimerFd();
    void setTimerFd(Clock deadline);
    void drainWakeFd();
    void servePosted();
    void serveWatch(WatchId id);
    void eraseUnwatched();
    /// Serves the timers due at `time`, the top one among them.
    void serveDueTimers(Clock time);
    void fire(Due entry);

    // What a wake-up reads and writes comes first: the first two cache lines of the object.
    /// A heap ordered by later(). Timers invalidated off the loop's thread (or not renewed) stay
    /// until they reach the top or the heap grows to compactAt_.
    std::vector<Due> timers_;
    /// The timer last invalidated on this thread while the loop ran, as long as it is in the heap:
    /// the next scheduledTimer renews it where it lies (an end of burst re-armed per event).
    LoopTimer* justInvalidated_ = nullptr;
    Clock armedFor_ = kDisarmed;
    /// The time the loop woke (see the top of this file), while `awake_`: from the first
    /// wake-up of a run() to its end.
    Clock wokeAt_{};
    /// The last interval asked for, and what timerInterval made of it.
    double lastIntervalSeconds_ = 0.0;
    Clock lastInterval_ = platform::timerInterval(0.0);
    std::uint64_t nextCreation_ = 0;
    std::vector<WatchSlot> watches_;
    std::uint32_t liveWatches_ = 0;
    int epoll_ = -1;
    int timerFd_ = -1;
    int wakeFd_ = -1;
    bool awake_ = false;
    /// While the readable fds of a wake-up are served; unwatch then only marks the slot.
    bool servingFds_ = false;
    bool anyUnwatched_ = false;
    /// Whether sources_ holds one.
    bool keptRunningBySource_ = false;
    /// Whether posted_ holds a call; written under postedMutex_, read without it. A post that
    /// races with a read is announced by the wake-up fd as well.
    std::atomic<bool> anyPosted_{false};
    std::atomic<bool> stopRequested_{false};

    std::vector<std::shared_ptr<platform::RunLoopSource>> sources_;
    std::uint32_t watchesMade_ = 0;
    std::size_t compactAt_ = 64;
    /// Spent timers kept for reuse: re-arming a timer per event then allocates nothing.
    std::vector<std::shared_ptr<LoopTimer>> spareTimers_;
    /// Sources kept without keeping the loop running (keepsLoopRunning() is false).
    std::vector<std::shared_ptr<platform::RunLoopSource>> heldSources_;
    std::mutex postedMutex_;
    std::deque<std::function<void()>> posted_;
};

/// platform::RunLoops for real threads: each thread's own EpollRunLoop, made on first use (thread_local).
class LinuxRunLoops final : public platform::RunLoops {
public:
    /// Throws std::system_error when the calling thread's loop cannot be made.
    platform::RunLoop& current() override;
};

/// The current thread's loop as an EpollRunLoop (for code that needs watches); made on first use.
/// Throws std::system_error when it cannot be made.
EpollRunLoop& currentEpollRunLoop();

/// platform::Threads: startThread starts a std::thread running the body and detaches it.
class LinuxThreads final : public platform::Threads {
public:
    /// Throws std::system_error when no thread can be started.
    void startThread(std::function<void()> body) override;
};

}  // namespace coastwheel::linux_platform
