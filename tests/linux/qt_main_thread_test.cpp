// Main-thread dispatch on Qt's event loop.

#include "platform/linux/loop/qt_main_thread.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "support/private_session_bus.hpp"

namespace coastwheel::linux_platform {
namespace {

using testing::serveEventsUntil;

// Both non-waiting calls are only queued, so the log is still empty at the first check. The
// waiting call may not overtake them: it runs "first" and "second" before itself, all before it
// returns.
TEST(QtMainThreadTest, AWaitingCallOnTheMainThreadRunsAtOnceAfterTheCallsQueuedBeforeIt) {
    testing::qtApplication();
    QtMainThread mainThread;
    std::vector<std::string> log;
    mainThread.callOnMainThread([&] { log.push_back("first"); }, false);
    mainThread.callOnMainThread([&] { log.push_back("second"); }, false);
    EXPECT_TRUE(log.empty()) << "a call that does not wait runs from the event loop";
    mainThread.callOnMainThread([&] { log.push_back("waiting"); }, true);
    EXPECT_EQ(log, (std::vector<std::string>{"first", "second", "waiting"}));
    // Gives the event loop its turn after the queue was emptied early; a size still at 3 shows
    // that the calls already run are not run a second time.
    QCoreApplication::processEvents();
    EXPECT_EQ(log.size(), 3u);
}

// "outer" is still on the stack when it makes the waiting call, so that call cannot wait for the
// event loop to come round. It runs what is queued before it ("after"), then "inner", and only
// then does "outer again" follow.
TEST(QtMainThreadTest, AWaitingCallFromInsideAQueuedCallRunsAtOnce) {
    testing::qtApplication();
    QtMainThread mainThread;
    std::vector<std::string> log;
    mainThread.callOnMainThread(
        [&] {
            log.push_back("outer");
            mainThread.callOnMainThread([&] { log.push_back("inner"); }, true);
            log.push_back("outer again");
        },
        false);
    mainThread.callOnMainThread([&] { log.push_back("after"); }, false);
    ASSERT_TRUE(serveEventsUntil([&] { return log.size() == 4; }));
    EXPECT_EQ(log, (std::vector<std::string>{"outer", "after", "inner", "outer again"}))
        << "the call queued before the waiting one runs first";
}

// The main thread has to keep serving events while tapThread is blocked in its waiting call.
// Joining before the events are served would leave each thread waiting for the other.
TEST(QtMainThreadTest, AWaitingCallFromAnotherThreadReturnsOnceTheMainThreadHasRunIt) {
    testing::qtApplication();
    QtMainThread mainThread;
    std::vector<std::string> log;  // touched only on the main thread
    std::atomic<bool> done{false};
    std::size_t seenByCaller = 0;
    const std::thread::id mainId = std::this_thread::get_id();
    std::thread::id ranOn;
    std::thread tapThread([&] {
        mainThread.callOnMainThread([&] { log.push_back("queued"); }, false);
        mainThread.callOnMainThread(
            [&] {
                log.push_back("waited");
                ranOn = std::this_thread::get_id();
            },
            true);
        // The blocking call has returned: what the main thread wrote is visible here.
        seenByCaller = log.size();
        done.store(true);
    });
    ASSERT_TRUE(serveEventsUntil([&] { return done.load(); }));
    tapThread.join();
    EXPECT_EQ(seenByCaller, 2u);
    EXPECT_EQ(ranOn, mainId);
    EXPECT_EQ(log, (std::vector<std::string>{"queued", "waited"}));
}

}  // namespace
}  // namespace coastwheel::linux_platform
