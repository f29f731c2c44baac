// The settings file store against what another user, a careless script or a race puts in its
// place: things that are no regular file, planted links, a umask of 000, root in a user's folder,
// and another process writing between the start and the first-run defaults.

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <future>
#include <sstream>
#include <thread>

#include "platform/linux/settings/settings_file_store.hpp"
#include "platform/sim/sim_platform.hpp"
#include "support/settings_home.hpp"

namespace coastwheel::linux_platform {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// The settings file and its lock file are this name with ".conf" and ".lock" added, side by side
// in one folder.
constexpr const char* kDomain = coastwheel::testing::kSettingsDomain;
using coastwheel::testing::readText;

// Looks for a part of the text, so the tests pin down what a message says and not its whole
// wording.
bool anyMessageHas(const std::vector<std::string>& messages, const std::string& part) {
    for (const auto& message : messages)
        if (message.find(part) != std::string::npos) return true;
    return false;
}

using SettingsFileStoreHostileTest = coastwheel::testing::SettingsHomeTest;

/// Runs `body` on a thread and waits at most five seconds for it; a body that blocks is freed by
/// `unblock` so that the test can fail instead of hanging.
bool endsWithinFiveSeconds(const std::function<void()>& body, const std::function<void()>& unblock) {
    // The future must be taken before the task is moved into the thread. It becomes ready when the
    // body ends, which gives a wait with a time limit; a thread's join has none.
    std::packaged_task<void()> task(body);
    std::future<void> done = task.get_future();
    std::thread runner(std::move(task));
    const bool ended = done.wait_for(5s) == std::future_status::ready;
    if (!ended) unblock();
    // The join comes in both cases, since the body uses the caller's locals by reference and must
    // be over before they go. It has no limit, so `unblock` has to be able to free the body.
    runner.join();
    return ended;
}

struct HostileFile {
    const char* what;
    /// Puts the thing where the settings file goes.
    std::function<void(const fs::path& file, const fs::path& home)> make;
    /// Part of the message that says what it is.
    const char* said;
    /// Still there, as it was, after the store wrote a setting.
    std::function<bool(const fs::path& file, const fs::path& home)> untouched;
};

// Each case starts from an empty folder, plants its thing, then runs the store and the inspection
// under the time limit. What is planted must be named in a message, must still be there
// afterwards, and must not stop the store from holding values in memory.
TEST_F(SettingsFileStoreHostileTest, WhatIsNoRegularFileIsNeverWaitedOnNorReplaced) {
    // Opening a named pipe for reading normally blocks until someone opens it for writing, which
    // is why the cases run on a thread that can be freed.
    const HostileFile cases[] = {
        {"a named pipe without a writer",
         [](const fs::path& file, const fs::path&) { ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0); },
         "is a named pipe", [](const fs::path& file, const fs::path&) { return fs::is_fifo(file); }},
        {"a symbolic link to a valid settings file",
         [](const fs::path& file, const fs::path& base) {
             // The target is a valid file that sets invertscrolling, so a store that followed the
             // link would have that key and fail the check below.
             std::ofstream(base / "elsewhere.conf") << "[Settings]\ninvertscrolling=true\n";
             fs::create_symlink(base / "elsewhere.conf", file);
         },
         "is a symbolic link",
         [](const fs::path& file, const fs::path& base) {
             // Compares the target's text as well, because a write through the link would leave
             // the link itself in place.
             return fs::is_symlink(file) && readText(base / "elsewhere.conf") == "[Settings]\ninvertscrolling=true\n";
         }},
        {"a symbolic link to a named pipe",
         [](const fs::path& file, const fs::path& base) {
             ASSERT_EQ(::mkfifo((base / "pipe").c_str(), 0600), 0);
             fs::create_symlink(base / "pipe", file);
         },
         "is a symbolic link", [](const fs::path& file, const fs::path&) { return fs::is_symlink(file); }},
        {"a folder",
         [](const fs::path& file, const fs::path&) { fs::create_directory(file); },
         "is a folder", [](const fs::path& file, const fs::path&) { return fs::is_directory(file); }},
        {"a socket",
         [](const fs::path& file, const fs::path&) {
             // Binding creates the socket's file, and closing the descriptor does not remove it.
             const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
             sockaddr_un address{};
             address.sun_family = AF_UNIX;
             std::snprintf(address.sun_path, sizeof address.sun_path, "%s", file.c_str());
             ASSERT_EQ(::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
             ::close(fd);
         },
         "is a socket", [](const fs::path& file, const fs::path&) { return fs::is_socket(file); }},
    };
    for (const HostileFile& hostile : cases) {
        SCOPED_TRACE(hostile.what);
        // Clears the case before. A symbolic link is removed itself, without its target.
        fs::remove_all(folder());
        fs::create_directories(folder());
        hostile.make(file(), home);
        // Otherwise a message from an earlier case, such as the other symbolic link's, could
        // satisfy the checks of this one.
        diagnostics.messages.clear();
        // The store is made and destroyed inside the body, so its first read, its write and its
        // destructor all fall under the time limit.
        const auto writeOnce = [&] {
            SettingsFileStore store(home, kDomain, diagnostics);
            EXPECT_FALSE(store.has("invertscrolling")) << "nothing is read through it";
            store.setFloat(5.0f, "decelerationspeed");
            EXPECT_EQ(store.readFloat("decelerationspeed"), 5.0f) << "the value holds in memory";
        };
        // A writer frees a store blocked on a pipe's open, so that the failure shows.
        const auto unblock = [&] {
            for (const fs::path& pipe : {file(), home / "pipe"}) {
                // With O_NONBLOCK this succeeds only if someone has the pipe open or is waiting to
                // open it for reading, and otherwise fails at once, so the helper cannot hang
                // itself. Closing again gives the freed reader an end of file.
                const int fd = ::open(pipe.c_str(), O_WRONLY | O_NONBLOCK);
                if (fd >= 0) ::close(fd);
            }
        };
        ASSERT_TRUE(endsWithinFiveSeconds(writeOnce, unblock)) << "the store waited on it";
        EXPECT_TRUE(anyMessageHas(diagnostics.messages, hostile.said)) << ::testing::PrintToString(diagnostics.messages);
        EXPECT_TRUE(anyMessageHas(diagnostics.messages, "the settings hold only while the program runs"))
            << "a running program keeps them: " << ::testing::PrintToString(diagnostics.messages);
        EXPECT_TRUE(hostile.untouched(file(), home)) << "it was replaced or changed";

        // The inspection is a separate way into the same file, so it gets its own check that it
        // does not block.
        const auto inspect = [&] { EXPECT_EQ(inspectSettingsFile(file()).state, SettingsFileInspection::State::unreadable); };
        EXPECT_TRUE(endsWithinFiveSeconds(inspect, unblock)) << "the inspection waited on it";
    }
}

TEST_F(SettingsFileStoreHostileTest, ADeviceNodeInPlaceOfTheFileIsNeverRead) {
    if (::geteuid() != 0) GTEST_SKIP() << "making a device node needs root";
    fs::create_directories(folder());
    // /dev/zero's numbers: read, it never ends.
    ASSERT_EQ(::mknod(file().c_str(), S_IFCHR | 0600, ::makedev(1, 5)), 0);
    const auto start = std::chrono::steady_clock::now();
    SettingsFileStore store(home, kDomain, diagnostics);
    EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
    EXPECT_TRUE(anyMessageHas(diagnostics.messages, "is a device node")) << ::testing::PrintToString(diagnostics.messages);
}

// The link points at a name that does not exist yet. An ordinary open with O_CREAT would follow it
// and create a file there.
TEST_F(SettingsFileStoreHostileTest, APlantedLinkAsTheLockFileMakesNothingAtItsTarget) {
    fs::create_directories(folder());
    const fs::path target = home / "made-through-the-link";
    fs::create_symlink(target, folder() / (std::string(kDomain) + ".lock"));
    SettingsFileStore store(home, kDomain, diagnostics);
    store.setBool(true, "invertscrolling");
    // symlink_status does not follow links, so anything at all in the target's place is noticed.
    EXPECT_FALSE(fs::exists(fs::symlink_status(target))) << "the lock was opened through the link";
    EXPECT_FALSE(fs::exists(file())) << "nothing is saved without the lock";
    EXPECT_TRUE(anyMessageHas(diagnostics.messages, "lock file")) << ::testing::PrintToString(diagnostics.messages);
    EXPECT_TRUE(store.readBool("invertscrolling"));
}

// With a umask of 0 the mode asked for is the mode a folder gets. The 0700 expected below must
// therefore come from the store, with no help from the environment.
TEST_F(SettingsFileStoreHostileTest, FoldersItMakesArePrivateWhateverTheUmask) {
    const fs::path configHome = home / "made" / "config";
    // The umask belongs to the whole process, so it is put back for the tests after this one. The
    // inner block ends the store first, so its destructor still runs under 0.
    const mode_t previous = ::umask(0);
    {
        SettingsFileStore store(configHome, kDomain, diagnostics);
        store.setBool(true, "invertscrolling");
    }
    ::umask(previous);
    ASSERT_TRUE(fs::exists(settingsDirectory(configHome) / (std::string(kDomain) + ".conf")));
    // Three levels had to be made, and the parents on the way are checked as strictly as the
    // settings folder. The mask 07777 takes in the set-id and sticky bits too.
    for (const fs::path& made : {home / "made", configHome, settingsDirectory(configHome)}) {
        struct stat info {};
        ASSERT_EQ(::stat(made.c_str(), &info), 0) << made;
        EXPECT_EQ(info.st_mode & 07777, 0700u) << made;
    }
    struct stat info {};
    ASSERT_EQ(::stat(home.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0700u) << "a folder that was there keeps its mode";
}

TEST_F(SettingsFileStoreHostileTest, RootWritingInAUsersFolderLeavesEverythingToThatUser) {
    if (::geteuid() != 0) GTEST_SKIP() << "giving files away needs root";
    // The two numbers differ so that a group filled in from the user id would show. chown takes
    // bare numbers, so no such account has to exist.
    constexpr uid_t kUser = 4321;
    constexpr gid_t kGroup = 4322;
    const fs::path configHome = home / "config";
    fs::create_directory(configHome);
    // Only this folder is given away; the store has to take the owner of what it makes from it.
    ASSERT_EQ(::chown(configHome.c_str(), kUser, kGroup), 0);
    {
        SettingsFileStore store(configHome, kDomain, diagnostics);
        store.setBool(true, "invertscrolling");
    }
    const fs::path made = settingsDirectory(configHome);
    // The lock file counts as much as the settings: nothing is saved without it, so one that its
    // user could not open would stop that user's own program from saving.
    for (const fs::path& path : {made, made / (std::string(kDomain) + ".conf"), made / (std::string(kDomain) + ".lock")}) {
        struct stat info {};
        ASSERT_EQ(::stat(path.c_str(), &info), 0) << path;
        EXPECT_EQ(info.st_uid, kUser) << path;
        EXPECT_EQ(info.st_gid, kGroup) << path;
    }
}

// The order is the point: `starting` reads while there is no file yet, the second store then
// writes 7, and only after that come the defaults. They have to be checked against the file as it
// is now, not against what `starting` read at first.
TEST_F(SettingsFileStoreHostileTest, AValueWrittenElsewhereAfterTheStartIsNotOverwrittenByAFirstRunDefault) {
    SettingsFileStore starting(home, kDomain, diagnostics);
    {
        // Between the start's read and its first-run defaults: coastwheel-defaults write.
        SettingsFileStore tool(home, kDomain, diagnostics);
        tool.setFloat(7.0f, "decelerationspeed");
    }
    // One key is already in the file and one is not, so the test shows both that a value is kept
    // and that a gap is filled.
    const platform::DefaultSetting defaults[] = {{"decelerationspeed", 100.0f}, {"useinertialscrolling", true}};
    starting.writeDefaults(defaults);
    // The store that writes the defaults takes up the other process's value itself, instead of
    // going on with its own 100.
    EXPECT_EQ(starting.readFloat("decelerationspeed"), 7.0f);
    EXPECT_TRUE(starting.readBool("useinertialscrolling"));
    const std::string text = readText(file());
    // The newline is part of the search, so that a value such as 70 would not pass for 7.
    EXPECT_NE(text.find("decelerationspeed=7\n"), std::string::npos) << text;
    EXPECT_NE(text.find("useinertialscrolling=true\n"), std::string::npos) << text;
}

// With nothing readable there is no stored value to respect, so the defaults apply in memory. The
// pipe must still be there at the end: saving the defaults is no reason to replace it.
TEST_F(SettingsFileStoreHostileTest, FirstRunDefaultsStillHoldWhenTheFileCannotBeRead) {
    fs::create_directories(folder());
    ASSERT_EQ(::mkfifo(file().c_str(), 0600), 0);
    SettingsFileStore store(home, kDomain, diagnostics);
    const platform::DefaultSetting defaults[] = {{"decelerationspeed", 100.0f}, {"useinertialscrolling", true}};
    store.writeDefaults(defaults);
    EXPECT_EQ(store.readFloat("decelerationspeed"), 100.0f);
    EXPECT_TRUE(store.readBool("useinertialscrolling"));
    EXPECT_TRUE(fs::is_fifo(file()));
}

}  // namespace
}  // namespace coastwheel::linux_platform
