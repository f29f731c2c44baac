/*
 * Checks how setting text becomes typed values, how values become text again, and which settings
 * each deliverable writes and reads. parseSettingAssignment takes KEY=VALUE and parseSettingValue
 * takes the key and text apart; both refuse bad input with a SettingError, whose message is
 * compared in part. formatSettingValue goes the other way, and a list it writes must parse back
 * unchanged. Refused values stand in a parameterised table and accepted limits in a test of their
 * own, so a changed range has to be updated in both.
 */
#include "app/settings_schema.hpp"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "support/case_names.hpp"

namespace coastwheel {
namespace {

// The key decides the type, not the look of the text: -3 becomes the double -3.0 and off becomes
// the bool false. Keys are matched with their exact capitals, as in HoldAndScrollSpeed.
TEST(SettingsSchemaTest, ValuesAreTypedByKey) {
    EXPECT_EQ(parseSettingAssignment("invertscrolling=true").second, platform::DefaultsValue(true));
    EXPECT_EQ(parseSettingAssignment("useinertialscrolling=off").second, platform::DefaultsValue(false));
    EXPECT_EQ(parseSettingAssignment("decelerationspeed=42.5").second, platform::DefaultsValue(42.5));
    EXPECT_EQ(parseSettingAssignment("HoldAndScrollSpeed=-3").second, platform::DefaultsValue(-3.0));
    EXPECT_EQ(parseSettingAssignment("pixelsperdetent=15").first, "pixelsperdetent");
}

// An assignment that must be refused, and a part of the message that must explain why.
struct BadAssignment {
    const char* text;
    const char* messagePart;
};

std::ostream& operator<<(std::ostream& out, const BadAssignment& c) { return out << c.text; }

/// The assignment and the first words of what the message must say (one assignment is tried
/// for two parts of its message).
std::string badAssignmentName(const ::testing::TestParamInfo<BadAssignment>& tested) {
    const std::string_view said = tested.param.messagePart;
    std::size_t end = 0;
    // Each pass moves end to the next space, so after three it stands behind the third word:
    // "takes a finite number" stops at 14 and gives "takes a finite". The test for npos matters
    // for shorter texts such as "expected KEY=VALUE", because npos + 1 is 0 and the search would
    // start over. substr then takes the whole text.
    for (int words = 0; words < 3 && end != std::string_view::npos; ++words) end = said.find(' ', end + 1);
    // Without the message part, the two cases for InvertScrolling=true would share a name, and
    // GoogleTest does not accept duplicate names in a suite.
    return testing::nameFrom(tested.param.text) + "_says_" + testing::nameFrom(said.substr(0, end));
}

class SettingsSchemaErrorTest : public ::testing::TestWithParam<BadAssignment> {};

TEST_P(SettingsSchemaErrorTest, SaysWhatIsWrong) {
    try {
        parseSettingAssignment(GetParam().text);
        // FAIL leaves the test by returning, so it does not land in the handler below. An
        // exception of another type is not caught either, and fails the test.
        FAIL() << "accepted " << GetParam().text;
    } catch (const SettingError& error) {
        EXPECT_NE(std::string(error.what()).find(GetParam().messagePart), std::string::npos) << error.what();
    }
}

// The number cases cover different ways to go wrong: 10x has text left over, nan is no finite
// number and 1e999 overflows a double. In the ranges, 0 is refused where the limit says "above 0",
// and HoldAndScrollSpeed=0.5 falls in the gap between -1 and 1.
INSTANTIATE_TEST_SUITE_P(Cases, SettingsSchemaErrorTest,
                         ::testing::Values(BadAssignment{"invertscrolling", "expected KEY=VALUE"},
                                           BadAssignment{"=true", "expected KEY=VALUE"},
                                           BadAssignment{"InvertScrolling=true", "unknown setting \"InvertScrolling\""},
                                           BadAssignment{"invertscrolling=maybe", "takes true or false"},
                                           BadAssignment{"decelerationspeed=fast", "takes a finite number"},
                                           BadAssignment{"decelerationspeed=", "takes a finite number"},
                                           BadAssignment{"decelerationspeed=10x", "takes a finite number"},
                                           BadAssignment{"decelerationspeed=nan", "takes a finite number"},
                                           BadAssignment{"decelerationspeed=1e999", "takes a finite number"},
                                           BadAssignment{"InvertScrolling=true", "did you mean invertscrolling?"},
                                           BadAssignment{"invertscroling=true", "did you mean invertscrolling?"},
                                           BadAssignment{"decelerationspeed=99999",
                                                         "takes a number above 0 up to 10000 (default 100), not 99999"},
                                           BadAssignment{"decelerationspeed=0", "above 0 up to 10000"},
                                           BadAssignment{"pixelsperdetent=0", "above 0 up to 500 pixels (default 10), not 0"},
                                           BadAssignment{"pixelsperdetent=-10", "above 0 up to 500 pixels"},
                                           BadAssignment{"wheelacceleration=9", "takes a number 0 to 4 (default 1), not 9"},
                                           BadAssignment{"wheelacceleration=-0.5", "0 to 4"},
                                           BadAssignment{"HoldAndScrollSpeed=0.5", "1 to 1000 or -1000 to -1"},
                                           BadAssignment{"HoldAndScrollSpeed=-1001", "1 to 1000 or -1000 to -1"},
                                           BadAssignment{"HoldAndScrollDelay=0", "above 0 up to 600 tenths of a second"}),
                         badAssignmentName);

TEST(SettingsSchemaTest, ASlipFarFromEverySettingGetsNoGuess) {
    try {
        parseSettingAssignment("frobnicate=1");
        FAIL() << "accepted";
    } catch (const SettingError& error) {
        const std::string message = error.what();
        // frobnicate resembles no key, so a suggestion would mislead; the message lists the known
        // settings instead.
        EXPECT_EQ(message.find("did you mean"), std::string::npos) << message;
        EXPECT_NE(message.find("known settings: decelerationspeed, useinertialscrolling"), std::string::npos) << message;
    }
}

TEST(SettingsSchemaTest, TheEndsOfEachRangeAndTheDefaultsAreTaken) {
    // The upper ends belong to their ranges, so 10000, 500, 4 and 600 are accepted. Where a range
    // starts above 0, a small value such as 0.1 stands in for its open end, while
    // wheelacceleration takes 0 itself.
    for (const char* assignment : {"decelerationspeed=0.1", "decelerationspeed=10000", "pixelsperdetent=500",
                                   "pixelsperdetent=0.5", "wheelacceleration=0", "wheelacceleration=4",
                                   "HoldAndScrollSpeed=-1", "HoldAndScrollSpeed=1000", "HoldAndScrollSpeed=-1000",
                                   "HoldAndScrollDelay=0.1", "HoldAndScrollDelay=600"})
        EXPECT_NO_THROW(parseSettingAssignment(assignment)) << assignment;
    // Sends every setting's default through the parser as text. A default outside its own range,
    // or one whose text loses precision, fails here as soon as it enters the table.
    for (const settings::Setting& setting : settingKeys())
        EXPECT_EQ(parseSettingValue(setting.key, settings::defaultText(setting)), defaultValue(setting)) << setting.key;
}

TEST(SettingsSchemaTest, EachDeliverableWritesTheFirstRunDefaultsOfItsFeaturesInTheTablesOrder) {
    // Collects the keys in the order the list gives them. The vectors are compared element by
    // element, so a change of order fails too.
    const auto keysOf = [](const FirstRunDefaults& defaults) {
        std::vector<std::string> keys;
        for (const auto& setting : defaults.list()) keys.emplace_back(setting.key);
        return keys;
    };
    EXPECT_EQ(keysOf(firstRunDefaults(builds::full)),
              (std::vector<std::string>{"decelerationspeed", "useinertialscrolling", "HoldAndScrollSpeed", "HoldAndScrollDelay"}));
    EXPECT_EQ(keysOf(firstRunDefaults(builds::standard)),
              (std::vector<std::string>{"decelerationspeed", "useinertialscrolling"}));
    EXPECT_EQ(keysOf(firstRunDefaults(builds::basic)),
              (std::vector<std::string>{"decelerationspeed", "useinertialscrolling"}));
}

TEST(SettingsSchemaTest, EachDeliverableReadsTheSettingsOfItsFeatures) {
    const auto keysOf = [](const builds::FeatureSet& features) {
        std::vector<std::string> keys;
        for (const settings::Setting* setting : settingsReadBy(features)) keys.emplace_back(setting->key);
        return keys;
    };
    // For the full build only the number of settings is compared with the table, so a new setting
    // needs no change here if that build reads it. The two smaller builds are spelled out and must
    // be extended by hand.
    EXPECT_EQ(keysOf(builds::full).size(), settingKeys().size());
    EXPECT_EQ(keysOf(builds::standard),
              (std::vector<std::string>{"decelerationspeed", "useinertialscrolling", "invertscrolling", "hidemenubaricon",
                                        "pixelsperdetent", "wheelacceleration", "inverttouchpadscrolling",
                                        "clickstopsmomentum", "excludeddevices"}));
    // Differs from the standard list only by the absence of hidemenubaricon.
    EXPECT_EQ(keysOf(builds::basic),
              (std::vector<std::string>{"decelerationspeed", "useinertialscrolling", "invertscrolling", "pixelsperdetent",
                                        "wheelacceleration", "inverttouchpadscrolling", "clickstopsmomentum",
                                        "excludeddevices"}));
}

TEST(SettingsSchemaTest, FormatsValuesAsTheyAreWritten) {
    EXPECT_EQ(formatSettingValue(true), "true");
    // A whole number is written without a decimal point or trailing zeros.
    EXPECT_EQ(formatSettingValue(100.0), "100");
    EXPECT_EQ(formatSettingValue(-3.5), "-3.5");
    // Every item ends with a semicolon, the last one too. A semicolon inside an item gets a
    // backslash before it and a backslash is doubled, so the two items come out as 046d:c077
    // Mouse\; left;back\\slash; once the C++ escapes are removed.
    EXPECT_EQ(formatSettingValue(settings::StringList{"046d:c077 Mouse; left", "back\\slash"}),
              "046d:c077 Mouse\\; left;back\\\\slash;");
}

TEST(SettingsSchemaTest, AListIsReadAsItsItemsAndReadsBackTheSame) {
    // The items hold both characters that need escaping, and a comma, which must not be taken for
    // a separator.
    const settings::StringList items{"046d:c077 Mouse; left", "back\\slash", "1a2b:3c4d Comma, Inc."};
    EXPECT_EQ(parseSettingValue("excludeddevices", formatSettingValue(items)), platform::DefaultsValue(items));
    // The semicolon after the last item may be left out when reading.
    EXPECT_EQ(parseSettingValue("excludeddevices", " 046d:c077 A ; 1234:5678 B"),
              platform::DefaultsValue(settings::StringList{"046d:c077 A", "1234:5678 B"}))
        << "blanks at the ends go";
    // Empty text means a list without items, not a list with one empty item, which would be
    // refused.
    EXPECT_EQ(parseSettingValue("excludeddevices", ""), platform::DefaultsValue(settings::StringList{}));
    // The first occurrence keeps its place, so the result is firefox, then steam.
    EXPECT_EQ(parseSettingValue("excludedapplications", "firefox;steam;firefox;"),
              platform::DefaultsValue(settings::StringList{"firefox", "steam"}))
        << "an item given twice is kept once";
}

TEST(SettingsSchemaTest, AListItemThatCouldNotBeReadBackIsRefusedWithWhatIsWrong) {
    // Neither an empty item nor one with a control character survives the settings file.
    const std::pair<std::string_view, std::string_view> refused[] = {
        {" 046d:c077 A ;; 1234:5678 B", "an entry is empty"},
        {"046d:c077 A;  ;", "an entry is empty"},
        {"1a2b:3c4d Line\\nbreak;", "an entry holds a control character"},
        {"1a2b:3c4d Tab\tstop;", "an entry holds a control character"},
    };
    // Both list settings must apply the same rules.
    for (const std::string_view key : {"excludeddevices", "excludedapplications"}) {
        for (const auto& [text, problem] : refused) {
            try {
                parseSettingValue(key, text);
                ADD_FAILURE() << key << " took " << text;
            } catch (const SettingError& error) {
                const std::string message = error.what();
                EXPECT_NE(message.find(problem), std::string::npos) << message;
                // The message must also name the setting, as the text alone does not show which
                // list it was meant for.
                EXPECT_NE(message.find(std::string("setting \"") + std::string(key) + "\""), std::string::npos) << message;
            }
        }
    }
    // The length limit is not the same for both lists. A device entry of 265 characters, its
    // 10-character id part and a name of 255, is accepted, while an application of 256 is refused.
    EXPECT_NO_THROW(parseSettingValue("excludeddevices", "046d:c077 " + std::string(255, 'n')));
    EXPECT_THROW(parseSettingValue("excludedapplications", std::string(256, 'n')), SettingError);
}

}  // namespace
}  // namespace coastwheel
