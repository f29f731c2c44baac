#pragma once
// The --doctor lines of the window lookup and of the hold popup's placement: which back end
// this desktop has, whether it answers, and how the popup gets to its place.

#include <optional>
#include <string>
#include <vector>

#include "platform/linux/doctor/doctor_checks.hpp"
#include "platform/linux/session/desktop_session.hpp"
#include "platform/linux/session/popup_placement.hpp"

namespace coastwheel::linux_platform::doctor {

/// The window lookup as it was found when opened for this session.
struct WindowLookupFacts {
    WindowBackendKind kind = WindowBackendKind::none;
    /// Why it cannot answer; nullopt when it answers.
    std::optional<std::string> unavailable;
    /// GNOME Shell: the UUID of our extension for the running shell's version; empty when none
    /// declares it or the version is not known.
    std::string gnomeShellExtension;
    /// What to do, where the back end knows better than its kind does (the GNOME extension that
    /// refuses this program, or an older one still loaded); nullopt: the kind's own fix.
    std::optional<std::string> fix;
};

Finding checkWindowLookup(const WindowLookupFacts& facts);
/// The applications left alone (excludedapplications): which are listed, and whether the window
/// lookup can tell their windows. `lookupUnavailable`: why no lookup answers here (also where
/// there is no display); nullopt when one does.
Finding checkExcludedApplications(const std::vector<std::string>& listed, const std::optional<std::string>& lookupUnavailable,
                                  const ProgramNames& names);
Finding checkPopupPlacement(const PopupPlacementChoice& choice, const SessionEnvironment& environment);

}  // namespace coastwheel::linux_platform::doctor
