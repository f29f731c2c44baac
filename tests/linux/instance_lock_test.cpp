// Single instance without a bus: the lock decides who runs, the socket carries the reopen
// request, only a process of the same user is answered, and only a folder, a lock and an answer
// of the same user's are believed.

#include "platform/linux/session/instance_lock.hpp"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <string>
#include <thread>

#include "support/temporary_folder.hpp"

namespace coastwheel::linux_platform {
namespace {

namespace fs = std::filesystem;
using Claim = InstanceLock::Claim;

/// As the program serves it: waits until the listening socket is readable, then answers.
std::future<bool> answerOneRequest(InstanceLock& lock) {
    // The answer runs on a thread of its own, because the claim under test blocks the test's
    // thread until it is answered. The lock is captured by reference and must outlive the future;
    // the tests declare the future after the lock, so its destructor joins the thread first.
    return std::async(std::launch::async, [&lock] {
        pollfd readable{lock.listeningSocket(), POLLIN, 0};
        // poll gives 0 after ten seconds without a request and -1 on an error. Both end as false
        // without calling acceptRequest, so a request that does not come fails the test instead of
        // hanging it.
        return ::poll(&readable, 1, 10'000) == 1 && lock.acceptRequest();
    });
}

TEST(InstanceLockFolder, IsTheRuntimeFolderWhenThereIsOneElseTheSettingsFolder) {
    EXPECT_EQ(instanceLockFolder("/run/user/1000", "/home/ann/.config"), fs::path("/run/user/1000/coastwheel"));
    EXPECT_EQ(instanceLockFolder(nullptr, "/home/ann/.config"), fs::path("/home/ann/.config/coastwheel"));
    // An empty variable counts like an unset one.
    EXPECT_EQ(instanceLockFolder("", "/home/ann/.config"), fs::path("/home/ann/.config/coastwheel"));
    // A relative runtime folder would depend on where the program was started.
    EXPECT_EQ(instanceLockFolder("run/user", "/home/ann/.config"), fs::path("/home/ann/.config/coastwheel"));
}

// Both locks live in one process, yet the second is turned away as another process would be, so no
// child is needed here.
TEST(InstanceLockTest, TheSecondStartReachesTheFirstAndEnds) {
    const testing::TemporaryFolder folder{"instance-lock"};
    InstanceLock first(folder.path() / "coastwheel", "org.coastwheel.Coastwheel");
    std::string problem;
    // The first claim must be complete before the second lock is tried, since whichever claims
    // first becomes the holder.
    ASSERT_EQ(first.claim(problem), Claim::first) << problem;
    ASSERT_GE(first.listeningSocket(), 0);
    struct stat socketInfo{};
    ASSERT_EQ(::stat((folder.path() / "coastwheel" / "org.coastwheel.Coastwheel.socket").c_str(), &socketInfo), 0);
    // The mask keeps the bits of group and others: 0755 would leave 0055, while 0700 or 0600
    // leaves 0. On Linux, connecting to a socket file needs write permission on it.
    EXPECT_EQ(socketInfo.st_mode & 0077, 0u) << "only the user may connect";

    // The answering thread has to be started before the second claim, which does not return until
    // it is answered or gives up waiting.
    auto answered = answerOneRequest(first);
    InstanceLock second(folder.path() / "coastwheel", "org.coastwheel.Coastwheel");
    EXPECT_EQ(second.claim(problem), Claim::reopenedRunning) << problem;
    EXPECT_TRUE(answered.get()) << "a request of the same user counts";
}

// Two starts at the same moment: the second may find the lock taken before the first has made
// its socket. It waits for the socket rather than take the first for one that does not answer.
TEST(InstanceLockTest, ASecondStartWaitsForASocketTheHolderHasNotMadeYet) {
    const testing::TemporaryFolder folder{"instance-lock"};
    InstanceLock first(folder.path() / "coastwheel", "org.coastwheel.Coastwheel");
    std::string problem;
    ASSERT_EQ(first.claim(problem), Claim::first) << problem;
    // The socket as it is in the moment before the holder binds it: not there yet.
    const fs::path socket = folder.path() / "coastwheel" / "org.coastwheel.Coastwheel.socket";
    const fs::path aside = folder.path() / "aside.socket";
    // Renaming moves the name and not the socket: the holder's descriptor goes on listening, and a
    // connect works again as soon as the old name is back.
    fs::rename(socket, aside);
    // For 300 ms a connect finds no file at the socket's path. The second lock is made with the
    // default patience, which therefore has to be longer than that for this test to pass.
    auto madeLater = std::async(std::launch::async, [&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        fs::rename(aside, socket);
    });
    auto answered = answerOneRequest(first);
    InstanceLock second(folder.path() / "coastwheel", "org.coastwheel.Coastwheel");
    EXPECT_EQ(second.claim(problem), Claim::reopenedRunning) << problem;
    madeLater.get();
    EXPECT_TRUE(answered.get());
}

// Here the lock folder is the settings folder itself, so the lock's files lie beside those of the
// settings store and must not share a name with them.
TEST(InstanceLockTest, InTheSettingsFolderItLeavesTheStoresLockFree) {
    const testing::TemporaryFolder folder{"instance-lock"};
    InstanceLock running(folder.path(), "org.coastwheel.Coastwheel");
    std::string problem;
    ASSERT_EQ(running.claim(problem), Claim::first) << problem;
    // What the settings store takes around each save of org.coastwheel.Coastwheel.conf.
    const int store = ::open((folder.path() / "org.coastwheel.Coastwheel.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_GE(store, 0);
    // flock conflicts between two separate opens of a file even within one process, so this would
    // fail if the running lock held the same file. LOCK_NB makes that a failure at once instead of
    // a wait.
    EXPECT_EQ(::flock(store, LOCK_EX | LOCK_NB), 0) << "a running program must not keep its settings from being saved";
    ::close(store);
}

// The application id is part of the file names, so two ids in one folder do not compete and both
// come out first.
TEST(InstanceLockTest, EachDeliverableHasItsOwnLock) {
    const testing::TemporaryFolder folder{"instance-lock"};
    InstanceLock full(folder.path(), "org.coastwheel.Coastwheel");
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
        // The end of this block destroys the holder, which gives up the lock and removes the
        // socket file before the next start is tried.
        InstanceLock first(folder.path(), "org.coastwheel.Coastwheel");
        ASSERT_EQ(first.claim(problem), Claim::first);
    }
    EXPECT_FALSE(fs::exists(socket)) << "the holder takes its socket away";
    // As a process that was killed leaves it: a file where the socket goes.
    { std::ofstream(socket) << ""; }
    InstanceLock next(folder.path(), "org.coastwheel.Coastwheel");
    // bind refuses a path that already exists, whatever kind of file is there, so the left-over
    // has to go before the new socket can be made. The lock being free is what shows that nobody
    // is using it.
    ASSERT_EQ(next.claim(problem), Claim::first) << problem;
    ASSERT_GE(next.listeningSocket(), 0) << "the left-over file was replaced by a socket";
    // A full round trip shows that the new holder can be reached under the old name, not merely
    // that it has a descriptor.
    auto answered = answerOneRequest(next);
    InstanceLock second(folder.path(), "org.coastwheel.Coastwheel");
    EXPECT_EQ(second.claim(problem), Claim::reopenedRunning) << problem;
    EXPECT_TRUE(answered.get());
}

TEST(InstanceLockTest, ASecondStartReadsTheHoldersPidAndAForgedFileNamesNone) {
    const testing::TemporaryFolder folder{"instance-lock"};
    // The third argument is how long a claim waits for an answer. Nobody answers in this test, so
    // 100 ms keeps it short.
    InstanceLock first(folder.path(), "org.coastwheel.Coastwheel", std::chrono::milliseconds(100));
    std::string problem;
    const fs::path lock = folder.path() / "org.coastwheel.Coastwheel.running";
    { std::ofstream(lock) << "99999\n"; }
    ASSERT_EQ(first.claim(problem), Claim::first);
    InstanceLock second(folder.path(), "org.coastwheel.Coastwheel", std::chrono::milliseconds(100));
    EXPECT_EQ(second.claim(problem), Claim::runningNotAnswering);
    // Both locks belong to this process, so the expected holder is the test's own pid. The 99999
    // written before the claim must be gone completely, with no digits left behind.
    EXPECT_EQ(second.holderPid(), ::getpid()) << "the holder's own pid replaces what the file held";
    // None of these is a usable pid: no digits at all, digits followed by letters, a negative
    // number, which kill would take for a process group, and a number too large for a 32-bit
    // pid_t.
    for (const char* text : {"", "12ab\n", "-4\n", "99999999999999\n"}) {
        { std::ofstream(lock) << text; }
        // The file is read anew at each call, since the second lock does not claim again between
        // the cases.
        EXPECT_EQ(second.holderPid(), std::nullopt) << text;
    }
}

TEST(InstanceLockTest, AHolderThatDoesNotAnswerIsSaidAndCountsAsRunning) {
    const testing::TemporaryFolder folder{"instance-lock"};
    InstanceLock first(folder.path(), "org.coastwheel.Coastwheel", std::chrono::milliseconds(100));
    std::string problem;
    // The first lock now listens, so the kernel completes a connect even though nobody accepts it.
    // A connection alone must therefore not pass for an answer; the second start waits its 100 ms
    // and then reports the silence.
    ASSERT_EQ(first.claim(problem), Claim::first);
    // It never accepts.
    InstanceLock second(folder.path(), "org.coastwheel.Coastwheel", std::chrono::milliseconds(100));
    EXPECT_EQ(second.claim(problem), Claim::runningNotAnswering);
    EXPECT_NE(problem.find("did not answer"), std::string::npos) << problem;
}

TEST(InstanceLockTest, AFolderThatCannotBeMadeLetsTheProgramRunAndSaysWhy) {
    const testing::TemporaryFolder folder{"instance-lock"};
    const fs::path file = folder.path() / "a-file";
    { std::ofstream(file) << "not a folder"; }
    // A folder cannot be made below a regular file, not even by root, so this fails the same way
    // for whoever runs the tests.
    InstanceLock lock(file / "coastwheel", "org.coastwheel.Coastwheel");
    std::string problem;
    // A folder that cannot be made is told apart from one that is not believed: the result is
    // unavailable here and untrusted in the tests further down.
    EXPECT_EQ(lock.claim(problem), Claim::unavailable);
    EXPECT_NE(problem.find((file / "coastwheel").string()), std::string::npos) << problem;
}

mode_t modeOf(const fs::path& path) {
    struct stat info {};
    // lstat looks at a link itself and not at its target. The mask drops the file type but keeps
    // the set-id and sticky bits. A path that cannot be read gives 0, which the checks for 0700
    // and 0600 do not accept.
    return ::lstat(path.c_str(), &info) == 0 ? info.st_mode & 07777 : 0;
}

/// The uid tests give away folders and processes to.
constexpr uid_t kNobody = 65534;

TEST(InstanceLockTrustTest, UnderAnyUmaskItsFoldersAre0700AndItsFiles0600) {
    const testing::TemporaryFolder folder{"instance-lock"};
    const fs::path lockFolder = folder.path() / "config" / "coastwheel";
    // With an umask of 0 nothing is taken off the modes asked for, so the results show what the
    // lock itself requests. The umask belongs to the whole process and is put back before the
    // first assertion, which could leave the test early.
    const mode_t previous = ::umask(0);
    InstanceLock lock(lockFolder, "org.coastwheel.Coastwheel");
    std::string problem;
    const Claim claim = lock.claim(problem);
    ::umask(previous);
    ASSERT_EQ(claim, Claim::first) << problem;
    // The parent folder did not exist either, and it has to be made as private as the lock's own
    // folder.
    EXPECT_EQ(modeOf(folder.path() / "config"), 0700u);
    EXPECT_EQ(modeOf(lockFolder), 0700u);
    EXPECT_EQ(modeOf(lockFolder / "org.coastwheel.Coastwheel.running"), 0600u);
    EXPECT_EQ(modeOf(lockFolder / "org.coastwheel.Coastwheel.socket") & 077, 0u);
}

TEST(InstanceLockTrustTest, AFolderOfAnotherUserIsNotUsedAndThatIsSaid) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root, to give the folder away";
    const testing::TemporaryFolder folder{"instance-lock"};
    const fs::path planted = folder.path() / "coastwheel";
    fs::create_directory(planted);
    ASSERT_EQ(::chmod(planted.c_str(), 0777), 0);
    ASSERT_EQ(::chown(planted.c_str(), kNobody, kNobody), 0);
    InstanceLock lock(planted, "org.coastwheel.Coastwheel");
    std::string problem;
    // Root could write in this folder regardless of its mode, so it is the owner that decides
    // here, not a failed access.
    EXPECT_EQ(lock.claim(problem), Claim::untrusted);
    EXPECT_NE(problem.find("belongs to another user"), std::string::npos) << problem;
    EXPECT_FALSE(fs::exists(planted / "org.coastwheel.Coastwheel.running")) << "nothing is made in it";
    EXPECT_EQ(lock.listeningSocket(), -1);
}

TEST(InstanceLockTrustTest, AFolderOfOurOwnThatOthersCouldWriteInIsClosedToThemAndUsed) {
    const testing::TemporaryFolder folder{"instance-lock"};
    const fs::path open = folder.path() / "coastwheel";
    fs::create_directory(open);
    // The mode is set explicitly because create_directory is subject to the umask; with 022 the
    // folder would be 0755 and not writable by others.
    ASSERT_EQ(::chmod(open.c_str(), 0777), 0);
    InstanceLock lock(open, "org.coastwheel.Coastwheel");
    std::string problem;
    // Unlike another user's folder, one of our own can be put right: it is narrowed from 0777 to
    // 0700 and then used.
    EXPECT_EQ(lock.claim(problem), Claim::first) << problem;
    EXPECT_EQ(modeOf(open), 0700u);
}

TEST(InstanceLockTrustTest, ALockFileOfAnotherUserIsNotBelieved) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root, to give the file away";
    const testing::TemporaryFolder folder{"instance-lock"};
    const fs::path lockFolder = folder.path() / "coastwheel";
    fs::create_directory(lockFolder);
    const fs::path lockFile = lockFolder / "org.coastwheel.Coastwheel.running";
    std::ofstream(lockFile) << "";
    // The folder stays ours and only the file changes hands, so the refusal must come from a check
    // of the file's owner.
    ASSERT_EQ(::chown(lockFile.c_str(), kNobody, kNobody), 0);
    InstanceLock lock(lockFolder, "org.coastwheel.Coastwheel");
    std::string problem;
    EXPECT_EQ(lock.claim(problem), Claim::untrusted);
    EXPECT_NE(problem.find(lockFile.string()), std::string::npos) << problem;
}

// Someone who holds the lock and answers on the socket as another user (here: a child that
// took the lock and became that user before it listened) does not keep the program from running.
TEST(InstanceLockTrustTest, AnAnswerFromAnotherUsersProcessIsNotBelieved) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root, to answer as another user";
    const testing::TemporaryFolder folder{"instance-lock"};
    const fs::path lockFolder = folder.path() / "coastwheel";
    fs::create_directory(lockFolder, folder.path());
    ASSERT_EQ(::chmod(lockFolder.c_str(), 0700), 0);
    const fs::path socketPath = lockFolder / "org.coastwheel.Coastwheel.socket";
    int ready[2];
    ASSERT_EQ(::pipe2(ready, O_CLOEXEC), 0);
    const pid_t impostor = ::fork();
    if (impostor == 0) {
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        // The child opens the lock file while it is still root, so the file's owner passes the
        // check and the answer's sender is left as the thing to refuse. The flock stays with the
        // open descriptor when the uid changes.
        const int held = ::open((lockFolder / "org.coastwheel.Coastwheel.running").c_str(), O_RDWR | O_CREAT, 0600);
        if (held < 0 || ::flock(held, LOCK_EX | LOCK_NB) != 0) ::_exit(3);
        const int listener = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strncpy(address.sun_path, socketPath.c_str(), sizeof address.sun_path - 1);
        // The bind also comes before the change of user, since the folder is root's with mode 0700
        // and the other user could not make a file in it.
        if (::bind(listener, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) ::_exit(4);
        ::chmod(socketPath.c_str(), 0777);
        // The group goes first: once the uid is given up, the process may no longer change its
        // gid.
        if (::setgid(kNobody) != 0 || ::setuid(kNobody) != 0) ::_exit(5);
        // A client that asks for its peer's credentials gets those recorded at listen, so
        // listening before setuid would show root and the answer would look genuine.
        if (::listen(listener, 4) != 0) ::_exit(6);
        char byte = 1;
        if (::write(ready[1], &byte, 1) != 1) ::_exit(7);
        for (;;) {
            const int peer = ::accept(listener, nullptr, nullptr);
            if (peer < 0) ::_exit(8);
            [[maybe_unused]] const ssize_t sent = ::write(peer, "!", 1);
            ::close(peer);
        }
    }
    ::close(ready[1]);
    char byte = 0;
    // The byte arrives once the child listens. The parent has closed its own write end, so a child
    // that exits early gives end of file, a read of 0, and not an endless wait.
    ASSERT_EQ(::read(ready[0], &byte, 1), 1) << "the impostor did not get ready";
    ::close(ready[0]);

    InstanceLock lock(lockFolder, "org.coastwheel.Coastwheel");
    std::string problem;
    EXPECT_EQ(lock.claim(problem), Claim::untrusted);
    // These checks are EXPECT and not ASSERT, so a failure still reaches the lines that kill and
    // reap the child.
    EXPECT_NE(problem.find("is not this user's (uid 65534)"), std::string::npos) << problem;
    ::kill(impostor, SIGKILL);
    ::waitpid(impostor, nullptr, 0);
}

}  // namespace
}  // namespace coastwheel::linux_platform
