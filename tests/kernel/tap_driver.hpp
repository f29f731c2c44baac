#pragma once
// What the kernel tests' tap drivers share: the evdev tap on this thread's loop with a handler
// of the driver's own, until SIGTERM. Messages go to stderr; "ready" is said once it serves.

#include <signal.h>
#include <sys/signalfd.h>

#include <iostream>
#include <string>
#include <utility>

#include "platform/linux/input/evdev_tap.hpp"
#include "platform/linux/loop/epoll_run_loop.hpp"

namespace coastwheel::kernel_test {

class StderrDiagnostics final : public platform::Diagnostics {
public:
    void report(const std::string& message) override { std::cerr << message << std::endl; }
};

/// Passes every scroll unchanged, and leaves a device to itself once the tap has fallen behind.
class PassingHandler : public platform::TapHandler {
public:
    platform::ScrollAnswer onScroll(const platform::Scroll&) override { return platform::ScrollAnswer::pass(); }
    void onGesture(const platform::Gesture&) override {}
    bool onTapStopped(platform::TapStop) override { return false; }

protected:
    ~PassingHandler() = default;
};

/// Runs the tap on `defaults` with `options` and `handler` until SIGTERM; the exit status.
inline int runTapUntilTerminated(platform::SettingsStore& defaults, linux_platform::EvdevTapOptions options,
                                 platform::TapHandler& handler) {
    linux_platform::EpollRunLoop& loop = linux_platform::currentEpollRunLoop();
    sigset_t terminate;
    sigemptyset(&terminate);
    sigaddset(&terminate, SIGTERM);
    sigprocmask(SIG_BLOCK, &terminate, nullptr);
    const int signals = ::signalfd(-1, &terminate, SFD_CLOEXEC | SFD_NONBLOCK);
    StderrDiagnostics diagnostics;
    linux_platform::EvdevTap tap(defaults, diagnostics, std::move(options));
    loop.addSource(tap.tap(handler));
    loop.watchReadable(signals, [&tap] { tap.shutdown(nullptr); });
    std::cerr << "ready" << std::endl;
    loop.run();
    return 0;
}

}  // namespace coastwheel::kernel_test
