// The hold indicator popup through the controller: built once, placed, shown, faded, blurred.

#include <gtest/gtest.h>

#include <algorithm>

#include "settings/setting_keys.hpp"
#include "support/controller_harness.hpp"
#include "hold_scenario.hpp"

namespace coastwheel::testing {
namespace {

using platform::Point;
using platform::Rect;


// Drives the hold indicator popup through a whole controller on simulated time and checks what the
// simulated window recorded. The fixture launches with hold mode on and inertial scrolling off;
// enterAt rests two fingers 125 ms before the wanted entry and hands back the window, and liftAt
// ends the mode by reporting one finger. An entry must therefore lie more than 125 ms after the
// lift before it. The placement and blur suites build a harness of their own, to prepare the state
// the first entry meets.
class HoldPopupTest : public ::testing::Test {
protected:
    void SetUp() override {
        launchWithHoldMode(h);
    }
    /// Two fingers come to rest so that the mode begins at the time; the popup is then up.
    sim::SimPopupWindow* enterAt(double entryMs) {
        restTwoFingersUntil(h, entryMs);
        h.runTo(entryMs);
        // EXPECT, because gtest's fatal assertions need a function that returns void; tests that
        // use the pointer first assert that it is not null.
        EXPECT_EQ(h.controller.hold().state(), HoldState::holding);
        return h.sim.popups.last();
    }
    void liftAt(double atMs) {
        h.gesture(atMs, 1);
        h.runTo(atMs);
        EXPECT_FALSE(h.controller.hold().holding());
    }
    FullHarness h;
};

TEST_F(HoldPopupTest, IsBuiltOnceWithTheIndicatorsSettings) {
    EXPECT_EQ(h.controller.hold().popup().window(), nullptr) << "nothing before the first entry";
    const sim::SimPopupWindow* popup = enterAt(200);
    ASSERT_NE(popup, nullptr);
    platform::PopupSettings expected;
    expected.contentView = &h.sim.popups.holdView;
    expected.attachmentPoint = {0, 0};
    expected.hasArrow = false;
    expected.hasShadow = false;
    expected.borderWidth = 0.0;
    expected.cornerRadius = 20.0;
    expected.backgroundColor = {0.0, 0.0, 0.0, 0.1};
    expected.collectionBehavior = platform::CollectionBehavior::canJoinAllSpaces;
    expected.ignoresMouseEvents = true;
    EXPECT_EQ(popup->settings, expected);
    EXPECT_EQ(h.controller.hold().popup().window(), popup);

    liftAt(300);
    enterAt(500);
    liftAt(700);
    enterAt(900);
    // Three entries, at 200, 500 and 900, yet one window: the later ones show the first again.
    EXPECT_EQ(h.sim.popups.built(), 1u);
    EXPECT_EQ(h.controller.hold().popup().window(), popup);
    EXPECT_FALSE(h.sim.application.active) << "showing it does not activate the application";
    EXPECT_FALSE(h.sim.settingsWindow.key);
}

struct PlacementCase {
    const char* name;
    Rect mainScreen;
    double contentWidth;
    // Expected x is the screen's x + (its width - contentWidth) / 2, expected y the screen's y +
    // 130.
    Point origin;
};

// gtest finds this by argument-dependent lookup, so it has to stay in the namespace of the type.
void PrintTo(const PlacementCase& tested, std::ostream* out) { *out << tested.name; }

class HoldPopupPlacementTest : public ::testing::TestWithParam<PlacementCase> {};

TEST_P(HoldPopupPlacementTest, CentredOnTheScreenThatHoldsThePointer130Up) {
    const auto& c = GetParam();
    FullHarness h;
    h.sim.popups.mainScreen = c.mainScreen;
    h.sim.popups.holdView.setFrame({0, 0, c.contentWidth, 240});
    launchWithHoldMode(h, true);
    restTwoFingersUntil(h, 200);
    h.runTo(200);
    const auto* popup = h.sim.popups.last();
    ASSERT_NE(popup, nullptr);
    EXPECT_EQ(popup->frame(), (Rect{c.origin.x, c.origin.y, c.contentWidth, 240}));
    // The full list in order: moved, brought forward, then made opaque, so it does not appear at a
    // former place first.
    const std::vector<std::string> expected{"create",
                                            "setFrameOrigin " + std::to_string(static_cast<int>(c.origin.x)) + "," +
                                                std::to_string(static_cast<int>(c.origin.y)),
                                            "bringToFront", "setOpacity 1"};
    EXPECT_EQ(popup->operations, expected);
}

// On the second screen x is 1440 + (1920 - 200) / 2 = 2300 and y is 200 + 130 = 330. Content wider
// than the screen is not clamped: (800 - 1000) / 2 = -100 hangs over both sides alike.
INSTANTIATE_TEST_SUITE_P(
    Cases, HoldPopupPlacementTest,
    ::testing::Values(PlacementCase{"popup_200_on_1440", {0, 0, 1440, 900}, 200, {620, 130}},
                      PlacementCase{"popup_300_on_1920", {0, 0, 1920, 1080}, 300, {810, 130}},
                      PlacementCase{"on_a_second_screen_from_its_own_origin", {1440, 200, 1920, 1080}, 200, {2300, 330}},
                      PlacementCase{"on_a_screen_left_of_the_primary", {-1280, 0, 1280, 1024}, 200, {-740, 130}},
                      PlacementCase{"wider_than_the_screen", {0, 0, 800, 600}, 1000, {-100, 130}}),
    [](const ::testing::TestParamInfo<PlacementCase>& caseInfo) { return std::string(caseInfo.param.name); });

struct BlurCase {
    const char* name;
    bool atFirstEntry;
    bool later;
    bool blurred;
};

void PrintTo(const BlurCase& tested, std::ostream* out) { *out << tested.name; }

class HoldPopupBlurTest : public ::testing::TestWithParam<BlurCase> {};

// The first entry at 200 builds the popup under the first value. The setting then changes, and the
// lift at 300 and touch at 400 bring a second entry at 525, which must not pick up the new value.
TEST_P(HoldPopupBlurTest, TheSettingCountsOnlyWhenThePopupIsBuilt) {
    const auto& c = GetParam();
    FullHarness h;
    launchWithHoldMode(h, true);
    h.set(keys::blurBehindPopup, c.atFirstEntry);
    restTwoFingersUntil(h, 200);
    h.runTo(200);
    h.set(keys::blurBehindPopup, c.later);
    h.gesture(300, 1);
    h.gesture(400, 2);
    h.runTo(600);
    ASSERT_EQ(h.controller.hold().state(), HoldState::holding);
    const auto* popup = h.sim.popups.last();
    ASSERT_NE(popup, nullptr);
    const auto blurs = std::count(popup->operations.begin(), popup->operations.end(), "blurBehind 1");
    // Counted over both entries, so a 1 also shows that the second adds no further blur.
    EXPECT_EQ(blurs, c.blurred ? 1 : 0);
    if (!c.blurred) {
        EXPECT_FALSE(popup->blurRadius.has_value());
        return;
    }
    ASSERT_TRUE(popup->blurRadius.has_value());
    EXPECT_EQ(*popup->blurRadius, 1.0f) << "a Gaussian blur of radius 1";
    EXPECT_EQ(popup->operations[1], "blurBehind 1") << "while it is built, before it is shown";
}

INSTANTIATE_TEST_SUITE_P(Cases, HoldPopupBlurTest,
                         ::testing::Values(BlurCase{"on_then_off_stays_blurred", true, false, true},
                                           BlurCase{"off_then_on_never_blurred", false, true, false}),
                         [](const ::testing::TestParamInfo<BlurCase>& caseInfo) { return std::string(caseInfo.param.name); });

TEST_F(HoldPopupTest, FadesOutInPlaceAndComesBackAtOnce) {
    sim::SimPopupWindow* shown = enterAt(200);
    ASSERT_NE(shown, nullptr);
    sim::SimPopupWindow& popup = *shown;
    const Rect shownAt = popup.frame();
    const std::size_t operationsWhenShown = popup.operations.size();

    liftAt(300);
    EXPECT_EQ(popup.alphaChanges.back(), (sim::AlphaChange{ms(300), 0.0, true}));
    // The fade takes 250 ms from the lift at 300, so 425 is its middle and 550 its end.
    h.runTo(425);
    EXPECT_DOUBLE_EQ(popup.opacity(), 0.5) << "halfway through the default duration";
    h.runTo(550);
    EXPECT_EQ(popup.opacity(), 0.0);
    EXPECT_EQ(popup.frame(), shownAt) << "stays in place";
    EXPECT_TRUE(popup.inFront) << "never ordered out";
    EXPECT_EQ(popup.operations.size(), operationsWhenShown + 1) << "only the fade";

    enterAt(800);
    EXPECT_EQ(popup.opacity(), 1.0);
    EXPECT_EQ(popup.alphaChanges.back(), (sim::AlphaChange{ms(800), 1.0, false})) << "at once, not animated";
    // The window has not moved, yet the entry places it anew, so all three steps follow the fade.
    const std::vector<std::string> tail(popup.operations.end() - 3, popup.operations.end());
    EXPECT_EQ(tail, (std::vector<std::string>{"setFrameOrigin 620,130", "bringToFront", "setOpacity 1"}));
}

TEST_F(HoldPopupTest, AnEntryDuringTheFadeShowsItFullyAgain) {
    sim::SimPopupWindow* shown = enterAt(200);
    ASSERT_NE(shown, nullptr);
    sim::SimPopupWindow& popup = *shown;
    liftAt(300);
    h.gesture(310, 2);
    // The entry at 310 + 125 comes after 135 of the fade's 250 ms. At 510 a fade still running
    // would show as an opacity below 1.
    h.runTo(510);  // entered at 435; the fade would have run until 550
    EXPECT_EQ(h.controller.hold().state(), HoldState::holding);
    EXPECT_EQ(popup.opacity(), 1.0);
    // Past 550, so a leftover fade would have had time to reach 0.
    h.runTo(600);
    EXPECT_EQ(popup.opacity(), 1.0) << "the old fade no longer runs";
}

}  // namespace
}  // namespace coastwheel::testing
