#pragma once
// The window at a screen point, asked of the X server over a connection of its own.
//
// Points are X root-window coordinates: origin at the top left of the root window, y down.
// Event locations on Linux come from the X pointer or from relative motion integrated in the
// same coordinates, so a lookup and the event it is made for always agree. (The hold popup's
// frames use the bottom-left convention of the popup rules; it converts on its own side.)

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/application.hpp"
#include "platform/window_finder.hpp"

struct xcb_connection_t;

namespace coastwheel::linux_platform {

/// Top-level windows under root points. Meant for the tap thread; it shares nothing with Qt.
class XcbWindowFinder final : public platform::WindowFinder {
public:
    /// Connects to the display named (empty: $DISPLAY). Without a display, or with one that
    /// cannot be reached, every lookup answers 0. A lookup waits at most `replyTimeout` in all.
    /// `diagnostics` (optional, must outlive this) hears once that a connection broke; it is
    /// called on the thread that looks up.
    explicit XcbWindowFinder(const std::string& displayName = {},
                             std::chrono::milliseconds replyTimeout = std::chrono::milliseconds(50),
                             platform::Diagnostics* diagnostics = nullptr);
    ~XcbWindowFinder() override;
    XcbWindowFinder(const XcbWindowFinder&) = delete;
    XcbWindowFinder& operator=(const XcbWindowFinder&) = delete;

    /// Writes the client window (the one with WM_STATE) of the top-level window at the point,
    /// or the top-level window itself when none of its windows has WM_STATE; 0 for the root,
    /// without a display, on a broken connection or when the server does not answer in time.
    void windowAtPoint(platform::Point point, platform::WindowNumber& windowNumber) override;

    /// The pointer's position on the root window; nullopt without a display, on a broken
    /// connection or when the server does not answer within the reply timeout.
    std::optional<platform::Point> pointerPosition() override;

    /// The window's title (_NET_WM_NAME, else WM_NAME), at most 4 KiB; empty when it has none
    /// or the server does not answer in time.
    std::string windowTitle(platform::WindowNumber window);

    /// The class of the window's WM_CLASS (its program, "Firefox"), at most 4 KiB; empty when
    /// it has none or the server does not answer in time.
    std::string windowApplication(platform::WindowNumber window);

    /// The classes of the top-level windows that are shown, or of their clients under a
    /// reparenting window manager; nullopt when the server does not answer in time.
    std::optional<std::vector<std::string>> shownApplications();

    /// Whether a connection to an X server is open and healthy now.
    bool connected() const;

private:
    std::optional<std::uint32_t> windowAt(std::int16_t x, std::int16_t y);
    std::optional<std::uint32_t> clientOf(std::uint32_t topLevel, std::int16_t x, std::int16_t y);
    std::optional<bool> hasWmState(std::uint32_t window);
    /// A property of 8-bit text, before deadline_; nullopt when it is not there.
    std::optional<std::string> textProperty(platform::WindowNumber window, std::uint32_t property, std::uint32_t type);
    /// The class part of the window's WM_CLASS (the instance and the class, each ended by a
    /// NUL): the program's name; empty without one. Within the deadline set by the caller.
    std::string classOf(platform::WindowNumber window);
    /// Waits for the reply of the request, at most until the deadline; null on error or timeout.
    void* waitForReply(unsigned int sequence, std::chrono::steady_clock::time_point deadline);
    /// Once, at construction: a server that goes away later ends the session anyway, and
    /// connecting again from the tap thread could block on a server that does not answer.
    void connect();
    /// True when the connection is healthy; else says once that a connection we had broke.
    bool stillConnected();

    std::string displayName_;
    std::chrono::milliseconds replyTimeout_;
    xcb_connection_t* connection_ = nullptr;
    std::uint32_t root_ = 0;
    std::uint32_t wmStateAtom_ = 0;
    std::uint32_t netWmNameAtom_ = 0;
    std::uint32_t utf8StringAtom_ = 0;
    std::chrono::steady_clock::time_point deadline_{};
    platform::Diagnostics* diagnostics_ = nullptr;
    bool lossReported_ = false;
};

}  // namespace coastwheel::linux_platform
