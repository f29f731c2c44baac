/*
 * Carries calls from other threads to the thread that owns the notifier. A caller appends to the
 * queue under the mutex and then writes the eventfd; the notifier fires in Qt's event loop and
 * drains the queue. A caller that waits sleeps on its own waiter until its call has run or the
 * destructor releases it.
 */
#include "platform/linux/loop/qt_main_thread.hpp"

#include <sys/eventfd.h>
#include <unistd.h>

#include <QSocketNotifier>
#include <QThread>
#include <cerrno>
#include <cstdint>
#include <system_error>

namespace coastwheel::linux_platform {

// Shared by the queue entry and the blocked caller, so it lasts until both let go. The flag covers
// a call that finishes before the wait begins, and spurious wake-ups.
struct QtMainThread::Waiter {
    std::mutex mutex;
    std::condition_variable ran;
    bool done = false;
};

QtMainThread::QtMainThread() : eventFd_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {
    if (eventFd_ < 0) throw std::system_error(errno, std::generic_category(), "cannot make the main thread's wake-up");
    notifier_ = std::make_unique<QSocketNotifier>(eventFd_, QSocketNotifier::Read);
    QObject::connect(notifier_.get(), &QSocketNotifier::activated, [this] {
        std::uint64_t count = 0;
        // Cleared before the queue is read: a call queued meanwhile wakes the loop again.
        [[maybe_unused]] const ssize_t ignored = ::read(eventFd_, &count, sizeof count);
        drain();
    });
}

QtMainThread::~QtMainThread() {
    // The notifier goes first, so that Qt never polls a closed descriptor.
    notifier_.reset();
    ::close(eventFd_);
    // Calls that will never run release whoever waits for them, rather than hang it.
    const std::lock_guard lock(mutex_);
    for (auto& queued : queue_) {
        if (!queued.waiter) continue;
        const std::lock_guard waiterLock(queued.waiter->mutex);
        queued.waiter->done = true;
        queued.waiter->ran.notify_one();
    }
}

void QtMainThread::callOnMainThread(std::function<void()> call, bool waitUntilDone) {
    const bool onMainThread = QThread::currentThread() == notifier_->thread();
    if (waitUntilDone && onMainThread) {
        drain();
        call();
        return;
    }
    std::shared_ptr<Waiter> waiter = waitUntilDone ? std::make_shared<Waiter>() : nullptr;
    {
        const std::lock_guard lock(mutex_);
        queue_.push_back({std::move(call), waiter});
    }
    wake();
    if (!waiter) return;
    std::unique_lock lock(waiter->mutex);
    waiter->ran.wait(lock, [&] { return waiter->done; });
}

void QtMainThread::drain() {
    for (;;) {
        Queued next;
        {
            const std::lock_guard lock(mutex_);
            if (queue_.empty()) return;
            // Taken out under the lock but run without it, so a call may queue others without
            // deadlocking.
            next = std::move(queue_.front());
            queue_.pop_front();
        }
        next.call();
        if (!next.waiter) continue;
        const std::lock_guard lock(next.waiter->mutex);
        next.waiter->done = true;
        next.waiter->ran.notify_one();
    }
}

void QtMainThread::wake() {
    // The eventfd adds up writes: three before a read leave 3, one read resets it to 0, and one
    // drain serves all three calls.
    const std::uint64_t one = 1;
    // Only fails when the counter is full, and then the loop is woken already.
    [[maybe_unused]] const ssize_t ignored = ::write(eventFd_, &one, sizeof one);
}

}  // namespace coastwheel::linux_platform
