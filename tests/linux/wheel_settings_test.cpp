// The wheel settings a tap reads on every frame follow each write to the domain.

#include <gtest/gtest.h>

#include <cmath>

#include "settings/setting_keys.hpp"
#include "platform/defaults_values.hpp"
#include "platform/linux/input/wheel_settings.hpp"

namespace coastwheel::linux_platform {
namespace {

void expectSame(const WheelSettings& cached, const WheelSettings& stored) {
    // Bit for bit: a NaN acceleration is replaced by the default, never passed on.
    EXPECT_EQ(cached.pixelsPerDetent, stored.pixelsPerDetent);
    EXPECT_EQ(cached.acceleration, stored.acceleration);
}

TEST(CachedWheelSettingsTest, EveryReadGivesWhatTheDomainHoldsNow) {
    platform::DefaultsSnapshot values;
    CachedWheelSettings cached(values);
    expectSame(cached.now(), storedWheelSettings(values));
    // Each kind of write, including ones that make a value unusable and its default come back.
    const auto check = [&] {
        const WheelSettings first = cached.now();
        expectSame(first, storedWheelSettings(values));
        expectSame(cached.now(), first);
    };
    values.set(keys::pixelsPerDetent, 40.0);
    check();
    EXPECT_EQ(cached.now().pixelsPerDetent, 40.0f);
    values.set(keys::wheelAcceleration, 0.25);
    check();
    EXPECT_EQ(cached.now().acceleration, 0.25f);
    values.set(keys::pixelsPerDetent, -3.0);
    check();
    values.set(keys::wheelAcceleration, std::nan(""));
    check();
    values.remove(keys::wheelAcceleration);
    check();
    values.replace(platform::DefaultsMap{{keys::pixelsPerDetent, 12.0}, {keys::wheelAcceleration, 0.0}});
    check();
    EXPECT_EQ(cached.now().pixelsPerDetent, 12.0f);
    EXPECT_EQ(cached.now().acceleration, 0.0f);
}

TEST(CachedWheelSettingsTest, EveryWriteMovesTheVersion) {
    platform::DefaultsSnapshot values;
    auto last = values.version();
    const auto moved = [&] {
        const auto now = values.version();
        const bool changed = now != last;
        last = now;
        return changed;
    };
    values.set(keys::invertScrolling, true);
    EXPECT_TRUE(moved());
    values.remove(keys::invertScrolling);
    EXPECT_TRUE(moved());
    // Removing what is not there writes nothing.
    values.remove(keys::invertScrolling);
    EXPECT_FALSE(moved());
    values.replace({});
    EXPECT_TRUE(moved());
}

}  // namespace
}  // namespace coastwheel::linux_platform
