// Which window lookup and which popup placement a session gets, from its environment.

#include "platform/linux/session/desktop_session.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <ostream>

#include "platform/linux/session/popup_placement.hpp"

namespace coastwheel::linux_platform {
namespace {

using ::testing::HasSubstr;

// One row of the table below: the environment goes in, and kind is the backend expected for it.
struct SessionCase {
    const char* name;
    SessionEnvironment environment;
    WindowBackendKind kind;
};

// GoogleTest finds this by argument-dependent lookup and prints the case's name in a failure,
// where it would otherwise dump the struct's bytes.
void PrintTo(const SessionCase& session, std::ostream* out) { *out << session.name; }

class ChooseWindowBackend : public ::testing::TestWithParam<SessionCase> {};

TEST_P(ChooseWindowBackend, FromTheSession) {
    EXPECT_EQ(chooseWindowBackend(GetParam().environment).kind, GetParam().kind);
}

// Short names that keep each row of the table readable.
constexpr auto x11 = WindowBackendKind::x11;
constexpr auto kwin = WindowBackendKind::kwin;
constexpr auto gnome = WindowBackendKind::gnomeShell;
constexpr auto sway = WindowBackendKind::sway;
constexpr auto none = WindowBackendKind::none;

// The environment's values are, in order, session type, desktop name, Wayland display, X display
// and Sway socket; {} leaves one unset. A session type of x11 wins over a Wayland socket, but
// without a session type "wayland-0" wins over ":0". A desktop name may be a list: "ubuntu:GNOME"
// gives gnome through its second entry. The case names become test names, so they must be unique
// and hold only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Sessions, ChooseWindowBackend,
    ::testing::Values(
        SessionCase{"PlainX11", {"x11", "XFCE", {}, ":0", {}}, x11},
        SessionCase{"X11WithoutSessionType", {{}, {}, {}, ":0", {}}, x11},
        // A Plasma or GNOME session on X11 has the X server's windows, whatever the desktop.
        SessionCase{"PlasmaOnX11", {"x11", "KDE", {}, ":0", {}}, x11},
        SessionCase{"GnomeOnX11EvenWithAWaylandSocketAround", {"x11", "GNOME", "wayland-0", ":0", {}}, x11},
        SessionCase{"PlasmaOnWayland", {"wayland", "KDE", "wayland-0", ":1", {}}, kwin},
        SessionCase{"GnomeOnWayland", {"wayland", "GNOME", "wayland-0", ":0", {}}, gnome},
        SessionCase{"UbuntuNamesItselfFirst", {"wayland", "ubuntu:GNOME", "wayland-0", ":0", {}}, gnome},
        SessionCase{"GnomeClassic", {"wayland", "GNOME-Classic:GNOME", "wayland-0", {}, {}}, gnome},
        SessionCase{"DesktopNamesInAnyCase", {"wayland", "kde", "wayland-0", {}, {}}, kwin},
        SessionCase{"Sway", {"wayland", "sway", "wayland-1", ":0", "/run/user/1000/sway-ipc.sock"}, sway},
        SessionCase{"SwayKnownBySocketAlone", {{}, {}, "wayland-1", {}, "/run/user/1000/sway-ipc.sock"}, sway},
        SessionCase{"WaylandDisplayWithoutSessionType", {{}, "GNOME", "wayland-0", ":0", {}}, gnome},
        SessionCase{"UnknownWaylandDesktop", {"wayland", "Hyprland", "wayland-1", ":0", {}}, none},
        SessionCase{"WaylandWithoutADesktopName", {"wayland", {}, "wayland-0", ":0", {}}, none},
        SessionCase{"NoDisplayAtAll", {{}, {}, {}, {}, {}}, none}),
    [](const ::testing::TestParamInfo<SessionCase>& testCase) { return std::string(testCase.param.name); });

// The table's tests are registered under the prefix "Sessions/", so this plain test can share the
// suite's name without a clash.
TEST(ChooseWindowBackend, SaysWhyNoneAnswers) {
    EXPECT_THAT(chooseWindowBackend({"wayland", "Hyprland", "wayland-1", ":0", {}}).reason,
                HasSubstr("\"Hyprland\" offers no window lookup"));
    EXPECT_THAT(chooseWindowBackend({"wayland", {}, "wayland-0", {}, {}}).reason,
                HasSubstr("XDG_CURRENT_DESKTOP is not set"));
    // An empty initialiser leaves every field unset, so the missing displays are reported rather
    // than the missing desktop name.
    EXPECT_THAT(chooseWindowBackend({}).reason, HasSubstr("neither DISPLAY nor WAYLAND_DISPLAY"));
}

// A row mixes inputs and expectations. The fields with defaults come last, so a row in which no
// probe is expected to run can stop after setQtPlatform.
struct PlacementCase {
    const char* name;
    SessionEnvironment environment;
    // The user's own choice of Qt platform, an input; nullopt means none was made.
    std::optional<std::string> qtPlatform;
    PopupPlacement placement;
    // The platform the choice must ask for; nullopt means that Qt's platform is left alone.
    std::optional<std::string> setQtPlatform;
    /// What the X server of DISPLAY does when asked, and whether it may be asked at all.
    bool xwaylandAnswers = true;
    // An expectation, not an input: whether the X server probe must have been called.
    bool xwaylandAsked = false;
    /// Whether the compositor offers layer-shell; nullopt: this build cannot make layer surfaces.
    std::optional<bool> layerShellOffered = std::nullopt;
    // The same expectation for the compositor probe.
    bool layerShellAsked = false;
};

void PrintTo(const PlacementCase& session, std::ostream* out) { *out << session.name; }

class ChoosePopupPlacement : public ::testing::TestWithParam<PlacementCase> {};

TEST_P(ChoosePopupPlacement, FromTheSession) {
    int asked = 0;
    int compositorAsked = 0;
    // Stays empty when layerShellOffered is nullopt, so a build without layer surfaces passes no
    // probe at all, which differs from a probe that answers false.
    std::function<bool()> layerShell;
    // This tests whether the optional holds a value, not the value itself: a row with false still
    // gets a probe, and that probe says no.
    if (GetParam().layerShellOffered) {
        layerShell = [&] {
            ++compositorAsked;
            return *GetParam().layerShellOffered;
        };
    }
    const auto choice = choosePopupPlacement(
        GetParam().environment, GetParam().qtPlatform,
        [&] {
            // Counted rather than flagged, so that asking twice fails the check for exactly one
            // call.
            ++asked;
            return GetParam().xwaylandAnswers;
        },
        layerShell);
    EXPECT_EQ(choice.placement, GetParam().placement);
    EXPECT_EQ(choice.qtPlatform, GetParam().setQtPlatform);
    EXPECT_EQ(asked, GetParam().xwaylandAsked ? 1 : 0) << "the X server is asked only when its answer counts";
    EXPECT_EQ(compositorAsked, GetParam().layerShellAsked ? 1 : 0)
        << "the compositor is asked only under Wayland, when the user left Qt's platform to us";
}

// The four trailing flags are: X server answers, X server asked, layer-shell offered, compositor
// asked. So "true, true, false, true" is a compositor that was asked and has no layer-shell, after
// which the X server was asked and answered, giving xwayland and "xcb". With layer-shell, the X
// probe decides only whether xcb is added as a fallback: "wayland;xcb" when it answers, "wayland"
// alone when it does not.
INSTANTIATE_TEST_SUITE_P(
    Sessions, ChoosePopupPlacement,
    ::testing::Values(
        PlacementCase{"X11", {"x11", "KDE", {}, ":0", {}}, {}, PopupPlacement::x11, {}},
        PlacementCase{"WaylandWithXWaylandRunsQtThere", {"wayland", "GNOME", "wayland-0", ":0", {}}, {},
                      PopupPlacement::xwayland, "xcb", true, true},
        PlacementCase{"AnEmptyQtPlatformCountsAsUnset", {"wayland", "KDE", "wayland-0", ":1", {}}, "",
                      PopupPlacement::xwayland, "xcb", true, true},
        PlacementCase{"UnknownWaylandDesktopWithXWayland", {"wayland", "Hyprland", "wayland-1", ":0", {}}, {},
                      PopupPlacement::xwayland, "xcb", true, true},
        // Qt would not start on an X server that is not there: it stays on Wayland.
        PlacementCase{"AnXWaylandThatDoesNotAnswerIsNotUsed", {"wayland", "sway", "wayland-1", ":5", "/tmp/s"}, {},
                      PopupPlacement::compositorDefault, {}, false, true},
        PlacementCase{"WaylandWithoutXWayland", {"wayland", "sway", "wayland-1", {}, "/tmp/s"}, {},
                      PopupPlacement::compositorDefault, {}},
        PlacementCase{"TheUsersQtPlatformIsKept", {"wayland", "GNOME", "wayland-0", ":0", {}}, "wayland",
                      PopupPlacement::userChosen, {}},
        PlacementCase{"NoDisplay", {}, {}, PopupPlacement::none, {}},
        // With layer-shell Qt runs on Wayland, and falls back to XWayland where its Wayland
        // platform is missing.
        PlacementCase{"LayerShellMakesALayerSurface", {"wayland", "sway", "wayland-1", ":0", "/tmp/s"}, {},
                      PopupPlacement::layerShell, "wayland;xcb", true, true, true, true},
        PlacementCase{"LayerShellWithoutXWayland", {"wayland", "KDE", "wayland-0", {}, {}}, {},
                      PopupPlacement::layerShell, "wayland", true, false, true, true},
        PlacementCase{"LayerShellWithAnXWaylandThatDoesNotAnswer", {"wayland", "sway", "wayland-1", ":4", "/tmp/s"}, {},
                      PopupPlacement::layerShell, "wayland", false, true, true, true},
        PlacementCase{"ACompositorWithoutLayerShellGoesThroughXWayland", {"wayland", "GNOME", "wayland-0", ":0", {}}, {},
                      PopupPlacement::xwayland, "xcb", true, true, false, true},
        PlacementCase{"NeitherLayerShellNorXWayland", {"wayland", "GNOME", "wayland-0", {}, {}}, {},
                      PopupPlacement::compositorDefault, {}, true, false, false, true},
        PlacementCase{"TheUsersQtPlatformIsKeptWhereLayerShellIs", {"wayland", "sway", "wayland-1", ":0", "/tmp/s"},
                      "xcb", PopupPlacement::userChosen, {}, true, false, true, false},
        PlacementCase{"AnX11SessionAsksNoCompositor", {"x11", "KDE", {}, ":0", {}}, {}, PopupPlacement::x11, {}, true,
                      false, true, false}),
    [](const ::testing::TestParamInfo<PlacementCase>& testCase) { return std::string(testCase.param.name); });

TEST(DescribePopupPlacement, NamesTheXWaylandDisplayAndTheCompositorsChoice) {
    // The display number is an unusual one, so finding ":3" in the text shows that it came from
    // this environment.
    const SessionEnvironment gnomeSession{"wayland", "GNOME", "wayland-0", ":3", {}};
    // Serves as the X server probe throughout, and in the last check as the layer-shell probe too.
    const auto answers = [] { return true; };
    // No layer-shell probe is passed here, so the choice falls to XWayland.
    EXPECT_THAT(describePopupPlacement(choosePopupPlacement(gnomeSession, {}, answers), gnomeSession),
                HasSubstr("XWayland (DISPLAY=:3)"));
    const SessionEnvironment bare{"wayland", "sway", "wayland-1", {}, "/tmp/s"};
    // The probe would say yes, but with DISPLAY unset there is no server to ask, and the text must
    // give that as the reason.
    EXPECT_THAT(describePopupPlacement(choosePopupPlacement(bare, {}, answers), bare),
                HasSubstr("there is no XWayland (DISPLAY is not set), so the compositor chooses"));
    // The same session as in the first check with only the probe's answer changed, so the two
    // reasons for leaving the place to the compositor stay distinct.
    EXPECT_THAT(describePopupPlacement(choosePopupPlacement(gnomeSession, {}, [] { return false; }), gnomeSession),
                HasSubstr("XWayland (DISPLAY=:3) does not answer, so the compositor chooses"));
    const SessionEnvironment swaySession{"wayland", "sway", "wayland-1", ":0", "/tmp/s"};
    EXPECT_THAT(describePopupPlacement(choosePopupPlacement(swaySession, {}, answers, answers), swaySession),
                HasSubstr("as a layer surface (layer-shell), at the bottom centre of the output in use"));
}

// The tests above pass lambdas as probes and need no X server; this one calls the real probe,
// which must return false when nothing can be reached. The display number is far above those in
// normal use, so that no running server is likely to have it.
TEST(X11DisplayAnswers, NotWithoutAServer) {
    EXPECT_FALSE(x11DisplayAnswers(""));
    EXPECT_FALSE(x11DisplayAnswers(":9987"));
}

}  // namespace
}  // namespace coastwheel::linux_platform
