// The simulated loop: strict time order, the rule for ties, timer lifetimes.

#include "platform/sim/sim_run_loop.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace coastwheel::sim {
namespace {

// Pins down the order in which the simulated loop serves inputs and timers, and how long a timer
// lives. The tests schedule work at virtual times, call advanceTo, and compare the order or the
// times at which the actions ran. Actions may themselves arm, restart or invalidate timers, and
// the loop must take that into account within the same advance. The last test covers the
// conversion of an interval in seconds into a usable duration.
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
    // At 10 ms the input goes first although it was scheduled after both timers; those two then
    // fire in the order they were made.
    EXPECT_EQ(order, (std::vector<std::string>{"input10", "due10a", "due10b", "input20", "due30"}));
    EXPECT_EQ(loop.now(), ms(100));
}

TEST(SimRunLoopTest, RepeatingTimersDoNotDriftAndStopWhenInvalidated) {
    SimRunLoop loop;
    std::vector<SimTime> fired;
    platform::TimerRef ticker = loop.scheduledTimer(0.025, true, [&](platform::Timer& self) {
        fired.push_back(loop.now());
        // Invalidated from within its own action, the timer must not be armed again: the fourth
        // tick, at 100 ms, is the last of a ten-second run.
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
        // Only a weak reference leaves this block, so from here on the loop alone keeps the timer
        // alive.
        observer = timer;
    }
    EXPECT_FALSE(observer.expired()) << "the loop keeps a scheduled timer";
    EXPECT_EQ(loop.pendingTimers(), 1u);
    loop.advanceTo(ms(49));
    EXPECT_EQ(fired, 0);
    loop.advanceTo(ms(50));
    EXPECT_EQ(fired, 1);
    // Once it has fired, the loop lets go of a one-shot timer, and nothing else holds this one.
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
    // The second timer is armed at 50 ms and counts from that instant, not from the start or the
    // end of the advance: 50 + 25 = 75 ms.
    EXPECT_EQ(fired, (std::vector<SimTime>{ms(75)}));
}

// A restart is "invalidate, then make a new timer" on the same object, in whatever state the
// timer is: due one interval from the restart, after an input and the timers made before it at
// that instant, before the timers made after it, and counted once however often it was restarted.
TEST(SimRunLoopTest, ARestartedTimerIsDueAsANewOneWouldBeInEveryState) {
    enum class State { pending, invalidated, spent, firing };
    struct Case {
        const char* name;
        State state;
        std::vector<std::string> order;
    };
    // Restarted at 10 ms, the timer is due at 10 + 20 = 30 ms. In its own action it is restarted
    // at 5 ms and due at 25 ms. The entries at 5 ms are the original firing, which the pending and
    // invalidated cases must not show.
    for (const Case& c : {Case{"pending", State::pending, {"input", "before", "restarted@30", "after"}},
                          Case{"invalidated", State::invalidated, {"input", "before", "restarted@30", "after"}},
                          Case{"spent", State::spent, {"restarted@5", "input", "before", "restarted@30", "after"}},
                          Case{"in its own action", State::firing,
                               {"restarted@5", "input", "before", "restarted@25", "after"}}}) {
        SCOPED_TRACE(c.name);
        SimRunLoop loop;
        std::vector<std::string> order;
        auto record = [&](std::string name) { return [&order, name](platform::Timer&) { order.push_back(name); }; };
        std::vector<platform::TimerRef> made;
        auto restartAmongNewTimers = [&](platform::Timer& timer) {
            made.push_back(loop.scheduledTimer(0.02, false, record("before")));
            // Twice: the entry of the first restart must not fire as well.
            timer.restart(0.04);
            timer.restart(0.02);
            EXPECT_TRUE(timer.isValid());
            made.push_back(loop.scheduledTimer(0.02, false, record("after")));
            // One entry each for before, restarted and after. The restart to 40 ms must leave
            // nothing behind, and a timer restarted within its own action counts as pending again.
            EXPECT_EQ(loop.pendingTimers(), 3u);
        };
        // 5 ms lets the timer fire before the input at 10 ms. With 50 ms it is still waiting then,
        // and a stale entry would show up as restarted@50.
        const double first = c.state == State::spent || c.state == State::firing ? 0.005 : 0.05;
        int fired = 0;
        platform::TimerRef timer = loop.scheduledTimer(first, false, [&](platform::Timer& self) {
            order.push_back("restarted@" + std::to_string(loop.now() / ms(1)));
            // Only the first firing restarts the timer; otherwise each firing would arm the next
            // and add new timers without end.
            if (c.state == State::firing && ++fired == 1) restartAmongNewTimers(self);
        });
        if (c.state == State::invalidated) timer->invalidate();
        if (c.state != State::firing) loop.scheduleInput(ms(10), [&] { restartAmongNewTimers(*timer); });
        // An input at the instant the restarted timer falls due is still served first.
        loop.scheduleInput(c.state == State::firing ? ms(25) : ms(30), [&] { order.push_back("input"); });
        loop.advanceTo(ms(200));
        EXPECT_EQ(order, c.order);
        EXPECT_FALSE(timer->isValid());
        EXPECT_EQ(loop.pendingTimers(), 0u);
    }
}

TEST(SimRunLoopTest, ARestartedRepeatingTimerTicksOnTheGridOfTheRestart) {
    SimRunLoop loop;
    std::vector<SimTime> fired;
    platform::TimerRef ticker = loop.scheduledTimer(0.025, true, [&](platform::Timer& self) {
        fired.push_back(loop.now());
        if (fired.size() == 4) self.invalidate();
    });
    loop.scheduleInput(ms(30), [&] { ticker->restart(0.01); });
    loop.advanceTo(std::chrono::seconds(1));
    // The first tick is on the old grid. The restart at 30 ms starts a new one of 10 ms, giving
    // 40, 50 and 60; the old tick due at 50 ms must not add a second entry there.
    EXPECT_EQ(fired, (std::vector<SimTime>{ms(25), ms(40), ms(50), ms(60)}));
    EXPECT_EQ(loop.pendingTimers(), 0u);
}

TEST(SimRunLoopTest, IntervalsAreAlwaysUsable) {
    // Zero, negative and NaN intervals all become 100 microseconds, so a repeating timer always
    // moves time forward and cannot hold the loop at one instant.
    EXPECT_EQ(platform::timerInterval(0.0), std::chrono::microseconds(100));
    EXPECT_EQ(platform::timerInterval(-1.0), std::chrono::microseconds(100));
    EXPECT_EQ(platform::timerInterval(std::nan("")), std::chrono::microseconds(100));
    // Huge intervals are capped: 1e300 seconds gives the same as 30 years of 365 days, about
    // 9.5e17 nanoseconds, which still fits a signed 64-bit count.
    EXPECT_EQ(platform::timerInterval(1e300), platform::timerInterval(30.0 * 365 * 24 * 3600));
    EXPECT_EQ(platform::timerInterval(0.025), std::chrono::milliseconds(25));
}

}  // namespace
}  // namespace coastwheel::sim
