/*
 * Checks how a device description, a phys string and the user's rules together decide whether a
 * device is grabbed, read without a grab or left alone, and how the name and phys of a mirror are
 * formed. Descriptions mostly come from evemu recordings, so the decisions are tested without real
 * hardware. A table of cases runs through one parameterised test; the separate tests after it
 * alter vendor, product or name, or call the identity functions directly. A mirror is marked by
 * the prefix "coastwheel/" on its phys, and the selection tests rely on that same mark.
 */
#include "platform/linux/input/device_selection.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

namespace coastwheel::linux_platform {
namespace {

namespace fs = std::filesystem;

const fs::path kFixtures = COASTWHEEL_LINUX_FIXTURES;
const fs::path kRecordings = COASTWHEEL_RECORDINGS;
const fs::path kKeyboard = fs::path(COASTWHEEL_SOURCE_DIR) / "tests/replay/fixtures/keyboard.evemu";

// Both wheel codes are enabled, as on a mouse with high-resolution scrolling. Passed as the change
// of a case, it edits only the description loaded for that case.
void addWheel(DeviceDescription& device) {
    device.enableEvent(EV_REL, REL_WHEEL);
    device.enableEvent(EV_REL, REL_WHEEL_HI_RES);
}

struct SelectionCase {
    // Also used as the test name's suffix, so gtest needs it to be unique and made of letters,
    // digits and underscores only.
    const char* label;
    fs::path recording;
    /// Changes made to the recorded description, e.g. a keyboard given a wheel.
    std::function<void(DeviceDescription&)> change;
    // Given apart from the recording, so that one recording can stand for a real device in one
    // case and for its mirror in another.
    std::string phys;
    /// Names the user asked for; "*" stands for the device's own name.
    std::vector<std::string> named;
    DeviceHandling expected;
};

// gtest finds this by argument-dependent lookup and prints the label for a failing case; without
// it the parameter would be dumped as bytes.
std::ostream& operator<<(std::ostream& out, const SelectionCase& c) { return out << c.label; }

class DeviceSelection : public ::testing::TestWithParam<SelectionCase> {};

TEST_P(DeviceSelection, DecidesFromTheDescription) {
    const SelectionCase& c = GetParam();
    DeviceDescription device = loadEvemuRecording(c.recording).device;
    // An empty std::function tests false; calling it would throw std::bad_function_call.
    if (c.change) c.change(device);
    DeviceSelectionRules rules;
    // The star is resolved after the change has run, so the rule holds the name the device has
    // when it is judged.
    for (const std::string& name : c.named) rules.namedDevices.push_back(name == "*" ? device.name : name);
    EXPECT_EQ(selectDevice(device, c.phys, rules), c.expected) << device.name;
}

// Neighbouring rows differ in one point, which shows what decides. A keyboard with a wheel is left
// alone until the user names it, and naming one without a wheel changes nothing. The mirror mark
// beats even a given name, but counts only as the full prefix: "usb-1/coastwheel/input0" and
// "coastwheel-other/usb-1" are still grabbed.
INSTANTIATE_TEST_SUITE_P(
    Devices, DeviceSelection,
    ::testing::Values(
        SelectionCase{"WheelMouse", kRecordings / "pixart-usb-optical-mouse-wheel-desc.evemu", {}, "usb-0000:00:14.0-1/input0", {},
                      DeviceHandling::grab},
        SelectionCase{"HorizontalWheelMouse", kRecordings / "pixart-usb-optical-mouse-hwheel-desc-edited.evemu", {}, "", {},
                      DeviceHandling::grab},
        SelectionCase{"HiResMouse", kFixtures / "hires-wheel-mouse.evemu", {}, "", {}, DeviceHandling::grab},
        SelectionCase{"VirtualPointerWithWheel", kRecordings / "xen-virtual-pointer-wheel-desc.evemu", {}, "", {},
                      DeviceHandling::grab},
        SelectionCase{"Touchpad", kRecordings / "libinput-litest-touchpad-synaptics-t440-desc.evemu", {}, "isa0060/serio1/input0",
                      {}, DeviceHandling::readWithoutGrab},
        SelectionCase{"SemiMultitouchPad", kRecordings / "alps-dualpoint-touchpad-desc.evemu", {}, "", {},
                      DeviceHandling::readWithoutGrab},
        SelectionCase{"Keyboard", kKeyboard, {}, "usb-0000:00:14.0-2/input0", {}, DeviceHandling::leaveAlone},
        SelectionCase{"KeyboardWithWheel", kKeyboard, addWheel, "", {}, DeviceHandling::leaveAlone},
        SelectionCase{"KeyboardWithWheelNamedByUser", kKeyboard, addWheel, "", {"*"}, DeviceHandling::grab},
        SelectionCase{"KeyboardWithWheelOtherNameGiven", kKeyboard, addWheel, "", {"PIXART USB OPTICAL MOUSE"},
                      DeviceHandling::leaveAlone},
        SelectionCase{"NamedKeyboardWithoutWheel", kKeyboard, {}, "", {"*"}, DeviceHandling::leaveAlone},
        // A mirror has its device's name: only the phys tells them apart.
        SelectionCase{"OwnMirrorByPhys", kFixtures / "hires-wheel-mouse.evemu", {}, "coastwheel/usb-1/input0", {},
                      DeviceHandling::leaveAlone},
        SelectionCase{"OwnMirrorOfADeviceWithoutPhys", kFixtures / "hires-wheel-mouse.evemu", {}, "coastwheel/", {},
                      DeviceHandling::leaveAlone},
        SelectionCase{"OwnMirrorEvenWhenNamed", kFixtures / "hires-wheel-mouse.evemu", {}, "coastwheel/usb-1/input0", {"*"},
                      DeviceHandling::leaveAlone},
        SelectionCase{"OwnMirrorOfAKeyboardNamedByUser", kKeyboard, addWheel, "coastwheel/usb-2/input0", {"*"},
                      DeviceHandling::leaveAlone},
        SelectionCase{"MarkOnlyAtTheStartOfThePhys", kFixtures / "hires-wheel-mouse.evemu", {}, "usb-1/coastwheel/input0",
                      {}, DeviceHandling::grab},
        SelectionCase{"OtherPrefixIsNoMark", kFixtures / "hires-wheel-mouse.evemu", {}, "coastwheel-other/usb-1", {},
                      DeviceHandling::grab}),
    [](const ::testing::TestParamInfo<SelectionCase>& tested) { return std::string(tested.param.label); });

TEST(DeviceChoice, TheKeyIsVendorProductAndNameSoAnotherPortIsTheSameDevice) {
    DeviceDescription mouse = loadEvemuRecording(kFixtures / "hires-wheel-mouse.evemu").device;
    // The key pads to four digits and uses lower case: 0x46d becomes 046d and 0xC077 becomes c077.
    mouse.vendor = 0x46d;
    mouse.product = 0xC077;
    EXPECT_EQ(deviceChoiceKey(mouse), "046d:c077 " + mouse.name);
    // The first list holds names the user asked for, the second the keys of devices switched off.
    const DeviceSelectionRules rules{{}, {deviceChoiceKey(mouse)}};
    EXPECT_EQ(selectDevice(mouse, "usb-0000:00:14.0-1/input0", rules), DeviceHandling::leaveAlone);
    EXPECT_EQ(selectDevice(mouse, "usb-0000:00:14.0-4/input0", rules), DeviceHandling::leaveAlone) << "another port";
    // The same rules still list the key, yet the answer is what the device would get if it were
    // switched on.
    EXPECT_EQ(handlingWhenSwitchedOn(mouse, "usb-0000:00:14.0-1/input0", rules), DeviceHandling::grab);

    // Another model of the same name, or the same model under another name, is still taken.
    DeviceDescription otherModel = mouse;
    // The key is now 046d:c078, which the rules do not hold.
    otherModel.product = 0xc078;
    EXPECT_EQ(selectDevice(otherModel, "", rules), DeviceHandling::grab);
    DeviceDescription renamed = mouse;
    renamed.name += " 2";
    EXPECT_EQ(selectDevice(renamed, "", rules), DeviceHandling::grab);
}

TEST(DeviceChoice, ASwitchedOffDeviceStaysAloneEvenWhenNamedAndATouchpadIsNotRead) {
    DeviceDescription mouse = loadEvemuRecording(kFixtures / "hires-wheel-mouse.evemu").device;
    const DeviceDescription pad =
        loadEvemuRecording(kRecordings / "libinput-litest-touchpad-synaptics-t440-desc.evemu").device;
    // The mouse is in both lists, so this shows that being switched off wins over being named.
    const DeviceSelectionRules rules{{mouse.name}, {deviceChoiceKey(mouse), deviceChoiceKey(pad)}};
    EXPECT_EQ(selectDevice(mouse, "", rules), DeviceHandling::leaveAlone);
    EXPECT_EQ(selectDevice(pad, "", rules), DeviceHandling::leaveAlone);
    EXPECT_EQ(handlingWhenSwitchedOn(pad, "", rules), DeviceHandling::readWithoutGrab);
    // Our own mirror of it is never one to switch on.
    EXPECT_EQ(handlingWhenSwitchedOn(mouse, "coastwheel/usb-1/input0", rules), DeviceHandling::leaveAlone);
}

TEST(MirrorIdentity, NameIsTheDeviceName) {
    EXPECT_EQ(mirrorName("Logitech USB Receiver"), "Logitech USB Receiver");
    EXPECT_EQ(mirrorName(""), "");
    // 79 bytes is the longest name kept whole; uinput's 80-byte field also needs a terminating
    // zero.
    EXPECT_EQ(mirrorName(std::string(79, 'n')), std::string(79, 'n'));
}

TEST(MirrorIdentity, LongNamesAreCutAtACharacterBoundaryToFitUinput) {
    // 70 two-byte characters (140 bytes): the cut must not split one of them.
    std::string longName;
    for (int i = 0; i < 70; ++i) longName += "\xC3\xA9";
    const std::string name = mirrorName(longName);
    // 79 / 2 leaves one byte over, so the cut steps back to 39 * 2 = 78.
    EXPECT_EQ(name.size(), 78u) << "39 whole characters fit 79 bytes";
    EXPECT_EQ(longName.compare(0, name.size(), name), 0);
}

TEST(MirrorIdentity, PhysIsMarkedAndGivesTheDevicesPhysBack) {
    const std::string phys = mirrorPhys("usb-0000:00:14.0-1/input0");
    EXPECT_EQ(phys, "coastwheel/usb-0000:00:14.0-1/input0");
    EXPECT_TRUE(isOwnMirror(phys));
    EXPECT_EQ(sourcePhysOf(phys), "usb-0000:00:14.0-1/input0");
    // A mirror of a device without phys gives back an empty string, not nullopt, which is kept for
    // a phys that has no mark.
    EXPECT_EQ(sourcePhysOf(mirrorPhys("")), "");
    EXPECT_FALSE(isOwnMirror("usb-0000:00:14.0-1/input0"));
    EXPECT_EQ(sourcePhysOf("usb-0000:00:14.0-1/input0"), std::nullopt);
    EXPECT_EQ(sourcePhysOf(""), std::nullopt);
}

TEST(MirrorIdentity, LongPhysFitsUinputsLimit) {
    // The cut takes bytes from the end, so the mark at the start survives and the mirror is still
    // recognised.
    const std::string phys = mirrorPhys(std::string(2000, 'p'));
    EXPECT_EQ(phys.size(), 1023u);
    EXPECT_TRUE(isOwnMirror(phys));
}

TEST(MirrorIdentity, OurScrollDeviceIsRecognisedByItsPhysAndItsExactName) {
    EXPECT_TRUE(isOwnDevice("Coastwheel scroll", ""));
    EXPECT_TRUE(isOwnDevice("Any Name", "coastwheel/scroll"));
    EXPECT_FALSE(isOwnDevice("Coastwheel scroll wheel", ""));
    EXPECT_FALSE(isOwnDevice("coastwheel scroll", ""));
    DeviceDescription wheel;
    wheel.name = "Coastwheel scroll";
    // Motion, wheel and left button make this look like an ordinary mouse, and the phys is empty,
    // so only the name can keep it from being grabbed.
    for (int code : {REL_X, REL_Y, REL_WHEEL, REL_WHEEL_HI_RES}) wheel.enableEvent(EV_REL, code);
    wheel.enableEvent(EV_KEY, BTN_LEFT);
    EXPECT_EQ(selectDevice(wheel, "", {}), DeviceHandling::leaveAlone) << "never grabbed, though it has a wheel";
}

}  // namespace
}  // namespace coastwheel::linux_platform
