// The hold popup placed by the GNOME Shell extension: when the program chooses it, and how it
// tells whether the shell offers it (against a stand-in shell on a private bus).

#include "platform/linux/session/gnome_shell_popup_placement.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>

#include "linux/session/fake_bus_peer.hpp"
#include "support/private_session_bus.hpp"

namespace coastwheel::linux_platform {
namespace {

// One session and what must come of it. shellPlaces is what the question to the shell would
// answer, and asked tells whether that question may be put at all.
struct ShellPlacedCase {
    const char* name;
    SessionEnvironment environment;
    std::optional<std::string> qtPlatform;
    bool shellPlaces;
    /// nullopt: left to choosePopupPlacement.
    std::optional<std::string> chosenQtPlatform;
    bool asked;
};

class ChooseShellPlacedPopup : public ::testing::TestWithParam<ShellPlacedCase> {};

// The shell is asked through a callback, so the test can see not only the choice but whether the
// shell was troubled for it. Sessions that cannot qualify must be turned down from the environment
// and Qt platform alone.
TEST_P(ChooseShellPlacedPopup, OnlyGnomeUnderWaylandWithTheExtensionRunsQtOnWayland) {
    bool asked = false;
    const auto choice = chooseShellPlacedPopup(GetParam().environment, GetParam().qtPlatform, [&] {
        asked = true;
        return GetParam().shellPlaces;
    });
    EXPECT_EQ(asked, GetParam().asked);
    // Comparing the two has_value results first means that past the next return both optionals are
    // known to hold a value.
    ASSERT_EQ(choice.has_value(), GetParam().chosenQtPlatform.has_value());
    if (!choice) return;
    EXPECT_EQ(choice->placement, PopupPlacement::shellExtension);
    EXPECT_EQ(choice->qtPlatform, GetParam().chosenQtPlatform);
}

// The first two rows differ only in ":0": with it Qt gets "wayland;xcb", a list it tries in order,
// and without it plain "wayland". The third row is asked and answered no; the last four must
// decide without asking, although their shell would say yes. The row names become test names, so
// they must be unique and made of letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(
    Sessions, ChooseShellPlacedPopup,
    ::testing::Values(
        ShellPlacedCase{"GnomeWithXWayland", {"wayland", "GNOME", "wayland-0", ":0", {}}, {}, true, "wayland;xcb", true},
        ShellPlacedCase{"GnomeWithoutXWayland", {"wayland", "GNOME", "wayland-0", {}, {}}, {}, true, "wayland", true},
        ShellPlacedCase{"ExtensionWithoutPlacement", {"wayland", "GNOME", "wayland-0", ":0", {}}, {}, false, {}, true},
        ShellPlacedCase{"UserChoseQtsPlatform", {"wayland", "GNOME", "wayland-0", ":0", {}}, "xcb", true, {}, false},
        ShellPlacedCase{"GnomeOnX11", {"x11", "GNOME", {}, ":0", {}}, {}, true, {}, false},
        ShellPlacedCase{"Plasma", {"wayland", "KDE", "wayland-0", ":0", {}}, {}, true, {}, false},
        ShellPlacedCase{"Sway", {"wayland", "sway", "wayland-1", {}, "/run/sway"}, {}, true, {}, false}),
    [](const ::testing::TestParamInfo<ShellPlacedCase>& tested) { return std::string(tested.param.name); });

/// A shell whose /org/coastwheel/PopupPlacement describes itself with `interface`.
testing::FakeBusPeer::Handler shellDescribing(const char* interface) {
    // Captures the pointer, not the text, so the string passed in must live as long as the
    // handler; the literals used below do.
    return [interface](DBusMessage* call) -> DBusMessage* {
        if (!dbus_message_is_method_call(call, DBUS_INTERFACE_INTROSPECTABLE, "Introspect") ||
            std::strcmp(dbus_message_get_path(call), "/org/coastwheel/PopupPlacement") != 0)
            return dbus_message_new_error(call, DBUS_ERROR_UNKNOWN_OBJECT, "no such object");
        const std::string text = std::string("<node><interface name=\"") + interface + "\"/></node>";
        // libdbus wants the address of a char pointer, hence this named variable. The text is
        // copied into the reply, so the local string may go when the handler returns.
        const char* description = text.c_str();
        DBusMessage* reply = dbus_message_new_method_return(call);
        dbus_message_append_args(reply, DBUS_TYPE_STRING, &description, DBUS_TYPE_INVALID);
        return reply;
    };
}

// Each block has a bus of its own, so a shell from one step cannot still hold the name
// org.gnome.Shell in the next.
TEST(GnomeShellPlacesPopups, OnlyAShellWithThePlacementInterfaceDoes) {
    {
        testing::PrivateSessionBus bus;
        testing::FakeBusPeer shell(bus.address(), "org.gnome.Shell", shellDescribing("org.coastwheel.PopupPlacement1"));
        EXPECT_TRUE(gnomeShellPlacesPopups(bus.address()));
    }
    {
        testing::PrivateSessionBus bus;
        // "PopupPlacement10" begins with the wanted "PopupPlacement1", so a search for the bare
        // name would find it. Only a comparison of the whole name tells them apart.
        testing::FakeBusPeer shell(bus.address(), "org.gnome.Shell", shellDescribing("org.coastwheel.PopupPlacement10"));
        EXPECT_FALSE(gnomeShellPlacesPopups(bus.address()));
    }
    {
        testing::PrivateSessionBus bus;
        EXPECT_FALSE(gnomeShellPlacesPopups(bus.address())) << "no shell on the bus";
    }
    EXPECT_FALSE(gnomeShellPlacesPopups("")) << "no bus";
}

TEST(GnomeShellPopupClaim, SaysWhenTheShellDoesNotTakeIt) {
    testing::PrivateSessionBus bus;
    // Refuses every call, whatever the claim asks, so the claim has to end with a problem to tell.
    testing::FakeBusPeer shell(bus.address(), "org.gnome.Shell", [](DBusMessage* call) {
        return dbus_message_new_error(call, DBUS_ERROR_UNKNOWN_OBJECT, "no such object");
    });
    const GnomeShellPopupClaim claim(bus.address(), holdPopupTitle("Coastwheel"));
    ASSERT_TRUE(claim.problem());
    EXPECT_THAT(*claim.problem(), ::testing::HasSubstr("did not take the hold popup's title"));
}

TEST(HoldPopupTitle, EndsWithTheDisplayNameSoQtLeavesItAsItIs) {
    // Qt adds the application's display name to a window title that does not already end with it,
    // and a changed title would no longer be the one claimed from the shell.
    EXPECT_THAT(holdPopupTitle("Coastwheel Basic"), ::testing::EndsWith("Coastwheel Basic"));
    // The bare display name would pass the check above too, so this one makes sure that the
    // popup's title has something of its own.
    EXPECT_NE(holdPopupTitle("Coastwheel"), "Coastwheel");
}

}  // namespace
}  // namespace coastwheel::linux_platform
