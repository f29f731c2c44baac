// The settings table: every key once, each default a value its own range takes, and the ranges
// where the readers stop being able to use a value.

#include "settings/settings_table.hpp"
#include "settings/string_list.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <set>
#include <string>
#include <string_view>

namespace coastwheel::settings {
namespace {

// Walks the whole table, so a newly added setting is checked without a change here.
TEST(SettingsTableTest, EveryKeyOnceAndEveryDefaultInItsOwnRange) {
    std::set<std::string> seen;
    // By reference, because the address is compared below; a copy would never be the entry that
    // findSetting returns.
    for (const Setting& setting : kSettings) {
        // insert reports false for a key already seen, which is how a duplicate shows.
        EXPECT_TRUE(seen.insert(setting.key).second) << setting.key;
        EXPECT_EQ(findSetting(setting.key), &setting);
        EXPECT_FALSE(setting.help.empty()) << setting.key;
        // Only numbers have a default that a range can judge.
        if (setting.type == Type::number) {
            EXPECT_TRUE(setting.range.contains(setting.defaultNumber)) << setting.key;
        }
    }
    // Unlike the "did you mean" search, the lookup does not ignore case.
    EXPECT_EQ(findSetting("DecelerationSpeed"), nullptr) << "stored keys are spelled exactly";
}

TEST(SettingsTableTest, ASwitchNeverWrittenDefaultsToWhatTheStoreReadsWithoutAValue) {
    // A Boolean read of a key without a value is false; only the same-window flag's reader, at
    // launch, and the click's, take the absence for true.
    for (const Setting& setting : kSettings) {
        // Leaves the switches whose default stands in for an absent value; the other kinds of
        // default are not tested here.
        if (setting.type != Type::boolean || setting.defaultKind != DefaultKind::usedWhileAbsent) continue;
        const std::string_view key = setting.key;
        // The right side is the expected flag itself: true for these two keys, false for any
        // other. Comparing as string_view compares the text, not pointers.
        EXPECT_EQ(setting.defaultFlag, key == keys::onlyAddInertiaInSameWindow || key == keys::clickStopsMomentum) << key;
    }
}

// One value at or near an end of a key's range, and whether the range takes it. The key has to be
// in the table, as the lookup's result is used directly.
struct Edge {
    const char* key;
    double value;
    bool taken;
};

TEST(SettingsTableTest, RangesEndWhereTheReadersFallBack) {
    // NaN compares false with everything, so a check that only rejects values below or above the
    // limits would let it through.
    constexpr double kNan = std::numeric_limits<double>::quiet_NaN();
    // The ends differ by key: 0 is outside for the deceleration speed but inside for the
    // acceleration, and the hold-and-scroll speed has two ranges with a gap between -1 and 1.
    for (const Edge& c : {Edge{keys::decelerationSpeed, 0.0, false}, Edge{keys::decelerationSpeed, 1e-3, true},
                          Edge{keys::decelerationSpeed, 10000.0, true}, Edge{keys::decelerationSpeed, 99999.0, false},
                          Edge{keys::pixelsPerDetent, 0.0, false}, Edge{keys::pixelsPerDetent, 0.5, true},
                          Edge{keys::pixelsPerDetent, 500.0, true}, Edge{keys::pixelsPerDetent, -10.0, false},
                          Edge{keys::wheelAcceleration, 0.0, true}, Edge{keys::wheelAcceleration, 4.0, true},
                          Edge{keys::wheelAcceleration, 9.0, false}, Edge{keys::wheelAcceleration, -0.1, false},
                          Edge{keys::holdAndScrollSpeed, -3.0, true}, Edge{keys::holdAndScrollSpeed, 1.0, true},
                          Edge{keys::holdAndScrollSpeed, 0.9, false}, Edge{keys::holdAndScrollSpeed, -0.5, false},
                          Edge{keys::holdAndScrollSpeed, -1000.0, true}, Edge{keys::holdAndScrollSpeed, 1001.0, false},
                          Edge{keys::holdAndScrollDelay, 0.0, false}, Edge{keys::holdAndScrollDelay, 1.0, true},
                          Edge{keys::holdAndScrollDelay, 600.0, true}, Edge{keys::holdAndScrollDelay, 601.0, false},
                          Edge{keys::decelerationSpeed, kNan, false}, Edge{keys::wheelAcceleration, kNan, false}}) {
        EXPECT_EQ(findSetting(c.key)->range.contains(c.value), c.taken) << c.key << " " << c.value;
    }
}

TEST(SettingsTableTest, TextsSayTheRangeTheUnitAndTheDefaultAsAUserWritesThem) {
    // "above" marks a lower end that is itself refused, while "0 to 4" includes both ends. A
    // switch has no range and gives an empty text.
    EXPECT_EQ(rangeText(setting(keys::decelerationSpeed)), "above 0 up to 10000");
    EXPECT_EQ(rangeText(setting(keys::pixelsPerDetent)), "above 0 up to 500 pixels");
    EXPECT_EQ(rangeText(setting(keys::wheelAcceleration)), "0 to 4");
    EXPECT_EQ(rangeText(setting(keys::holdAndScrollSpeed)), "1 to 1000 or -1000 to -1");
    EXPECT_EQ(rangeText(setting(keys::invertScrolling)), "");
    EXPECT_EQ(defaultText(setting(keys::holdAndScrollSpeed)), "-3");
    EXPECT_EQ(defaultText(setting(keys::onlyAddInertiaInSameWindow)), "true");
    // The shortest form that a user would type, not the longer digits of the nearest binary value.
    EXPECT_EQ(numberText(0.1), "0.1");
}

// A feature set with everything off, so a test turns on just what it is about.
struct Features {
    bool sameWindowCheck = false;
    bool compatibilityMode = false;
    bool holdAndScroll = false;
    bool hideableTrayIcon = false;
};

// Some settings need no feature and are read even with none. One flag can bring in several, as
// holdAndScroll does with blurBehindPopup, but it does not bring in those of other features.
TEST(SettingsTableTest, ADeliverableReadsASettingExactlyWhenItHasItsFeature) {
    const Features none;
    Features hold;
    hold.holdAndScroll = true;
    EXPECT_TRUE(readBy(none, setting(keys::decelerationSpeed)));
    EXPECT_TRUE(readBy(none, setting(keys::pixelsPerDetent)));
    EXPECT_FALSE(readBy(none, setting(keys::holdAndScrollEnabled)));
    EXPECT_TRUE(readBy(hold, setting(keys::holdAndScrollEnabled)));
    EXPECT_TRUE(readBy(hold, setting(keys::blurBehindPopup)));
    EXPECT_FALSE(readBy(hold, setting(keys::hideTrayIcon)));
    EXPECT_FALSE(readBy(hold, setting(keys::useCompatibilityMode)));
}

}  // namespace
}  // namespace coastwheel::settings

namespace coastwheel::settings {
namespace {

// The setting is passed along with the entry because the longest length depends on the key.
// Lengths are in bytes, and the bytes of non-ASCII text must not be taken for control characters.
TEST(SettingsListTest, AnEntryIsOneLineWithoutBlanksAtItsEndsAndOfTheKeysLength) {
    const Setting& applications = setting(keys::excludedApplications);
    // 0x7f is included because it is a control character although it lies above the printable
    // ones, where a check for values below a space would miss it.
    const std::pair<std::string_view, const char*> refused[] = {
        {"", "an entry is empty"},
        {" Steam", "an entry starts or ends with a space"},
        {"Steam ", "an entry starts or ends with a space"},
        {"a\nb", "an entry holds a control character"},
        {"a\tb", "an entry holds a control character"},
        {"a\x7f", "an entry holds a control character"},
    };
    // An accepted entry gives nullopt, which equals no string, so it fails here too.
    for (const auto& [entry, problem] : refused)
        EXPECT_EQ(listEntryProblem(applications, entry), std::string(problem)) << entry;
    EXPECT_EQ(listEntryProblem(applications, std::string(256, 'a')), "an entry is longer than 255 bytes");
    // The list's form escapes ';', so an item may hold it, and ',' as a device's name may.
    for (std::string_view entry : {"org.blender.Blender", "Google-chrome", "Mail Client", "日本語", "a,b", "a;b"})
        EXPECT_EQ(listEntryProblem(applications, entry), std::nullopt) << entry;
    // The longest length that still fits, one byte under the refused one above.
    EXPECT_EQ(listEntryProblem(applications, std::string(255, 'a')), std::nullopt);
    // A device's entry is "vvvv:pppp " and a name as long as the kernel gives one.
    const Setting& devices = setting(keys::excludedDevices);
    // 4 + 1 + 4 + 1 = 10 bytes of prefix and 255 of name make 265, the limit for this key.
    const std::string longestDevice = "046d:c077 " + std::string(255, 'n');
    EXPECT_EQ(listEntryProblem(devices, longestDevice), std::nullopt);
    EXPECT_EQ(listEntryProblem(devices, longestDevice + "n"), "an entry is longer than 265 bytes");
    // The comma and the spaces inside are allowed, so the last byte is the only reason to refuse.
    EXPECT_EQ(listEntryProblem(devices, "046d:c077 Logitech, Inc. Mouse\x01"), "an entry holds a control character");
}

TEST(SettingsListTest, TheListSettingIsEmptyByDefaultAndNeverWrittenAtTheFirstStart) {
    const Setting& list = setting(keys::excludedApplications);
    EXPECT_EQ(list.type, Type::stringList);
    // An absent list is read as an empty one, so nothing has to be stored for it.
    EXPECT_EQ(list.defaultKind, DefaultKind::usedWhileAbsent);
    EXPECT_EQ(list.feature, Feature::sameWindowCheck);
    EXPECT_EQ(defaultText(list), "");
    EXPECT_EQ(rangeText(list), "");
    EXPECT_EQ(typeText(list.type), "list");
    const std::string entries[] = {"org.blender.Blender", "Steam"};
    // Every item ends with ';', the last one included, so the separator is a terminator.
    EXPECT_EQ(stringListText({entries[0], entries[1]}), "org.blender.Blender;Steam;");
}

}  // namespace
}  // namespace coastwheel::settings
