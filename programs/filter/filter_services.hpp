#pragma once
// The platform of the --filter mode: the stream tap on stdin/stdout, the tap thread's and the
// main thread's EpollRunLoops, and headless stand-ins for the desktop services.

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/defaults_values.hpp"
#include "platform/linux/loop/epoll_run_loop.hpp"
#include "platform/linux/linux_platform.hpp"
#include "platform/linux/session/window_lookup.hpp"
#include "platform/linux/input/stream_tap.hpp"
#include "platform/platform.hpp"

namespace coastwheel::filter {

/// Threads whose end the program waits for: each body runs on a std::thread, then `onEnd`; an
/// exception that leaves the body is kept (the first one) and the thread ends as usual.
class JoinedThreads final : public platform::Threads {
public:
    explicit JoinedThreads(std::function<void()> onEnd) : onEnd_(std::move(onEnd)) {}
    ~JoinedThreads() override { join(); }
    /// Throws std::system_error when no thread can be started.
    void startThread(std::function<void()> body) override;
    /// Waits for every thread started so far.
    void join();
    /// The message of the first exception that ended a body, if any. Read after join().
    std::optional<std::string> failure();

private:
    std::function<void()> onEnd_;
    std::mutex mutex_;
    std::vector<std::thread> threads_;
    std::optional<std::string> failure_;
};

/// The filter never touches the user's login items: the list is unavailable.
class NoAutostart final : public platform::Autostart {
public:
    std::unique_ptr<platform::AutostartList> createList() override { return nullptr; }
};

/// Every service of the --filter platform, owned together. Made on the main thread. The filter
/// has no interface description: the controller's window, label, menu and views stay missing.
class FilterServices {
public:
    /// `sameWindowCheck`: whether the deliverable has it; without it no compositor is asked.
    FilterServices(const std::vector<std::pair<std::string, platform::DefaultsValue>>& settings,
                   const std::string& applicationId, const std::string& program, bool sameWindowCheck);
    FilterServices(const FilterServices&) = delete;
    FilterServices& operator=(const FilterServices&) = delete;

    platform::Platform& platform() { return platform_; }

    /// Serves the main thread until the tap thread has ended (the input ended and the last
    /// timer is spent, or the output failed), then says what went wrong, if anything, on
    /// standard error. Returns the exit status: 0, or 1 after a failure.
    int runUntilTapThreadEnds();

private:
    std::string program_;
    linux_platform::StderrDiagnostics diagnostics_;
    std::unique_ptr<platform::SettingsStore> defaults_;
    linux_platform::EpollRunLoop& mainLoop_;
    // The desktop's window lookup where the filter runs in a desktop session; it also locates
    // the events at the desktop's pointer, so that the same-window check works as on devices.
    std::unique_ptr<linux_platform::WindowLookup> windowFinder_;
    linux_platform::StreamEventTap events_;
    linux_platform::HeadlessPopups popups_;
    /// On the user's domain, its changes are followed on the session bus; with --set, nothing is.
    std::unique_ptr<platform::NotificationCenter> notifications_;
    linux_platform::LinuxRunLoops runLoops_;
    linux_platform::LoopMainThread mainThread_;
    JoinedThreads threads_;
    linux_platform::HeadlessApplication application_;
    linux_platform::HeadlessTray tray_;
    linux_platform::ExecutableResources resources_;
    linux_platform::HeadlessImages images_;
    NoAutostart autostart_;
    platform::Platform platform_;
};

}  // namespace coastwheel::filter
