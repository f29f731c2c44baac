#pragma once
// Main-thread dispatch on Qt's main thread.

#include <QObject>
#include <functional>
#include <memory>

#include "platform/run_loop.hpp"

namespace coastwheel::linux_platform {

/// Queued calls into the thread that created it (the main thread, running Qt's event loop).
/// Create it there after the QCoreApplication, and keep it for as long as any thread may call
/// it: calls still queued when it is destroyed are dropped without running.
///
/// A call that does not wait is queued and runs in order with the others. A waiting call from
/// another thread blocks until the main thread has run it (and everything queued before it); the
/// main thread must therefore never wait for that caller. A waiting call on the main thread runs
/// at once, after the calls queued before it.
class QtMainThread final : public platform::MainThread {
public:
    QtMainThread();
    void performOnMainThread(std::function<void()> call, bool waitUntilDone) override;

private:
    /// The receiver of the queued calls; it lives on the main thread.
    std::unique_ptr<QObject> context_;
};

}  // namespace coastwheel::linux_platform
