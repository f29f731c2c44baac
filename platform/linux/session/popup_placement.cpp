/*
 * Chooses how the hold popup is placed and which Qt platform that needs, then words the choice for
 * the user. The decision runs from the user's own setting through X11 to the Wayland options, and
 * probes the X server or compositor only when the earlier cases do not settle it. The choice must
 * be made before Qt starts, since it may carry a platform to set. shellExtension is worded here
 * but is not among the results of choosePopupPlacement.
 */
#include "platform/linux/session/popup_placement.hpp"

#include <chrono>

#include "platform/linux/session/xcb_window_finder.hpp"

namespace coastwheel::linux_platform {

PopupPlacementChoice choosePopupPlacement(const SessionEnvironment& environment,
                                          const std::optional<std::string>& qtPlatformVariable,
                                          const std::function<bool()>& xwaylandAnswers,
                                          const std::function<bool()>& layerShellOffered) {
    // An empty variable counts as unset, so it does not block the automatic choice.
    const bool userChose = qtPlatformVariable && !qtPlatformVariable->empty();
    const WindowBackendKind kind = chooseWindowBackend(environment).kind;
    // A Wayland display without a known window back end still counts as Wayland; otherwise such a
    // session would be taken for X11 or for having no display.
    const bool wayland = kind == WindowBackendKind::kwin || kind == WindowBackendKind::gnomeShell ||
                         kind == WindowBackendKind::sway ||
                         (kind == WindowBackendKind::none && environment.waylandDisplay.has_value());
    if (userChose) return {PopupPlacement::userChosen, std::nullopt};
    if (!wayland) {
        if (environment.x11Display) return {PopupPlacement::x11, std::nullopt};
        return {PopupPlacement::none, std::nullopt};
    }
    // XWayland is asked before layer-shell because both later branches use the answer. Each
    // callback is tested first, since calling an empty std::function throws.
    const bool xwayland = environment.x11Display && xwaylandAnswers && xwaylandAnswers();
    // Qt falls back to XWayland where its Wayland platform is not installed.
    if (layerShellOffered && layerShellOffered())
        return {PopupPlacement::layerShell, std::string(xwayland ? "wayland;xcb" : "wayland")};
    if (xwayland) return {PopupPlacement::xwayland, std::string("xcb")};
    return {PopupPlacement::compositorDefault, std::nullopt};
}

bool layerShellPopupBuilt() {
#ifdef COASTWHEEL_LAYER_SHELL
    return true;
#else
    return false;
#endif
}

// An empty name is answered without a connection attempt. The finder is a temporary, so it is gone
// once the answer is known.
bool x11DisplayAnswers(const std::string& display) {
    return !display.empty() && XcbWindowFinder(display, std::chrono::milliseconds(500)).connected();
}

std::string describePopupPlacement(const PopupPlacementChoice& choice, const SessionEnvironment& environment) {
    switch (choice.placement) {
    case PopupPlacement::x11:
        return "the X server puts the hold popup in its place (bottom centre of the screen)";
    case PopupPlacement::layerShell:
        return "the compositor places the hold popup as a layer surface (layer-shell), at the bottom centre of the "
               "output in use";
    case PopupPlacement::shellExtension:
        return "the GNOME Shell extension places the hold popup at the bottom centre of the monitor with the pointer; "
               "Coastwheel's windows run on Wayland";
    case PopupPlacement::xwayland:
        return "the hold popup is placed through XWayland (DISPLAY=" + environment.x11Display.value_or("") +
               "): Coastwheel's windows run on XWayland under this Wayland session";
    case PopupPlacement::userChosen:
        return "QT_QPA_PLATFORM is set, so Qt's platform is yours: with \"wayland\" the compositor, not Coastwheel, "
               "chooses where the hold popup shows";
    case PopupPlacement::compositorDefault:
        // DISPLAY being set tells a server that failed to answer from one that was never there, so
        // `environment` must be the one the choice was made from.
        return (environment.x11Display ? "XWayland (DISPLAY=" + *environment.x11Display + ") does not answer"
                                       : std::string("there is no XWayland (DISPLAY is not set)")) +
               ", so the compositor chooses where the hold popup shows (a Wayland window cannot place itself)";
    case PopupPlacement::none:
        return "there is no display, so there is no hold popup";
    }
    return {};
}

}  // namespace coastwheel::linux_platform
