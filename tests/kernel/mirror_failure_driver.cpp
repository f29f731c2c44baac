// Runs the evdev tap with mirrors whose wheel writes fail, for the kernel test: the tap must
// give such a device back so the desktop gets it untouched. Passes every event unchanged;
// SIGTERM ends it. Messages go to stderr.

#include <linux/input.h>
#include <signal.h>
#include <sys/signalfd.h>

#include <cerrno>
#include <iostream>

#include "platform/linux/loop/epoll_run_loop.hpp"
#include "platform/linux/input/evdev_tap.hpp"
#include "platform/sim/sim_platform.hpp"

namespace {

class StderrDiagnostics final : public coastwheel::platform::Diagnostics {
public:
    void report(const std::string& message) override { std::cerr << message << std::endl; }
};

coastwheel::platform::Event* passUnchanged(coastwheel::platform::TapProxy, coastwheel::platform::EventType,
                                           coastwheel::platform::Event* event, void*) {
    return event;
}

}  // namespace

int main() {
    using namespace coastwheel;
    linux_platform::EpollRunLoop& loop = linux_platform::currentEpollRunLoop();
    sigset_t terminate;
    sigemptyset(&terminate);
    sigaddset(&terminate, SIGTERM);
    sigprocmask(SIG_BLOCK, &terminate, nullptr);
    const int signals = ::signalfd(-1, &terminate, SFD_CLOEXEC | SFD_NONBLOCK);
    sim::SimUserDefaults defaults;
    StderrDiagnostics diagnostics;
    linux_platform::EvdevTapOptions options;
    options.writeToMirror = [](libevdev_uinput*, unsigned type, unsigned code, int) {
        const bool wheel = type == EV_REL && (code == REL_WHEEL || code == REL_WHEEL_HI_RES);
        return wheel ? -EIO : 0;
    };
    linux_platform::EvdevTap tap(defaults, diagnostics, options);
    const auto ref = tap.createTap(platform::TapLocation::session, platform::TapPlacement::head, platform::TapOptions::active, ~0ull, passUnchanged, nullptr);
    loop.addSource(tap.createRunLoopSource(ref));
    loop.watchReadable(signals, [&tap] { tap.shutdown(nullptr); });
    std::cerr << "ready" << std::endl;
    loop.run();
    return 0;
}
