// The descriptor loop on Qt's event loop: watches, timers and posted calls as the session bus's
// connections use them in the desktop program.

#include "platform/linux/loop/qt_descriptor_loop.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QThread>
#include <atomic>
#include <thread>
#include <vector>

namespace coastwheel::linux_platform {
namespace {

// QCoreApplication takes argc by reference and keeps using argv, so both are static and live as
// long as the application. Qt allows one application object per process at a time, so the first
// call builds it and later calls return the same one.
QCoreApplication& application() {
    static int argc = 1;
    static char name[] = "qt-descriptor-loop-test";
    static char* argv[] = {name, nullptr};
    static QCoreApplication app(argc, argv);
    return app;
}

/// Serves Qt's event loop until the condition holds; false after ten seconds (a guard against a
/// hang, not a measurement).
bool serveUntil(const std::function<bool()>& condition) {
    // The condition is tested before the guard, so one that already holds returns true without
    // serving any event.
    const QDeadlineTimer guard(10'000);
    while (!condition()) {
        if (guard.hasExpired()) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 20);
    }
    return true;
}

// For checks that something does not happen: there is no condition to wait for, so the loop is
// served for a fixed span in which a wrong call would show.
void serveFor(int milliseconds) {
    const QDeadlineTimer end(milliseconds);
    while (!end.hasExpired()) QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 5);
}

class QtDescriptorLoopTest : public ::testing::Test {
protected:
    QtDescriptorLoopTest() {
        application();
        // With O_NONBLOCK a read from the empty pipe returns at once instead of stalling the
        // thread that serves the loop. EXPECT is used because ASSERT returns from the function,
        // which a constructor does not allow.
        EXPECT_EQ(::pipe2(pipe_, O_CLOEXEC | O_NONBLOCK), 0);
    }
    ~QtDescriptorLoopTest() override {
        for (int fd : pipe_)
            if (fd >= 0) ::close(fd);
    }
    void write() { ASSERT_EQ(::write(pipe_[1], "x", 1), 1); }
    // An empty pipe or a failed read gives '\0', which cannot be mistaken for the 'x' that write()
    // sends.
    char readOne() {
        char byte = 0;
        return ::read(pipe_[0], &byte, 1) == 1 ? byte : '\0';
    }

    // -1 marks an end that was never opened, so the destructor skips it if pipe2() failed.
    int pipe_[2] = {-1, -1};
};

TEST_F(QtDescriptorLoopTest, AWatchIsCalledWhileTheFdIsReadableAndNotAfterItsUnwatch) {
    QtDescriptorLoop loop;
    int calls = 0;
    // The callback must take the byte out: left in the pipe, it would keep the descriptor readable
    // and one write could be counted more than once.
    const auto id = loop.watchReadable(pipe_[0], [&] {
        ++calls;
        readOne();
    });
    serveFor(50);
    EXPECT_EQ(calls, 0) << "called without anything to read";
    write();
    ASSERT_TRUE(serveUntil([&] { return calls == 1; }));
    write();
    ASSERT_TRUE(serveUntil([&] { return calls == 2; }));

    loop.unwatch(id);
    write();
    serveFor(50);
    EXPECT_EQ(calls, 2);
    loop.unwatch(id);  // an id already unwatched is ignored
}

TEST_F(QtDescriptorLoopTest, AWatchMayUnwatchItselfAndSurvivesTheCallersCloseOfTheFd) {
    QtDescriptorLoop loop;
    int calls = 0;
    // Declared before the watch so that the callback can capture it by reference. It is assigned
    // before the loop is next served, so the callback sees the real id.
    DescriptorLoop::WatchId id = 0;
    id = loop.watchReadable(pipe_[0], [&] {
        ++calls;
        loop.unwatch(id);
    });
    write();
    ASSERT_TRUE(serveUntil([&] { return calls == 1; }));
    serveFor(50);
    EXPECT_EQ(calls, 1) << "still called once unwatched, though the byte was never read";

    // The loop's own duplicate stays open while watched.
    int read = 0;
    const int fd = ::dup(pipe_[0]);
    // readOne() empties pipe_[0], the same pipe as fd, so closing fd takes away only the
    // descriptor the watch was given.
    const auto second = loop.watchReadable(fd, [&] { read += readOne() == 'x'; });
    ::close(fd);
    ASSERT_TRUE(serveUntil([&] { return read == 1; })) << "the byte left over is read through the duplicate";
    loop.unwatch(second);
}

TEST_F(QtDescriptorLoopTest, AOneShotTimerFiresOnceARepeatingOneUntilInvalidated) {
    QtDescriptorLoop loop;
    int once = 0;
    int repeated = 0;
    const platform::TimerRef oneShot = loop.scheduledTimer(0.01, false, [&](platform::Timer&) { ++once; });
    // The third tick invalidates the timer from inside its own callback, so the count must stop at
    // 3.
    const platform::TimerRef ticking = loop.scheduledTimer(0.005, true, [&](platform::Timer& timer) {
        if (++repeated == 3) timer.invalidate();
    });
    EXPECT_TRUE(oneShot->isValid());
    ASSERT_TRUE(serveUntil([&] { return once == 1 && repeated == 3; }));
    EXPECT_FALSE(oneShot->isValid()) << "a one-shot that fired is spent";
    EXPECT_FALSE(ticking->isValid());
    serveFor(60);
    EXPECT_EQ(once, 1);
    EXPECT_EQ(repeated, 3);

    oneShot->restart(0.005);
    EXPECT_TRUE(oneShot->isValid());
    ASSERT_TRUE(serveUntil([&] { return once == 2; })) << "a restarted one-shot fires again";
}

TEST_F(QtDescriptorLoopTest, ATimerWhoseHandleIsDroppedStillFiresOnceAndAnInvalidatedOneNever) {
    QtDescriptorLoop loop;
    int dropped = 0;
    int cancelled = 0;
    loop.scheduledTimer(0.005, false, [&](platform::Timer&) { ++dropped; });
    // Invalidated before the loop is served again, so it has had no chance to fire.
    loop.scheduledTimer(0.005, false, [&](platform::Timer&) { ++cancelled; })->invalidate();
    ASSERT_TRUE(serveUntil([&] { return dropped == 1; }));
    serveFor(30);
    EXPECT_EQ(cancelled, 0);
}

TEST_F(QtDescriptorLoopTest, PostedCallsRunOnTheLoopsThreadInOrderAndNotOnceTheLoopHasGone) {
    // These outlive the inner block because the callbacks hold references to them: a call that
    // came after the loop had gone would be counted, not write to dead variables.
    std::vector<int> order;
    std::atomic<bool> elsewhere{false};
    int pendingTimer = 0;
    {
        QtDescriptorLoop loop;
        loop.post([&] { order.push_back(1); });
        std::thread other([&] {
            loop.post([&] {
                elsewhere = QThread::currentThread() != QCoreApplication::instance()->thread();
                order.push_back(2);
            });
        });
        // Joining before the loop is served means both calls are already queued, 1 ahead of 2, so
        // the expected order does not depend on thread timing.
        other.join();
        ASSERT_TRUE(serveUntil([&] { return order.size() == 2; }));
        EXPECT_EQ(order, (std::vector<int>{1, 2}));
        EXPECT_FALSE(elsewhere) << "a call posted from another thread ran there";

        // Neither this call nor the timer below is served before the block ends, so both are still
        // pending when the loop is destroyed.
        loop.post([&] { order.push_back(3); });
        loop.scheduledTimer(0.001, false, [&](platform::Timer&) { ++pendingTimer; });
    }
    serveFor(30);
    EXPECT_EQ(order.size(), 2u) << "a call posted before the loop went ran after it";
    EXPECT_EQ(pendingTimer, 0) << "a timer outlived its loop";
}

}  // namespace
}  // namespace coastwheel::linux_platform
