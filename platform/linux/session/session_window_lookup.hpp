#pragma once
// The window lookup of this session: made once at start, by the kind of session
// (desktop_session.hpp), and said in one line when nothing can answer.

#include <memory>
#include <string>

#include "platform/application.hpp"
#include "platform/linux/session/desktop_session.hpp"
#include "platform/linux/session/window_lookup.hpp"
#include "platform/linux/session/xcb_window_finder.hpp"

namespace coastwheel::linux_platform {

/// The X server's windows behind the session interface.
class X11WindowLookup final : public WindowLookup {
public:
    /// `diagnostics` (optional) hears once that the connection broke.
    explicit X11WindowLookup(const std::string& displayName, platform::Diagnostics* diagnostics = nullptr)
        : server_(displayName, std::chrono::milliseconds(50), diagnostics), displayName_(displayName) {}

    std::string name() const override { return "X server"; }
    /// The client window's number, title and application. The engine's lookups (windowAtPoint) ask for the
    /// number alone.
    std::optional<WindowAnswer> windowAt(platform::Point point) override;
    void windowAtPoint(platform::Point point, platform::WindowNumber& windowNumber) override {
        server_.windowAtPoint(point, windowNumber);
    }
    std::optional<platform::Point> pointerPosition() override { return server_.pointerPosition(); }
    std::optional<std::vector<std::string>> applications() override { return server_.shownApplications(); }
    /// The window's application alone: no title is fetched.
    bool applicationAtPoint(platform::Point point, std::string& application) override;
    std::optional<std::string> unavailable() const override;
    XcbWindowFinder& server() { return server_; }

private:
    XcbWindowFinder server_;
    std::string displayName_;
};

struct SessionLookupPlaces {
    /// The session bus (sessionBusAddress()).
    std::string busAddress;
    /// A folder of this user's alone ($XDG_RUNTIME_DIR), for the KWin script's file.
    std::string privateFolder;
};

/// The back end `choice` names, connected. It always returns one: where the choice is none or
/// the back end cannot answer, a lookup whose unavailable() says why. When `diagnostics` is
/// given and a display is there but no back end answers, it hears the line
/// "same-window check unavailable on this desktop: …" once, now.
std::unique_ptr<WindowLookup> openSessionWindowLookup(const SessionEnvironment& environment,
                                                      const SessionLookupPlaces& places,
                                                      platform::Diagnostics* diagnostics);

/// The same, from the process's environment. A build without the same-window check
/// (`sameWindowCheck` false) asks no compositor: it keeps the X server, whose pointer locates
/// events, and under Wayland has no lookup, and nothing to say about it.
std::unique_ptr<WindowLookup> openSessionWindowLookup(platform::Diagnostics* diagnostics, bool sameWindowCheck = true);

}  // namespace coastwheel::linux_platform
