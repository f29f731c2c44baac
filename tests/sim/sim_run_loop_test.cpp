// The simulated loop: strict time order, the rule for ties, timer lifetimes.

#include "platform/sim/sim_run_loop.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace coastwheel::sim {
namespace {

constexpr SimTime ms(int value) { return std::chrono::milliseconds(value); }

TEST(SimRunLoopTest, ServesInputsAndTimersInTimeOrderWithInputsFirstOnTies) {
    SimRunLoop loop;
    std::vector<std::string> order;
    auto later = loop.scheduledTimer(0.030, false, [&](platform::Timer&) { order.push_back("due30"); });
    auto first = loop.scheduledTimer(0.010, false, [&](platform::Timer&) { order.push_back("due10a"); });
    auto tied = loop.scheduledTimer(0.010, false, [&](platform::Timer&) { order.push_back("due10b"); });
    loop.scheduleInput(ms(10), [&] { order.push_back("input10"); });
    loop.scheduleInput(ms(20), [&] { order.push_back("input20"); });
    loop.advanceTo(ms(100));
    EXPECT_EQ(order, (std::vector<std::string>{"input10", "due10a", "due10b", "input20", "due30"}));
    EXPECT_EQ(loop.now(), ms(100));
}

TEST(SimRunLoopTest, RepeatingTimersDoNotDriftAndStopWhenInvalidated) {
    SimRunLoop loop;
    std::vector<SimTime> fired;
    platform::TimerRef ticker = loop.scheduledTimer(0.025, true, [&](platform::Timer& self) {
        fired.push_back(loop.now());
        if (fired.size() == 4) self.invalidate();
    });
    loop.advanceTo(std::chrono::seconds(10));
    EXPECT_EQ(fired, (std::vector<SimTime>{ms(25), ms(50), ms(75), ms(100)}));
    EXPECT_FALSE(ticker->isValid());
    EXPECT_EQ(loop.pendingTimers(), 0u);
}

TEST(SimRunLoopTest, AOneShotTimerIsSpentAfterFiringAndKeptAliveByTheLoop) {
    SimRunLoop loop;
    int fired = 0;
    std::weak_ptr<platform::Timer> observer;
    {
        auto timer = loop.scheduledTimer(0.05, false, [&](platform::Timer& self) {
            ++fired;
            EXPECT_TRUE(self.isValid()) << "valid while its action runs";
        });
        observer = timer;
    }
    EXPECT_FALSE(observer.expired()) << "the loop keeps a scheduled timer";
    EXPECT_EQ(loop.pendingTimers(), 1u);
    loop.advanceTo(ms(49));
    EXPECT_EQ(fired, 0);
    loop.advanceTo(ms(50));
    EXPECT_EQ(fired, 1);
    EXPECT_TRUE(observer.expired());
}

TEST(SimRunLoopTest, TimersArmedFromActionsFireOneIntervalLater) {
    SimRunLoop loop;
    std::vector<SimTime> fired;
    platform::TimerRef second;
    auto first = loop.scheduledTimer(0.05, false, [&](platform::Timer&) {
        second = loop.scheduledTimer(0.025, false, [&](platform::Timer&) { fired.push_back(loop.now()); });
    });
    loop.advanceTo(ms(200));
    EXPECT_EQ(fired, (std::vector<SimTime>{ms(75)}));
}

TEST(SimRunLoopTest, IntervalsAreAlwaysUsable) {
    EXPECT_EQ(platform::timerInterval(0.0), std::chrono::microseconds(100));
    EXPECT_EQ(platform::timerInterval(-1.0), std::chrono::microseconds(100));
    EXPECT_EQ(platform::timerInterval(std::nan("")), std::chrono::microseconds(100));
    EXPECT_EQ(platform::timerInterval(1e300), platform::timerInterval(30.0 * 365 * 24 * 3600));
    EXPECT_EQ(platform::timerInterval(0.025), std::chrono::milliseconds(25));
}

}  // namespace
}  // namespace coastwheel::sim
