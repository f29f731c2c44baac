#pragma once
// The Linux platform without a toolkit: the real event tap, run loops and threads, the XDG
// login items, settings notifications over the session bus and the X server's pointer and
// windows where they answer, and truthful stand-ins for what needs a desktop (no tray, no
// windows, a popup that only keeps its state). What --headless runs on.

#include <signal.h>

#include <atomic>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/defaults_values.hpp"
#include "platform/linux/session/dbus_notifications.hpp"
#include "platform/linux/loop/epoll_run_loop.hpp"
#include "platform/linux/input/evdev_tap.hpp"
#include "platform/linux/session/session_window_lookup.hpp"
#include "platform/linux/session/xdg_autostart.hpp"
#include "platform/platform.hpp"

namespace coastwheel::linux_platform {

/// Main-thread dispatch onto the EpollRunLoop of the thread that made this object.
class LoopMainThread final : public platform::MainThread {
public:
    /// The calling thread becomes the main thread; `loop` must be its loop.
    explicit LoopMainThread(EpollRunLoop& loop) : loop_(loop), mainThread_(std::this_thread::get_id()) {}
    /// From another thread the call is posted; a waiting caller blocks until it has run (or
    /// until the main loop is destroyed with the call unrun). On the main thread a waiting call
    /// runs at once.
    void callOnMainThread(std::function<void()> call, bool waitUntilDone) override;

private:
    EpollRunLoop& loop_;
    const std::thread::id mainThread_;
};

/// A settings domain in memory only, for --set and until the domain's file store is used.
class MemorySettingsStore final : public platform::SettingsStore {
public:
    bool has(std::string_view key) const override { return values_.find(key).has_value(); }
    bool readBool(std::string_view key) const override;
    float readFloat(std::string_view key) const override;
    void setBool(bool value, std::string_view key) override { values_.set(key, value); }
    void setFloat(float value, std::string_view key) override { values_.set(key, static_cast<double>(value)); }
    void setStringList(const settings::StringList& items, std::string_view key) override { values_.set(key, items); }
    void setValueForKey(platform::DefaultsValue value, std::string_view key) { values_.set(key, value); }
    void remove(std::string_view key) override { values_.remove(key); }
    /// Nothing to save or take in: always succeeds.
    bool synchronize() override { return true; }
    const platform::DefaultsSnapshot& values() const override { return values_; }

private:
    platform::DefaultsSnapshot values_;
};

/// Keeps observers but never delivers: for a mode that follows no outside changes.
class SilentNotificationCenter final : public platform::NotificationCenter {
public:
    void addObserver(std::string name, std::string object, std::function<void()> handler) override;

private:
    struct Observer {
        std::string name;
        std::string object;
        std::function<void()> handler;
    };
    std::vector<Observer> observers_;
};

/// Without a display there is no window under any point: 0 everywhere, so the same-window check holds.
class NoWindowFinder final : public platform::WindowFinder {
public:
    void windowAtPoint(platform::Point, platform::WindowNumber& windowNumber) override { windowNumber = 0; }
};

/// Messages on standard error, one line each, prefixed with the program's name; any thread.
class StderrDiagnostics final : public platform::Diagnostics {
public:
    explicit StderrDiagnostics(std::string program) : program_(std::move(program)) {}
    void report(const std::string& message) override;

private:
    std::string program_;
    std::mutex mutex_;
};

/// A popup nobody sees: it keeps its frame and opacity, and a fade ends at once, so hold mode,
/// which waits for the alpha to reach 0, ends as it would on a desktop.
class HeadlessPopupWindow final : public platform::PopupWindow {
public:
    explicit HeadlessPopupWindow(const platform::PopupSettings& settings);
    double opacity() const override { return alpha_.load(std::memory_order_acquire); }
    platform::Rect frame() const override { return frame_; }
    void setFrameOrigin(platform::Point origin) override;
    void bringToFront() override { inFront_ = true; }
    void setOpacity(double alpha) override { alpha_.store(alpha, std::memory_order_release); }
    void fadeTo(double alpha) override { setOpacity(alpha); }
    bool inFront() const { return inFront_; }

private:
    platform::Rect frame_;
    std::atomic<double> alpha_{1.0};
    bool inFront_ = false;
};

/// No screen: the main screen is empty, and blur is something it cannot do.
class HeadlessPopups final : public platform::PopupServices {
public:
    platform::PopupWindow* createPopup(const platform::PopupSettings& settings) override;
    platform::Rect activeScreenFrame() const override { return {}; }
    void blurBehind(platform::PopupWindow&, float) override {}

private:
    std::vector<std::unique_ptr<HeadlessPopupWindow>> popups_;
};

/// The application object without windows: it can be activated, and has no about panel to show.
class HeadlessApplication final : public platform::Application {
public:
    void activate() override { active_ = true; }
    void showAboutPanel() override {}
    bool active() const { return active_; }

private:
    bool active_ = false;
};

/// No tray: no status item can be made.
class HeadlessTray final : public platform::Tray {
public:
    platform::StatusItemRef makeStatusItem(double) override { return nullptr; }
    void removeStatusItem(platform::StatusItem&) override {}
};

/// Without a toolkit no picture can be decoded.
class HeadlessImages final : public platform::Images {
public:
    platform::ImageRef loadImage(const std::filesystem::path&) override { return nullptr; }
};

/// The program's own executable, and no resources (headless shows no pictures).
class ExecutableResources final : public platform::Resources {
public:
    std::optional<std::filesystem::path> resourcePath(std::string_view, std::string_view) const override {
        return std::nullopt;
    }
    /// The real path of /proc/self/exe; empty when it cannot be read.
    std::filesystem::path executablePath() const override;
};

struct LinuxPlatformOptions {
    /// For messages: "coastwheel: ...".
    std::string programName;
    std::string applicationId;
    std::string displayName;
    /// Events are located where the X server has the pointer unless this says otherwise.
    EvdevTapOptions tap;
    /// Whether the deliverable has the same-window check: without it no compositor is asked.
    bool sameWindowCheck = true;
    /// The session bus (sessionBusAddress()); empty: none.
    std::string sessionBusAddress;
    /// Opens the settings domain, reporting through the platform's diagnostics; none gives an
    /// empty MemorySettingsStore.
    std::function<std::unique_ptr<platform::SettingsStore>(platform::Diagnostics&)> openDefaults;
};

/// Every service of the headless Linux platform. Made on the main thread, whose EpollRunLoop
/// becomes the main loop and serves the settings notifications. The X server named by $DISPLAY
/// answers the window lookups and the pointer position on the tap thread; without one, windows
/// are 0 and events are located from each device's own motion.
class LinuxPlatform {
public:
    /// Throws std::system_error when the main thread's loop cannot be made.
    explicit LinuxPlatform(LinuxPlatformOptions options);
    LinuxPlatform(const LinuxPlatform&) = delete;
    LinuxPlatform& operator=(const LinuxPlatform&) = delete;

    platform::Platform& services() { return services_; }
    EvdevTap& tap() { return tap_; }
    EpollRunLoop& mainLoop() { return mainLoop_; }
    platform::SettingsStore& defaults() { return *defaults_; }
    DBusNotificationCenter& notifications() { return notifications_; }
    /// This session's window lookup (the X server, or the Wayland desktop's own).
    WindowLookup& windowFinder() { return *windowFinder_; }
    /// What the tap locates events with (its own thread, or before it runs): nullopt when no
    /// pointer position is known, and the tap falls back to the device's motion.
    std::optional<platform::Point> pointerPosition() const;

private:
    EpollRunLoop& mainLoop_;
    StderrDiagnostics diagnostics_;
    std::unique_ptr<platform::SettingsStore> defaults_;
    // Before the tap, which asks it for the pointer.
    std::unique_ptr<WindowLookup> windowFinder_;
    std::function<std::optional<platform::Point>()> pointerPosition_;
    EvdevTap tap_;
    HeadlessPopups popups_;
    DBusNotificationCenter notifications_;
    LinuxRunLoops runLoops_;
    LoopMainThread mainThread_;
    LinuxThreads threads_;
    HeadlessApplication application_;
    HeadlessTray tray_;
    ExecutableResources resources_;
    HeadlessImages images_;
    XdgAutostart autostart_;
    platform::Platform services_;
};

/// SIGINT and SIGTERM as a readable fd (signalfd), so the main loop serves them like any input
/// and no signal handler or global is needed. Make it before any thread starts: the signals are
/// blocked in the calling thread, and threads started later inherit the mask, so only the fd
/// sees them. The old mask is restored and the fd closed when it goes.
class TerminationSignals {
public:
    /// Throws std::system_error when the mask cannot be set or the fd cannot be made.
    TerminationSignals();
    TerminationSignals(const TerminationSignals&) = delete;
    TerminationSignals& operator=(const TerminationSignals&) = delete;
    ~TerminationSignals();

    int fd() const { return fd_; }
    /// Reads the pending signals; gives the number of the last one, 0 when none was pending.
    int take();

private:
    sigset_t previous_{};
    int fd_ = -1;
};

}  // namespace coastwheel::linux_platform
