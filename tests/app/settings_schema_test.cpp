/*
 * Checks how the text of one setting becomes a key with a typed value, and how a value is turned
 * back into text. Parsing splits KEY=VALUE, and the key decides whether the value must be a bool
 * or a finite number. Bad text must end in a SettingError, and the table of bad assignments runs
 * one test for each way to get it wrong. The tests share no state, so their order does not matter.
 */
#include "app/settings_schema.hpp"

#include <gtest/gtest.h>

namespace coastwheel {
namespace {

TEST(SettingsSchemaTest, ValuesAreTypedByKey) {
    // The expected values are wrapped in DefaultsValue, so the stored type is compared along with
    // the value.
    EXPECT_EQ(parseSettingAssignment("invertscrolling=true").second, platform::DefaultsValue(true));
    EXPECT_EQ(parseSettingAssignment("useinertialscrolling=off").second, platform::DefaultsValue(false));
    EXPECT_EQ(parseSettingAssignment("decelerationspeed=42.5").second, platform::DefaultsValue(42.5));
    EXPECT_EQ(parseSettingAssignment("HoldAndScrollSpeed=-3").second, platform::DefaultsValue(-3.0));
    EXPECT_EQ(parseSettingAssignment("pixelsperdetent=15").first, "pixelsperdetent");
}

struct BadAssignment {
    const char* text;
    const char* messagePart;
};

std::ostream& operator<<(std::ostream& out, const BadAssignment& c) { return out << c.text; }

class SettingsSchemaErrorTest : public ::testing::TestWithParam<BadAssignment> {};

TEST_P(SettingsSchemaErrorTest, SaysWhatIsWrong) {
    try {
        parseSettingAssignment(GetParam().text);
        FAIL() << "accepted " << GetParam().text;
    } catch (const SettingError& error) {
        // Only a part of the message is compared, so the rest of its wording can change without
        // breaking the cases.
        EXPECT_NE(std::string(error.what()).find(GetParam().messagePart), std::string::npos) << error.what();
    }
}

// Keys are matched with their case: invertscrolling is known and InvertScrolling is not. For
// numbers the whole text has to be used, so 10x fails on its last letter, and 1e999 fails because
// it is beyond the range of a double.
INSTANTIATE_TEST_SUITE_P(Cases, SettingsSchemaErrorTest,
                         ::testing::Values(BadAssignment{"invertscrolling", "expected KEY=VALUE"},
                                           BadAssignment{"=true", "expected KEY=VALUE"},
                                           BadAssignment{"InvertScrolling=true", "unknown setting \"InvertScrolling\""},
                                           BadAssignment{"invertscrolling=maybe", "takes true or false"},
                                           BadAssignment{"decelerationspeed=fast", "takes a finite number"},
                                           BadAssignment{"decelerationspeed=", "takes a finite number"},
                                           BadAssignment{"decelerationspeed=10x", "takes a finite number"},
                                           BadAssignment{"decelerationspeed=nan", "takes a finite number"},
                                           BadAssignment{"decelerationspeed=1e999", "takes a finite number"}));

TEST(SettingsSchemaTest, FormatsValuesAsTheyAreWritten) {
    EXPECT_EQ(formatSettingValue(true), "true");
    // A whole number is written without a decimal point or trailing zeros.
    EXPECT_EQ(formatSettingValue(100.0), "100");
    EXPECT_EQ(formatSettingValue(-3.5), "-3.5");
}

}  // namespace
}  // namespace coastwheel
