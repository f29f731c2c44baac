/*
 * Checks which values of the desktop name count as using GNOME's touchpad settings, and which
 * scroll direction is reported on a desktop that does not.
 */
#include "platform/linux/input/desktop_touchpad_direction.hpp"

#include <gtest/gtest.h>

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

}  // namespace
}  // namespace coastwheel::linux_platform
