// The --doctor checks over facts made in the test: ok, or what is wrong and the fix.

#include "platform/linux/doctor/doctor_checks.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

namespace coastwheel::linux_platform::doctor {
namespace {

namespace fs = std::filesystem;

// The first name goes into suggested commands such as "coastwheel --headless", the second into the
// coastwheel-defaults commands. A third member, left out here, stands for a headless run.
const ProgramNames kNames{"coastwheel", "org.coastwheel.Coastwheel"};

// An empty part is found in any text, so a table row with "" as its expected part checks nothing
// by it.
bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// Each mouse made here has the same phys, so tests with several of them tell them apart by node
// and name. The name is set in the facts and again in the description, because deviceChoiceKey is
// given only the description.
InputDeviceFacts wheelMouse(const std::string& node, const std::string& name, bool readable) {
    InputDeviceFacts device{node, name, "usb-1/input0", {}, readable};
    device.description.name = name;
    device.description.enableEvent(EV_REL, REL_X);
    device.description.enableEvent(EV_REL, REL_WHEEL);
    device.description.enableEvent(EV_KEY, BTN_LEFT);
    return device;
}

// It has a wheel and is not readable on purpose: it must be left out for being a keyboard, not for
// lacking a wheel, and it must cause a failure as soon as the user names it.
InputDeviceFacts keyboard(const std::string& node) {
    InputDeviceFacts device{node, "AT Keyboard", "isa0060/serio0/input0", {}, false};
    device.description.name = device.name;
    device.description.enableEvent(EV_KEY, KEY_A);
    device.description.enableEvent(EV_REL, REL_WHEEL);
    return device;
}

LoginFacts atSeat() {
    LoginFacts login;
    login.logind = true;
    // The number turns up again in the expected advice "session 3 has no seat".
    login.sessionId = "3";
    login.seat = "seat0";
    return login;
}

// Differs from atSeat() only in the empty seat, so a different result between the two comes from
// the seat alone.
LoginFacts overSsh() {
    LoginFacts login = atSeat();
    login.seat.clear();
    return login;
}

// Each row combines the state of the node, whether the access rule is installed and the login. The
// fix must name the next step for that combination and must not offer advice that cannot help
// there, such as logging out when the session has no seat.
TEST(DoctorChecksTest, UinputSaysWhatIsMissingAndTheCommandThatFitsWhatIsInstalled) {
    const struct {
        const char* situation;
        // The two flags say whether the node exists and whether it can be written.
        NodeFacts facts;
        bool accessRule;
        LoginFacts login;
        bool ok;
        const char* fixPart;
        // Text that would be wrong advice in this situation. The writable row uses "-", which
        // cannot occur because its fix has to be empty.
        const char* notInFix;
    } cases[] = {
        {"no module, no package", {false, false}, false, atSeat(), false, "sudo apt install ./coastwheel-uinput-access_*.deb",
         "/etc/modules-load.d"},
        {"no module, package installed", {false, false}, true, atSeat(), false, "/usr/lib/modules-load.d/coastwheel-uinput.conf",
         "/etc/modules-load.d"},
        {"closed, no rule", {true, false}, false, atSeat(), false, "see \"uinput access\" below", "log out"},
        {"closed, rule, at a seat", {true, false}, true, atSeat(), false, "log out and in again at seat0", "needs the"},
        {"closed, rule, over ssh", {true, false}, true, overSsh(), false, "session 3 has no seat", "log out"},
        {"closed, rule, no session", {true, false}, true, LoginFacts{true, std::nullopt, ""}, false, "XDG_SESSION_ID", "log out"},
        {"closed, rule, no logind", {true, false}, true, LoginFacts{}, false, "logind is not running", "log out"},
        {"writable", {true, true}, true, atSeat(), true, "", "-"},
    };
    for (const auto& one : cases) {
        // Adds the situation to each failure in this round, since the rows share the same checks.
        SCOPED_TRACE(one.situation);
        const Finding finding = checkUinput(one.facts, one.accessRule, one.login);
        EXPECT_EQ(finding.ok, one.ok);
        EXPECT_TRUE(contains(finding.fix, one.fixPart)) << finding.fix;
        EXPECT_FALSE(contains(finding.fix, one.notInFix)) << finding.fix;
        // Ties the two fields together: a fix is given exactly when the check fails.
        EXPECT_EQ(finding.fix.empty(), one.ok);
    }
}

TEST(DoctorChecksTest, PointerDevicesAreListedByNameAndKeyboardsLeftOut) {
    // One readable mouse, one keyboard and one unreadable mouse: the keyboard cannot be read
    // either, so a count that included it would say 2 of 3.
    const std::vector<InputDeviceFacts> devices{wheelMouse("/dev/input/event3", "Wheel Mouse", true),
                                                keyboard("/dev/input/event4"),
                                                wheelMouse("/dev/input/event7", "Second Mouse", false)};
    // The empty rules name no device and switch none off, so the keyboard stays out of the list.
    // The flag says that the udev rule is installed.
    const Finding finding = checkPointerDevices(devices, {}, true, atSeat());
    EXPECT_FALSE(finding.ok);
    // One mouse out of reach is enough to fail the whole check, though the other one works.
    EXPECT_TRUE(contains(finding.detail, "1 of 2 cannot be read")) << finding.detail;
    EXPECT_TRUE(contains(finding.detail, "/dev/input/event3 \"Wheel Mouse\": grabbed and mirrored, readable"));
    EXPECT_TRUE(contains(finding.detail, "/dev/input/event7 \"Second Mouse\": grabbed and mirrored, NOT readable"));
    EXPECT_FALSE(contains(finding.detail, "AT Keyboard"));
    // With the rule installed and a seat present, the remaining step is to make udev load its
    // rules again.
    EXPECT_TRUE(contains(finding.fix, "udevadm control --reload-rules"));
    // Without the rule, the fix is the rule; without a seat, the rule's grant cannot come.
    EXPECT_EQ(checkPointerDevices(devices, {}, false, atSeat()).fix, "install the udev rule: see \"udev rule\" below");
    // Logging out would not give an ssh session a seat, so that advice must not appear.
    const std::string ssh = checkPointerDevices(devices, {}, true, overSsh()).fix;
    EXPECT_TRUE(contains(ssh, "has no seat") && !contains(ssh, "log out")) << ssh;

    EXPECT_TRUE(checkPointerDevices({devices[0]}, {}, true, atSeat()).ok);
    // A keyboard the user names is taken, so it must be readable too.
    EXPECT_FALSE(checkPointerDevices({devices[0], devices[1]}, {{"AT Keyboard"}, {}}, true, atSeat()).ok);
    // A keyboard that nobody named does not count as a pointer device, so this is the same as
    // finding no mouse, and that is a failure.
    const Finding none = checkPointerDevices({devices[1]}, {}, true, atSeat());
    EXPECT_FALSE(none.ok);
    EXPECT_TRUE(contains(none.detail, "no mouse with a scroll wheel"));
}

TEST(DoctorChecksTest, ADeviceSwitchedOffIsNamedAsLeftAloneAndNeedsNoAccess) {
    const std::vector<InputDeviceFacts> devices{wheelMouse("/dev/input/event3", "Wheel Mouse", true),
                                                wheelMouse("/dev/input/event7", "Second Mouse", false)};
    // Neither mouse gets a vendor or product here, so the two keys differ by name only and this
    // one matches just the second mouse.
    const std::string key = deviceChoiceKey(devices[1].description);
    const Finding finding = checkPointerDevices(devices, {{}, {key}}, true, atSeat());
    EXPECT_TRUE(finding.ok) << "the one it cannot read is left alone anyway: " << finding.detail;
    // The switched-off mouse is left out of the count but still listed, with the key that turned
    // it off, so the user can see why it is not taken.
    EXPECT_TRUE(contains(finding.detail, "1 found, all readable")) << finding.detail;
    EXPECT_TRUE(contains(finding.detail, "\"Second Mouse\": left alone, switched off in the settings (excludeddevices: " +
                                             key + ")"))
        << finding.detail;
    // Having every mouse switched off is the user's choice and passes, unlike having no mouse at
    // all.
    const Finding allOff = checkPointerDevices({devices[1]}, {{}, {key}}, true, atSeat());
    EXPECT_TRUE(allOff.ok);
    EXPECT_TRUE(contains(allOff.detail, "every one found is switched off")) << allOff.detail;
}

TEST(DoctorChecksTest, UdevRuleNamesWhereItIsOrHowToInstallIt) {
    // An empty list means that the rule was found in no folder.
    const Finding missing = checkUdevRule({});
    EXPECT_FALSE(missing.ok);
    EXPECT_TRUE(contains(missing.fix, "packaging/udev/70-coastwheel.rules /etc/udev/rules.d/"));
    // The argument holds the places where the rule was found, and the detail repeats the path so
    // the user can tell which copy is meant.
    const Finding found = checkUdevRule({"/usr/lib/udev/rules.d/70-coastwheel.rules"});
    EXPECT_TRUE(found.ok);
    EXPECT_TRUE(contains(found.detail, "/usr/lib/udev/rules.d/70-coastwheel.rules"));
}

// The rule and the helper are of use only together, so each is taken away in turn and the fix must
// name the one that is absent.
TEST(DoctorChecksTest, MirrorIdentityNeedsTheRuleAndItsHelper) {
    const fs::path rule = "/usr/lib/udev/rules.d/81-coastwheel-mirror.rules";
    const fs::path helper = "/usr/lib/udev/coastwheel-mirror-identity";
    const Finding both = checkMirrorIdentity({rule}, helper);
    EXPECT_TRUE(both.ok);
    EXPECT_TRUE(contains(both.detail, rule.string()) && contains(both.detail, helper.string())) << both.detail;
    const Finding noRule = checkMirrorIdentity({}, helper);
    EXPECT_FALSE(noRule.ok);
    EXPECT_TRUE(contains(noRule.detail, "81-coastwheel-mirror.rules is in no rules folder")) << noRule.detail;
    EXPECT_TRUE(contains(noRule.fix, "packaging/udev/81-coastwheel-mirror.rules /etc/udev/rules.d/"));
    // The empty second argument stands for a helper that was not found. The detail must also name
    // the udev property that is affected.
    const Finding noHelper = checkMirrorIdentity({rule}, {});
    EXPECT_FALSE(noHelper.ok);
    EXPECT_TRUE(contains(noHelper.detail, "coastwheel-mirror-identity is in neither")) << noHelper.detail;
    EXPECT_TRUE(contains(noHelper.detail, "MOUSE_WHEEL_CLICK_ANGLE"));
    EXPECT_TRUE(contains(noHelper.fix, "coastwheel-mirror-identity /usr/lib/udev/"));
}

TEST(DoctorChecksTest, SessionBusDisplayAndTrayFromTheSessionFacts) {
    // Default facts describe a session with no bus and no display, such as a bare console.
    SessionFacts nothing;
    EXPECT_FALSE(checkSessionBus(nothing, kNames).ok);
    EXPECT_TRUE(contains(checkSessionBus(nothing, kNames).fix, "dbus-run-session -- coastwheel"));
    EXPECT_FALSE(checkDisplay(nothing, kNames).ok);
    EXPECT_TRUE(contains(checkDisplay(nothing, kNames).fix, "coastwheel --headless"));
    // Without a bus the check cannot tell whether a tray exists, so it says that rather than
    // claiming there is none.
    EXPECT_TRUE(contains(checkTray(nothing, kNames).detail, "cannot be looked for"));

    // Here the variables are set but lead nowhere: the bus refuses the connection and the
    // display's socket does not exist. The advice has to differ from the case where they are not
    // set.
    SessionFacts stale;
    stale.busAddress = "unix:path=/run/user/1000/bus";
    stale.busChecked = true;
    stale.busProblem = "/run/user/1000/bus: Connection refused";
    stale.x11Display = ":3";
    stale.x11SocketExists = false;
    EXPECT_TRUE(contains(checkSessionBus(stale, kNames).detail, "Connection refused"));
    // The variable names the user's bus already: exporting it again would change nothing.
    stale.userBusSocket = "/run/user/1000/bus";
    // The socket equals the path in busAddress, so the only useful fix left is to start a session
    // bus of its own.
    EXPECT_FALSE(contains(checkSessionBus(stale, kNames).fix, "export")) << checkSessionBus(stale, kNames).fix;
    EXPECT_TRUE(contains(checkSessionBus(stale, kNames).fix, "dbus-run-session -- coastwheel"));
    // Unset, with the user's bus there: the export is the fix, with the socket that is there.
    SessionFacts unset;
    unset.userBusSocket = "/run/user/1000/bus";
    EXPECT_TRUE(contains(checkSessionBus(unset, kNames).fix, "export DBUS_SESSION_BUS_ADDRESS=unix:path=/run/user/1000/bus"));
    // No bus of the user's anywhere: no export.
    EXPECT_FALSE(contains(checkSessionBus(nothing, kNames).fix, "export"));
    // Without a desktop no bus is needed, unless one is there to be used.
    const ProgramNames headless{"coastwheel", "org.coastwheel.Coastwheel", true};
    // With headless set, the absence of a bus passes; the next checks show that a bus which exists
    // but is not named, or is named but broken, still fails.
    EXPECT_TRUE(checkSessionBus(nothing, headless).ok);
    EXPECT_TRUE(contains(checkSessionBus(nothing, headless).detail, "--headless runs without it"));
    EXPECT_FALSE(checkSessionBus(unset, headless).ok);
    EXPECT_FALSE(checkSessionBus(stale, headless).ok) << "a bus named but broken is still said";
    EXPECT_TRUE(contains(checkDisplay(stale, kNames).detail, "DISPLAY=:3 names a display whose socket does not exist"));

    // A working desktop with neither kind of tray, so that the tray check alone fails.
    SessionFacts desktop;
    desktop.busAddress = "unix:path=/run/user/1000/bus";
    desktop.busChecked = true;
    desktop.x11Display = ":0";
    desktop.x11SocketExists = true;
    desktop.statusNotifierWatcher = false;
    desktop.xembedTray = false;
    EXPECT_TRUE(checkSessionBus(desktop, kNames).ok);
    EXPECT_TRUE(checkDisplay(desktop, kNames).ok);
    const Finding noTray = checkTray(desktop, kNames);
    EXPECT_FALSE(noTray.ok);
    EXPECT_TRUE(contains(noTray.fix, "gnome-shell-extension-appindicator"));
    // Either kind of tray is enough: first the XEmbed tray with no watcher, then the watcher while
    // the XEmbed state is unknown.
    desktop.xembedTray = true;
    EXPECT_TRUE(checkTray(desktop, kNames).ok);
    desktop.xembedTray = std::nullopt;
    desktop.statusNotifierWatcher = true;
    EXPECT_TRUE(contains(checkTray(desktop, kNames).detail, "StatusNotifierWatcher"));
}

TEST(DoctorChecksTest, OtherHoldersOfGrabbedDevicesAreNamedButTheDesktopsReadersAreNot) {
    SystemFacts system;
    system.devices = {wheelMouse("/dev/input/event3", "Wheel Mouse", true), keyboard("/dev/input/event4")};
    // A display server and logind normally keep input devices open, so they must not be reported
    // as conflicts.
    system.holders = {{200, "Xorg", "/dev/input/event3"}, {300, "systemd-logind", "/dev/input/event3"}};
    EXPECT_TRUE(checkOtherHolders(system, {}).ok);

    // One holder is added on the grabbed mouse and one on the keyboard. Only the first may be
    // named, which shows that the device held decides, and not just which program holds it.
    system.holders.push_back({400, "intercept", "/dev/input/event3"});
    system.holders.push_back({500, "keyd", "/dev/input/event4"});
    // The detail must mention these, because a holder among them would go unseen.
    system.uninspectedProcesses = 2;
    const Finding finding = checkOtherHolders(system, {});
    EXPECT_FALSE(finding.ok);
    EXPECT_TRUE(contains(finding.detail, "intercept (pid 400) holds /dev/input/event3 \"Wheel Mouse\" open"));
    // The keyboard is not taken, so whoever reads it is no conflict.
    EXPECT_FALSE(contains(finding.detail, "keyd"));
    EXPECT_FALSE(contains(finding.detail, "Xorg"));
    EXPECT_TRUE(contains(finding.detail, "2 processes of other users"));
    EXPECT_TRUE(contains(finding.fix, "kill 400"));
    // Telling the user to kill a program that reads only the keyboard would stop it for no reason.
    EXPECT_FALSE(contains(finding.fix, "kill 500"));
}

// Coastwheel counts as running only when three things agree: a process of that name holds a
// device, the same process holds /dev/uinput, and a mirror of the held device exists. The second
// half takes away one at a time.
TEST(DoctorChecksTest, CoastwheelHoldingItsOwnDevicesIsSaidAsRunningNeverAsAProgramToStop) {
    SystemFacts system;
    InputDeviceFacts mirror = wheelMouse("/dev/input/event7", "PIXART USB OPTICAL MOUSE", true);
    // The phys becomes "coastwheel/usb-1/input0" while the name stays the same, which pairs event7
    // with event5. "Other Mouse" has the same source phys, so its different name is what keeps it
    // from being paired.
    mirror.phys = mirrorPhys(mirror.phys);
    system.devices = {wheelMouse("/dev/input/event5", "PIXART USB OPTICAL MOUSE", true), mirror,
                      wheelMouse("/dev/input/event9", "Other Mouse", true)};
    system.holders = {{169, "coastwheel", "/dev/input/event5"}, {400, "evtest", "/dev/input/event9"}};
    // The pid matches the first holder, so the process reading the mouse is also the one that can
    // create mirrors.
    system.uinputHolders = {169};
    const auto running = checkRunningCoastwheel(system);
    // ASSERT rather than EXPECT, because the lines below dereference the optional.
    ASSERT_TRUE(running.has_value());
    EXPECT_TRUE(running->ok);
    EXPECT_TRUE(contains(running->detail, "Coastwheel is running (pid 169) and holds these devices:")) << running->detail;
    EXPECT_TRUE(contains(running->detail, "/dev/input/event5 \"PIXART USB OPTICAL MOUSE\", mirrored as /dev/input/event7"));
    EXPECT_FALSE(contains(running->detail, "Other Mouse"));
    const Finding others = checkOtherHolders(system, {});
    // Advice to stop pid 169 would make the user kill the very program being examined.
    EXPECT_FALSE(contains(others.fix, "kill 169")) << others.fix;
    EXPECT_FALSE(contains(others.detail, "coastwheel (pid 169)")) << others.detail;
    EXPECT_TRUE(contains(others.fix, "kill 400")) << "a program of someone else's is still named";

    // By name alone nothing is Coastwheel: without /dev/uinput, or without the mirror, it is another program.
    system.holders.erase(system.holders.begin() + 1);
    SystemFacts noUinput = system;
    noUinput.uinputHolders.clear();
    EXPECT_FALSE(checkRunningCoastwheel(noUinput).has_value());
    EXPECT_TRUE(contains(checkOtherHolders(noUinput, {}).fix, "kill 169"));
    SystemFacts noMirror = system;
    // Index 1 is the mirror; the held mouse stays at index 0.
    noMirror.devices.erase(noMirror.devices.begin() + 1);
    EXPECT_FALSE(checkRunningCoastwheel(noMirror).has_value());
    EXPECT_FALSE(checkOtherHolders(noMirror, {}).ok);
    // A mirror of another device of the same phys but another name is not this device's.
    SystemFacts otherName = system;
    // The phys still leads back to usb-1/input0, so only the name breaks the pairing here.
    otherName.devices[1].name = "Another Name";
    EXPECT_FALSE(checkRunningCoastwheel(otherName).has_value());
    EXPECT_TRUE(checkOtherHolders(system, {}).ok);
}

TEST(DoctorChecksTest, SettingsFileStatesAndWhereABrokenOneGoes) {
    const fs::path file = "/home/u/.config/coastwheel/org.coastwheel.Coastwheel.conf";
    // A fresh inspection, with no state set, passes: the user need not have stored any settings.
    SettingsFileInspection inspection;
    EXPECT_TRUE(checkSettings(file, inspection, kNames).ok);

    inspection.state = SettingsFileInspection::State::valid;
    EXPECT_TRUE(checkSettings(file, inspection, kNames).ok);
    // The file parses, but the value is not a number. The fix deletes the key instead of guessing
    // a value.
    inspection.unreadableValues = {{"decelerationspeed", "fast"}};
    const Finding badValue = checkSettings(file, inspection, kNames);
    EXPECT_FALSE(badValue.ok);
    EXPECT_TRUE(contains(badValue.detail, "decelerationspeed=fast"));
    EXPECT_EQ(badValue.fix, "coastwheel-defaults delete org.coastwheel.Coastwheel decelerationspeed");

    // Cleared so that the range checks below are not failed by the value left from above.
    inspection.unreadableValues.clear();
    // Takes both ends of the range and a value between them, since 0 and 4 themselves are allowed.
    for (const double inRange : {0.0, 1.0, 4.0}) {
        inspection.values = {{"wheelacceleration", inRange}};
        EXPECT_TRUE(checkSettings(file, inspection, kNames).ok) << inRange;
    }
    struct OutOfRange {
        double stored;
        const char* said;
    };
    // The message also gives the value actually used, the nearest end of the range: 9 is used as 4
    // and -1 as 0. The fix writes 1 in both cases, not that end.
    for (const OutOfRange& c : {OutOfRange{9.0, "wheelacceleration=9 is out of range: it takes 0 to 4 (used as 4)"},
                                OutOfRange{-1.0, "wheelacceleration=-1 is out of range: it takes 0 to 4 (used as 0)"}}) {
        inspection.values = {{"wheelacceleration", c.stored}};
        const Finding outside = checkSettings(file, inspection, kNames);
        EXPECT_FALSE(outside.ok) << c.stored;
        EXPECT_TRUE(contains(outside.detail, c.said)) << outside.detail;
        EXPECT_EQ(outside.fix, "coastwheel-defaults write org.coastwheel.Coastwheel wheelacceleration 1");
    }
    // Empties the list again, so what follows depends on the file's state only.
    inspection.values.clear();

    inspection.state = SettingsFileInspection::State::unparsable;
    inspection.problem = "Key file contains line “x” which is not a key-value pair";
    // Where the broken file would be moved. The user must be told this name, since the settings
    // would otherwise seem to have vanished.
    inspection.asidePath = file.string() + ".broken-20260101T000000Z";
    const Finding broken = checkSettings(file, inspection, kNames);
    EXPECT_FALSE(broken.ok);
    EXPECT_TRUE(contains(broken.detail, "renames it to " + inspection.asidePath.string()));
    EXPECT_TRUE(contains(broken.fix, "mv " + file.string()));

    // A file that cannot be opened is reported with the system's reason, apart from one that opens
    // but does not parse.
    inspection.state = SettingsFileInspection::State::unreadable;
    inspection.problem = "Permission denied";
    EXPECT_TRUE(contains(checkSettings(file, inspection, kNames).detail, "cannot be read (Permission denied)"));
}

/// The doctor's look at a settings file written here, as --doctor makes it.
class DoctorSettingsFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "doctor-settings-XXXXXX").string();
        // mkdtemp replaces the X's in the string's own buffer, so the string must be writable and
        // holds the real name afterwards. If it fails, ASSERT leaves SetUp before folder is set,
        // and gtest skips the test body.
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        folder = pattern;
    }
    void TearDown() override {
        std::error_code ignored;
        // The error_code overload reports a failed removal there instead of throwing, so cleaning
        // up cannot fail a test.
        fs::remove_all(folder, ignored);
    }
    // Follows the whole path from text on disk through inspectSettingsFile to the finding. Each
    // call overwrites the same file, so a test may call it more than once and sees only the latest
    // text.
    Finding check(const std::string& text) {
        const fs::path file = folder / "org.coastwheel.Coastwheel.conf";
        // The temporary stream is destroyed at the end of this statement, which flushes and closes
        // the file before it is inspected.
        std::ofstream(file) << text;
        return checkSettings(file, inspectSettingsFile(file), kNames);
    }
    fs::path folder;
};

TEST_F(DoctorSettingsFileTest, AMisspeltKeyIsNamedWithTheSettingItIsASlipOf) {
    // The second key is spelt correctly and in range, so the failure comes from the misspelt one
    // alone.
    const Finding finding = check("[Settings]\ninvertscroling=true\ndecelerationspeed=100\n");
    EXPECT_FALSE(finding.ok);
    EXPECT_FALSE(contains(finding.detail, "reads well")) << finding.detail;
    EXPECT_TRUE(contains(finding.detail, "invertscroling is no setting of any Coastwheel program; did you mean invertscrolling?"))
        << finding.detail;
    // The fix carries the stored value over to the right key, so the user's choice of true is not
    // lost by the deletion.
    EXPECT_EQ(finding.fix, "coastwheel-defaults delete org.coastwheel.Coastwheel invertscroling && "
                           "coastwheel-defaults write org.coastwheel.Coastwheel invertscrolling true");
}

// Keys are matched by exact case, so this one is not read as the setting; the fix keeps its value
// 50.
TEST_F(DoctorSettingsFileTest, AKeyInTheWrongCaseIsASlipToo) {
    const Finding finding = check("[Settings]\nDecelerationSpeed=50\n");
    EXPECT_FALSE(finding.ok);
    EXPECT_TRUE(contains(finding.detail, "did you mean decelerationspeed?")) << finding.detail;
    EXPECT_TRUE(contains(finding.fix, "write org.coastwheel.Coastwheel decelerationspeed 50")) << finding.fix;
}

TEST_F(DoctorSettingsFileTest, AKeyNoProgramReadsAndNothingIsNearIsNamedForDeletion) {
    const Finding finding = check("[Settings]\nfrobnicate=1\n");
    EXPECT_FALSE(finding.ok);
    EXPECT_TRUE(contains(finding.detail, "frobnicate is no setting of any Coastwheel program, so it is left alone"))
        << finding.detail;
    EXPECT_FALSE(contains(finding.detail, "did you mean")) << finding.detail;
    // With no similar setting to move the value to, the fix is a deletion only.
    EXPECT_EQ(finding.fix, "coastwheel-defaults delete org.coastwheel.Coastwheel frobnicate");
}

TEST_F(DoctorSettingsFileTest, AMisspeltGroupIsNamedWithTheGroupTheProgramReads) {
    // The same path that check() writes, needed because the expected fix contains it.
    const fs::path file = folder / "org.coastwheel.Coastwheel.conf";
    const Finding finding = check("[Setings]\ninvertscrolling=true\n");
    EXPECT_FALSE(finding.ok);
    EXPECT_TRUE(contains(finding.detail, "[Setings] is no group the program reads; did you mean [Settings]?"))
        << finding.detail;
    // The brackets are escaped because sed would read them as a character class, and the anchors
    // limit the change to a line holding just the group header.
    EXPECT_EQ(finding.fix, "sed -i 's/^\\[Setings\\]$/[Settings]/' " + file.string());
    // Other groups are the user's own and are kept without a word.
    EXPECT_TRUE(check("[Settings]\ninvertscrolling=true\n[Notes]\nwhy=a b\n").ok);
}

struct StoredOutOfRange {
    // A whole key=value line, put under [Settings] as it stands.
    const char* stored;
    const char* said;
    const char* fix;
};

TEST_F(DoctorSettingsFileTest, NumbersOutsideTheirRangeAreNamedWithTheDefaultAsTheFix) {
    // The rows cover different kinds of limit. A value of 0 fails where the range starts above 0,
    // 99999 is over the upper end, and 0.5 falls in the gap of HoldAndScrollSpeed, which allows
    // -1000 to -1 and 1 to 1000 but nothing between.
    for (const StoredOutOfRange& c :
         {StoredOutOfRange{"decelerationspeed=99999", "decelerationspeed=99999 is out of range: it takes above 0 up to 10000",
                           "write org.coastwheel.Coastwheel decelerationspeed 100"},
          StoredOutOfRange{"decelerationspeed=0", "decelerationspeed=0 is out of range: it takes above 0 up to 10000",
                           "write org.coastwheel.Coastwheel decelerationspeed 100"},
          StoredOutOfRange{"pixelsperdetent=0", "pixelsperdetent=0 is out of range: it takes above 0 up to 500 pixels (used as 10)",
                           "write org.coastwheel.Coastwheel pixelsperdetent 10"},
          StoredOutOfRange{"HoldAndScrollSpeed=0.5", "HoldAndScrollSpeed=0.5 is out of range: it takes 1 to 1000 or -1000 to -1",
                           "write org.coastwheel.Coastwheel HoldAndScrollSpeed -3"},
          StoredOutOfRange{"HoldAndScrollDelay=-5", "HoldAndScrollDelay=-5 is out of range: it takes above 0 up to 600 tenths of a second",
                           "write org.coastwheel.Coastwheel HoldAndScrollDelay 50"}}) {
        const Finding finding = check(std::string("[Settings]\n") + c.stored + "\n");
        EXPECT_FALSE(finding.ok) << c.stored;
        EXPECT_TRUE(contains(finding.detail, c.said)) << finding.detail;
        // The fix writes the default, such as 100 for decelerationspeed, whether the stored value
        // was too high or too low.
        EXPECT_TRUE(contains(finding.fix, c.fix)) << finding.fix;
    }
    // The ends of each range are values a user may set.
    EXPECT_TRUE(check("[Settings]\ndecelerationspeed=10000\npixelsperdetent=0.1\nHoldAndScrollSpeed=-1\n"
                      "HoldAndScrollDelay=600\nwheelacceleration=0\n")
                    .ok);
}

TEST(DoctorChecksTest, AutostartOnOffOrPointingElsewhere) {
    AutostartFacts facts;
    facts.self = "/usr/bin/coastwheel";
    // With no autostart directory known the check fails, unlike a known directory without entries,
    // which simply means off.
    EXPECT_FALSE(checkAutostart(facts).ok);

    facts.directory = "/home/u/.config/autostart";
    const Finding off = checkAutostart(facts);
    EXPECT_TRUE(off.ok);
    EXPECT_TRUE(contains(off.detail, "off"));

    // The entry is there but starts another binary, so a login would run that one instead of
    // facts.self.
    facts.entries = {{"/home/u/.config/autostart/org.coastwheel.Coastwheel.desktop", fs::path("/opt/old/coastwheel")}};
    const Finding elsewhere = checkAutostart(facts);
    EXPECT_FALSE(elsewhere.ok);
    EXPECT_TRUE(contains(elsewhere.detail, "starts /opt/old/coastwheel, not /usr/bin/coastwheel"));
    EXPECT_TRUE(contains(elsewhere.fix, "rm /home/u/.config/autostart/org.coastwheel.Coastwheel.desktop"));

    // The old entry stays in the list, so this shows that one entry starting this binary is enough
    // to pass. The space in its name must come through unchanged.
    facts.entries.push_back({"/home/u/.config/autostart/my entry.desktop", fs::path("/usr/bin/coastwheel")});
    const Finding on = checkAutostart(facts);
    EXPECT_TRUE(on.ok);
    EXPECT_TRUE(contains(on.detail, "on: /home/u/.config/autostart/my entry.desktop"));
}

TEST(DoctorChecksTest, PrintedFindingsShowFixesOnlyForFailures) {
    std::ostringstream out;
    // Three shapes of finding: a plain pass, a failure with a fix, and a pass whose detail has two
    // lines. In the output "ok" is padded to the width of "FAIL", and the second detail line,
    // indented by two spaces here, comes out with six so that it lines up under the text.
    printFindings(out, {{"/dev/uinput", true, "present and writable", {}},
                        {"udev rule", false, "missing", "sudo install"},
                        {"pointer devices", true, "1 found:\n  /dev/input/event3", {}}});
    EXPECT_EQ(out.str(),
              "ok    /dev/uinput: present and writable\n"
              "FAIL  udev rule: missing\n"
              "      fix: sudo install\n"
              "ok    pointer devices: 1 found:\n"
              "      /dev/input/event3\n");
}

}  // namespace
}  // namespace coastwheel::linux_platform::doctor

namespace coastwheel::linux_platform::doctor {
namespace {

TEST(DoctorChecksTest, TheUinputGrantIsNamedWithWhatItGivesOrHowToOptIn) {
    NodeFacts writable;
    writable.exists = true;
    writable.writable = true;
    // The node exists but cannot be written, which sets the failing row apart from a node that is
    // absent.
    NodeFacts closed;
    closed.exists = true;
    // Write access passes with or without the package's rule, but the detail must say in both
    // cases what power it gives. Only a node that cannot be written gets a fix, and that fix is to
    // opt in by installing the package.
    const struct {
        const char* situation;
        std::vector<std::filesystem::path> found;
        NodeFacts uinput;
        bool ok;
        const char* says;
        const char* fix;
    } cases[] = {
        {"the package's rule", {"/usr/lib/udev/rules.d/70-coastwheel-uinput-access.rules"}, writable, true,
         "virtual keyboard that types into any session", ""},
        {"no rule, writable anyway", {}, writable, true, "gives the same power", ""},
        {"no rule, not writable", {}, closed, false, "no mirror can be made", "sudo apt install ./coastwheel-uinput-access_*.deb"},
    };
    for (const auto& one : cases) {
        const Finding finding = checkUinputAccessRule(one.found, one.uinput, atSeat());
        EXPECT_EQ(finding.ok, one.ok) << one.situation;
        EXPECT_NE(finding.detail.find(one.says), std::string::npos) << one.situation << ": " << finding.detail;
        // find("") returns 0, so for the rows that pass this line sets no condition on the fix.
        EXPECT_NE(finding.fix.find(one.fix), std::string::npos) << one.situation << ": " << finding.fix;
        // Runs only for the row that has a path; the detail must show where the rule was found.
        for (const auto& path : one.found) EXPECT_NE(finding.detail.find(path.string()), std::string::npos);
    }
}

}  // namespace
}  // namespace coastwheel::linux_platform::doctor
