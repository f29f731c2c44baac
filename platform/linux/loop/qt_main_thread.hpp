#pragma once
// Main-thread dispatch on Qt's main thread.

#include <QObject>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>

#include "platform/run_loop.hpp"

class QSocketNotifier;

namespace coastwheel::linux_platform {

/// Queued calls into the thread that created it (the main thread, running Qt's event loop).
/// Create it there after the QCoreApplication, and keep it for as long as any thread may call
/// it: calls still queued when it is destroyed are dropped without running (a caller waiting for
/// one returns).
///
/// A call that does not wait is queued and runs in order with the others. A waiting call from
/// another thread blocks until the main thread has run it (and everything queued before it); the
/// main thread must therefore never wait for that caller. A waiting call on the main thread runs
/// at once, after the calls queued before it.
///
/// The queue is ours, under a std::mutex, and an eventfd wakes Qt's loop: every hand-over
/// between threads goes through synchronisation that ThreadSanitizer can see.
class QtMainThread final : public platform::MainThread {
public:
    /// Throws std::system_error when no eventfd can be made.
    QtMainThread();
    ~QtMainThread() override;
    QtMainThread(const QtMainThread&) = delete;
    QtMainThread& operator=(const QtMainThread&) = delete;

    void callOnMainThread(std::function<void()> call, bool waitUntilDone) override;

private:
    struct Waiter;
    struct Queued {
        std::function<void()> call;
        std::shared_ptr<Waiter> waiter;  ///< set for a waiting call from another thread
    };
    /// Runs queued calls in order, including those they queue, until none is left.
    void drain();
    void wake();

    int eventFd_ = -1;
    std::unique_ptr<QSocketNotifier> notifier_;
    std::mutex mutex_;
    std::deque<Queued> queue_;
};

}  // namespace coastwheel::linux_platform
