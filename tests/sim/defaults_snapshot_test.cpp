// The settings snapshot's slots for the keys read on every event answer as the map does.

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <limits>
#include <optional>
#include <thread>

#include "settings/setting_keys.hpp"
#include "platform/defaults_values.hpp"

namespace coastwheel::platform {
namespace {

// Checks that a settings snapshot answers the same whether a key has a slot of its own or lives
// only in the map. The tests first fix which keys have slots, then take values through set, remove
// and replace and read them back with find, the typed reads by name and the slotted reads. NaN
// gets special care, since it is kept in the map even for a slotted key. The last test reads from
// one thread while another writes.
TEST(DefaultsSnapshotTest, KeysReadPerEventOrTickHaveSlots) {
    for (const char* key : {keys::invertScrolling, keys::useInertialScrolling, keys::useCompatibilityMode,
                            keys::holdAndScrollEnabled, keys::holdAndScrollDelay, keys::holdAndScrollSpeed,
                            keys::decelerationSpeed, keys::pixelsPerDetent, keys::onlyAddInertiaInSameWindow,
                            keys::wheelAcceleration})
        EXPECT_GE(DefaultsSnapshot::slotIndex(key), 0) << key;
    // A key without a slot gives -1, and so does a string that is no slotted key. Such keys are
    // still found, through the map.
    EXPECT_EQ(DefaultsSnapshot::slotIndex(keys::hideTrayIcon), -1);
    EXPECT_EQ(DefaultsSnapshot::slotIndex("invertscrollin"), -1);
}

// Every step uses the same snapshot, so a slot that kept its former value would show in the next
// find.
TEST(DefaultsSnapshotTest, SlotsFollowSetRemoveAndReplace) {
    DefaultsSnapshot snapshot;
    EXPECT_FALSE(snapshot.find(keys::invertScrolling).has_value());
    snapshot.set(keys::invertScrolling, true);
    EXPECT_EQ(snapshot.find(keys::invertScrolling), DefaultsValue(true));
    snapshot.set(keys::invertScrolling, false);
    EXPECT_EQ(snapshot.find(keys::invertScrolling), DefaultsValue(false));
    // The value's own type counts, not the type the key usually has: a number stored under a
    // switch must come back as the double 2.5, not as true.
    snapshot.set(keys::invertScrolling, 2.5);
    EXPECT_EQ(snapshot.find(keys::invertScrolling), DefaultsValue(2.5));
    snapshot.remove(keys::invertScrolling);
    EXPECT_FALSE(snapshot.find(keys::invertScrolling).has_value());

    snapshot.set(keys::decelerationSpeed, 100.0);
    // replace drops what the new map lacks, so the slot filled just before must be empty
    // afterwards. The new map holds one slotted key and one without a slot, so both ways of
    // storing are covered.
    snapshot.replace(DefaultsMap{{keys::useInertialScrolling, true}, {keys::hideTrayIcon, true}});
    EXPECT_FALSE(snapshot.find(keys::decelerationSpeed).has_value());
    EXPECT_EQ(snapshot.find(keys::useInertialScrolling), DefaultsValue(true));
    EXPECT_EQ(snapshot.find(keys::hideTrayIcon), DefaultsValue(true));
}

TEST(DefaultsSnapshotTest, EveryNumberComesBackBitForBit) {
    DefaultsSnapshot snapshot;
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // A quiet NaN with payload 3. Stored as a number, it must come back as that number and not be
    // taken for the slot state that has the same bits.
    const double payloadNan = std::bit_cast<double>(std::uint64_t{0x7ff8'0000'0000'0003});  // a slot code's bits
    for (const double number : {0.0, -0.0, 1e300, -std::numeric_limits<double>::infinity(),
                                std::numeric_limits<double>::denorm_min(), nan, -nan, payloadNan}) {
        // The snapshot is shared by all rounds, so each number has to displace the one before. The
        // step from denorm_min to NaN fails if the old number is left in the slot and found first.
        snapshot.set(keys::pixelsPerDetent, number);
        const auto found = snapshot.find(keys::pixelsPerDetent);
        ASSERT_TRUE(found.has_value());
        ASSERT_TRUE(std::holds_alternative<double>(*found));
        // Compared as bits because == would fail for a NaN that came back intact and would pass a
        // -0.0 that came back as 0.0.
        EXPECT_EQ(std::bit_cast<std::uint64_t>(std::get<double>(*found)), std::bit_cast<std::uint64_t>(number));
    }
}

TEST(DefaultsSnapshotTest, TypedReadsAnswerAsTheValueFoundDoes) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // nullopt stands for a key that is not stored. The numbers include both zeros, a NaN and
    // magnitudes beyond the range of float, where the conversions are most likely to differ.
    const std::optional<DefaultsValue> stored[] = {std::nullopt, DefaultsValue(false), DefaultsValue(true),
                                                   DefaultsValue(0.0), DefaultsValue(-0.0), DefaultsValue(2.5),
                                                   DefaultsValue(nan), DefaultsValue(1e300), DefaultsValue(-1e300)};
    // A slotted key read from its slot, and one read from the map, must answer alike.
    for (const char* key : {keys::invertScrolling, keys::pixelsPerDetent, keys::hideTrayIcon}) {
        for (const auto& value : stored) {
            // A new snapshot for each value, so the nullopt case calls remove on a key that was
            // never set.
            DefaultsSnapshot snapshot;
            if (value) snapshot.set(key, *value);
            else snapshot.remove(key);
            const auto found = snapshot.find(key);
            ASSERT_EQ(found.has_value(), value.has_value()) << key;
            EXPECT_EQ(snapshot.boolValue(key), found ? boolFromValue(*found) : false) << key;
            // The expected answer comes from converting what find returned. A missing key reads as
            // false and 0.0f.
            const float expected = found ? floatFromValue(*found) : 0.0f;
            const float got = snapshot.floatValue(key);
            if (std::isnan(expected)) EXPECT_TRUE(std::isnan(got)) << key;
            else EXPECT_EQ(got, expected) << key;
        }
    }
}

// The event path's reads of a slot chosen at compile time answer as the reads by name do,
// a NaN (kept in the map, not in its slot) and a missing value included.
TEST(DefaultsSnapshotTest, SlottedReadsAnswerAsReadsByName) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const std::optional<DefaultsValue> stored[] = {std::nullopt, DefaultsValue(false), DefaultsValue(true),
                                                   DefaultsValue(0.0), DefaultsValue(2.5), DefaultsValue(nan),
                                                   DefaultsValue(1e300)};
    // Two NaNs count as the same here, which == would deny; a NaN against a number does not.
    const auto sameFloat = [](float a, float b) { return std::isnan(a) ? std::isnan(b) : a == b; };
    for (const auto& value : stored) {
        DefaultsSnapshot snapshot;
        if (value) {
            snapshot.set(keys::pixelsPerDetent, *value);
            snapshot.set(keys::invertScrolling, *value);
        }
        EXPECT_EQ(snapshot.slottedBool(keys::invertScrolling), snapshot.boolValue(keys::invertScrolling));
        EXPECT_TRUE(sameFloat(snapshot.slottedFloat(keys::pixelsPerDetent), snapshot.floatValue(keys::pixelsPerDetent)));
        // This read tells a missing value from a stored 0.0, which floatValue gives as 0 in both
        // cases.
        const std::optional<float> present = snapshot.slottedPresentFloat(keys::pixelsPerDetent);
        ASSERT_EQ(present.has_value(), snapshot.find(keys::pixelsPerDetent).has_value());
        if (present) {
            EXPECT_TRUE(sameFloat(*present, snapshot.floatValue(keys::pixelsPerDetent)));
        }
    }
}

TEST(DefaultsSnapshotTest, ReaderSeesOldOrNewWhileTheWriterWrites) {
    DefaultsSnapshot snapshot;
    // Set before the reader starts and never removed, so a find that comes back empty means the
    // reader caught a half-done write.
    snapshot.set(keys::decelerationSpeed, 1.0);
    std::thread reader([&] {
        for (int i = 0; i < 20000; ++i) {
            const auto found = snapshot.find(keys::decelerationSpeed);
            ASSERT_TRUE(found.has_value());
            const double number = std::get<double>(*found);
            ASSERT_TRUE(number == 1.0 || number == 2.0 || std::isnan(number));
        }
    });
    // The values go round as 1.0, 2.0, NaN (i = 0, 1, 2), so the writer keeps moving the value
    // between the slot and the map while the reader looks.
    for (int i = 0; i < 2000; ++i)
        snapshot.set(keys::decelerationSpeed, i % 3 == 0 ? 1.0 : (i % 3 == 1 ? 2.0 : std::nan("")));
    // The reader uses the snapshot by reference, so it must end before the snapshot goes out of
    // scope.
    reader.join();
}

}  // namespace
}  // namespace coastwheel::platform
