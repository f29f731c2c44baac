#pragma once
// How the hold popup gets to its place in this session. A Wayland client cannot place its own
// windows (xdg-shell has no global positions). Where the compositor offers layer-shell (sway and
// the other wlroots desktops, KWin) and this build has LayerShellQt, the popup is a layer surface
// that the compositor anchors at the bottom centre of its output, and Qt runs on Wayland.
// Otherwise the program's windows go through XWayland when it is there, where a window that
// bypasses the window manager is put where it asks; without either the compositor chooses
// where the popup shows.

#include <functional>
#include <optional>
#include <string>

#include "platform/linux/session/desktop_session.hpp"

namespace coastwheel::linux_platform {

enum class PopupPlacement {
    /// An X11 session: the X server places it.
    x11,
    /// A Wayland compositor with layer-shell: the popup is a layer surface, Qt runs on Wayland.
    layerShell,
    /// GNOME under Wayland with our extension: it places the popup, Qt runs on Wayland
    /// (gnome_shell_popup_placement.hpp).
    shellExtension,
    /// A Wayland session with XWayland: Qt runs on XWayland (QT_QPA_PLATFORM=xcb).
    xwayland,
    /// The user chose Qt's platform (QT_QPA_PLATFORM); it is left as set.
    userChosen,
    /// Wayland without XWayland: wherever the compositor puts a new window.
    compositorDefault,
    /// No display at all.
    none,
};

struct PopupPlacementChoice {
    PopupPlacement placement = PopupPlacement::none;
    /// The QT_QPA_PLATFORM to set before Qt starts; nullopt: leave it.
    std::optional<std::string> qtPlatform;
};

/// `qtPlatformVariable`: QT_QPA_PLATFORM as it is now (nullopt or empty: unset).
/// `xwaylandAnswers`: whether the X server DISPLAY names can be connected to (Qt on XWayland
/// could not start without it); asked only of a Wayland session with DISPLAY set.
/// `layerShellOffered`: whether the compositor offers layer-shell; asked only of a Wayland
/// session, first. Empty where this build cannot make layer surfaces.
PopupPlacementChoice choosePopupPlacement(const SessionEnvironment& environment,
                                          const std::optional<std::string>& qtPlatformVariable,
                                          const std::function<bool()>& xwaylandAnswers,
                                          const std::function<bool()>& layerShellOffered = {});

/// Whether this build makes the popup a layer surface where the compositor offers layer-shell
/// (it has LayerShellQt for Qt 6).
bool layerShellPopupBuilt();

/// Whether an X server answers at `display` (a connection is made and closed).
bool x11DisplayAnswers(const std::string& display);

/// One sentence for --doctor: where the popup goes in this session and why.
std::string describePopupPlacement(const PopupPlacementChoice& choice, const SessionEnvironment& environment);

}  // namespace coastwheel::linux_platform
