#pragma once
// Windows as a compositor lays them out, topmost first, and the one under a point: what the
// sway tree and the KWin script's reports come down to.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/linux/session/window_lookup.hpp"

namespace coastwheel::linux_platform {

struct LaidOutWindow {
    platform::WindowNumber number = 0;
    /// nullopt where the compositor does not tell it (the KWin script).
    std::optional<std::string> title;
    /// Empty when not known.
    std::string application;
    /// Top-left origin, y down.
    platform::Rect area;
    bool focused = false;
};

/// The first window (topmost) whose area holds the point; number 0 when none does.
WindowAnswer windowUnder(const std::vector<LaidOutWindow>& topmostFirst, platform::Point point);

/// The focused window, if one is.
const LaidOutWindow* focusedWindow(const std::vector<LaidOutWindow>& windows);
/// The windows' applications, each once, in byte order, without the empty ones.
std::vector<std::string> applicationsOf(const std::vector<LaidOutWindow>& windows);

/// The KWin script's report: {"windows":[{"id":N,"app":"…","x":…,"y":…,"w":…,"h":…}, …]
/// (topmost first) and "pointer":[x,y]. nullopt for anything else; ids must be positive 32-bit
/// numbers, areas finite and not negative. The script tells no titles, and one in a report is
/// not taken either.
struct ReportedLayout {
    std::vector<LaidOutWindow> windows;
    std::optional<platform::Point> pointer;
};
std::optional<ReportedLayout> parseLayoutReport(std::string_view json);

/// sway's get_tree answer: the visible windows of the tree (views with a pid or a shell on a
/// visible workspace), floating ones above tiled ones, the focused one marked; the application
/// is a native view's app_id, an XWayland view's X11 class. nullopt when
/// the text is not such a tree.
std::optional<std::vector<LaidOutWindow>> parseSwayTree(std::string_view json);

}  // namespace coastwheel::linux_platform
