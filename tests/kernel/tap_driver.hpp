#pragma once
// What the kernel tests' tap drivers share: the evdev tap on this thread's loop with a callback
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

/// Runs the tap on `defaults` with `options` and `callback` (given `info`) until SIGTERM; the exit status.
inline int runTapUntilTerminated(platform::SettingsStore& defaults, linux_platform::EvdevTapOptions options,
                                 platform::EventTapCallback callback, void* info) {
    linux_platform::EpollRunLoop& loop = linux_platform::currentEpollRunLoop();
    sigset_t terminate;
    sigemptyset(&terminate);
    sigaddset(&terminate, SIGTERM);
    sigprocmask(SIG_BLOCK, &terminate, nullptr);
    const int signals = ::signalfd(-1, &terminate, SFD_CLOEXEC | SFD_NONBLOCK);
    StderrDiagnostics diagnostics;
    linux_platform::EvdevTap tap(defaults, diagnostics, std::move(options));
    const auto ref = tap.createTap(platform::TapLocation::session, platform::TapPlacement::head,
                                   platform::TapOptions::active, ~0ull, callback, info);
    loop.addSource(tap.createRunLoopSource(ref));
    loop.watchReadable(signals, [&tap] { tap.shutdown(nullptr); });
    std::cerr << "ready" << std::endl;
    loop.run();
    return 0;
}

}  // namespace coastwheel::kernel_test
