#pragma once
// Serving a real epoll run loop in a test until something has happened.

#include <chrono>
#include <functional>

#include "platform/linux/loop/epoll_run_loop.hpp"

namespace coastwheel::testing {

/// Serves the loop until the condition holds; false when it still does not after `patience`
/// (a guard against a hang, or the time a thing that must not happen is given).
inline bool serveLoopUntil(linux_platform::EpollRunLoop& loop, const std::function<bool()>& condition,
                           std::chrono::milliseconds patience = std::chrono::seconds(10)) {
    if (condition()) return true;
    const auto check = loop.scheduledTimer(0.005, true, [&](platform::Timer&) {
        if (condition()) loop.stop();
    });
    const auto guard = loop.scheduledTimer(std::chrono::duration<double>(patience).count(), false,
                                           [&](platform::Timer&) { loop.stop(); });
    loop.run();
    check->invalidate();
    guard->invalidate();
    return condition();
}

}  // namespace coastwheel::testing
