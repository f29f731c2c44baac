// The --doctor line of the desktop: its name and version, the window lookup it takes, and a
// version the program was not made for said as such.

#include "platform/linux/doctor/desktop_checks.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "platform/linux/doctor/desktop_probes.hpp"

namespace coastwheel::linux_platform::doctor {
namespace {

using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;

using State = GnomeShellExtensionState;

// Feeds hand-built DesktopFacts to checkDesktop and compares the finding it returns: subject,
// verdict, detail text and fix. Two builders fill in the facts, so no running desktop is asked and
// a case can describe a version that is not installed. The table drives one parameterised test;
// facts the builders have no argument for, such as a window manager's name or a lookup that
// answers, are set afterwards in tests of their own. The last two tests leave the finding aside
// and check how version text is parsed, down to the inputs that yield no version.
struct DesktopCase {
    const char* name;
    DesktopFacts facts;
    bool ok;
    const char* said;
    const char* fix;
};

// A null version leaves facts.version unset, which is how a shell that does not tell its version
// is described; the check also keeps a null pointer from being assigned as a string. The table
// passes no state where the version is unknown or untold, because the finding is then settled by
// the version.
DesktopFacts gnome(const char* version, std::optional<State> state) {
    DesktopFacts facts;
    facts.backend = WindowBackendKind::gnomeShell;
    facts.currentDesktop = "GNOME";
    if (version != nullptr) facts.version = version;
    facts.extensionState = state;
    return facts;
}

// Serves KWin, sway and X11, which have no extension state to give. An empty desktop leaves
// XDG_CURRENT_DESKTOP out of the line: the sway 1.7 case expects "sway 1.7 (Wayland);" with
// nothing after "Wayland".
DesktopFacts compositor(WindowBackendKind kind, std::optional<std::string> desktop, std::optional<std::string> version) {
    DesktopFacts facts;
    facts.backend = kind;
    facts.currentDesktop = std::move(desktop);
    facts.version = std::move(version);
    return facts;
}

class DesktopLine : public ::testing::TestWithParam<DesktopCase> {};

TEST_P(DesktopLine, NamesTheDesktopItsVersionAndTheBackEnd) {
    const Finding finding = checkDesktop(GetParam().facts);
    EXPECT_EQ(finding.subject, "desktop");
    EXPECT_EQ(finding.ok, GetParam().ok) << finding.detail;
    // A substring match lets a case pin down only the words it is about. The text must not be
    // empty, since every string contains the empty one and the check would then prove nothing.
    EXPECT_THAT(finding.detail, HasSubstr(GetParam().said));
    // An empty expected fix needs its own branch for the same reason: HasSubstr("") would accept
    // whatever advice the finding gave, while these cases demand that it gives none.
    if (*GetParam().fix == '\0') EXPECT_THAT(finding.fix, IsEmpty());
    else EXPECT_THAT(finding.fix, HasSubstr(GetParam().fix));
}

// The versions sit inside and just outside what is known. GNOME 43.9 and 50.1 get different
// extensions, while 41.3 and 51.alpha fall off either end. KWin 5.24.7 shares its major number
// with the known 5.27 and still fails, so the minor counts too. sway 1.10 passes beside 1.7, which
// holds only if the minor is read as a number. When a range changes, the texts that quote it
// change with it. The names become test names, so each must be unique and made of letters, digits
// or underscores.
INSTANTIATE_TEST_SUITE_P(
    Desktops, DesktopLine,
    ::testing::Values(
        DesktopCase{"Gnome48Enabled", gnome("48.7", State::enabled), true,
                    "GNOME Shell 48.7 (Wayland, XDG_CURRENT_DESKTOP=GNOME); window lookup by the GNOME Shell extension "
                    "window-lookup-45@coastwheel.org, the one for GNOME 45 – 50: enabled",
                    ""},
        DesktopCase{"Gnome43Disabled", gnome("43.9", State::disabled), false,
                    "extension window-lookup@coastwheel.org, the one for GNOME 42 – 44: installed but not enabled",
                    "gnome-extensions enable window-lookup@coastwheel.org"},
        DesktopCase{"Gnome50NotInstalled", gnome("50.1", State::notInstalled), false,
                    "window-lookup-45@coastwheel.org, the one for GNOME 45 – 50: not installed",
                    "sudo apt install --reinstall coastwheel"},
        DesktopCase{"GnomeExtensionFailed", gnome("46.0", State::error), false, "enabled but failed to start",
                    "journalctl --user -b"},
        DesktopCase{"GnomeTooNew", gnome("51.alpha", std::nullopt), false,
                    "GNOME Shell 51.alpha is a version Coastwheel does not know", ""},
        DesktopCase{"GnomeTooOld", gnome("41.3", std::nullopt), false,
                    "GNOME Shell 41.3 is a version Coastwheel does not know", ""},
        DesktopCase{"GnomeSilent", gnome(nullptr, std::nullopt), false, "does not tell its version", ""},
        DesktopCase{"KWin5", compositor(WindowBackendKind::kwin, "KDE", "5.27.5"), true,
                    "KWin 5.27.5 (Wayland, XDG_CURRENT_DESKTOP=KDE); window lookup by the KWin script", ""},
        DesktopCase{"KWin6", compositor(WindowBackendKind::kwin, "KDE", "6.3.6"), true, "KWin 6.3.6", ""},
        DesktopCase{"KWinUnknown", compositor(WindowBackendKind::kwin, "KDE", "6.5.0"), false,
                    "KWin 6.5.0 (Wayland, XDG_CURRENT_DESKTOP=KDE) is a version Coastwheel does not know (it knows KWin "
                    "5.27 and 6.0 – 6.3)",
                    ""},
        DesktopCase{"KWinOld", compositor(WindowBackendKind::kwin, "KDE", "5.24.7"), false, "does not know", ""},
        DesktopCase{"KWinSilent", compositor(WindowBackendKind::kwin, "KDE", std::nullopt), false,
                    "KWin (Wayland, XDG_CURRENT_DESKTOP=KDE) does not tell its version", ""},
        DesktopCase{"Sway110", compositor(WindowBackendKind::sway, "sway", "1.10"), true,
                    "sway 1.10 (Wayland, XDG_CURRENT_DESKTOP=sway); window lookup by sway's IPC", ""},
        DesktopCase{"Sway17", compositor(WindowBackendKind::sway, {}, "1.7"), true, "sway 1.7 (Wayland);", ""},
        DesktopCase{"SwayUnknown", compositor(WindowBackendKind::sway, "sway", "1.11-rc1"), false,
                    "sway 1.11-rc1 (Wayland, XDG_CURRENT_DESKTOP=sway) is a version Coastwheel does not know", ""},
        DesktopCase{"X11", compositor(WindowBackendKind::x11, "GNOME", "\"The X.Org Foundation\" release 12101007"), true,
                    "X11 session (XDG_CURRENT_DESKTOP=GNOME), X server \"The X.Org Foundation\" release 12101007, no "
                    "EWMH window manager; window lookup by the X server",
                    ""},
        DesktopCase{"X11Silent", compositor(WindowBackendKind::x11, {}, std::nullopt), false,
                    "the X server does not answer", ""}),
    [](const ::testing::TestParamInfo<DesktopCase>& tested) { return std::string(tested.param.name); });

TEST(DesktopLine, AnUnknownGnomeWhoseVersionCheckIsOffIsStillSaidToBeUnknown) {
    DesktopFacts facts = gnome("51.0", std::nullopt);
    // The lookup answering does not turn the verdict: the finding stays not ok, and the detail
    // must say both that the version is unknown and that an extension answers. The word
    // "unavailable" would contradict the second half, hence the negative check.
    facts.lookupAnswers = true;
    const Finding finding = checkDesktop(facts);
    EXPECT_FALSE(finding.ok);
    EXPECT_THAT(finding.detail, HasSubstr("GNOME Shell 51.0 is a version Coastwheel does not know"));
    EXPECT_THAT(finding.detail, HasSubstr("yet one answers (the shell's version check is off)"));
    EXPECT_THAT(finding.detail, Not(HasSubstr("unavailable")));
}

// The counterpart of the table's X11 case, which leaves windowManager unset and expects "no EWMH
// window manager" in the same place of the line.
TEST(DesktopLine, AnX11WindowManagerIsNamed) {
    DesktopFacts facts = compositor(WindowBackendKind::x11, "KDE", "\"The X.Org Foundation\" release 12101007");
    facts.windowManager = "KWin";
    EXPECT_THAT(checkDesktop(facts).detail, HasSubstr(", window manager \"KWin\"; window lookup by the X server"));
}

// With no back end set, the finding has no version or lookup to describe, so the reason handed in
// has to reach the detail.
TEST(DesktopLine, ADesktopWithoutABackEndGivesItsReason) {
    DesktopFacts facts;
    facts.noBackendReason = "the Wayland desktop \"Hyprland\" offers no window lookup that Coastwheel knows";
    const Finding finding = checkDesktop(facts);
    EXPECT_FALSE(finding.ok);
    EXPECT_THAT(finding.detail, HasSubstr("\"Hyprland\" offers no window lookup"));
}

// Only the first two numbers are kept: "6.3.6" gives {6, 3}, and a suffix such as "-dev" ends the
// minor. "1.10" has minor ten, not one. Without a minor, or with a letter in front, there is no
// result rather than a guessed zero.
TEST(DesktopLine, VersionsAreReadAsMajorAndMinor) {
    EXPECT_EQ(majorMinor("6.3.6"), (std::pair{6, 3}));
    EXPECT_EQ(majorMinor("1.10"), (std::pair{1, 10}));
    EXPECT_EQ(majorMinor("1.10-dev"), (std::pair{1, 10}));
    EXPECT_EQ(majorMinor("6"), std::nullopt);
    EXPECT_EQ(majorMinor("v1.7"), std::nullopt);
    EXPECT_EQ(majorMinor(""), std::nullopt);
}

// The text also holds a bare "Version" heading and a "Qt Version" line, so the value must come
// from the line that begins with "KWin version:". Trailing blanks and a carriage return are cut
// off, and a label with nothing behind it counts as no version, not as an empty one.
TEST(DesktopLine, KWinsVersionIsReadFromItsSupportInformation) {
    EXPECT_EQ(kwinVersionFromSupportInformation("KWin Support Information:\n==========\nVersion\n=======\n"
                                                "KWin version: 6.3.6\nQt Version: 6.8.2\n"),
              "6.3.6");
    EXPECT_EQ(kwinVersionFromSupportInformation("KWin version: 5.27.5 \r\n"), "5.27.5");
    EXPECT_EQ(kwinVersionFromSupportInformation("KWin version: \n"), std::nullopt);
    EXPECT_EQ(kwinVersionFromSupportInformation("Qt Version: 6.8.2\n"), std::nullopt);
}

}  // namespace
}  // namespace coastwheel::linux_platform::doctor
