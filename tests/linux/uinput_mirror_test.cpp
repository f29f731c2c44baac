/*
 * Checks the description that mirrorTemplate builds from a source device. The source is assembled
 * in memory with libevdev, with no device node behind it. Each test builds its own source and
 * reads the resulting template back through libevdev getters, so the tests share no state.
 */
#include "platform/linux/input/uinput_mirror.hpp"

#include <gtest/gtest.h>
#include <libevdev/libevdev.h>

#include <string>

namespace coastwheel::linux_platform {
namespace {

/// A grabbed keyboard with a wheel, as libevdev describes it: what the mirror is made from.
EvdevDescription keyboardWithWheel() {
    EvdevDescription source(libevdev_new());
    libevdev_set_name(source.get(), "Acme Keyboard");
    libevdev_set_phys(source.get(), "usb-0000:00:14.0-2/input0");
    libevdev_set_id_bustype(source.get(), 0x3);
    libevdev_set_id_vendor(source.get(), 0x1d50);
    libevdev_set_id_product(source.get(), 0x61a2);
    libevdev_set_id_version(source.get(), 0x110);
    libevdev_enable_event_code(source.get(), EV_KEY, KEY_A, nullptr);
    libevdev_enable_event_code(source.get(), EV_REL, REL_WHEEL, nullptr);
    // Fields run value, minimum, maximum, fuzz, flat, resolution. The last three differ (1, 2, 3),
    // so a mix-up among them fails the identity test.
    const input_absinfo volume{0, 0, 255, 1, 2, 3};
    // libevdev needs an input_absinfo for an EV_ABS code and an int for an EV_REP code; for key
    // and relative codes the data must be null.
    libevdev_enable_event_code(source.get(), EV_ABS, ABS_VOLUME, &volume);
    const int delay = 250;
    const int period = 33;
    libevdev_enable_event_code(source.get(), EV_REP, REP_DELAY, &delay);
    libevdev_enable_event_code(source.get(), EV_REP, REP_PERIOD, &period);
    libevdev_enable_property(source.get(), INPUT_PROP_POINTER);
    return source;
}

TEST(UinputMirror, KeepsTheIdentityAndMarksThePhys) {
    const EvdevDescription source = keyboardWithWheel();
    const EvdevDescription mirror = mirrorTemplate(source.get());
    // Fatal, because the getters below would otherwise be handed a null device.
    ASSERT_TRUE(mirror);
    EXPECT_STREQ(libevdev_get_name(mirror.get()), "Acme Keyboard");
    // The source's phys survives whole behind a "coastwheel/" prefix, which tells the mirror from
    // the device it copies.
    EXPECT_STREQ(libevdev_get_phys(mirror.get()), "coastwheel/usb-0000:00:14.0-2/input0");
    EXPECT_EQ(libevdev_get_id_bustype(mirror.get()), 0x3);
    EXPECT_EQ(libevdev_get_id_vendor(mirror.get()), 0x1d50);
    EXPECT_EQ(libevdev_get_id_product(mirror.get()), 0x61a2);
    EXPECT_EQ(libevdev_get_id_version(mirror.get()), 0x110);
    EXPECT_TRUE(libevdev_has_event_code(mirror.get(), EV_KEY, KEY_A));
    EXPECT_TRUE(libevdev_has_property(mirror.get(), INPUT_PROP_POINTER));
    const input_absinfo* volume = libevdev_get_abs_info(mirror.get(), ABS_VOLUME);
    // The lookup gives null when the axis is not enabled, so stop before reading its fields.
    ASSERT_NE(volume, nullptr);
    EXPECT_EQ(volume->maximum, 255);
    EXPECT_EQ(volume->fuzz, 1);
    EXPECT_EQ(volume->flat, 2);
    EXPECT_EQ(volume->resolution, 3);
}

TEST(UinputMirror, DeclaresBothWheelCodesAndNoKeyRepeat) {
    const EvdevDescription source = keyboardWithWheel();
    const EvdevDescription mirror = mirrorTemplate(source.get());
    ASSERT_TRUE(mirror);
    EXPECT_TRUE(libevdev_has_event_code(mirror.get(), EV_REL, REL_WHEEL));
    // The source enables only REL_WHEEL, so the high-resolution code must be added by
    // mirrorTemplate.
    EXPECT_TRUE(libevdev_has_event_code(mirror.get(), EV_REL, REL_WHEEL_HI_RES));
    EXPECT_FALSE(libevdev_has_event_code(mirror.get(), EV_REL, REL_HWHEEL)) << "an axis the device lacks";
    // The kernel would repeat held keys on the mirror on top of the device's forwarded repeats.
    EXPECT_FALSE(libevdev_has_event_type(mirror.get(), EV_REP));
}

}  // namespace
}  // namespace coastwheel::linux_platform
