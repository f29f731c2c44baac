// A button press during a momentum, or while one is about to start, ends it; the setting off
// leaves the momentum as if there had been no press.

#include <gtest/gtest.h>

#include <vector>

#include "settings/setting_keys.hpp"
#include "support/controller_harness.hpp"
#include "support/deliverables.hpp"

namespace coastwheel::testing {
namespace {

class ClickTest : public ::testing::TestWithParam<const builds::FeatureSet*> {
protected:
    ClickTest() : h(*GetParam()) {}
    /// The momentum of one scroll of 100 px at 0 ms, without any press: ticks from 75 ms on.
    static std::vector<double> fullMomentum() {
        FullHarness plain;
        plain.launch();
        plain.scroll(0, 100.0);
        plain.runTo(5000);
        return plain.postedAxis1();
    }
    ControllerHarness h;
};

TEST_P(ClickTest, APressDuringTheMomentumEndsItAtOnce) {
    h.launch();
    h.scroll(0, 100.0);
    h.click(110);  // after the ticks at 75 and 100 ms
    h.runTo(5000);
    EXPECT_EQ(h.postedAxis1(), (std::vector<double>{97, 94}));
    EXPECT_FALSE(h.controller.momentum().running());
}

TEST_P(ClickTest, APressBeforeTheBurstEndsKeepsTheMomentumFromStarting) {
    h.launch();
    h.scroll(0, 100.0);
    h.click(30);
    h.runTo(5000);
    EXPECT_TRUE(h.posts().empty());
}

TEST_P(ClickTest, AScrollAfterThePressStartsAMomentumAsUsual) {
    h.launch();
    h.scroll(0, 100.0);
    h.click(110);
    h.scroll(200, 10.0);
    h.runTo(5000);
    EXPECT_EQ(h.postedAxis1(), (std::vector<double>{97, 94, 7, 4, 1, 0}));
}

TEST_P(ClickTest, WithTheSettingOffAPressChangesNothing) {
    h.launch();
    h.set(keys::clickStopsMomentum, false);
    h.scroll(0, 100.0);
    h.click(30);
    h.click(110);
    h.runTo(5000);
    EXPECT_EQ(h.postedAxis1(), fullMomentum());
    EXPECT_GT(h.posts().size(), 2u);
}

TEST_P(ClickTest, APressWithTheTapStoppedIsNotHeard) {
    h.launch();
    h.sim.tapStopped(ms(5), platform::TapStop::byUserInput);
    h.scroll(0, 100.0);
    h.click(110);
    h.runTo(5000);
    // The session took the tap away: the press reaches applications without the engine hearing it.
    EXPECT_EQ(h.postedAxis1(), fullMomentum());
}

INSTANTIATE_TEST_SUITE_P(Deliverables, ClickTest, ::testing::Values(&builds::full, &builds::standard, &builds::basic),
                         deliverableName);

}  // namespace
}  // namespace coastwheel::testing
