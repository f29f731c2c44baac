// The simulated platform as a whole: recording, the main-thread queue, determinism.

#include "platform/sim/sim_platform.hpp"

#include <gtest/gtest.h>

#include "settings/setting_keys.hpp"
#include "support/controller_harness.hpp"

namespace coastwheel::testing {
namespace {

// Runs the simulated platform on virtual time and checks what it records and when it stops. Some
// tests script input through a whole controller, others drive a bare platform with timers, inputs
// and main-thread calls of their own. A scripted run is boiled down to time, kind and vertical
// delta for each record, so that two runs can be compared with ==.
std::vector<std::tuple<std::int64_t, int, double>> scriptedRun() {
    FullHarness h;
    h.launch();
    h.set(keys::invertScrolling, true);
    h.scroll(0, 12.0);
    h.scroll(30, -3.0, 4.0);
    h.gesture(90, 2);
    h.scroll(400, 55.0);
    h.sim.runToEnd(std::chrono::seconds(10));
    std::vector<std::tuple<std::int64_t, int, double>> trace;
    for (const auto& record : h.sim.records)
        trace.emplace_back(record.time.count(), static_cast<int>(record.kind), axis1(record));
    return trace;
}

TEST(SimPlatformTest, TheSameScriptGivesTheSameRecord) {
    const auto first = scriptedRun();
    // Without this, two empty traces would count as equal.
    ASSERT_GT(first.size(), 10u);
    EXPECT_EQ(first, scriptedRun());
}

TEST(SimPlatformTest, RunToEndStopsWhenNoTimerIsLeft) {
    FullHarness h;
    h.launch();
    h.scroll(0, 10.0);
    h.sim.runToEnd(std::chrono::seconds(10));
    // Virtual time stays at 150 ms, where the work ran out, and does not move on to the 10 s
    // limit.
    EXPECT_EQ(h.sim.now(), ms(150));
    EXPECT_EQ(h.posts().size(), 4u);
}

TEST(SimPlatformTest, RunToEndStopsAtTheLimitWhenTimersGoOn) {
    sim::SimPlatform sim;
    int ticks = 0;
    auto forever = sim.loop.scheduledTimer(1.0, true, [&](platform::Timer&) { ++ticks; });
    sim.runToEnd(std::chrono::seconds(10));
    EXPECT_EQ(sim.now(), std::chrono::seconds(10));
    // Ten seconds hold exactly ten ticks of a one-second timer.
    EXPECT_EQ(ticks, 10);
}

TEST(SimPlatformTest, RunToEndCountsTheLimitFromAnInputScriptedWhileItRuns) {
    // As a replay that reads its recordings as it goes scripts each input from the one before.
    sim::SimPlatform sim;
    std::vector<std::int64_t> served;
    int steps = 0;
    sim.input(ms(0), [&] {
        served.push_back(sim.now().count());
        // Scripted from inside the first input, when the limit still counts from 0 s. At 25 s it
        // lies beyond those 10 s, so the run must take it in and count again: 25 + 10 = 35 s.
        sim.input(std::chrono::seconds(25), [&] { served.push_back(sim.now().count()); });
    });
    // The endless timer keeps the run going after the last input, so that only the limit can end
    // it.
    auto forever = sim.loop.scheduledTimer(1.0, true, [](platform::Timer&) {});
    sim.runToEnd(std::chrono::seconds(10), [&] { ++steps; });
    EXPECT_EQ(served, (std::vector<std::int64_t>{0, std::chrono::nanoseconds(std::chrono::seconds(25)).count()}));
    EXPECT_EQ(sim.now(), std::chrono::seconds(35)) << "the limit runs from the later input";
    // 35 ticks of the timer and the call before the first step make at least 36.
    EXPECT_GE(steps, 36) << "once before the first step, then after each";
}

TEST(SimPlatformTest, MainThreadRunsCallsInOrderAndAWaitingCallAfterThoseBefore) {
    sim::SimPlatform sim;
    std::vector<int> order;
    sim.mainThread.callOnMainThread([&] { order.push_back(1); }, false);
    sim.mainThread.callOnMainThread([&] {
        order.push_back(2);
        sim.mainThread.callOnMainThread([&] { order.push_back(4); }, false);
    }, false);
    // The waiting call runs the queue, with no separate drain. 3 is queued before 2 has run, so
    // the 4 that 2 adds lands behind it, and 4 too has run by the time this returns.
    sim.mainThread.callOnMainThread([&] { order.push_back(3); }, true);
    EXPECT_EQ(order, (std::vector<int>{1, 2, 3, 4})) << "first in, first out, also for calls queued while draining";
    EXPECT_EQ(sim.mainThread.pending(), 0u);
}

TEST(SimPlatformTest, EventsWithoutATapPassUntouched) {
    sim::SimPlatform sim;
    const auto mouse = sim.events.addDevice();
    // No controller is attached, so no tap takes the event. Its record carries the time of the
    // input, 5 ms, not the 10 ms the clock is moved to.
    sim.input(ms(5), mouse, platform::Event::scroll(3, 0, 0, {}));
    sim.advanceTo(ms(10));
    ASSERT_EQ(sim.records.size(), 1u);
    EXPECT_EQ(sim.records[0].kind, sim::RecordKind::pass);
    EXPECT_FALSE(sim.records[0].tapped);
    EXPECT_EQ(sim.records[0].time, ms(5));
}

}  // namespace
}  // namespace coastwheel::testing
