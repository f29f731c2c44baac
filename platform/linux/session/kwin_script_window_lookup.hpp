#pragma once
// Windows and the pointer of KWin (KDE Plasma), told by a KWin script that this back end
// loads: KWin tells no other program where windows are, and a script cannot be asked, so the
// script reports the layout to us whenever it changes (packaging/kwin/window-lookup.js) and
// lookups are answered from the last report, without waiting on KWin. Reports are taken only
// from the connection that owns org.kde.KWin and runs as this user (or root).

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "platform/linux/session/laid_out_windows.hpp"
#include "platform/linux/session/private_bus.hpp"
#include "platform/linux/session/window_lookup.hpp"

namespace coastwheel::linux_platform {

/// The script as shipped, with the placeholder for the receiver's bus name.
const std::string& kwinReportScript();
/// The script addressed to `receiver`, which must be a unique bus name (isUniqueBusName()).
std::string kwinReportScriptFor(const std::string& receiver);

class KWinScriptWindowLookup final : public WindowLookup {
public:
    /// Loads the script into the KWin on the bus (the script file lives in `scriptFolder`, a
    /// private folder such as $XDG_RUNTIME_DIR, only until KWin has read it) and serves its
    /// reports on a thread of its own until destroyed, when it unloads the script.
    KWinScriptWindowLookup(const std::string& busAddress, const std::string& scriptFolder);
    ~KWinScriptWindowLookup() override;
    KWinScriptWindowLookup(const KWinScriptWindowLookup&) = delete;
    KWinScriptWindowLookup& operator=(const KWinScriptWindowLookup&) = delete;

    std::string name() const override { return "KWin script"; }
    /// From the last report; nullopt before the first one.
    std::optional<WindowAnswer> windowAt(platform::Point point) override;
    std::optional<platform::Point> pointerPosition() override;
    std::optional<std::string> unavailable() const override;
    std::optional<std::vector<std::string>> applications() override {
        const std::lock_guard lock(mutex_);
        if (!layout_) return std::nullopt;
        return applicationsOf(layout_->windows);
    }

    /// Waits at most `timeout` for the script's first report.
    void waitUntilReady(std::chrono::milliseconds timeout) override;
    /// Stops taking reports and unloads the script.
    void leaveSession() override;

    /// The report's handling, for the thread that serves the bus: true when taken.
    bool takeReport(const char* sender, const char* text);

private:
    void load(const std::string& scriptFolder);
    void serve();

    PrivateBus bus_;
    std::string kwinName_;
    std::string pluginName_;
    bool filtering_ = false;
    int wakeFd_ = -1;
    std::thread server_;

    mutable std::mutex mutex_;
    std::condition_variable reported_;
    std::optional<ReportedLayout> layout_;
    std::optional<std::string> problem_;
};

}  // namespace coastwheel::linux_platform
