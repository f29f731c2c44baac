/*
 * Judges a desktop from facts gathered beforehand and words the result as one Finding: whether it
 * passes, a detail sentence and, where a command could help, a fix. checkDesktop picks the
 * judgement by window back end. GNOME Shell is judged by the state of the extension for its major
 * version, KWin and sway by a shared version check, and X11 by whether the server answered at all.
 * The code asks nothing of the system itself, so the same facts give the same line.
 */
#include "platform/linux/doctor/desktop_checks.hpp"

#include <charconv>

namespace coastwheel::linux_platform::doctor {
namespace {

// Begins with a space and closes its own bracket, so callers append it straight to a name or
// version: "KWin 6.3.6" becomes "KWin 6.3.6 (Wayland, XDG_CURRENT_DESKTOP=KDE)".
std::string sessionWords(const DesktopFacts& facts, bool wayland) {
    return std::string(" (") + (wayland ? "Wayland" : "X11") +
           (facts.currentDesktop ? ", XDG_CURRENT_DESKTOP=" + *facts.currentDesktop : std::string()) + ")";
}

std::string range(const GnomeShellExtension& extension) {
    return std::to_string(extension.firstMajor) + " – " + std::to_string(extension.lastMajor);
}

Finding gnomeShell(const DesktopFacts& facts) {
    // The finding starts as failed, and only the enabled state below turns it to ok; each early
    // return therefore reports a failure without a fix.
    Finding finding{"desktop", false, {}, {}};
    if (!facts.version) {
        finding.detail = "GNOME Shell" + sessionWords(facts, true) +
                         " does not tell its version (org.gnome.Shell does not answer on the session bus), so which of "
                         "Coastwheel's extensions applies cannot be told";
        return finding;
    }
    const auto major = gnomeShellMajor(*facts.version);
    // A version with no readable major and a major that no extension covers both end as null here,
    // and share the message below.
    const GnomeShellExtension* extension = major ? gnomeShellExtensionFor(*major) : nullptr;
    if (extension == nullptr) {
        finding.detail = gnomeShellVersionUnknown(*facts.version) + sessionWords(facts, true) +
                         (facts.lookupAnswers ? "; yet one answers (the shell's version check is off), untried there"
                                              : "; the same-window check is unavailable");
        return finding;
    }
    const std::string uuid = extension->uuid;
    // An unanswered state counts as notInstalled, so the switch still offers a fix, while the
    // detail below tests the optional itself and says that the shell does not say.
    const auto state = facts.extensionState.value_or(GnomeShellExtensionState::notInstalled);
    finding.detail = "GNOME Shell " + *facts.version + sessionWords(facts, true) +
                     "; window lookup by the GNOME Shell extension " + uuid + ", the one for GNOME " + range(*extension) +
                     ": " + (facts.extensionState ? describeGnomeShellExtensionState(state) : "the shell does not say");
    if (state == GnomeShellExtensionState::error && !facts.extensionError.empty())
        finding.detail += " (" + facts.extensionError + ")";
    switch (state) {
    case GnomeShellExtensionState::enabled:
        finding.ok = true;
        break;
    // An extension caught while changing is not counted as enabled; it gets the same command as a
    // disabled one.
    case GnomeShellExtensionState::disabled:
    case GnomeShellExtensionState::changing:
        finding.fix = "gnome-extensions enable " + uuid;
        break;
    case GnomeShellExtensionState::error:
        finding.fix = "journalctl --user -b -o cat | grep -F " + uuid + "   (the shell's log says why it failed)";
        break;
    case GnomeShellExtensionState::notInstalled:
    case GnomeShellExtensionState::outOfDate:
        finding.fix = "sudo apt install --reinstall coastwheel, log out and in, then gnome-extensions enable " + uuid;
        break;
    }
    return finding;
}

/// KWin and sway: named with their version, or said to be unknown.
Finding compositor(const DesktopFacts& facts, const std::string& name, const std::string& known,
                   bool (*isKnown)(std::string_view), const std::string& lookup) {
    Finding finding{"desktop", false, {}, {}};
    if (!facts.version) {
        finding.detail = name + sessionWords(facts, true) + " does not tell its version; window lookup by " + lookup;
        return finding;
    }
    // An unknown version fails the check but the lookup is still named, because the back end was
    // chosen regardless of the version.
    finding.ok = isKnown(*facts.version);
    finding.detail = name + " " + *facts.version + sessionWords(facts, true);
    if (!finding.ok) finding.detail += " is a version Coastwheel does not know (it knows " + known + ")";
    finding.detail += "; window lookup by " + lookup;
    if (!finding.ok) finding.detail += ", made for the versions it knows, which may not answer here";
    return finding;
}

}  // namespace

std::optional<std::pair<int, int>> majorMinor(std::string_view version) {
    int major = 0, minor = 0;
    const char* end = version.data() + version.size();
    // from_chars stops at the first character that is no digit, so "6.3.6" gives 6, then 3, and
    // the rest is ignored. The end is tested before the dot is read, as the view need not be
    // terminated: "6" fails there, and "6." fails at the second number. A number too large for int
    // is an error too.
    const auto [afterMajor, majorError] = std::from_chars(version.data(), end, major);
    if (majorError != std::errc() || afterMajor == end || *afterMajor != '.') return std::nullopt;
    const auto [afterMinor, minorError] = std::from_chars(afterMajor + 1, end, minor);
    if (minorError != std::errc()) return std::nullopt;
    return std::pair{major, minor};
}

bool knownKWinVersion(std::string_view version) {
    const auto number = majorMinor(version);
    if (!number) return false;
    const auto [major, minor] = *number;
    // The lower bound on minor matters because from_chars accepts a minus sign: "6.-1" parses as
    // {6, -1} and must not pass.
    return (major == 5 && minor == 27) || (major == 6 && minor >= 0 && minor <= 3);
}

bool knownSwayVersion(std::string_view version) {
    const auto number = majorMinor(version);
    // The parts are compared as integers, so "1.10" is minor 10 and passes, whereas "1.1" is minor
    // 1 and does not.
    return number && number->first == 1 && number->second >= 7 && number->second <= 10;
}

Finding checkDesktop(const DesktopFacts& facts) {
    switch (facts.backend) {
    case WindowBackendKind::gnomeShell:
        return gnomeShell(facts);
    case WindowBackendKind::kwin:
        return compositor(facts, "KWin", "KWin 5.27 and 6.0 – 6.3", knownKWinVersion, "the KWin script");
    case WindowBackendKind::sway:
        return compositor(facts, "sway", "sway 1.7 – 1.10", knownSwayVersion, "sway's IPC");
    // Only a silent X server fails this case; a missing window manager is mentioned in the detail
    // but leaves the result as it is.
    case WindowBackendKind::x11: {
        // Every X server and window manager speak the same protocol to the lookup.
        Finding finding{"desktop", facts.version.has_value(), {}, {}};
        finding.detail = std::string("X11 session") +
                         (facts.currentDesktop ? " (XDG_CURRENT_DESKTOP=" + *facts.currentDesktop + ")" : "") +
                         (facts.version ? ", X server " + *facts.version : ", the X server does not answer") +
                         (facts.windowManager.empty() ? std::string(", no EWMH window manager")
                                                      : ", window manager \"" + facts.windowManager + "\"") +
                         "; window lookup by the X server, the same with any version and window manager";
        return finding;
    }
    case WindowBackendKind::none:
        break;
    }
    return {"desktop", false, facts.noBackendReason + "; no window lookup", {}};
}

}  // namespace coastwheel::linux_platform::doctor
