// The --doctor lines of the window lookup and the hold popup's placement, per desktop.

#include "platform/linux/doctor/window_lookup_checks.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace coastwheel::linux_platform::doctor {
namespace {

using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::StartsWith;

// Feeds hand-built inputs to the checks and compares the verdict, detail and fix of the Finding
// each returns, so a desktop, display or extension is not needed. A lookup check takes a back end
// kind, an optional failure reason, an extension id and an optional fix from the back end itself.
// A popup check first chooses a placement from a made-up SessionEnvironment, then judges that
// placement against the same environment. Texts matched by substring or prefix leave the wording
// around them free to change.
struct LookupCase {
    WindowBackendKind kind;
    const char* answering;
    const char* fix;
};

TEST(WindowLookupChecks, EachDesktopSaysWhatAnswersOrHowToMakeItAnswer) {
    // Each row is checked twice: its answering text must be in the detail when no reason is given,
    // its fix text in the fix when one is.
    const LookupCase cases[] = {
        {WindowBackendKind::x11, "the X server answers", "DISPLAY names a running X server"},
        {WindowBackendKind::kwin, "the KWin script is loaded", "inside the Plasma session"},
        {WindowBackendKind::gnomeShell, "window-lookup@coastwheel.org answers",
         "gnome-extensions enable window-lookup@coastwheel.org"},
        {WindowBackendKind::sway, "the focused window stands for the one under the pointer", "SWAYSOCK is set"},
    };
    for (const auto& [kind, answering, fix] : cases) {
        // The id is filled in for GNOME Shell alone, whose fix has to name the extension to
        // enable.
        const std::string extension = kind == WindowBackendKind::gnomeShell ? "window-lookup@coastwheel.org" : "";
        const Finding ok = checkWindowLookup({kind, std::nullopt, extension, std::nullopt});
        EXPECT_TRUE(ok.ok) << windowBackendName(kind);
        EXPECT_THAT(ok.detail, HasSubstr(answering));
        EXPECT_THAT(ok.detail, HasSubstr(std::string("(") + windowBackendName(kind) + ")"));
        EXPECT_THAT(ok.fix, IsEmpty());

        // The reason is the one input that differs from the passing call above, so it alone must
        // turn the verdict.
        const Finding failed = checkWindowLookup({kind, "it did not answer", extension, std::nullopt});
        EXPECT_FALSE(failed.ok) << windowBackendName(kind);
        EXPECT_THAT(failed.detail, StartsWith("same-window check unavailable on this desktop: it did not answer"));
        EXPECT_THAT(failed.fix, HasSubstr(fix));
    }
}

TEST(WindowLookupChecks, AGnomeShellWithoutAnExtensionForItsVersionHasNothingToEnable) {
    // With an empty extension id there is nothing a command could name, so the finding fails and
    // its fix stays empty.
    const Finding newer =
        checkWindowLookup({WindowBackendKind::gnomeShell, "GNOME Shell 51.0 is a version", "", std::nullopt});
    EXPECT_FALSE(newer.ok);
    EXPECT_THAT(newer.fix, IsEmpty());
    // The id given here ends up in the command unchanged, which is why it differs from the one in
    // the table above.
    const Finding current =
        checkWindowLookup({WindowBackendKind::gnomeShell, "it did not answer", "window-lookup-45@coastwheel.org",
                           std::nullopt});
    EXPECT_EQ(current.fix, "gnome-extensions enable window-lookup-45@coastwheel.org");
}

TEST(WindowLookupChecks, ABackEndThatKnowsBetterGivesItsOwnFix) {
    // An extension id is given as well, so this shows that the back end's own fix wins over the
    // enable command.
    const Finding refused = checkWindowLookup({WindowBackendKind::gnomeShell, "the extension refuses this program",
                                               "window-lookup-45@coastwheel.org", "run the installed coastwheel"});
    EXPECT_FALSE(refused.ok);
    EXPECT_EQ(refused.fix, "run the installed coastwheel");
}

TEST(WindowLookupChecks, ADesktopWithoutABackEndFailsWithItsReason) {
    const Finding none =
        checkWindowLookup({WindowBackendKind::none, "Hyprland offers no window lookup", "", std::nullopt});
    EXPECT_FALSE(none.ok);
    EXPECT_THAT(none.detail, StartsWith("same-window check unavailable on this desktop: Hyprland offers"));
    EXPECT_THAT(none.detail, HasSubstr("momentum goes on into whatever window"));
}

TEST(PopupPlacementChecks, OnlyAPopupTheCompositorPlacesFails) {
    const SessionEnvironment withXWayland{"wayland", "GNOME", "wayland-0", ":0", {}};
    const Finding through = checkPopupPlacement(choosePopupPlacement(withXWayland, {}, [] { return true; }), withXWayland);
    EXPECT_TRUE(through.ok);
    EXPECT_THAT(through.detail, HasSubstr("through XWayland (DISPLAY=:0)"));

    // No X display is set here. The first callback returns true as before, so the environment
    // alone changes the verdict.
    const SessionEnvironment bare{"wayland", "sway", "wayland-1", {}, "/run/sway.sock"};
    const Finding placedByCompositor = checkPopupPlacement(choosePopupPlacement(bare, {}, [] { return true; }), bare);
    EXPECT_FALSE(placedByCompositor.ok);
    EXPECT_THAT(placedByCompositor.fix, HasSubstr("xwayland enable"));
    // A layer surface needs no XWayland.
    const Finding layerSurface =
        checkPopupPlacement(choosePopupPlacement(bare, {}, [] { return true; }, [] { return true; }), bare);
    EXPECT_TRUE(layerSurface.ok);
    EXPECT_THAT(layerSurface.detail, HasSubstr("layer surface"));

    const SessionEnvironment x11{"x11", "KDE", {}, ":0", {}};
    EXPECT_TRUE(checkPopupPlacement(choosePopupPlacement(x11, {}, [] { return true; }), x11).ok);
}

TEST(WindowLookupChecks, TheApplicationsLeftAloneAreNamedAndFailWhereNoLookupTellsTheirWindows) {
    const ProgramNames names{"coastwheel", "org.coastwheel.Coastwheel"};
    // An empty list passes even though a lookup failure is given, since there is no window to tell
    // apart.
    const Finding none = checkExcludedApplications({}, "there is no display", names);
    EXPECT_TRUE(none.ok);
    EXPECT_THAT(none.detail, StartsWith("none: "));
    EXPECT_THAT(none.detail, HasSubstr("coastwheel-defaults write org.coastwheel.Coastwheel excludedapplications"));

    const Finding two = checkExcludedApplications({"org.blender.Blender", "Steam"}, std::nullopt, names);
    EXPECT_TRUE(two.ok);
    EXPECT_THAT(two.detail, StartsWith("org.blender.Blender and Steam: scrolling over their windows passes as the device sent it"));
    EXPECT_THAT(two.fix, IsEmpty());

    // One listed name is enough to make a failed lookup count, and the reason is quoted in the
    // detail.
    const Finding blind = checkExcludedApplications({"Steam"}, "cannot connect to the X server :5", names);
    EXPECT_FALSE(blind.ok);
    EXPECT_THAT(blind.detail, StartsWith("Steam is listed, but no window lookup answers here (cannot connect to the X server :5)"));
    EXPECT_THAT(blind.fix, HasSubstr("window lookup"));
}

}  // namespace
}  // namespace coastwheel::linux_platform::doctor
