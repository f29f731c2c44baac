#include "platform/linux/input/desktop_touchpad_direction.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

namespace coastwheel::linux_platform {
namespace {

struct DesktopCase {
    const char* currentDesktop;
    bool gnomeSettings;
};

TEST(DesktopTouchpadDirectionTest, GnomeSettingsAreReadOnlyInDesktopsThatKeepThem) {
    // Whole entries of the colon-separated list are matched: ":GNOME:" passes despite its empty
    // entries, while "GNOME-Flashback-x" fails although it starts with the name.
    const std::vector<DesktopCase> cases{
        {"GNOME", true},        {"ubuntu:GNOME", true}, {"Budgie:GNOME", true}, {"Pantheon", true},
        {"KDE", false},         {"XFCE", false},        {"", false},            {"GNOME-Flashback-x", false},
        {"sway:wlroots", false}, {":GNOME:", true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(desktopUsesGnomeTouchpadSettings(c.currentDesktop), c.gnomeSettings) << '"' << c.currentDesktop << '"';
}

TEST(DesktopTouchpadDirectionTest, ElsewhereItIsLibinputsDefault) {
    const DesktopTouchpadDirection direction("KDE");
    EXPECT_EQ(direction.now(), TouchpadScrollDirection::traditional);
}

// GIO is opened only where a desktop keeps the setting: a schema of our own (natural scrolling
// on by default, read from memory, never from the user's settings) shows that it is opened and read.
TEST(DesktopTouchpadDirectionTest, GnomesSettingIsReadThroughGio) {
    if (std::system("command -v glib-compile-schemas >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "needs glib-compile-schemas (libglib2.0-bin)";
    char folder[] = "/tmp/touchpad-schema-XXXXXX";
    ASSERT_NE(::mkdtemp(folder), nullptr);
    const std::string dir = folder;
    std::ofstream(dir + "/org.gnome.desktop.peripherals.touchpad.gschema.xml")
        << R"(<schemalist><schema id="org.gnome.desktop.peripherals.touchpad" path="/org/gnome/desktop/peripherals/touchpad/">)"
        << R"(<key name="natural-scroll" type="b"><default>true</default></key></schema></schemalist>)";
    ASSERT_EQ(std::system(("glib-compile-schemas " + dir).c_str()), 0);
    ::setenv("GSETTINGS_SCHEMA_DIR", dir.c_str(), 1);
    ::setenv("GSETTINGS_BACKEND", "memory", 1);

    EXPECT_EQ(DesktopTouchpadDirection("ubuntu:GNOME").now(), TouchpadScrollDirection::natural);
    // The schema is there, but this desktop does not keep GNOME's settings.
    EXPECT_EQ(DesktopTouchpadDirection("KDE").now(), TouchpadScrollDirection::traditional);
    std::system(("rm -rf " + dir).c_str());
}

}  // namespace
}  // namespace coastwheel::linux_platform
