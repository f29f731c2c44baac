/*
 * Turns facts gathered elsewhere about the session into findings: whether a scroll's window can be
 * looked up, whether the listed applications can be told apart, and how the popup is placed. Each
 * check builds one Finding from its arguments alone and keeps no state, so the checks can run in
 * any order. A finding that is ok leaves its fix empty. The applications check sends the reader to
 * the window lookup finding for its fix, so that one has to be shown above it.
 */
#include "platform/linux/doctor/window_lookup_checks.hpp"

#include "platform/linux/session/window_lookup.hpp"

namespace coastwheel::linux_platform::doctor {
namespace {

// Called only once the back end is known to answer, so the empty text for none never reaches a
// finding.
std::string answering(const WindowLookupFacts& facts) {
    switch (facts.kind) {
    case WindowBackendKind::x11:
        return "the X server answers: the same-window check sees the window under the pointer";
    case WindowBackendKind::kwin:
        return "the KWin script is loaded and reports KWin's windows and the pointer: the same-window check works";
    case WindowBackendKind::gnomeShell:
        return "the GNOME Shell extension " + facts.gnomeShellExtension +
               " answers with the window under a point and the pointer: the same-window check works";
    case WindowBackendKind::sway:
        return "sway's IPC answers with its window tree; it tells no pointer position, so the focused window stands "
               "for the one under the pointer (the same with sway's default focus_follows_mouse yes)";
    case WindowBackendKind::none:
        return {};
    }
    return {};
}

// A fix found for this very session wins over the general one for the kind, even if it is an empty
// string. An empty result means there is nothing to suggest.
std::string fixFor(const WindowLookupFacts& facts) {
    if (facts.fix) return *facts.fix;
    switch (facts.kind) {
    case WindowBackendKind::x11:
        return "start Coastwheel from your desktop session, where DISPLAY names a running X server";
    case WindowBackendKind::kwin:
        return "start Coastwheel inside the Plasma session (qdbus org.kde.KWin must answer there)";
    case WindowBackendKind::gnomeShell:
        // Without an extension for this version there is nothing to enable (the desktop line says why).
        return facts.gnomeShellExtension.empty() ? std::string() : "gnome-extensions enable " + facts.gnomeShellExtension;
    case WindowBackendKind::sway:
        return "start Coastwheel from the sway session (exec coastwheel in sway's config), where SWAYSOCK is set";
    case WindowBackendKind::none:
        return {};
    }
    return {};
}

}  // namespace

Finding checkWindowLookup(const WindowLookupFacts& facts) {
    Finding finding{"window lookup", false, {}, {}};
    const std::string backEnd = std::string(" (") + windowBackendName(facts.kind) + ")";
    // Both conditions count: a kind of none with no reason given is still a failure, and then
    // value_or below supplies the reason.
    if (facts.kind != WindowBackendKind::none && !facts.unavailable) {
        finding.ok = true;
        finding.detail = answering(facts) + backEnd;
        return finding;
    }
    finding.detail = sameWindowCheckUnavailable(facts.unavailable.value_or("no back end answers")) +
                     "; momentum goes on into whatever window the pointer reaches";
    finding.fix = fixFor(facts);
    return finding;
}

Finding checkExcludedApplications(const std::vector<std::string>& listed, const std::optional<std::string>& lookupUnavailable,
                                  const ProgramNames& names) {
    Finding finding{"applications left alone", true, {}, {}};
    // Settled before the lookup is considered: with nothing listed, a missing lookup does no harm
    // here and the finding stays ok.
    if (listed.empty()) {
        finding.detail = "none: every window gets inverting, momentum and acceleration; add one in the settings window "
                         "or with coastwheel-defaults write " + names.applicationId + " excludedapplications APPLICATION,…" +
                         " (the application as --window-at X,Y tells it)";
        return finding;
    }
    std::string listedText;
    for (std::size_t i = 0; i < listed.size(); ++i) {
        // The last name is joined with "and", the others with commas: for three names, i = 1 adds
        // ", " and i = 2 adds " and ", giving "a, b and c". Two names give "a and b".
        if (i > 0) listedText += i + 1 == listed.size() ? " and " : ", ";
        listedText += listed[i];
    }
    if (lookupUnavailable) {
        finding.ok = false;
        finding.detail = listedText + (listed.size() == 1 ? " is" : " are") +
                         " listed, but no window lookup answers here (" + *lookupUnavailable +
                         "), so no application can be told apart and every scroll is handled as usual";
        finding.fix = "see the window lookup line above";
        return finding;
    }
    finding.detail = listedText + ": scrolling over " + (listed.size() == 1 ? "its" : "their") +
                     " windows passes as the device sent it, and a coast stops there";
    return finding;
}

Finding checkPopupPlacement(const PopupPlacementChoice& choice, const SessionEnvironment& environment) {
    Finding finding{"hold popup", true, describePopupPlacement(choice, environment), {}};
    // The placement is described either way; only leaving it to the compositor counts as a
    // failure.
    if (choice.placement == PopupPlacement::compositorDefault) {
        finding.ok = false;
        finding.fix = "turn on XWayland in the compositor (sway: \"xwayland enable\" in its config), then start "
                      "Coastwheel again";
    }
    return finding;
}

}  // namespace coastwheel::linux_platform::doctor
