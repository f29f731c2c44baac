#pragma once
// A DescriptorLoop on Qt's event loop of the thread that makes it (the desktop program's main
// thread): watches are QSocketNotifiers, timers QTimers, posted calls queued Qt calls.

#include <map>
#include <memory>
#include <vector>

#include "platform/linux/loop/descriptor_loop.hpp"

class QObject;
class QSocketNotifier;

namespace coastwheel::linux_platform {

class QtDescriptorLoop final : public DescriptorLoop {
public:
    /// Make it after the QCoreApplication, on the thread whose event loop is to serve it.
    QtDescriptorLoop();
    /// Watches, timers and posted calls that have not run go with it.
    ~QtDescriptorLoop() override;
    QtDescriptorLoop(const QtDescriptorLoop&) = delete;
    QtDescriptorLoop& operator=(const QtDescriptorLoop&) = delete;

    platform::TimerRef scheduledTimer(double intervalSeconds, bool repeats, platform::TimerAction action) override;
    WatchId watchReadable(int fd, std::function<void()> onReadable) override;
    void unwatch(WatchId id) override;
    void post(std::function<void()> call) override;

private:
    struct Watch;
    class LoopTimer;
    void serve(WatchId id);

    /// The receiver of posted calls and the parent of the notifiers: what is pending goes with it.
    std::unique_ptr<QObject> context_;
    std::map<WatchId, std::shared_ptr<Watch>> watches_;
    WatchId watchesMade_ = 0;
    /// Invalidated when the loop goes: a pending timer holds itself.
    std::vector<std::weak_ptr<LoopTimer>> timers_;
};

}  // namespace coastwheel::linux_platform
