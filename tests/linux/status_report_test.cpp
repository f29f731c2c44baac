// The Status part's lines: each device with what the tap does with it and why not, /dev/uinput,
// the tray and the problems, with the fixes --doctor gives.

#include "platform/linux/doctor/status_report.hpp"

#include <gtest/gtest.h>
#include <linux/input-event-codes.h>

#include <functional>
#include <string>
#include <vector>

namespace coastwheel::linux_platform::doctor {
namespace {

// Checks the report lines that statusLines makes from hand-built facts, and the HTML that
// statusHtml makes from such lines. The device helpers fill in the event codes a device reports,
// withUinput wraps the devices in SystemFacts, and each StatusCase pairs those facts with the
// device lines expected for them. The order under test is devices first, then /dev/uinput, the
// tray and last the problems. Several expected fixes come from the check functions themselves, so
// the report has to agree with those checks word for word.
InputDeviceFacts wheelMouse(const std::string& node, bool readable = true) {
    InputDeviceFacts device{node, "Logitech M705", "usb-1/input0", {}, readable};
    device.description.name = device.name;
    for (const int code : {REL_X, REL_Y, REL_WHEEL, REL_WHEEL_HI_RES}) device.description.enableEvent(EV_REL, code);
    device.description.enableEvent(EV_KEY, BTN_LEFT);
    return device;
}

// Has no relative axes at all, so its "touchpad, read" line has to come from the absolute
// multitouch axes, the finger tools and the pointer property. BTN_LEFT is shared with the mice and
// cannot tell them apart.
InputDeviceFacts touchpad(const std::string& node) {
    InputDeviceFacts device{node, "SynPS/2 Synaptics TouchPad", "isa0060/serio1/input0", {}, true};
    device.description.name = device.name;
    for (const int code : {ABS_X, ABS_Y, ABS_MT_SLOT, ABS_MT_POSITION_X, ABS_MT_POSITION_Y})
        device.description.enableEvent(EV_ABS, code);
    for (const int code : {BTN_TOUCH, BTN_TOOL_FINGER, BTN_TOOL_DOUBLETAP, BTN_LEFT}) device.description.enableEvent(EV_KEY, code);
    device.description.enableProperty(INPUT_PROP_POINTER);
    return device;
}

InputDeviceFacts keyboardWithWheel(const std::string& node) {
    InputDeviceFacts device{node, "Media Keyboard", "usb-2/input1", {}, true};
    device.description.name = device.name;
    // The kernel numbers the top letter row consecutively, KEY_Q 16 to KEY_P 25, so the loop
    // enables ten letter keys. The wheel added below makes the letters the one reason for leaving
    // this device alone.
    for (int code = KEY_Q; code <= KEY_P; ++code) device.description.enableEvent(EV_KEY, code);
    device.description.enableEvent(EV_REL, REL_WHEEL);
    return device;
}

InputDeviceFacts mouseWithoutWheel(const std::string& node) {
    InputDeviceFacts device{node, "Trackball", "usb-3/input0", {}, true};
    device.description.name = device.name;
    device.description.enableEvent(EV_REL, REL_X);
    device.description.enableEvent(EV_REL, REL_Y);
    device.description.enableEvent(EV_KEY, BTN_LEFT);
    return device;
}

// A passing finding with an empty fix; the report puts "Tray: " before its text.
const Finding kTray{"tray", true, "an XEmbed tray owns _NET_SYSTEM_TRAY_S0", {}};

SystemFacts withUinput(std::vector<InputDeviceFacts> devices) {
    SystemFacts facts;
    // Present and writable, so a wheel mouse is not refused for want of a mirror unless a case
    // overrides this.
    facts.uinput = {true, true};
    facts.devices = std::move(devices);
    return facts;
}

struct StatusCase {
    const char* label;
    SystemFacts facts;
    std::vector<StatusLine> devices;  ///< the lines before /dev/uinput's
};

// Lets googletest print the label for a failing case instead of the bytes of the struct.
std::ostream& operator<<(std::ostream& out, const StatusCase& c) { return out << c.label; }

class StatusLines : public ::testing::TestWithParam<StatusCase> {};

TEST_P(StatusLines, SayWhatTheTapDoesWithEachDeviceAndWhy) {
    const StatusCase& c = GetParam();
    const auto lines = statusLines(c.facts, {}, kTray, {});
    // The two extra lines are /dev/uinput and the tray, so three devices give five lines. A wrong
    // count has to stop the test here, because the loop indexes lines by the expected size.
    ASSERT_EQ(lines.size(), c.devices.size() + 2);
    for (std::size_t i = 0; i < c.devices.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(lines[i], c.devices[i]);
    }
    // With no problems passed, the /dev/uinput line directly follows the devices: index 1 after
    // one device. Its state must match both flags, while only the start of its text is compared.
    EXPECT_EQ(lines[c.devices.size()].ok, c.facts.uinput.exists && c.facts.uinput.writable);
    EXPECT_TRUE(lines[c.devices.size()].text.starts_with("/dev/uinput: "));
    EXPECT_EQ(lines.back(), (StatusLine{true, "Tray: an XEmbed tray owns _NET_SYSTEM_TRAY_S0", {}}));
}

// Made for event9 but expected for event5 in the Unreadable case, so this fix must not depend on
// the node.
const std::string kReload = checkPointerDevices({wheelMouse("/dev/input/event9", false)}, {}, false, {}).fix;
const std::string kModprobe = checkUinput({false, false}, false, {}).fix;

INSTANTIATE_TEST_SUITE_P(
    Facts, StatusLines,
    ::testing::Values(
        StatusCase{"TakenAndRead",
                   withUinput({wheelMouse("/dev/input/event5"), touchpad("/dev/input/event6")}),
                   {{true, "\"Logitech M705\" (/dev/input/event5): wheel, taken", {}},
                    {true, "\"SynPS/2 Synaptics TouchPad\" (/dev/input/event6): touchpad, read (its scrolling stays the desktop's)", {}}}},
        StatusCase{"Unreadable", withUinput({wheelMouse("/dev/input/event5", false)}),
                   {{false, "\"Logitech M705\" (/dev/input/event5): wheel, not taken: /dev/input/event5 cannot be read by you", kReload}}},
        StatusCase{"NoUinput",
                   [] {
                       SystemFacts facts = withUinput({wheelMouse("/dev/input/event5"), touchpad("/dev/input/event6")});
                       // Without uinput the mouse fails and carries the fix for the missing
                       // module, while the touchpad stays ok: it is only read and needs no mirror.
                       facts.uinput = {false, false};
                       return facts;
                   }(),
                   {{false, "\"Logitech M705\" (/dev/input/event5): wheel, not taken: no mirror can be made (see /dev/uinput)", kModprobe},
                    {true, "\"SynPS/2 Synaptics TouchPad\" (/dev/input/event6): touchpad, read (its scrolling stays the desktop's)", {}}}},
        StatusCase{"HeldByAnotherProgram",
                   [] {
                       SystemFacts facts = withUinput({wheelMouse("/dev/input/event5")});
                       // Xorg comes first in the list, yet the line must name evtest and its pid
                       // 4242, so the display server is passed over rather than the first holder
                       // reported.
                       facts.holders = {{812, "Xorg", "/dev/input/event5"}, {4242, "evtest", "/dev/input/event5"}};
                       return facts;
                   }(),
                   {{false, "\"Logitech M705\" (/dev/input/event5): wheel, not taken: evtest (pid 4242) holds it",
                     "stop it, or leave the device out of its configuration: kill 4242"}}},
        StatusCase{"HeldByTheDisplayServerOnly",
                   [] {
                       SystemFacts facts = withUinput({wheelMouse("/dev/input/event5")});
                       // The same Xorg entry without evtest: the mouse counts as taken, so this
                       // holder alone is no obstacle.
                       facts.holders = {{812, "Xorg", "/dev/input/event5"}};
                       return facts;
                   }(),
                   {{true, "\"Logitech M705\" (/dev/input/event5): wheel, taken", {}}}},
        StatusCase{"LeftAloneAndWhy",
                   withUinput({wheelMouse("/dev/input/event5"), keyboardWithWheel("/dev/input/event3"),
                               mouseWithoutWheel("/dev/input/event7")}),
                   {{true, "\"Logitech M705\" (/dev/input/event5): wheel, taken", {}},
                    {true, "\"Media Keyboard\" (/dev/input/event3): left alone: it has the keys of a keyboard, which are not ours to read", {}},
                    {true, "\"Trackball\" (/dev/input/event7): left alone: it has no scroll wheel", {}}}},
        StatusCase{"OurOwnDevicesAreNotListed",
                   [] {
                       InputDeviceFacts mirror = wheelMouse("/dev/input/event12");
                       // Name and wheel stay those of the real mouse, so the marked phys is what
                       // sets the mirror apart.
                       mirror.phys = mirrorPhys(mirror.phys);
                       InputDeviceFacts scroll = wheelMouse("/dev/input/event13");
                       // Only the outer name changes; description.name is still that of the mouse.
                       // The device has a wheel and is readable, so it would get a line of its own
                       // if it were not recognised.
                       scroll.name = std::string(kOwnScrollDeviceName);
                       scroll.phys = "";
                       return withUinput({wheelMouse("/dev/input/event5"), mirror, scroll});
                   }(),
                   {{true, "\"Logitech M705\" (/dev/input/event5): wheel, taken", {}}}},
        StatusCase{"NothingToTake", withUinput({mouseWithoutWheel("/dev/input/event7")}),
                   {{false, "No mouse with a scroll wheel and no touchpad found", checkPointerDevices({}, {}, false, {}).fix},
                    {true, "\"Trackball\" (/dev/input/event7): left alone: it has no scroll wheel", {}}}}),
    [](const ::testing::TestParamInfo<StatusCase>& tested) { return std::string(tested.param.label); });

TEST(StatusLinesTest, ProblemsComeLastEachOnALineOfItsOwn) {
    const std::vector<std::string> problems{"/dev/input/event5 (Logitech M705) is held by another program, so Coastwheel leaves it alone.",
                                            "The udev monitor could not be opened, so input devices plugged in later are not taken."};
    const auto lines = statusLines(withUinput({wheelMouse("/dev/input/event5")}), {}, kTray, problems);
    // One device, /dev/uinput, the tray and two problems make five lines, which puts the problems
    // at indexes 3 and 4.
    ASSERT_EQ(lines.size(), 5u);
    EXPECT_EQ(lines[3], (StatusLine{false, problems[0], {}}));
    EXPECT_EQ(lines[4], (StatusLine{false, problems[1], {}}));
}

TEST(StatusLinesTest, WithoutATrayTheFixSaysHowToGetOne) {
    SessionFacts session;
    session.statusNotifierWatcher = false;
    session.xembedTray = false;
    // Uses the real check with neither kind of tray present, to show that its fix reaches the
    // report.
    const Finding tray = checkTray(session, {"coastwheel", "org.coastwheel.Coastwheel"});
    const auto lines = statusLines(withUinput({}), {}, tray, {});
    EXPECT_FALSE(lines.back().ok);
    EXPECT_NE(lines.back().fix.find("gnome-shell-extension-appindicator"), std::string::npos) << lines.back().fix;
}

TEST(StatusHtmlTest, EscapesWhatDevicesCallThemselvesAndPutsTheFixUnderTheLine) {
    // The name holds quotes, a tag and an ampersand, so each kind of escaping is exercised at
    // once.
    const std::string html = statusHtml({{false, "\"<b>Evil</b> & Co\" (/dev/input/event5): wheel, not taken", "kill 12"},
                                         {true, "Tray: fine", {}}});
    EXPECT_EQ(html.find("<b>Evil</b>"), std::string::npos) << html;
    EXPECT_NE(html.find("&quot;&lt;b&gt;Evil&lt;/b&gt; &amp; Co&quot;"), std::string::npos) << html;
    const auto fix = html.find("<code>kill 12</code>");
    // The position is used below, so a missing fix has to end the test here.
    ASSERT_NE(fix, std::string::npos) << html;
    EXPECT_LT(fix, html.find("Tray: fine"));
    // Searches on from just past the first fix; a second match would mean that the tray line,
    // whose fix is empty, got one too.
    EXPECT_EQ(html.find("<code>", fix + 1), std::string::npos) << "an ok line has no fix";
}

}  // namespace
}  // namespace coastwheel::linux_platform::doctor
