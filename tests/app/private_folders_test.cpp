// Every program that makes folders for the user, started under a umask of 000 in a home without
// ~/.config: each folder it makes there is 0700 and each file 0600, so that no other local user
// can plant an autostart entry or rename a file over the settings. The desktop program, with no
// bus and no runtime folder, puts its instance lock into the settings folder.

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "support/temporary_folder.hpp"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

const std::string kExecutables = COASTWHEEL_EXECUTABLES;
const std::string kDefaultsTool = COASTWHEEL_DEFAULTS_TOOL;

struct Program {
    const char* name;
    std::vector<std::string> command;
    /// Runs until a signal ends it, once this file (under ~/.config) is there; empty: ends by itself.
    const char* readyFile;
    friend void PrintTo(const Program& program, std::ostream* out) { *out << program.name; }
};

const Program kPrograms[] = {
    {"desktop", {kExecutables + "/coastwheel"}, "coastwheel/org.coastwheel.Coastwheel.socket"},
    {"headless", {kExecutables + "/coastwheel", "--headless"}, "coastwheel/org.coastwheel.Coastwheel.conf"},
    {"filter", {kExecutables + "/coastwheel", "--filter"}, ""},
    {"defaults", {kDefaultsTool, "write", "org.coastwheel.Coastwheel", "invertscrolling", "true"}, ""},
};

/// Starts the command under umask 000 with only this environment; its output goes to /dev/null.
pid_t startUnderUmaskZero(const std::vector<std::string>& command, const std::vector<std::string>& environment) {
    std::vector<std::string> arguments = command;
    std::vector<std::string> variables = environment;
    std::vector<char*> argv;
    for (auto& one : arguments) argv.push_back(one.data());
    argv.push_back(nullptr);
    std::vector<char*> envp;
    for (auto& one : variables) envp.push_back(one.data());
    envp.push_back(nullptr);
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        const int devNull = ::open("/dev/null", O_RDWR);
        for (int fd : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO}) ::dup2(devNull, fd);
        ::umask(0);
        ::execve(argv[0], argv.data(), envp.data());
        ::_exit(127);
    }
    return pid;
}

std::optional<int> exitWithin(pid_t pid, std::chrono::milliseconds patience) {
    const auto deadline = std::chrono::steady_clock::now() + patience;
    do {
        int status = 0;
        if (::waitpid(pid, &status, WNOHANG) == pid) return status;
        std::this_thread::sleep_for(10ms);
    } while (std::chrono::steady_clock::now() < deadline);
    return std::nullopt;
}

class PrivateFoldersTest : public ::testing::TestWithParam<Program> {};

TEST_P(PrivateFoldersTest, UnderUmaskZeroEveryFolderItMakesIs0700AndEveryFile0600) {
    const Program& program = GetParam();
    const coastwheel::testing::TemporaryFolder folder{"private-folders"};
    const fs::path home = folder.path() / "home";
    const fs::path temporary = folder.path() / "tmp";
    fs::create_directory(home);
    fs::create_directory(temporary);
    const fs::path config = home / ".config";
    std::vector<std::string> environment{"PATH=/usr/bin:/bin", "HOME=" + home.string(), "TMPDIR=" + temporary.string(),
                                         "QT_QPA_PLATFORM=offscreen",
                                         "DBUS_SESSION_BUS_ADDRESS=unix:path=" + (folder.path() / "no-bus").string()};
    // Under a sanitizer the program keeps its options (the leak suppressions among them).
    for (const char* name : {"ASAN_OPTIONS", "LSAN_OPTIONS", "UBSAN_OPTIONS", "TSAN_OPTIONS"})
        if (const char* value = std::getenv(name)) environment.push_back(std::string(name) + "=" + value);
    const pid_t pid = startUnderUmaskZero(program.command, environment);
    ASSERT_GT(pid, 0);
    if (*program.readyFile != '\0') {
        const auto deadline = std::chrono::steady_clock::now() + 20s;
        while (!fs::exists(config / program.readyFile) && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(10ms);
        EXPECT_TRUE(fs::exists(config / program.readyFile)) << "it never got as far as making " << program.readyFile;
        ::kill(pid, SIGTERM);
    }
    const auto status = exitWithin(pid, 20s);
    if (!status) ::kill(pid, SIGKILL);
    ASSERT_TRUE(status.has_value()) << "still running";
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << "status " << *status;

    ASSERT_TRUE(fs::is_directory(config)) << "it made no settings folder";
    int looked = 0;
    const auto check = [&](const fs::path& path) {
        struct stat info {};
        ASSERT_EQ(::lstat(path.c_str(), &info), 0) << path;
        const mode_t mode = info.st_mode & 07777;
        ++looked;
        if (S_ISDIR(info.st_mode)) EXPECT_EQ(mode, 0700u) << path;
        else if (S_ISREG(info.st_mode)) EXPECT_EQ(mode, 0600u) << path;
        else if (S_ISSOCK(info.st_mode)) EXPECT_EQ(mode & 077, 0u) << path;
        else ADD_FAILURE() << path << " is neither a folder, a file nor a socket";
    };
    check(config);
    for (const auto& entry : fs::recursive_directory_iterator(config)) check(entry.path());
    EXPECT_GE(looked, 3) << "the settings folder and file at least";
}

INSTANTIATE_TEST_SUITE_P(EveryProgramThatMakesFolders, PrivateFoldersTest, ::testing::ValuesIn(kPrograms),
                         [](const ::testing::TestParamInfo<Program>& program) { return std::string(program.param.name); });

}  // namespace
