/*
 * Builds fake sysfs device folders on disk and checks what is read back from them, so no real
 * hardware is needed. Each test writes the attribute files into a temporary folder, has
 * describeFromSysfs turn them into a DeviceDescription, and passes that to selectDevice, which
 * shows that the text files alone are enough to choose a handling.
 */
#include "platform/linux/input/sysfs_device.hpp"

#include <gtest/gtest.h>
#include <linux/input-event-codes.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "platform/linux/input/device_selection.hpp"
#include "support/temporary_folder.hpp"

namespace coastwheel::linux_platform {
namespace {

namespace fs = std::filesystem;

void write(const fs::path& file, const std::string& line) {
    // Creates id/ and capabilities/ on first use; a folder that already exists is no error.
    fs::create_directories(file.parent_path());
    // The unnamed stream closes at the end of this statement, so the text is on disk before
    // anything reads it.
    std::ofstream(file) << line << '\n';
}

/// An input device folder as sysfs shows it: the capability bitmaps in hex words.
fs::path makeDevice(const fs::path& root, const std::string& name, const std::string& key, const std::string& rel,
                    const std::string& abs, const std::string& properties) {
    const fs::path device = root / name;
    // The name is also the folder's name, so it must not contain a slash.
    write(device / "name", name);
    write(device / "id/bustype", "0003");
    write(device / "id/vendor", "046d");
    write(device / "id/product", "c52b");
    write(device / "capabilities/key", key);
    write(device / "capabilities/rel", rel);
    write(device / "capabilities/abs", abs);
    write(device / "properties", properties);
    return device;
}

TEST(SysfsDevice, DescribesWhatTheDeviceCanSend) {
    testing::TemporaryFolder folder("coastwheel-sysfs-device");
    // BTN_LEFT..BTN_MIDDLE; REL_X, REL_Y, REL_WHEEL (8), REL_WHEEL_HI_RES (11).
    const fs::path mouse = makeDevice(folder.path(), "Wheel Mouse", "70000 0 0 0 0", "903", "0", "0");
    const DeviceDescription description = describeFromSysfs(mouse);
    EXPECT_EQ(description.name, "Wheel Mouse");
    // The id files hold hex without a prefix: "0003" reads as 3 and "c52b" as 0xc52b.
    EXPECT_EQ(description.bus, 0x3u);
    EXPECT_EQ(description.vendor, 0x46du);
    EXPECT_EQ(description.product, 0xc52bu);
    // Bitmap words are 64 bits here, highest first, so 70000 is word 4: its bits 16 to 18 are
    // codes 4 * 64 + 16 = 272 (BTN_LEFT) to 274. BTN_SIDE, 275, is the first clear bit after them.
    EXPECT_TRUE(description.hasEvent(EV_KEY, BTN_LEFT));
    EXPECT_TRUE(description.hasEvent(EV_KEY, BTN_MIDDLE));
    EXPECT_FALSE(description.hasEvent(EV_KEY, BTN_SIDE));
    EXPECT_TRUE(description.hasEvent(EV_REL, REL_WHEEL));
    EXPECT_TRUE(description.hasEvent(EV_REL, REL_WHEEL_HI_RES));
    EXPECT_FALSE(description.hasEvent(EV_REL, REL_HWHEEL));
    EXPECT_EQ(selectDevice(description, "usb-1/input0", {}), DeviceHandling::grab);
}

TEST(SysfsDevice, KeyboardIsLeftAloneFromSysfsAlone) {
    testing::TemporaryFolder folder("coastwheel-sysfs-device");
    // KEY_ESC..KEY_SLASH and a wheel: a keyboard, which the tap never opens.
    const fs::path keyboard = makeDevice(folder.path(), "Keyboard", "fffffffffffe", "100", "0", "0");
    const DeviceDescription description = describeFromSysfs(keyboard);
    EXPECT_TRUE(description.hasEvent(EV_KEY, KEY_A));
    EXPECT_TRUE(description.hasEvent(EV_REL, REL_WHEEL));
    EXPECT_EQ(selectDevice(description, "", {}), DeviceHandling::leaveAlone);
    // Naming the device outweighs the keyboard rule: the same description now gives grab.
    EXPECT_EQ(selectDevice(description, "", {{"Keyboard"}, {}}), DeviceHandling::grab) << "named with --grab-device";
}

TEST(SysfsDevice, GoneOrUnreadableDeviceDescribesAsNothing) {
    testing::TemporaryFolder folder("coastwheel-sysfs-device");
    // This folder is never created, so every attribute is missing; the result must be empty text
    // and zeros, not an exception.
    const DeviceDescription gone = describeFromSysfs(folder.path() / "input99");
    EXPECT_EQ(gone.name, "");
    EXPECT_EQ(gone.bus, 0u);
    EXPECT_EQ(selectDevice(gone, "", {}), DeviceHandling::leaveAlone);
    // A bitmap that is not hex gives no codes, not a part of them.
    const fs::path odd = makeDevice(folder.path(), "Odd", "70000 zz", "103", "0", "0");
    EXPECT_FALSE(describeFromSysfs(odd).hasEvent(EV_KEY, BTN_LEFT));
    EXPECT_EQ(sysfsHex(odd / "name"), std::nullopt);
    // Failure stays with the one file: the vendor id beside the bad bitmap still reads.
    EXPECT_EQ(sysfsHex(odd / "id/vendor"), 0x46du);
}

}  // namespace
}  // namespace coastwheel::linux_platform
