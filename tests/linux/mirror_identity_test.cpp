#include "platform/linux/input/mirror_identity.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "support/temporary_folder.hpp"

namespace coastwheel::linux_platform {
namespace {

namespace fs = std::filesystem;

// A three-button mouse with a wheel, as sysfs gives its bitmaps.
struct Capabilities {
    std::string ev = "17";  // SYN, KEY, REL, MSC
    std::string key = "70000 0 0 0 0";
    std::string rel = "903";  // X, Y, WHEEL, WHEEL_HI_RES
    std::string msc = "10";
};
// What Coastwheel makes of it: the same (both wheel codes were there already).
const Capabilities kMouse{};
// A keyboard with a wheel and the kernel's repeat: EV_REP, the letter keys.
const Capabilities kKeyboard{"120017", "ffffffefffff fffffffffffffffe", "100", "10"};

struct FakeInput {
    std::string folder;  // below sys/devices, e.g. "platform/usb1/input/input3"
    int event;
    std::string name;
    std::string phys;
    std::string product = "61a0";
    Capabilities capabilities = kMouse;
};

/// A sysfs tree laid out as the kernel lays it out: the device folders with their eventN
/// children (whose "device" link leads back up), and /sys/class/input/eventN links to them.
class SysfsTree : public ::testing::Test {
protected:
    testing::TemporaryFolder folder{"coastwheel-mirror-identity"};
    // Initialised from folder, so it has to stay declared after it.
    fs::path sys = folder.path() / "sys";

    fs::path add(const FakeInput& input) {
        const fs::path device = sys / "devices" / input.folder;
        fs::create_directories(device / "id");
        write(device / "name", input.name);
        write(device / "phys", input.phys);
        write(device / "id/bustype", "0003");
        write(device / "id/vendor", "1d50");
        write(device / "id/product", input.product);
        write(device / "id/version", "0110");
        fs::create_directories(device / "capabilities");
        write(device / "capabilities/ev", input.capabilities.ev);
        write(device / "capabilities/key", input.capabilities.key);
        write(device / "capabilities/rel", input.capabilities.rel);
        write(device / "capabilities/abs", "0");
        write(device / "capabilities/msc", input.capabilities.msc);
        write(device / "properties", "0");
        const std::string eventName = "event" + std::to_string(input.event);
        fs::create_directories(device / eventName);
        fs::create_directory_symlink("..", device / eventName / "device");
        fs::create_directories(sys / "class/input");
        fs::create_directory_symlink(device / eventName, sys / "class/input" / eventName);
        return device / eventName;
    }

    // The stream is a temporary and is closed at the end of the statement, so the content is on
    // disk before any search. An empty phys becomes a file with nothing but a line break, as sysfs
    // attributes end in one.
    static void write(const fs::path& file, const std::string& line) { std::ofstream(file) << line << '\n'; }
};

TEST_F(SysfsTree, MirrorFindsTheDeviceByPhysNameAndIds) {
    add({"virtual/input/input2", 1, "Trial Keyboard", ""});
    // The device to be found. Each device added after it differs from it in just one of name, phys
    // and product, so a search that skipped one of these comparisons would have a wrong candidate.
    const fs::path mouse = add({"platform/usb1/1-1/input/input3", 2, "Acme Trial Mouse", "usb-dummy_hcd.0-1/input0"});
    // The same interface's other device, another name.
    add({"platform/usb1/1-1/input/input5", 4, "Acme Trial Mouse Consumer Control", "usb-dummy_hcd.0-1/input0"});
    // The same name on another port.
    add({"platform/usb2/2-1/input/input6", 5, "Acme Trial Mouse", "usb-dummy_hcd.1-1/input0"});
    // The same name and phys, another product.
    add({"platform/usb1/1-2/input/input7", 6, "Acme Trial Mouse", "usb-dummy_hcd.0-1/input0", "61a1"});
    // Without "coastwheel/" this phys is exactly that of the mouse at event2.
    const fs::path mirror =
        add({"virtual/input/input4", 3, "Acme Trial Mouse", "coastwheel/usb-dummy_hcd.0-1/input0"});

    // The result is expected with links resolved, so the path from add() is made canonical too;
    // the temporary folder may itself lie behind a link.
    EXPECT_EQ(findMirroredDevice(sys, mirror), fs::canonical(mouse));
    EXPECT_EQ(findMirroredDevice(sys, sys / "class/input/event3"), fs::canonical(mouse)) << "through the class link";
}

TEST_F(SysfsTree, WithoutTheMarkOrWithoutTheDeviceThereIsNone) {
    const fs::path mouse = add({"platform/usb1/1-1/input/input3", 2, "Acme Trial Mouse", "usb-dummy_hcd.0-1/input0"});
    // A device that only looks like a mirror of the mouse by its name.
    const fs::path sameName = add({"virtual/input/input4", 3, "Acme Trial Mouse", "usb-dummy_hcd.0-1/input0"});
    // Carries the mark, but no device in the tree has the phys that follows it.
    const fs::path orphan = add({"virtual/input/input8", 7, "Acme Gone Mouse", "coastwheel/usb-dummy_hcd.0-9/input0"});

    // A real device has no mark in its phys and so is not a mirror, even though another device
    // shares its name, phys and ids.
    EXPECT_EQ(findMirroredDevice(sys, mouse), std::nullopt);
    EXPECT_EQ(findMirroredDevice(sys, sameName), std::nullopt);
    EXPECT_EQ(findMirroredDevice(sys, orphan), std::nullopt);
    // This node was never added: a path that does not exist has to give no device instead of an
    // exception.
    EXPECT_EQ(findMirroredDevice(sys, sys / "devices/virtual/input/input9/event8"), std::nullopt);
}

TEST_F(SysfsTree, DeviceWithoutPhysAndTheFirstOfSeveralInNodeOrder) {
    // uinput devices without phys, alike in everything: the one of the lowest node is taken,
    // event2 before event10 (not in the order of the names).
    add({"virtual/input/input11", 10, "Virtual Wheel", ""});
    // Added second but with the lower node number. Compared as text, "event10" would come before
    // "event2", so the numbers have to be compared.
    const fs::path first = add({"virtual/input/input3", 2, "Virtual Wheel", ""});
    // Nothing follows the mark, which stands for a device whose own phys is empty. The mirror has
    // the same name and ids but is no candidate, as its phys is not empty.
    const fs::path mirror = add({"virtual/input/input12", 11, "Virtual Wheel", "coastwheel/"});

    EXPECT_EQ(findMirroredDevice(sys, mirror), fs::canonical(first));
}

TEST_F(SysfsTree, NamesArePhysAreComparedWholeAndCapabilitiesMustBeTheMirrors) {
    add({"platform/usb1/1-1/input/input3", 2, "Trusted Mouse", "usb-dummy_hcd.0-1/input0"});
    // A name with a second line is another name, though its first line is the mouse's.
    const fs::path longerName =
        add({"virtual/input/input4", 3, "Trusted Mouse\nX", "coastwheel/usb-dummy_hcd.0-1/input0"});
    const fs::path longerPhys =
        add({"virtual/input/input5", 4, "Trusted Mouse", "coastwheel/usb-dummy_hcd.0-1/input0\nX"});
    // The mouse's name, phys and ids with a keyboard's keys: not what Coastwheel makes of it.
    const fs::path typing = add({"virtual/input/input6", 5, "Trusted Mouse", "coastwheel/usb-dummy_hcd.0-1/input0",
                                 "61a0", {"17", "70000 0 0 0 fffffffffffffffe", "903", "10"}});
    // One that lacks a button, and one that adds an axis.
    const fs::path fewerButtons = add({"virtual/input/input7", 6, "Trusted Mouse",
                                       "coastwheel/usb-dummy_hcd.0-1/input0", "61a0", {"17", "30000 0 0 0 0", "903", "10"}});
    const fs::path moreAxes = add({"virtual/input/input8", 7, "Trusted Mouse", "coastwheel/usb-dummy_hcd.0-1/input0",
                                   "61a0", {"17", "70000 0 0 0 0", "947", "10"}});
    for (const fs::path& fake : {longerName, longerPhys, typing, fewerButtons, moreAxes}) {
        EXPECT_EQ(findMirroredDevice(sys, fake), std::nullopt) << fake;
    }
}

TEST_F(SysfsTree, AMirrorTakesOverBothWheelCodesAndLeavesTheRepeat) {
    // A mouse of a single wheel code with the kernel's repeat, and Coastwheel's mirror of it:
    // both wheel codes (REL_WHEEL 8, REL_WHEEL_HI_RES 11), no EV_REP.
    const fs::path mouse = add({"platform/usb1/1-1/input/input3", 2, "Acme Trial Mouse", "usb-dummy_hcd.0-1/input0",
                                "61a0", {"100017", "70000 0 0 0 0", "103", "10"}});
    const fs::path mirror = add({"virtual/input/input4", 3, "Acme Trial Mouse", "coastwheel/usb-dummy_hcd.0-1/input0",
                                 "61a0", {"17", "70000 0 0 0 0", "903", "10"}});
    // The same mirror with the repeat is not one Coastwheel makes.
    const fs::path repeating = add({"virtual/input/input5", 4, "Acme Trial Mouse",
                                    "coastwheel/usb-dummy_hcd.0-1/input0", "61a0", {"100017", "70000 0 0 0 0", "903", "10"}});
    EXPECT_EQ(findMirroredDevice(sys, mirror), fs::canonical(mouse));
    EXPECT_EQ(findMirroredDevice(sys, repeating), std::nullopt);
}

TEST_F(SysfsTree, AKeyboardIsNeverTheMirroredDeviceEvenWhenEverythingMatches) {
    // What anyone with /dev/uinput can make: a keyboard's exact name, phys behind the mark, ids
    // and capabilities.
    add({"platform/usb1/1-3/input/input3", 2, "Security Key", "usb-dummy_hcd.0-3/input0", "0407", kKeyboard});
    const fs::path forged =
        add({"virtual/input/input4", 3, "Security Key", "coastwheel/usb-dummy_hcd.0-3/input0", "0407",
             {"20017", kKeyboard.key, "900", kKeyboard.msc}});
    EXPECT_EQ(findMirroredDevice(sys, forged), std::nullopt);
}

TEST(MirrorIdentityProperties, TakesAPointersFeelAndNothingThatNamesIt) {
    const UdevProperties device{
        {"DEVPATH", "/devices/platform/usb1/1-1/input/input3/event2"},
        {"DEVNAME", "/dev/input/event2"},
        {"MAJOR", "13"},
        {"ID_INPUT", "1"},
        {"ID_INPUT_MOUSE", "1"},
        {"ID_INPUT_TRACKBALL", "1"},
        {"ID_BUS", "usb"},
        {"ID_MODEL_ENC", "Trial\\x20Ball"},
        {"ID_SERIAL", "Acme_Trial_Ball_BALL0001"},
        {"ID_USB_DRIVER", "usbhid"},
        {"ID_SERIAL_SHORT", "BALL0001"},
        {"ID_VENDOR_ID", "1d50"},
        {"ID_MODEL_ID", "61a1"},
        {"ID_REVISION", "0110"},
        {"ID_INPUT_KEY", "1"},
        {"SITE_TRUSTED_TOKEN", "1"},
        {"ID_PATH", "platform-dummy_hcd.0-usb-0:1:1.0"},
        {"ID_PATH_TAG", "platform-dummy_hcd_0-usb-0_1_1_0"},
        {"ID_SEAT", "seat1"},
        {"ID_INPUTX", "1"},
        {"MOUSE_DPI", "400@125"},
        {"MOUSE_WHEEL_CLICK_ANGLE", "20"},
        {"LIBINPUT_DEVICE_GROUP", "3/1d50/61a1:usb-dummy_hcd.0-1"},
        {"DEVLINKS", "/dev/input/by-id/usb-Acme_Trial_Ball_BALL0001-event-mouse"},
        {"TAGS", ":seat:uaccess:"},
        {"LIBINPUT_MODEL_X", "two\nlines"},
        {"MOUSE_lower", "1"},
    };
    const UdevProperties expected{
        {"ID_INPUT", "1"},
        {"ID_INPUT_MOUSE", "1"},
        {"ID_INPUT_TRACKBALL", "1"},
        {"MOUSE_DPI", "400@125"},
        {"MOUSE_WHEEL_CLICK_ANGLE", "20"},
        {"LIBINPUT_DEVICE_GROUP", "3/1d50/61a1:usb-dummy_hcd.0-1"},
    };
    EXPECT_EQ(mirrorIdentity(device), expected);
}

TEST(MirrorIdentityProperties, NothingOfAKeyboardOrOfWhatIsNoPointer) {
    // What udev gives a security key's keyboard interface, a keyboard with a pointer, and a
    // wheel that udev calls no pointer: none of it reaches a mirror.
    const UdevProperties keyboard{{"ID_INPUT", "1"},           {"ID_INPUT_KEY", "1"},
                                  {"ID_INPUT_KEYBOARD", "1"},  {"ID_BUS", "usb"},
                                  {"ID_SERIAL", "Yubico_YubiKey_OTP"}, {"ID_USB_DRIVER", "usbhid"},
                                  {"SITE_KEY", "1"},           {"LIBINPUT_DEVICE_GROUP", "3/1050/407:usb-0000:00:14.0-3"}};
    UdevProperties keyboardWithPointer = keyboard;
    keyboardWithPointer.emplace_back("ID_INPUT_MOUSE", "1");
    const UdevProperties noPointer{{"ID_INPUT", "1"}, {"MOUSE_WHEEL_CLICK_ANGLE", "20"}, {"ID_INPUT_MOUSE", "0"}};
    EXPECT_EQ(mirrorIdentity(keyboard), UdevProperties{});
    EXPECT_EQ(mirrorIdentity(keyboardWithPointer), UdevProperties{});
    EXPECT_EQ(mirrorIdentity(noPointer), UdevProperties{});
    // A pointing stick and a trackball by hwdb alone count as pointers.
    const UdevProperties stick{{"ID_INPUT_POINTINGSTICK", "1"}, {"POINTINGSTICK_SENSITIVITY", "200"},
                               {"ID_VENDOR_ID", "17ef"}};
    EXPECT_EQ(mirrorIdentity(stick), (UdevProperties{{"ID_INPUT_POINTINGSTICK", "1"}, {"POINTINGSTICK_SENSITIVITY", "200"}}));
}

TEST(MirrorIdentityProperties, ImportLinesGiveEachValueBackThroughUdevsUnquoting) {
    struct Case {
        std::string value;
        std::string line;
    };
    // udev drops a quote at each end when the value starts with one; only those are wrapped.
    const std::vector<Case> cases{
        {"usb", "K=usb\n"},
        {"", "K=\n"},
        {"Trial\\x20Ball", "K=Trial\\x20Ball\n"},
        {"\"quoted\"", "K='\"quoted\"'\n"},
        {"'single'", "K=\"'single'\"\n"},
        {"\"", "K='\"'\n"},
        {"ends in a quote\"", "K=ends in a quote\"\n"},
    };
    // A value that starts with a quote is wrapped in the other kind: "quoted" with its double
    // quotes goes between single ones, udev takes off the outer pair, and the inner quotes
    // survive. A quote only at the end stays bare, since nothing is dropped then.
    for (const Case& c : cases) EXPECT_EQ(importLines({{"K", c.value}}), c.line) << c.value;
    // Every property ends with its own line break, the last one included.
    EXPECT_EQ(importLines({{"A", "1"}, {"B", "2"}}), "A=1\nB=2\n");
}

}  // namespace
}  // namespace coastwheel::linux_platform
