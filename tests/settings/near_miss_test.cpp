// "Did you mean": which known name a mistyped one is a slip of, and when none is near enough.

#include "settings/near_miss.hpp"

#include <gtest/gtest.h>

#include <array>

namespace coastwheel::settings {
namespace {

// Pins the distance that nearMiss suggestions depend on. Against an empty text it is the other
// text's length, and a swap of two neighbouring letters counts as one edit, not two.
TEST(NearMissTest, EditsCountLettersAddedLeftOutChangedOrSwappedIgnoringCase) {
    struct Case {
        const char* from;
        const char* to;
        std::size_t edits;
    };
    // The last pair fixes how swaps count: "ca" could become "ac" and then "abc" in two steps, but
    // 3 is expected, so a swapped pair is not edited again.
    for (const Case& c : {Case{"invertscrolling", "invertscrolling", 0}, Case{"InvertScrolling", "invertscrolling", 0},
                          Case{"invertscroling", "invertscrolling", 1}, Case{"invertscrollingg", "invertscrolling", 1},
                          Case{"invertscrollinx", "invertscrolling", 1}, Case{"invertscrolilng", "invertscrolling", 1},
                          Case{"Setings", "Settings", 1}, Case{"", "abc", 3}, Case{"abc", "", 3},
                          Case{"kitten", "sitting", 3}, Case{"ca", "abc", 3}})
        EXPECT_EQ(editDistance(c.from, c.to), c.edits) << c.from << " → " << c.to;
}

// "Settings" keeps its capital to show that a suggestion comes back in the known spelling, not the
// typed one.
constexpr std::array<std::string_view, 4> kNames{"decelerationspeed", "invertscrolling", "pixelsperdetent", "Settings"};

TEST(NearMissTest, NamesTheNearestKnownNameOfASlip) {
    struct Case {
        const char* typed;
        const char* meant;
    };
    // "DecelerationSpeed" is 0 edits away yet still gets a suggestion, because its spelling
    // differs from the known name.
    for (const Case& c : {Case{"invertscroling", "invertscrolling"}, Case{"DecelerationSpeed", "decelerationspeed"},
                          Case{"decelerationsped", "decelerationspeed"}, Case{"pixelperdetent", "pixelsperdetent"},
                          Case{"setings", "Settings"}, Case{"decleerationspeed", "decelerationspeed"}}) {
        const auto near = nearMiss(c.typed, kNames);
        ASSERT_TRUE(near.has_value()) << c.typed;
        EXPECT_EQ(*near, c.meant) << c.typed;
    }
}

TEST(NearMissTest, NoGuessForANameFarFromEveryOneOrForAKnownName) {
    // "invert" lacks nine letters of the nearest name, and "invertscrolling" is already right, so
    // there is nothing to suggest.
    for (const char* typed : {"frobnicate", "speed", "org.example.Foo", "", "invert", "Setup", "invertscrolling"})
        EXPECT_FALSE(nearMiss(typed, kNames).has_value()) << typed;
    // The lengths alone put every name at least 9,983 edits away.
    EXPECT_FALSE(nearMiss(std::string(10'000, 'x'), kNames).has_value()) << "a long text is measured against nothing";
}

TEST(NearMissTest, ALongNameAllowsMoreSlipsThanAShortOne) {
    // Three edits in a 17-letter name are a slip; in an 8-letter one, two are and three are not.
    EXPECT_EQ(nearMiss("declratinspeed", kNames), std::optional<std::string>("decelerationspeed"));
    // "Setngs" lacks t and i, two edits; "Stngs" lacks e as well, which is one too many for eight
    // letters.
    EXPECT_EQ(nearMiss("Setngs", kNames), std::optional<std::string>("Settings"));
    EXPECT_EQ(nearMiss("Stngs", kNames), std::nullopt);
}

}  // namespace
}  // namespace coastwheel::settings
