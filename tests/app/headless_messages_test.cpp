// What --headless says: the device lines in their one form, names that cannot rewrite the
// terminal, and the second start's line with and without a pid.

#include "programs/headless_messages.hpp"

#include <gtest/gtest.h>

namespace coastwheel {
namespace {

// The third argument picks the wording. A mirror node gives "taking … mirror event7", while an
// empty one means the device is read without being grabbed.
TEST(HeadlessMessagesTest, AGrabbedDeviceIsNamedWithItsNodeAndItsMirror) {
    EXPECT_EQ(takenDeviceLine("PIXART USB OPTICAL MOUSE", "event5", "event7"),
              "taking \"PIXART USB OPTICAL MOUSE\" (event5) \u2014 mirror event7");
    EXPECT_EQ(takenDeviceLine("SynPS/2 Synaptics TouchPad", "event3", ""),
              "reading \"SynPS/2 Synaptics TouchPad\" (event3) without grabbing it");
}

TEST(HeadlessMessagesTest, ControlCharactersOfADeviceNameAreNotPrinted) {
    // Replacement is one "?" per control byte: ESC, newline and DEL give three. The "[2J" stays
    // because, without its ESC, it is ordinary text.
    EXPECT_EQ(takenDeviceLine("Mouse\x1b[2J\n\x7f", "event9", "event10"), "taking \"Mouse?[2J??\" (event9) \u2014 mirror event10");
    EXPECT_EQ(leftAloneLine("Mouse\x1b[2J", "event9"),
              "leaving \"Mouse?[2J\" (event9) alone: it is switched off in the settings (excludeddevices)");
    EXPECT_EQ(printableName("Ma\xc3\xafs"), "Ma\xc3\xafs") << "UTF-8 stays as it is";
}

TEST(HeadlessMessagesTest, ReadySaysHowManyAndWhatToDoWithNone) {
    EXPECT_EQ(readyLine("Coastwheel", 1, "coastwheel"), "Coastwheel is ready: 1 device taken. Stop it with Ctrl+C.");
    EXPECT_EQ(readyLine("Coastwheel", 2, "coastwheel"), "Coastwheel is ready: 2 devices taken. Stop it with Ctrl+C.");
    // The third argument is the command to type, not the display name, so the hint must carry
    // "coastwheel-basic". Matching fragments leaves the remaining wording free.
    const std::string none = readyLine("Coastwheel", 0, "coastwheel-basic");
    EXPECT_NE(none.find("has taken no device yet"), std::string::npos) << none;
    EXPECT_NE(none.find("coastwheel-basic --doctor"), std::string::npos) << none;
}

TEST(HeadlessMessagesTest, ASecondStartNamesTheRunningPidWhereItIsKnown) {
    EXPECT_EQ(alreadyRunningLine("Coastwheel", 169),
              "Coastwheel is already running (pid 169), so this start ends; stop that one first to start it again.");
    // Without a pid the whole parenthesis goes, leaving no empty or zero pid.
    EXPECT_EQ(alreadyRunningLine("Coastwheel", std::nullopt),
              "Coastwheel is already running, so this start ends; stop that one first to start it again.");
}

}  // namespace
}  // namespace coastwheel
