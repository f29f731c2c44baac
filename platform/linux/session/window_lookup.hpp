#pragma once
// A session's window server as the engine and --window-at see it: the window under a point,
// with its application and (where the back end tells it) its title for people, and the
// pointer's position. One implementation per desktop
// (desktop_session.hpp says which); all use the same coordinates as the X root window: origin
// at the top left of the desktop's layout, y down, in the compositor's logical pixels.

#include <chrono>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/types.hpp"
#include "platform/window_finder.hpp"

namespace coastwheel::linux_platform {

struct WindowAnswer {
    /// 0: no window at the point (the desktop's background).
    platform::WindowNumber number = 0;
    /// As the window sets it; for showing only, never for a path or a command. nullopt where
    /// the back end tells no titles (the GNOME extension and the KWin script keep them to
    /// themselves).
    std::optional<std::string> title;
    /// The window's application as its client names it (X11 WM_CLASS's class, sway's app_id,
    /// KWin's resourceClass); empty when not known. Shown only, like the title.
    std::string application;
};

class WindowLookup : public platform::WindowFinder {
public:
    /// The back end's name for people ("sway IPC").
    virtual std::string name() const = 0;
    /// nullopt when the back end cannot answer now (it is not there, or too slow).
    virtual std::optional<WindowAnswer> windowAt(platform::Point point) = 0;
    /// nullopt when the back end does not know where the pointer is.
    std::optional<platform::Point> pointerPosition() override = 0;
    /// Why this back end cannot answer at all in this session, for the one line said at start
    /// and by --doctor; nullopt while it can.
    virtual std::optional<std::string> unavailable() const = 0;
    /// Waits at most `timeout` until the back end can answer (one that is told the layout waits
    /// for the first report); at once for one that asks each time.
    virtual void waitUntilReady(std::chrono::milliseconds /*timeout*/) {}
    /// Undoes what the back end set up in the compositor (the KWin script is unloaded), for a
    /// program that ends without destroying it; lookups answer nothing afterwards. From the
    /// main thread, while the tap thread may still look up; a second call does nothing.
    virtual void leaveSession() {}
    /// The applications of the windows on the desktop now, each once, in byte order (for a list
    /// to choose from); nullopt where the back end can only be asked about one point, or did not
    /// answer. Windows that name no application are left out.
    virtual std::optional<std::vector<std::string>> applications() { return std::nullopt; }
    /// Why applications() is nullopt for this back end whatever happens; nullopt where it can list.
    virtual std::optional<std::string> whyNoApplicationList() const { return std::nullopt; }
    /// Why the last windowAt or pointerPosition gave no answer, for people (--window-at).
    virtual std::string whyNoAnswer() const { return "the back end did not answer in time"; }

    /// The engine's lookup: the window's number, 0 for none and when there is no answer (so a
    /// lookup that cannot be made never stops momentum).
    void windowAtPoint(platform::Point point, platform::WindowNumber& windowNumber) override {
        const auto answer = windowAt(point);
        windowNumber = answer ? answer->number : 0;
    }
    /// The engine's lookup of the application left alone: the window's application, empty for
    /// none; false when there is no answer.
    bool applicationAtPoint(platform::Point point, std::string& application) override {
        const auto answer = windowAt(point);
        if (!answer) return false;
        application = answer->application;
        return true;
    }
};

/// No back end for this session: never answers, and says why.
class UnavailableWindowLookup final : public WindowLookup {
public:
    explicit UnavailableWindowLookup(std::string reason) : reason_(std::move(reason)) {}
    std::string name() const override { return "none"; }
    std::optional<WindowAnswer> windowAt(platform::Point) override { return std::nullopt; }
    std::optional<platform::Point> pointerPosition() override { return std::nullopt; }
    std::optional<std::string> unavailable() const override { return reason_; }

private:
    std::string reason_;
};

/// The line said at start and by --doctor when the same-window check cannot work.
inline std::string sameWindowCheckUnavailable(const std::string& reason) {
    return "same-window check unavailable on this desktop: " + reason;
}

}  // namespace coastwheel::linux_platform
