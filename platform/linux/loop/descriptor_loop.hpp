#pragma once
// What a service that waits on file descriptors asks of the loop that serves it: watches on
// readable descriptors, timers, and calls run later on the loop's thread. The session bus's
// connections are served through it on an EpollRunLoop (--headless, --filter) and on Qt's event
// loop (the desktop program, qt_descriptor_loop) alike, so they are written once.

#include <cstdint>
#include <functional>

#include "platform/run_loop.hpp"

namespace coastwheel::linux_platform {

class DescriptorLoop {
public:
    using WatchId = std::uint64_t;

    virtual ~DescriptorLoop() = default;
    /// Loop thread only; as platform::RunLoop::scheduledTimer.
    virtual platform::TimerRef scheduledTimer(double intervalSeconds, bool repeats, platform::TimerAction action) = 0;
    /// Loop thread only. Calls onReadable on the loop's thread while fd is readable (level-
    /// triggered; also on hang-up and error). The loop watches a duplicate of fd of its own, so a
    /// caller whose library closes fd before the unwatch leaves nothing behind. Throws
    /// std::system_error when fd cannot be watched.
    virtual WatchId watchReadable(int fd, std::function<void()> onReadable) = 0;
    /// Loop thread only. Stops watching; safe from inside any callback, the fd's own included.
    /// Unknown ids are ignored.
    virtual void unwatch(WatchId id) = 0;
    /// Runs the call on the loop's thread after those posted before it; thread-safe.
    virtual void post(std::function<void()> call) = 0;
};

}  // namespace coastwheel::linux_platform
