// The real run loop on real time. Assertions are on order and on the creation grid (a tick is
// never early and does not drift), with generous tolerances, never on speed.

#include "platform/linux/loop/epoll_run_loop.hpp"

#include <gtest/gtest.h>
#include <time.h>
#include <unistd.h>

#include <chrono>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace {

using coastwheel::linux_platform::EpollRunLoop;
using coastwheel::platform::RunLoopSource;
using coastwheel::platform::Timer;
using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

/// A pipe whose ends close with the test.
struct Pipe {
    Pipe() {
        int ends[2];
        if (::pipe(ends) == 0) {
            readEnd = ends[0];
            writeEnd = ends[1];
        }
    }
    ~Pipe() {
        closeWriteEnd();
        if (readEnd >= 0) ::close(readEnd);
    }
    void write(const std::string& bytes) const { ASSERT_EQ(::write(writeEnd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size())); }
    void closeWriteEnd() {
        if (writeEnd >= 0) ::close(writeEnd);
        writeEnd = -1;
    }
    int readEnd = -1;
    int writeEnd = -1;
};

double msSince(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

TEST(EpollRunLoopTest, RunServesWhatWasPostedThenReturnsWhenNothingIsLeft) {
    EpollRunLoop loop;
    int served = 0;
    loop.post([&] { ++served; });
    loop.run();  // would wait forever if an empty loop did not return
    EXPECT_EQ(served, 1);
}

/// A source for an input that ends on its own, as the stream tap's is.
struct EndsWithItsInput final : RunLoopSource {
    bool keepsLoopRunning() const override { return false; }
};

TEST(EpollRunLoopTest, ASourceThatEndsWithItsInputIsKeptButLetsTheRunEndWithTheLastTimer) {
    EpollRunLoop loop;
    auto source = std::make_shared<EndsWithItsInput>();
    loop.addSource(source);
    EXPECT_EQ(source.use_count(), 2) << "the loop keeps the source";
    int fired = 0;
    auto timer = loop.scheduledTimer(0.001, false, [&](Timer&) { ++fired; });
    loop.run();  // would wait forever if the source kept the loop running
    EXPECT_EQ(fired, 1);
    EXPECT_EQ(source.use_count(), 2) << "kept after the run as well";
}

// The engine's end of burst: each input event invalidates the timer and schedules it again, so
// its deadline keeps moving later. It must fire once, never before its last deadline.
TEST(EpollRunLoopTest, AnEndOfBurstPushedOnByEachEventFiresOnceAfterTheLastEvent) {
    EpollRunLoop loop;
    Pipe input;
    const auto start = Clock::now();
    double lastEventMs = 0;
    std::vector<double> firedMs;
    coastwheel::platform::TimerRef endOfBurst;
    EpollRunLoop::WatchId watch = 0;
    watch = loop.watchReadable(input.readEnd, [&] {
        char byte = 0;
        if (::read(input.readEnd, &byte, 1) <= 0) {
            loop.unwatch(watch);
            return;
        }
        lastEventMs = msSince(start);
        if (endOfBurst) endOfBurst->invalidate();
        endOfBurst = loop.scheduledTimer(0.02, false, [&](Timer&) { firedMs.push_back(msSince(start)); });
    });
    std::thread events([&] {
        for (int i = 0; i < 12; ++i) {
            input.write("e");
            std::this_thread::sleep_for(milliseconds(4));
        }
        input.closeWriteEnd();
    });
    loop.run();
    events.join();
    ASSERT_EQ(firedMs.size(), 1u);
    // A timer counts from the wake-up that served its event, a little before lastEventMs was read;
    // the 5 ms allow for a busy machine and still tell the last event's deadline from an earlier
    // one (the first event's lies 44 ms before it).
    EXPECT_GE(firedMs[0], lastEventMs + 20.0 - 5.0) << "12 events 4 ms apart: the burst ends 20 ms after the last";
}

TEST(EpollRunLoopTest, OneShotFiresOnceAfterItsIntervalValidOnlyWhileItsActionRuns) {
    EpollRunLoop loop;
    int fired = 0;
    bool validInAction = false;
    const auto start = Clock::now();
    double firedAt = 0;
    auto timer = loop.scheduledTimer(0.01, false, [&](Timer& self) {
        ++fired;
        validInAction = self.isValid();
        firedAt = msSince(start);
    });
    EXPECT_TRUE(timer->isValid());
    loop.run();  // returns once the spent timer was the last thing to serve
    EXPECT_EQ(fired, 1);
    EXPECT_TRUE(validInAction);
    EXPECT_FALSE(timer->isValid());
    EXPECT_GE(firedAt, 10.0);
}

TEST(EpollRunLoopTest, TimersFireByDeadlineThenByCreation) {
    EpollRunLoop loop;
    std::vector<std::string> order;
    auto record = [&](std::string name) { return [&order, name](Timer&) { order.push_back(name); }; };
    auto late = loop.scheduledTimer(0.006, false, record("6ms"));
    auto early = loop.scheduledTimer(0.002, false, record("2ms"));
    auto middle = loop.scheduledTimer(0.004, false, record("4ms"));
    loop.run();
    EXPECT_EQ(order, (std::vector<std::string>{"2ms", "4ms", "6ms"}));
}

// An end of burst is invalidated and scheduled again per event. Whether or not the loop reuses
// the spent timer for it, the new timer fires at its own deadline, in order with the others,
// and a handle still held to the invalidated one stays invalid; alike before the loop runs and
// from one of its callbacks (where the loop renews the timer invalidated there).
TEST(EpollRunLoopTest, ATimerScheduledRightAfterAnInvalidationKeepsItsDeadlineAndOrder) {
    struct Case {
        const char* name;
        bool keepOldHandle;
        double otherSeconds;  ///< a valid timer beside them
        std::vector<std::string> order;
    };
    for (const bool insideRun : {false, true}) {
        for (const Case& c : {Case{"old handle dropped, other later", false, 0.008, {"new", "other"}},
                              Case{"old handle dropped, other earlier", false, 0.001, {"other", "new"}},
                              Case{"old handle kept, other later", true, 0.008, {"new", "other"}},
                              Case{"old handle kept, other earlier", true, 0.001, {"other", "new"}}}) {
            SCOPED_TRACE(std::string(c.name) + (insideRun ? ", inside run()" : ", before run()"));
            EpollRunLoop loop;
            std::vector<std::string> order;
            auto record = [&](std::string name) { return [&order, name](Timer&) { order.push_back(name); }; };
            auto old = loop.scheduledTimer(0.003, false, record("old"));
            auto other = loop.scheduledTimer(c.otherSeconds, false, record("other"));
            std::shared_ptr<Timer> kept;
            coastwheel::platform::TimerRef renewed;
            // Taken before the scheduling, so that a slow machine (or a sanitizer) between the two
            // cannot make a timer that kept its deadline look early.
            const auto start = Clock::now();
            auto rearm = [&] {
                old->invalidate();
                if (c.keepOldHandle) kept = old;
                old.reset();
                renewed = loop.scheduledTimer(0.005, false, record("new"));
                EXPECT_TRUE(renewed->isValid());
                if (kept) {
                    EXPECT_FALSE(kept->isValid());
                }
            };
            if (insideRun) loop.post(rearm);
            else rearm();
            loop.run();
            EXPECT_EQ(order, c.order);
            EXPECT_GE(msSince(start), 5.0) << "the new timer fired before its own interval";
            ASSERT_TRUE(renewed);
            EXPECT_FALSE(renewed->isValid());
            if (kept) {
                EXPECT_FALSE(kept->isValid());
            }
        }
    }
}

// The timer renewed by a callback need not be the earliest: it takes its place among the others
// whether its new deadline moves it up or down the heap. The others' deadlines are 10 ms apart,
// far more than the time from their scheduling to the callback.
TEST(EpollRunLoopTest, ATimerRenewedByACallbackTakesItsPlaceAmongTheOthers) {
    struct Case {
        const char* name;
        double oldSeconds;
        double newSeconds;
        std::vector<std::string> order;
    };
    for (const Case& c : {Case{"from deep in the heap to the middle", 0.045, 0.025, {"10", "20", "new", "30", "40"}},
                          Case{"from the top to the middle", 0.005, 0.035, {"10", "20", "30", "new", "40"}},
                          Case{"from the top to the end", 0.005, 0.055, {"10", "20", "30", "40", "new"}},
                          Case{"from the middle to the top", 0.025, 0.001, {"new", "10", "20", "30", "40"}}}) {
        SCOPED_TRACE(c.name);
        EpollRunLoop loop;
        std::vector<std::string> order;
        auto record = [&](std::string name) { return [&order, name](Timer&) { order.push_back(name); }; };
        std::vector<coastwheel::platform::TimerRef> others;
        auto old = loop.scheduledTimer(c.oldSeconds, false, record("old"));
        for (const int ms : {30, 10, 40, 20}) others.push_back(loop.scheduledTimer(ms / 1000.0, false, record(std::to_string(ms))));
        coastwheel::platform::TimerRef renewed;
        loop.post([&] {
            old->invalidate();
            old.reset();
            renewed = loop.scheduledTimer(c.newSeconds, false, record("new"));
        });
        loop.run();
        EXPECT_EQ(order, c.order);
    }
}

// A restart is "invalidate, then make a new timer" on the same object, in whatever state the
// timer is. Inside a callback every timer counts from the same wake-up, so timers made there
// with the same interval tie: the restarted one must come after those made before the restart
// and before those made after it, and fire once more, not before its new interval.
TEST(EpollRunLoopTest, ARestartedTimerFiresOnceMoreAndOrdersAsANewOneInEveryState) {
    enum class State { pending, invalidated, spent, firing };
    struct Case {
        const char* name;
        State state;
        std::vector<std::string> order;
    };
    for (const Case& c : {Case{"pending", State::pending, {"before", "restarted", "after"}},
                          Case{"invalidated", State::invalidated, {"before", "restarted", "after"}},
                          Case{"spent", State::spent, {"restarted", "before", "restarted", "after"}},
                          Case{"in its own action", State::firing, {"restarted", "before", "restarted", "after"}}}) {
        SCOPED_TRACE(c.name);
        EpollRunLoop loop;
        std::vector<std::string> order;
        auto record = [&](std::string name) { return [&order, name](Timer&) { order.push_back(name); }; };
        std::vector<coastwheel::platform::TimerRef> made;
        Clock::time_point restartedAt{};
        double firedAfterRestartMs = -1;
        // Makes the tie: a timer made before the restart, the restart, one made after it.
        auto restartAmongNewTimers = [&](Timer& timer) {
            made.push_back(loop.scheduledTimer(0.01, false, record("before")));
            restartedAt = Clock::now();
            timer.restart(0.01);
            EXPECT_TRUE(timer.isValid());
            made.push_back(loop.scheduledTimer(0.01, false, record("after")));
        };
        int fired = 0;
        coastwheel::platform::TimerRef timer;
        const double first = c.state == State::pending || c.state == State::invalidated ? 0.05 : 0.001;
        timer = loop.scheduledTimer(first, false, [&](Timer& self) {
            order.push_back("restarted");
            ++fired;
            if (restartedAt != Clock::time_point{}) firedAfterRestartMs = msSince(restartedAt);
            if (c.state == State::firing && fired == 1) restartAmongNewTimers(self);
        });
        if (c.state == State::invalidated) timer->invalidate();
        if (c.state != State::firing) {
            // From a callback, after the first firing of a spent timer.
            made.push_back(loop.scheduledTimer(0.005, false, [&](Timer&) { restartAmongNewTimers(*timer); }));
        }
        loop.run();
        EXPECT_EQ(order, c.order);
        EXPECT_GE(firedAfterRestartMs, 10.0 - 1.0) << "the restarted timer fired before its new interval";
        EXPECT_FALSE(timer->isValid()) << "a one-shot is spent once it has fired";
    }
}

// Restarted again in the same callback, a pending timer keeps the place of its last restart:
// after a timer made between the two restarts, before one made after them, and due once.
TEST(EpollRunLoopTest, ATimerRestartedTwiceInOneCallbackOrdersByItsLastRestart) {
    struct Case {
        const char* name;
        bool timerBetween;
        std::vector<std::string> order;
    };
    for (const Case& c : {Case{"nothing made between", false, {"before", "restarted", "after"}},
                          Case{"a timer made between", true, {"before", "between", "restarted", "after"}}}) {
        SCOPED_TRACE(c.name);
        EpollRunLoop loop;
        std::vector<std::string> order;
        auto record = [&](std::string name) { return [&order, name](Timer&) { order.push_back(name); }; };
        std::vector<coastwheel::platform::TimerRef> made;
        const auto timer = loop.scheduledTimer(0.05, false, record("restarted"));
        made.push_back(loop.scheduledTimer(0.005, false, [&](Timer&) {
            made.push_back(loop.scheduledTimer(0.01, false, record("before")));
            timer->restart(0.01);
            if (c.timerBetween) made.push_back(loop.scheduledTimer(0.01, false, record("between")));
            timer->restart(0.01);
            made.push_back(loop.scheduledTimer(0.01, false, record("after")));
        }));
        loop.run();
        EXPECT_EQ(order, c.order);
        EXPECT_FALSE(timer->isValid()) << "a one-shot is spent once it has fired";
    }
}

// A repeating timer restarted with another interval ticks on the grid of the restart.
TEST(EpollRunLoopTest, ARestartedRepeatingTimerTicksOnItsNewGrid) {
    EpollRunLoop loop;
    std::vector<double> ticksMs;
    Clock::time_point restartedAt{};
    coastwheel::platform::TimerRef ticker = loop.scheduledTimer(0.05, true, [&](Timer& self) {
        ticksMs.push_back(msSince(restartedAt));
        if (ticksMs.size() == 3) self.invalidate();
    });
    auto restarter = loop.scheduledTimer(0.002, false, [&](Timer&) {
        restartedAt = Clock::now();
        ticker->restart(0.01);
    });
    loop.run();
    ASSERT_EQ(ticksMs.size(), 3u);
    // Never early; the 50 ms interval it had would put the first tick 48 ms after the restart.
    for (std::size_t i = 0; i < ticksMs.size(); ++i) EXPECT_GE(ticksMs[i], 10.0 * static_cast<double>(i + 1) - 1.0);
    EXPECT_LT(ticksMs[0], 40.0) << "the old interval still counted";
}

// The timer a callback invalidates is noted for the next scheduledTimer. When the loop drops it
// (it reached the top) before a later callback schedules a timer, that one must be a new, valid
// timer of its own, and nothing may touch the dropped one: many spent timers first leave the
// loop no room to keep it, so it is freed (under AddressSanitizer a use of it is reported).
TEST(EpollRunLoopTest, ATimerInvalidatedInOneCallbackAndDroppedIsNotRenewedByALaterOne) {
    EpollRunLoop loop;
    std::vector<std::string> order;
    for (int i = 0; i < 20; ++i) loop.scheduledTimer(0.001, false, [](Timer&) {});
    auto dropped = loop.scheduledTimer(0.010, false, [&](Timer&) { order.push_back("dropped"); });
    auto invalidator = loop.scheduledTimer(0.003, false, [&](Timer&) {
        order.push_back("invalidator");
        dropped->invalidate();
        dropped.reset();
    });
    coastwheel::platform::TimerRef later;
    auto scheduler = loop.scheduledTimer(0.020, false, [&](Timer&) {
        order.push_back("scheduler");
        later = loop.scheduledTimer(0.001, false, [&](Timer& self) {
            order.push_back("later");
            EXPECT_TRUE(self.isValid());
        });
        EXPECT_TRUE(later->isValid());
    });
    invalidator.reset();
    scheduler.reset();
    loop.run();
    EXPECT_EQ(order, (std::vector<std::string>{"invalidator", "scheduler", "later"}));
    ASSERT_TRUE(later);
    EXPECT_FALSE(later->isValid());
}

// A one-shot is out of the heap while its action runs: invalidating itself there and scheduling
// a timer must give a timer of its own, not renew the one that is firing.
TEST(EpollRunLoopTest, AOneShotThatInvalidatesItselfAndSchedulesInItsActionGetsANewTimer) {
    EpollRunLoop loop;
    std::vector<std::string> order;
    coastwheel::platform::TimerRef next;
    auto first = loop.scheduledTimer(0.001, false, [&](Timer& self) {
        order.push_back("first");
        self.invalidate();
        next = loop.scheduledTimer(0.001, false, [&](Timer&) { order.push_back("next"); });
    });
    loop.run();
    EXPECT_EQ(order, (std::vector<std::string>{"first", "next"}));
    ASSERT_TRUE(next);
    EXPECT_NE(next.get(), first.get());
    EXPECT_FALSE(first->isValid());
    EXPECT_FALSE(next->isValid());
}

TEST(EpollRunLoopTest, ATimerInvalidatedFromAnotherThreadStopsAndLetsTheRunEnd) {
    EpollRunLoop loop;
    int ticks = 0;
    auto timer = loop.scheduledTimer(0.001, true, [&](Timer&) { ++ticks; });
    std::thread invalidator([&] {
        std::this_thread::sleep_for(milliseconds(10));
        timer->invalidate();
    });
    loop.run();  // would tick forever if the invalidation were lost
    invalidator.join();
    const int seen = ticks;
    EXPECT_GT(seen, 0);
    EXPECT_FALSE(timer->isValid());
}

// Timers invalidated deep in the heap, more than it keeps before it compacts: none of them fires,
// the valid ones fire in order, and the run ends with the last valid one rather than waiting
// for the invalidated ones' deadlines.
TEST(EpollRunLoopTest, ManyTimersInvalidatedDeepInTheHeapNeverFireAndDoNotKeepTheRunGoing) {
    EpollRunLoop loop;
    std::vector<std::string> order;
    auto record = [&](std::string name) { return [&order, name](Timer&) { order.push_back(name); }; };
    auto first = loop.scheduledTimer(0.002, false, record("first"));
    std::vector<coastwheel::platform::TimerRef> invalidated;
    for (int i = 0; i < 200; ++i) {
        invalidated.push_back(loop.scheduledTimer(5.0, false, record("invalidated")));
        invalidated.back()->invalidate();
        if (i % 2 == 0) invalidated.back().reset();
    }
    auto second = loop.scheduledTimer(0.004, false, record("second"));
    auto third = loop.scheduledTimer(0.003, false, record("third"));
    const auto start = Clock::now();
    loop.run();
    EXPECT_EQ(order, (std::vector<std::string>{"first", "third", "second"}));
    EXPECT_LT(msSince(start), 2500.0) << "run() waited for invalidated timers";
    for (const auto& timer : invalidated) {
        if (timer) {
            EXPECT_FALSE(timer->isValid());
        }
    }
}

TEST(EpollRunLoopTest, RepeatingTicksStayOnTheCreationGridDespiteSlowActions) {
    EpollRunLoop loop;
    constexpr int kTicks = 8;
    constexpr double kPeriodMs = 20.0;
    constexpr double kWorkMs = 10.0;
    std::vector<double> ticks;
    const auto start = Clock::now();
    auto timer = loop.scheduledTimer(kPeriodMs / 1000.0, true, [&](Timer& self) {
        ticks.push_back(msSince(start));
        // Work in each tick: a loop that measured intervals from the firing would drift by this much per tick.
        std::this_thread::sleep_for(std::chrono::duration<double, std::milli>(kWorkMs));
        if (ticks.size() == kTicks) self.invalidate();
    });
    loop.run();
    ASSERT_EQ(ticks.size(), static_cast<std::size_t>(kTicks));
    for (std::size_t i = 0; i < ticks.size(); ++i) {
        // Never early: tick i+1 is due at (i+1) × period after creation, and creation came after start.
        EXPECT_GE(ticks[i], static_cast<double>(i + 1) * kPeriodMs) << "tick " << i + 1;
    }
    // On the grid the last tick is due at 160 ms. A loop that counted each interval from the end
    // of the action before could not fire it before 160 + 7 × 10 = 230 ms, which leaves a grid
    // loop 70 ms of lateness on a loaded machine.
    EXPECT_LT(ticks.back(), kTicks * kPeriodMs + (kTicks - 1) * kWorkMs);
}

TEST(EpollRunLoopTest, ALateTickIsCoalescedOntoTheNextGridPoint) {
    EpollRunLoop loop;
    std::vector<double> ticks;
    const auto start = Clock::now();
    auto timer = loop.scheduledTimer(0.005, true, [&](Timer& self) {
        ticks.push_back(msSince(start));
        // The first tick keeps the thread busy past the deadlines at 10, 15 and 20 ms.
        if (ticks.size() == 1) std::this_thread::sleep_for(milliseconds(16));
        if (ticks.size() == 3) self.invalidate();
    });
    loop.run();
    ASSERT_EQ(ticks.size(), 3u);
    // The first action ends after 21 ms: the missed deadlines fire once, at the grid point 25 ms,
    // not as a burst at once.
    EXPECT_GE(ticks[1], 25.0);
    EXPECT_GE(ticks[2], 30.0);
}

TEST(EpollRunLoopTest, InvalidatingInsideTheActionStopsARepeatingTimer) {
    EpollRunLoop loop;
    int fired = 0;
    auto timer = loop.scheduledTimer(0.001, true, [&](Timer& self) {
        if (++fired == 3) self.invalidate();
    });
    loop.run();
    EXPECT_EQ(fired, 3);
    EXPECT_FALSE(timer->isValid());
}

TEST(EpollRunLoopTest, ATimerInvalidatedBeforeItsDeadlineNeverFiresAndLeavesNothingToServe) {
    EpollRunLoop loop;
    bool fired = false;
    auto timer = loop.scheduledTimer(10.0, false, [&](Timer&) { fired = true; });
    timer->invalidate();
    const auto start = Clock::now();
    loop.run();
    EXPECT_FALSE(fired);
    EXPECT_LT(msSince(start), 5000.0) << "run() waited for a timer that was no longer valid";
}

TEST(EpollRunLoopTest, WatchSeesDataThenEndOfFileAndUnwatchEndsTheRun) {
    EpollRunLoop loop;
    Pipe pipe;
    std::string received;
    int endOfFile = 0;
    EpollRunLoop::WatchId id = 0;
    id = loop.watchReadable(pipe.readEnd, [&] {
        char buffer[64];
        const ssize_t got = ::read(pipe.readEnd, buffer, sizeof buffer);
        if (got > 0) {
            received.append(buffer, static_cast<std::size_t>(got));
            return;
        }
        ++endOfFile;
        loop.unwatch(id);
    });
    std::thread writer([&] {
        pipe.write("abc");
        std::this_thread::sleep_for(milliseconds(5));
        pipe.write("def");
        pipe.closeWriteEnd();
    });
    loop.run();
    writer.join();
    EXPECT_EQ(received, "abcdef");
    EXPECT_EQ(endOfFile, 1);
}

TEST(EpollRunLoopTest, UnwatchInsideItsOwnCallbackStopsFurtherCallsThoughDataRemains) {
    EpollRunLoop loop;
    Pipe pipe;
    pipe.write("unread");
    int calls = 0;
    EpollRunLoop::WatchId id = 0;
    id = loop.watchReadable(pipe.readEnd, [&] {
        ++calls;
        loop.unwatch(id);
        loop.unwatch(id);     // again: ignored
        loop.unwatch(12345);  // unknown: ignored
    });
    loop.run();
    EXPECT_EQ(calls, 1);
}

// Both fds are readable at the same wake-up; whichever callback comes first unwatches the other
// fd and watches a third one, which takes a new place. The unwatched fd's event of that wake-up
// must not reach any callback, the third fd's own callback serves it later.
TEST(EpollRunLoopTest, AWatchUnwatchedByAnotherCallbackOfTheSameWakeUpIsNotCalledNorIsItsSuccessor) {
    EpollRunLoop loop;
    Pipe a;
    Pipe b;
    Pipe c;
    a.write("a");
    b.write("b");
    c.write("c");
    std::vector<std::string> calls;
    EpollRunLoop::WatchId idA = 0;
    EpollRunLoop::WatchId idB = 0;
    EpollRunLoop::WatchId idC = 0;
    auto serve = [&](const Pipe& pipe, const std::string& name, EpollRunLoop::WatchId& own, EpollRunLoop::WatchId& other) {
        return [&, name] {
            char byte;
            [[maybe_unused]] const auto got = ::read(pipe.readEnd, &byte, 1);
            calls.push_back(name);
            loop.unwatch(own);
            if (other == 0) return;
            loop.unwatch(other);
            other = 0;
            idC = loop.watchReadable(c.readEnd, [&] {
                char unread;
                [[maybe_unused]] const auto read = ::read(c.readEnd, &unread, 1);
                calls.push_back("c");
                loop.unwatch(idC);
            });
        };
    };
    idA = loop.watchReadable(a.readEnd, serve(a, "a", idA, idB));
    idB = loop.watchReadable(b.readEnd, serve(b, "b", idB, idA));
    loop.run();
    ASSERT_EQ(calls.size(), 2u) << "exactly one of a and b, then c";
    EXPECT_TRUE(calls[0] == "a" || calls[0] == "b");
    EXPECT_EQ(calls[1], "c");
}

// Ids name one watch for good: after a watch goes, an id of it names nothing, even when a new
// watch took its place.
TEST(EpollRunLoopTest, AnIdOfAWatchThatIsGoneNamesNothingEvenWhenANewWatchTookItsPlace) {
    EpollRunLoop loop;
    Pipe first;
    Pipe second;
    const EpollRunLoop::WatchId gone = loop.watchReadable(first.readEnd, [] {});
    loop.unwatch(gone);
    int served = 0;
    EpollRunLoop::WatchId id = 0;
    id = loop.watchReadable(second.readEnd, [&] {
        char byte;
        [[maybe_unused]] const auto got = ::read(second.readEnd, &byte, 1);
        ++served;
        loop.unwatch(id);
    });
    EXPECT_NE(id, gone);
    loop.unwatch(gone);  // must leave the new watch alone
    loop.unwatch(0);
    second.write("x");
    loop.run();
    EXPECT_EQ(served, 1);
}

// A callback that adds many watches (the loop's table grows) goes on using what it captured, and
// every new watch is served.
TEST(EpollRunLoopTest, ACallbackThatAddsManyWatchesKeepsRunningAndEachIsServed) {
    EpollRunLoop loop;
    Pipe trigger;
    std::vector<std::unique_ptr<Pipe>> pipes;
    for (int i = 0; i < 40; ++i) {
        pipes.push_back(std::make_unique<Pipe>());
        pipes.back()->write("p");
    }
    std::vector<EpollRunLoop::WatchId> ids(pipes.size());
    int served = 0;
    EpollRunLoop::WatchId triggerId = 0;
    std::string afterAdding;
    triggerId = loop.watchReadable(trigger.readEnd, [&, label = std::string("still here")] {
        char byte;
        [[maybe_unused]] const auto got = ::read(trigger.readEnd, &byte, 1);
        for (std::size_t i = 0; i < pipes.size(); ++i) {
            ids[i] = loop.watchReadable(pipes[i]->readEnd, [&, i] {
                char unread;
                [[maybe_unused]] const auto read = ::read(pipes[i]->readEnd, &unread, 1);
                ++served;
                loop.unwatch(ids[i]);
            });
        }
        loop.unwatch(triggerId);
        afterAdding = label;
    });
    trigger.write("t");
    loop.run();
    EXPECT_EQ(afterAdding, "still here");
    EXPECT_EQ(served, 40);
}

TEST(EpollRunLoopTest, AReadableFdIsServedBeforeATimerDueAtTheSameWakeUp) {
    EpollRunLoop loop;
    Pipe pipe;
    std::vector<std::string> order;
    EpollRunLoop::WatchId id = 0;
    id = loop.watchReadable(pipe.readEnd, [&] {
        char byte;
        [[maybe_unused]] const auto got = ::read(pipe.readEnd, &byte, 1);
        order.push_back("fd");
        loop.unwatch(id);
    });
    auto timer = loop.scheduledTimer(0.001, false, [&](Timer&) { order.push_back("timer"); });
    pipe.write("x");
    // Both are ready before the loop first looks.
    std::this_thread::sleep_for(milliseconds(3));
    loop.run();
    EXPECT_EQ(order, (std::vector<std::string>{"fd", "timer"}));
}

TEST(EpollRunLoopTest, CallsPostedFromAnotherThreadRunInOrderOnTheLoopsThread) {
    EpollRunLoop loop;
    // A kept source: the loop never runs out of work by itself.
    loop.addSource(std::make_shared<RunLoopSource>());
    std::vector<int> order;
    std::vector<std::thread::id> threads;
    std::thread poster([&] {
        for (int i = 1; i <= 3; ++i) {
            loop.post([&, i] {
                order.push_back(i);
                threads.push_back(std::this_thread::get_id());
                if (i == 3) loop.stop();
            });
        }
    });
    loop.run();
    poster.join();
    EXPECT_EQ(order, (std::vector<int>{1, 2, 3}));
    for (const auto& thread : threads) EXPECT_EQ(thread, std::this_thread::get_id());
}

TEST(EpollRunLoopTest, StopFromAnotherThreadEndsARunThatWouldNeverRunOut) {
    EpollRunLoop loop;
    loop.addSource(std::make_shared<RunLoopSource>());
    int ticks = 0;
    auto timer = loop.scheduledTimer(0.002, true, [&](Timer&) { ++ticks; });
    std::thread stopper([&] {
        std::this_thread::sleep_for(milliseconds(20));
        loop.stop();
    });
    loop.run();
    stopper.join();
    EXPECT_GT(ticks, 0);
    EXPECT_TRUE(timer->isValid()) << "stopping the loop does not invalidate its timers";
}

TEST(EpollRunLoopTest, AStopBeforeRunIsKeptForTheNextRunAndStopInsideACallbackLeavesTheRest) {
    EpollRunLoop loop;
    loop.addSource(std::make_shared<RunLoopSource>());
    loop.stop();
    loop.run();  // returns at once
    std::vector<int> order;
    loop.post([&] {
        order.push_back(1);
        loop.stop();
    });
    loop.post([&] {
        order.push_back(2);
        loop.stop();
    });
    loop.run();
    EXPECT_EQ(order, (std::vector<int>{1}));
    loop.run();
    EXPECT_EQ(order, (std::vector<int>{1, 2})) << "the call left by the stop runs at the next run()";
}

TEST(EpollRunLoopTest, DestroyingTheLoopInvalidatesTheTimersItHeld) {
    coastwheel::platform::TimerRef timer;
    coastwheel::platform::TimerRef spent;
    coastwheel::platform::TimerRef invalidated;
    {
        EpollRunLoop loop;
        spent = loop.scheduledTimer(0.001, false, [](Timer&) {});
        loop.run();
        EXPECT_FALSE(spent->isValid());
        timer = loop.scheduledTimer(60.0, true, [](Timer&) {});
        invalidated = loop.scheduledTimer(60.0, true, [](Timer&) {});
        invalidated->invalidate();
        EXPECT_TRUE(timer->isValid());
    }
    EXPECT_FALSE(timer->isValid());
    // The loop is gone: these must not reach it.
    timer->invalidate();
    spent->invalidate();
    invalidated->invalidate();
    EXPECT_FALSE(timer->isValid());
    EXPECT_FALSE(invalidated->isValid());
}

std::chrono::nanoseconds threadCpuTime() {
    timespec time{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &time);
    return std::chrono::seconds(time.tv_sec) + std::chrono::nanoseconds(time.tv_nsec);
}

// A caller closes its fd before it unwatches it (as a library may close its own socket on a
// hang-up), while a duplicate keeps the file open, and a second watch lives on beside it.
// The file stays readable: the loop must not keep waking for an event no watch serves (a spin
// of 200 ms would take nearly all of it in CPU), and the unwatch must not take the other watch
// with it, even when that one's fd got the closed fd's number.
TEST(EpollRunLoopTest, AnFdClosedBeforeItsUnwatchWhileADuplicateKeepsItOpenLeavesNoEventBehind) {
    struct Case {
        const char* name;
        bool unwatchInsideCallback;
        bool otherTakesTheNumber;
    };
    for (const Case& c : {Case{"unwatched in its callback", true, false},
                          Case{"unwatched in its callback, number taken again", true, true},
                          Case{"unwatched before run()", false, false},
                          Case{"unwatched before run(), number taken again", false, true}}) {
        SCOPED_TRACE(c.name);
        EpollRunLoop loop;
        Pipe closed;
        const int duplicate = ::dup(closed.readEnd);
        ASSERT_GE(duplicate, 0);
        closed.write("x");  // never read: the file stays readable
        int servedClosed = 0;
        EpollRunLoop::WatchId watch = 0;
        std::optional<Pipe> other;
        int servedOther = 0;
        EpollRunLoop::WatchId otherWatch = 0;
        auto closeThenUnwatch = [&] {
            ::close(closed.readEnd);
            const int number = closed.readEnd;
            closed.readEnd = -1;
            if (c.otherTakesTheNumber) {
                other.emplace();
                ASSERT_EQ(other->readEnd, number) << "the lowest free number goes to the new pipe";
                otherWatch = loop.watchReadable(other->readEnd, [&] {
                    char byte = 0;
                    [[maybe_unused]] const auto got = ::read(other->readEnd, &byte, 1);
                    ++servedOther;
                    loop.unwatch(otherWatch);
                });
            }
            loop.unwatch(watch);
        };
        watch = loop.watchReadable(closed.readEnd, [&] {
            ++servedClosed;
            closeThenUnwatch();
        });
        if (!c.unwatchInsideCallback) closeThenUnwatch();
        // Written later, so that its watch waits in epoll for it.
        auto writeOther = loop.scheduledTimer(0.02, false, [&](Timer&) {
            if (other) other->write("o");
        });
        // A stop, not the last timer: a watch that lost its registration would wait for ever.
        auto end = loop.scheduledTimer(0.2, false, [&](Timer&) { loop.stop(); });
        const auto cpuBefore = threadCpuTime();
        loop.run();
        const auto cpu = threadCpuTime() - cpuBefore;
        EXPECT_EQ(servedClosed, c.unwatchInsideCallback ? 1 : 0);
        EXPECT_EQ(servedOther, c.otherTakesTheNumber ? 1 : 0) << "the other watch was lost";
        EXPECT_LT(cpu, milliseconds(50)) << "the loop kept waking for the closed fd's file";
        ::close(duplicate);
    }
}

TEST(EpollRunLoopTest, EachThreadHasItsOwnCurrentLoop) {
    EpollRunLoop* mine = &coastwheel::linux_platform::currentEpollRunLoop();
    EpollRunLoop* other = nullptr;
    std::thread([&] { other = &coastwheel::linux_platform::currentEpollRunLoop(); }).join();
    coastwheel::linux_platform::LinuxRunLoops loops;
    EXPECT_EQ(&loops.current(), static_cast<coastwheel::platform::RunLoop*>(mine));
    EXPECT_NE(other, mine);
}

}  // namespace
