#pragma once
// The hold popup placed by our GNOME Shell extension (GNOME 45 and later): GNOME has no
// layer-shell and a Wayland window cannot place itself, so the program names its popup's title
// to the extension once, and the extension puts each window of that title that this process
// maps at the bottom centre of the monitor with the pointer, above the others and unfocused.
// Where the extension does not offer this (GNOME 42-44, or not enabled), XWayland places it.

#include <chrono>
#include <optional>
#include <string>

#include "platform/linux/session/desktop_session.hpp"
#include "platform/linux/session/popup_placement.hpp"
#include "platform/linux/session/private_bus.hpp"

namespace coastwheel::linux_platform {

/// The title the hold popup's windows carry, by which the extension knows them. It ends with the
/// application's display name, which Qt would otherwise add to a Wayland window's title.
std::string holdPopupTitle(const std::string& displayName);

/// Whether the shell that owns org.gnome.Shell (of this user) has our extension's placement
/// interface on the bus at `busAddress`; false when it cannot be told within a second.
bool gnomeShellPlacesPopups(const std::string& busAddress);

/// The placement where the shell places the popup: a GNOME session under Wayland, Qt's platform
/// left to us, and `shellPlaces()` true; Qt then runs on Wayland. nullopt otherwise, for
/// choosePopupPlacement to decide. `shellPlaces` is asked only in such a session.
std::optional<PopupPlacementChoice> chooseShellPlacedPopup(const SessionEnvironment& environment,
                                                           const std::optional<std::string>& qtPlatformVariable,
                                                           const std::function<bool()>& shellPlaces);

/// The claim on the popup's title, held for as long as this object lives: the extension
/// forgets it when our connection leaves the bus.
class GnomeShellPopupClaim {
public:
    GnomeShellPopupClaim(const std::string& busAddress, const std::string& title);

    /// nullopt once the extension took the claim; else why not.
    const std::optional<std::string>& problem() const { return problem_; }

private:
    PrivateBus bus_;
    std::optional<std::string> problem_;
};

}  // namespace coastwheel::linux_platform
