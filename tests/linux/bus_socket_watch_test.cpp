// The watch of a bus's socket file against real files in a folder of the test's own, and the
// tries that follow its creation.

#include "platform/linux/session/bus_socket_watch.hpp"

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <vector>

#include "support/temporary_folder.hpp"

namespace coastwheel::linux_platform {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// The temporary stream closes at the end of the statement, so the file is written and closed when
// this returns.
void makeFile(const fs::path& path) { std::ofstream(path) << "x"; }

/// A unix socket bound at `path`, as a bus daemon makes its own; closed at once (the file stays).
void bindSocket(const fs::path& path) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // A failed ASSERT returns from this helper alone; the calling test runs on, marked as failed.
    ASSERT_GE(fd, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // Strictly less, to leave room for the terminating null that strcpy writes.
    ASSERT_LT(path.string().size(), sizeof(address.sun_path));
    std::strcpy(address.sun_path, path.c_str());
    // EXPECT rather than ASSERT, so that the descriptor is closed even when bind fails.
    EXPECT_EQ(::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)), 0) << std::strerror(errno);
    ::close(fd);
}

// Each case gets a fresh folder, and "bus" in it is the watched name. The watch is read three
// times: before the change, after it, and once more to see that the news was used up by the read
// before.
TEST(BusSocketWatchTest, TellsWhenTheSocketFileIsMadeAndOnlyThen) {
    struct Case {
        const char* what;
        /// Done before the watch begins.
        std::function<void(const fs::path& folder)> before;
        // Done while the watch is open; the next take() must report it, or stay silent, as
        // socketMade says.
        std::function<void(const fs::path& folder)> change;
        bool socketMade;
    };
    const std::vector<Case> cases = {
        {"a socket bound", {}, [](const fs::path& folder) { bindSocket(folder / "bus"); }, true},
        {"a file made", {}, [](const fs::path& folder) { makeFile(folder / "bus"); }, true},
        {"a file moved in",
         {},
         [](const fs::path& folder) {
             // Written under another name first, so that the watched name comes into being by the
             // rename alone.
             makeFile(folder / "bus.new");
             fs::rename(folder / "bus.new", folder / "bus");
         },
         true},
        {"a file made accessible", [](const fs::path& folder) { makeFile(folder / "bus"); },
         [](const fs::path& folder) { ::chmod((folder / "bus").c_str(), 0600); }, true},
        {"another file made", {}, [](const fs::path& folder) { makeFile(folder / "bus2"); }, false},
        {"a file with the name made elsewhere",
         {},
         [](const fs::path& folder) {
             // The name matches but the folder does not: a watch on the parent must not count what
             // happens deeper down.
             fs::create_directory(folder / "sub");
             makeFile(folder / "sub" / "bus");
         },
         false},
        {"the file removed", [](const fs::path& folder) { makeFile(folder / "bus"); },
         [](const fs::path& folder) { fs::remove(folder / "bus"); }, false},
    };
    for (const Case& c : cases) {
        coastwheel::testing::TemporaryFolder folder{"bus-watch"};
        // Calling an empty std::function would throw, and most cases have nothing to prepare.
        if (c.before) c.before(folder.path());
        std::optional<BusSocketWatch> watch = BusSocketWatch::open(folder.path() / "bus");
        ASSERT_TRUE(watch) << c.what;
        EXPECT_GE(watch->fd(), 0);
        // For the cases that made "bus" beforehand, this also shows that a file older than the
        // watch is not reported as made.
        EXPECT_FALSE(watch->take().socketMade) << c.what << ": nothing happened yet";
        c.change(folder.path());
        // inotify queues the events before the call that caused them returns.
        const BusSocketWatch::Changes changes = watch->take();
        EXPECT_EQ(changes.socketMade, c.socketMade) << c.what;
        EXPECT_FALSE(changes.folderGone) << c.what;
        EXPECT_FALSE(watch->take().socketMade) << c.what << ": told once";
    }
}

TEST(BusSocketWatchTest, TellsWhenTheFolderGoes) {
    coastwheel::testing::TemporaryFolder folder{"bus-watch"};
    const fs::path runtime = folder.path() / "runtime";
    fs::create_directory(runtime);
    // The socket need not exist for the watch to open; its folder is enough.
    std::optional<BusSocketWatch> watch = BusSocketWatch::open(runtime / "bus");
    ASSERT_TRUE(watch);
    // fs::remove takes only an empty directory, so nothing may be made in it before this.
    fs::remove(runtime);
    EXPECT_TRUE(watch->take().folderGone);
}

TEST(BusSocketWatchTest, SaysWhetherTheSocketFileIsThere) {
    coastwheel::testing::TemporaryFolder folder{"bus-watch"};
    std::optional<BusSocketWatch> watch = BusSocketWatch::open(folder.path() / "bus");
    ASSERT_TRUE(watch);
    // Asks about the file itself: no take() is called between the two answers, so the result does
    // not hang on events having been read.
    EXPECT_FALSE(watch->socketExists());
    bindSocket(folder.path() / "bus");
    EXPECT_TRUE(watch->socketExists());
}

// Failure comes back as an empty optional, not an exception, for a missing folder, a parent that
// is a plain file, and a bare name whose parent path is empty.
TEST(BusSocketWatchTest, AFolderThatCannotBeWatchedGivesNoWatch) {
    coastwheel::testing::TemporaryFolder folder{"bus-watch"};
    makeFile(folder.path() / "file");
    EXPECT_FALSE(BusSocketWatch::open("/nonexistent/folder/bus"));
    EXPECT_FALSE(BusSocketWatch::open(folder.path() / "file" / "bus")) << "a file is no folder";
    EXPECT_FALSE(BusSocketWatch::open("bus")) << "no folder named";
}

TEST(BusSocketWatchTest, AMovedWatchKeepsWatchingAndTheEmptyOneHasNothing) {
    coastwheel::testing::TemporaryFolder folder{"bus-watch"};
    std::optional<BusSocketWatch> first = BusSocketWatch::open(folder.path() / "bus");
    ASSERT_TRUE(first);
    const int fd = first->fd();
    BusSocketWatch moved = std::move(*first);
    // The same descriptor number shows that the watch was handed over, not opened a second time.
    EXPECT_EQ(moved.fd(), fd);
    // The optional still holds a value after the move, a moved-from watch, so calling through it
    // is valid.
    EXPECT_LT(first->fd(), 0);
    makeFile(folder.path() / "bus");
    // The emptied watch is asked first, so this also shows that asking it does not use up the
    // event meant for the moved one.
    EXPECT_FALSE(first->take().socketMade);
    EXPECT_TRUE(moved.take().socketMade);
}

// next() gives the wait before each further try, and nothing once the series is spent or before
// one is begun. The first try needs no wait, so six tries have five waits, 1550 ms in all.
TEST(AttemptsAfterCreationTest, SixTriesWithTheWaitDoublingThenNone) {
    AttemptsAfterCreation attempts;
    EXPECT_FALSE(attempts.next()) << "no series begun";
    // The second round shows that restart() also works on a series that has run out.
    for (int series = 0; series < 2; ++series) {
        attempts.restart();
        std::vector<std::chrono::milliseconds> waits;
        while (const auto wait = attempts.next()) waits.push_back(*wait);
        EXPECT_EQ(waits, (std::vector<std::chrono::milliseconds>{50ms, 100ms, 200ms, 400ms, 800ms}))
            << "after the first try, made at once; series " << series;
        // Five waits and the immediate first try make up kAttempts.
        EXPECT_EQ(static_cast<int>(waits.size()) + 1, AttemptsAfterCreation::kAttempts);
        EXPECT_FALSE(attempts.next());
    }
    // A series begun anew midway starts from the shortest wait again.
    attempts.restart();
    // These two use up 50 ms and 100 ms; without the restart the next wait would be 200 ms.
    attempts.next();
    attempts.next();
    attempts.restart();
    EXPECT_EQ(attempts.next(), 50ms);
}

}  // namespace
}  // namespace coastwheel::linux_platform
