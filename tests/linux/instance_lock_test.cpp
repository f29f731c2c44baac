// Single instance without a bus: the lock decides who runs, the socket carries the reopen
// request, and only a process of the same user is answered.

#include "platform/linux/session/instance_lock.hpp"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <string>

#include "support/temporary_folder.hpp"

namespace coastwheel::linux_platform {
namespace {

namespace fs = std::filesystem;
using Claim = InstanceLock::Claim;

/// As the program serves it: waits until the listening socket is readable, then answers.
std::future<bool> answerOneRequest(InstanceLock& lock) {
    // The lock is captured by reference, so it has to outlive the returned future. launch::async
    // matters: the second start's claim() keeps the test's thread busy waiting, and a deferred
    // task would begin to answer only at get(), after that claim had already ended.
    return std::async(std::launch::async, [&lock] {
        pollfd readable{lock.listeningSocket(), POLLIN, 0};
        // poll gives the number of ready descriptors, 0 after ten seconds without one and -1 on an
        // error. The last two make the result false without calling acceptRequest, so a missing
        // request fails the test instead of hanging it.
        return ::poll(&readable, 1, 10'000) == 1 && lock.acceptRequest();
    });
}

TEST(InstanceLockFolder, IsTheRuntimeFolderWhenThereIsOneElseTheSettingsFolder) {
    EXPECT_EQ(instanceLockFolder("/run/user/1000", "/home/ann/.config"), fs::path("/run/user/1000/coastwheel"));
    EXPECT_EQ(instanceLockFolder(nullptr, "/home/ann/.config"), fs::path("/home/ann/.config/coastwheel"));
    // A variable that is set but empty counts the same as one that is not set.
    EXPECT_EQ(instanceLockFolder("", "/home/ann/.config"), fs::path("/home/ann/.config/coastwheel"));
    // A relative runtime folder would depend on where the program was started.
    EXPECT_EQ(instanceLockFolder("run/user", "/home/ann/.config"), fs::path("/home/ann/.config/coastwheel"));
}

TEST(InstanceLockTest, TheSecondStartReachesTheFirstAndEnds) {
    const testing::TemporaryFolder folder{"instance-lock"};
    InstanceLock first(folder.path() / "coastwheel", "org.coastwheel.Coastwheel");
    std::string problem;
    // Nothing in the test makes the "coastwheel" subfolder, so the claim has to create it before
    // it can lock or listen there.
    ASSERT_EQ(first.claim(problem), Claim::first) << problem;
    ASSERT_GE(first.listeningSocket(), 0);
    struct stat socketInfo{};
    ASSERT_EQ(::stat((folder.path() / "coastwheel" / "org.coastwheel.Coastwheel.socket").c_str(), &socketInfo), 0);
    // 0077 keeps the bits of group and others: a mode of 0600 leaves 0, while 0660 would leave 060
    // and fail.
    EXPECT_EQ(socketInfo.st_mode & 0077, 0u) << "only the user may connect";

    // This has to start before the second claim, which waits for its answer from the thread
    // started here.
    auto answered = answerOneRequest(first);
    InstanceLock second(folder.path() / "coastwheel", "org.coastwheel.Coastwheel");
    EXPECT_EQ(second.claim(problem), Claim::reopenedRunning) << problem;
    // get() also joins the answering thread, so it is done with the first lock before that lock
    // goes out of scope.
    EXPECT_TRUE(answered.get()) << "a request of the same user counts";
}

TEST(InstanceLockTest, InTheSettingsFolderItLeavesTheStoresLockFree) {
    const testing::TemporaryFolder folder{"instance-lock"};
    // Here the lock's folder is the settings folder itself, with no subfolder between, so its
    // files lie beside those of the settings store.
    InstanceLock running(folder.path(), "org.coastwheel.Coastwheel");
    std::string problem;
    ASSERT_EQ(running.claim(problem), Claim::first) << problem;
    // What the settings store takes around each save of org.coastwheel.Coastwheel.conf.
    const int store = ::open((folder.path() / "org.coastwheel.Coastwheel.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_GE(store, 0);
    // flock conflicts between two separate opens of a file even within one process, so the check
    // is a real one although both sides live in this test. LOCK_NB turns a conflict into -1 at
    // once instead of a wait without end.
    EXPECT_EQ(::flock(store, LOCK_EX | LOCK_NB), 0) << "a running program must not keep its settings from being saved";
    ::close(store);
}

TEST(InstanceLockTest, EachDeliverableHasItsOwnLock) {
    const testing::TemporaryFolder folder{"instance-lock"};
    InstanceLock full(folder.path(), "org.coastwheel.Coastwheel");
    // Both locks are alive at the same time in one folder, so only the identifier in their file
    // names can keep them apart.
    InstanceLock basic(folder.path(), "org.coastwheel.CoastwheelBasic");
    std::string problem;
    EXPECT_EQ(full.claim(problem), Claim::first);
    EXPECT_EQ(basic.claim(problem), Claim::first);
}

TEST(InstanceLockTest, TheLockGoesWithItsHolderAndALeftOverSocketIsReplaced) {
    const testing::TemporaryFolder folder{"instance-lock"};
    const fs::path socket = folder.path() / "org.coastwheel.Coastwheel.socket";
    std::string problem;
    {
        // The inner scope ends this holder's life, and its destructor has to release the lock and
        // remove the socket file.
        InstanceLock first(folder.path(), "org.coastwheel.Coastwheel");
        ASSERT_EQ(first.claim(problem), Claim::first);
    }
    EXPECT_FALSE(fs::exists(socket)) << "the holder takes its socket away";
    // As a process that was killed leaves it: a file where the socket goes.
    { std::ofstream(socket) << ""; }
    InstanceLock next(folder.path(), "org.coastwheel.Coastwheel");
    // The answer must be Claim::first although a file lies at the socket's path: a left-over file
    // is no sign of a running holder, since only a held lock is.
    ASSERT_EQ(next.claim(problem), Claim::first) << problem;
    ASSERT_GE(next.listeningSocket(), 0) << "the left-over file was replaced by a socket";
    // A whole exchange follows, because a valid descriptor alone would not show that a second
    // start can reach it through the path.
    auto answered = answerOneRequest(next);
    InstanceLock second(folder.path(), "org.coastwheel.Coastwheel");
    EXPECT_EQ(second.claim(problem), Claim::reopenedRunning) << problem;
    EXPECT_TRUE(answered.get());
}

TEST(InstanceLockTest, AHolderThatDoesNotAnswerIsSaidAndCountsAsRunning) {
    const testing::TemporaryFolder folder{"instance-lock"};
    // With 100 ms the wait for an answer that never comes ends quickly.
    InstanceLock first(folder.path(), "org.coastwheel.Coastwheel", std::chrono::milliseconds(100));
    std::string problem;
    ASSERT_EQ(first.claim(problem), Claim::first);
    // It never accepts.
    InstanceLock second(folder.path(), "org.coastwheel.Coastwheel", std::chrono::milliseconds(100));
    // Connecting to a listening local socket can succeed before anyone accepts, so only an answer
    // shows that the holder reacts. The result still tells this start that another one is running,
    // unlike Claim::unavailable.
    EXPECT_EQ(second.claim(problem), Claim::runningNotAnswering);
    EXPECT_NE(problem.find("did not answer"), std::string::npos) << problem;
}

TEST(InstanceLockTest, AFolderThatCannotBeMadeLetsTheProgramRunAndSaysWhy) {
    const testing::TemporaryFolder folder{"instance-lock"};
    const fs::path file = folder.path() / "a-file";
    { std::ofstream(file) << "not a folder"; }
    // The parent of the wanted folder is a regular file, so creating the folder fails for every
    // user, root included, which missing permissions would not ensure.
    InstanceLock lock(file / "coastwheel", "org.coastwheel.Coastwheel");
    std::string problem;
    EXPECT_EQ(lock.claim(problem), Claim::unavailable);
    // The message has to name the folder that was tried in full, so that a user can find the
    // obstacle.
    EXPECT_NE(problem.find((file / "coastwheel").string()), std::string::npos) << problem;
}

}  // namespace
}  // namespace coastwheel::linux_platform
