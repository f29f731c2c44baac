// The simulated popup: its fade on the virtual clock, its size, its records.

#include "platform/sim/sim_popup.hpp"

#include <gtest/gtest.h>

#include <chrono>

namespace coastwheel::sim {
namespace {

using std::chrono::milliseconds;

// Tests the simulated popup window against a virtual clock, so fades are checked at exact instants
// without waiting. The fixture's loop supplies the time, and popups and views write what is done
// to them into the one shared log. A test builds a popup, changes it, advances the loop and then
// reads the opacity, the frame or the records. The popups are declared last because they are built
// from the loop and the log, which must exist first and go last.
class SimPopupTest : public ::testing::Test {
protected:
    SimPopupWindow& build() {
        auto* made = popups.createPopup({.contentView = &popups.holdView});
        EXPECT_NE(made, nullptr);
        return *popups.last();
    }
    SimRunLoop loop;
    std::vector<std::string> log;
    SimPopups popups{loop, log};
};

TEST_F(SimPopupTest, AFadeRunsLinearlyOverTheDefaultDuration) {
    SimPopupWindow& popup = build();
    EXPECT_EQ(popup.opacity(), 1.0) << "a new window is opaque";
    popup.fadeTo(0.0);
    EXPECT_EQ(popup.opacity(), 1.0);
    loop.advanceTo(milliseconds(100));
    // The default fade takes 250 ms, so after 100 ms the opacity is 1 - 100/250 = 0.6.
    EXPECT_DOUBLE_EQ(popup.opacity(), 0.6);
    loop.advanceTo(milliseconds(250));
    EXPECT_EQ(popup.opacity(), 0.0);
    loop.advanceTo(milliseconds(900));
    EXPECT_EQ(popup.opacity(), 0.0);
}

TEST_F(SimPopupTest, ANewFadeStartsWhereTheAlphaIsAndSettingItEndsTheFade) {
    SimPopupWindow& popup = build();
    popup.fadeTo(0.0);
    loop.advanceTo(milliseconds(125));
    popup.fadeTo(1.0);
    loop.advanceTo(milliseconds(250));
    // The first fade had come down to 0.5 at 125 ms. The second climbs from there to 1.0 and is
    // half done at 250 ms: 0.5 + 0.5 * 125/250 = 0.75.
    EXPECT_DOUBLE_EQ(popup.opacity(), 0.75);
    popup.setOpacity(0.2);
    loop.advanceTo(milliseconds(600));
    // Left running, the second fade would have reached 1.0 at 375 ms; 0.2 shows that setting the
    // opacity ended it.
    EXPECT_EQ(popup.opacity(), 0.2);
    EXPECT_EQ(popup.alphaChanges, (std::vector<AlphaChange>{{milliseconds(0), 0.0, true},
                                                            {milliseconds(125), 1.0, true},
                                                            {milliseconds(250), 0.2, false}}));
}

TEST_F(SimPopupTest, SizesItselfToItsContentAndRecordsItsOperations) {
    SimPopupWindow& popup = build();
    popup.setFrameOrigin({620, 130});
    popup.bringToFront();
    EXPECT_EQ(popup.frame(), (platform::Rect{620, 130, 200, 240}));
    EXPECT_TRUE(popup.inFront);
    const std::vector<std::string> expected{"create", "setFrameOrigin 620,130", "bringToFront"};
    EXPECT_EQ(popup.operations, expected);
    EXPECT_EQ(log, (std::vector<std::string>{"popup.create", "popup.setFrameOrigin 620,130", "popup.bringToFront"}));
}

TEST_F(SimPopupTest, CountsBuildsAndCanFailOne) {
    popups.failingCreations = 1;
    EXPECT_EQ(popups.createPopup({}), nullptr);
    EXPECT_EQ(popups.built(), 0u);
    // The one failure asked for is used up by the call above, so this build succeeds and is the
    // first to be counted.
    SimPopupWindow& popup = build();
    EXPECT_EQ(popups.built(), 1u);
    EXPECT_EQ(popup.frame(), (platform::Rect{0, 0, 200, 240}));
}

TEST_F(SimPopupTest, BlursOnlyItsOwnPopups) {
    SimPopupWindow& popup = build();
    popups.blurBehind(popup, 1.0f);
    ASSERT_TRUE(popup.blurRadius.has_value());
    EXPECT_EQ(*popup.blurRadius, 1.0f);
    // Made directly and not through popups, which therefore do not know it, though it shares their
    // loop and log.
    SimPopupWindow stranger(loop, log, {}, milliseconds(250));
    popups.blurBehind(stranger, 1.0f);
    EXPECT_FALSE(stranger.blurRadius.has_value());
}

TEST_F(SimPopupTest, ViewsKeepEveryFrameTheyAreGiven) {
    popups.upMask.setFrameSize(40, 23);
    popups.downMask.setFrame({80, 60, 40, 58});
    EXPECT_EQ(popups.upMask.frame(), (platform::Rect{80, 122, 40, 23})) << "the origin stays";
    EXPECT_EQ(popups.upMask.changes, (std::vector<platform::Rect>{{80, 122, 40, 23}}));
    EXPECT_EQ(popups.downMask.frame(), (platform::Rect{80, 60, 40, 58}));
    // The log keeps the arguments of the call, here the size alone, while changes keeps the whole
    // frame that came of it.
    EXPECT_EQ(log, (std::vector<std::string>{"upMask.setFrameSize 40,23", "downMask.setFrame 80,60,40,58"}));
}

}  // namespace
}  // namespace coastwheel::sim
