// Runs the evdev tap with a callback that changes "pixelsperdetent" from 10 to 20 while it
// answers each scroll event, and passes the event unchanged: as the main thread may change the
// settings at any moment, while a frame is being answered. For the kernel test, which checks
// that the answer goes to the mirror in the units the event came from. SIGTERM ends it.

#include <signal.h>
#include <sys/signalfd.h>

#include <iostream>

#include "engine/settings_keys.hpp"
#include "platform/linux/input/evdev_tap.hpp"
#include "platform/linux/loop/epoll_run_loop.hpp"
#include "platform/sim/sim_platform.hpp"

namespace {

class StderrDiagnostics final : public coastwheel::platform::Diagnostics {
public:
    void report(const std::string& message) override { std::cerr << message << std::endl; }
};

coastwheel::platform::Event* doublePixelsPerDetent(coastwheel::platform::TapProxy, coastwheel::platform::EventType type,
                                                   coastwheel::platform::Event* event, void* info) {
    if (type == coastwheel::platform::EventType::scroll)
        static_cast<coastwheel::sim::SimUserDefaults*>(info)->setFloat(20.0f, coastwheel::keys::pixelsPerDetent);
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
    defaults.setFloat(10.0f, keys::pixelsPerDetent);
    defaults.setFloat(0.0f, keys::wheelAcceleration);
    StderrDiagnostics diagnostics;
    linux_platform::EvdevTap tap(defaults, diagnostics);
    const auto ref = tap.createTap(platform::TapLocation::session, platform::TapPlacement::head,
                                   platform::TapOptions::active, ~0ull, doublePixelsPerDetent, &defaults);
    loop.addSource(tap.createRunLoopSource(ref));
    loop.watchReadable(signals, [&tap] { tap.shutdown(nullptr); });
    std::cerr << "ready" << std::endl;
    loop.run();
    return 0;
}
