#pragma once
// Windows of sway (and other compositors that speak its IPC) from the layout tree it gives
// over $SWAYSOCK. The IPC tells no pointer position; sway focuses the window under the pointer
// by default (focus_follows_mouse yes), so the pointer is taken to be in the focused window and
// its centre stands for it. With focus_follows_mouse off that guess is only as good as the
// focus.

#include <chrono>
#include <cstdint>
#include <string>

#include "platform/linux/session/laid_out_windows.hpp"
#include "platform/linux/session/window_lookup.hpp"

namespace coastwheel::linux_platform {

class SwayWindowLookup final : public WindowLookup {
public:
    /// `socketPath` from SWAYSOCK; empty: unavailable. A query waits at most `replyTimeout`.
    explicit SwayWindowLookup(std::string socketPath,
                              std::chrono::milliseconds replyTimeout = std::chrono::milliseconds(50));
    ~SwayWindowLookup() override;
    SwayWindowLookup(const SwayWindowLookup&) = delete;
    SwayWindowLookup& operator=(const SwayWindowLookup&) = delete;

    std::string name() const override { return "sway IPC"; }
    std::optional<WindowAnswer> windowAt(platform::Point point) override;
    /// The centre of the focused window (see above); nullopt when none is focused.
    std::optional<platform::Point> pointerPosition() override;
    std::optional<std::string> unavailable() const override;
    std::optional<std::vector<std::string>> applications() override {
        const auto windows = tree();
        if (!windows) return std::nullopt;
        return applicationsOf(*windows);
    }
    /// sway's version as it tells it ("1.10"); nullopt when it does not answer.
    std::optional<std::string> version();
    /// What went wrong the last time: no reply in time, the connection closed, or a reply
    /// refused (not sway's protocol, another request's, too large, no tree that can be read).
    std::string whyNoAnswer() const override { return lastFailure_; }

private:
    std::optional<std::vector<LaidOutWindow>> tree();
    /// One request and its reply's payload; nullopt on any failure (the connection is closed,
    /// lastFailure_ says why).
    std::optional<std::string> exchange(std::uint32_t type, std::chrono::steady_clock::time_point deadline);
    bool connect();
    void disconnect();

    std::string socketPath_;
    std::chrono::milliseconds replyTimeout_;
    int fd_ = -1;
    std::optional<std::string> problem_;
    std::string lastFailure_ = "sway was not asked yet";
};

}  // namespace coastwheel::linux_platform
