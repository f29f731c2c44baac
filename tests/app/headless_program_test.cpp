// --headless end to end on this machine: each deliverable starts, keeps running, and ends with
// status 0 on SIGINT or SIGTERM. (Grabs and mirrors on real devices: tests/kernel.)

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "support/temporary_folder.hpp"

extern char** environ;

namespace {

using namespace std::chrono_literals;

const std::string kExecutables = COASTWHEEL_EXECUTABLES;

/// A settings folder of the tests' own, so that no run reads or writes the settings of whoever
/// runs them; removed when the test program ends.
const std::string& testConfigHome() {
    static const coastwheel::testing::TemporaryFolder folder("headless_config");
    static const std::string path = folder.path().string();
    return path;
}

pid_t start(const std::string& executable, std::vector<std::string> arguments) {
    setenv("XDG_CONFIG_HOME", testConfigHome().c_str(), 1);
    arguments.insert(arguments.begin(), kExecutables + "/" + executable);
    std::vector<char*> argv;
    for (auto& argument : arguments) argv.push_back(argument.data());
    argv.push_back(nullptr);
    const pid_t pid = ::fork();
    if (pid == 0) {
        // Never outlives the test, and never holds the test runner's output open.
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        const int devNull = ::open("/dev/null", O_RDWR);
        for (int fd : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO}) ::dup2(devNull, fd);
        ::execve(argv[0], argv.data(), environ);
        ::_exit(127);
    }
    return pid;
}

/// The wait status once the process ended, or nullopt when it still runs after `patience`.
std::optional<int> exitWithin(pid_t pid, std::chrono::milliseconds patience) {
    const auto deadline = std::chrono::steady_clock::now() + patience;
    do {
        int status = 0;
        if (waitpid(pid, &status, WNOHANG) == pid) return status;
        std::this_thread::sleep_for(10ms);
    } while (std::chrono::steady_clock::now() < deadline);
    return std::nullopt;
}

struct StopCase {
    const char* executable;
    int signal;
    std::vector<std::string> extra;
};

std::ostream& operator<<(std::ostream& out, const StopCase& c) { return out << c.executable << " signal " << c.signal; }

class HeadlessStop : public ::testing::TestWithParam<StopCase> {};

TEST_P(HeadlessStop, RunsUntilTheSignalThenExitsCleanly) {
    const StopCase& c = GetParam();
    std::vector<std::string> arguments{"--headless"};
    arguments.insert(arguments.end(), c.extra.begin(), c.extra.end());
    const pid_t pid = start(c.executable, arguments);
    ASSERT_GT(pid, 0);
    // Still there after a while: it serves until told to stop.
    EXPECT_EQ(exitWithin(pid, 500ms), std::nullopt);
    kill(pid, c.signal);
    const auto status = exitWithin(pid, 10s);
    if (!status) kill(pid, SIGKILL);
    ASSERT_TRUE(status.has_value()) << "did not end after the signal";
    EXPECT_TRUE(WIFEXITED(*status)) << "ended by a signal: " << WTERMSIG(*status);
    EXPECT_EQ(WEXITSTATUS(*status), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Deliverables, HeadlessStop,
    ::testing::Values(StopCase{"coastwheel", SIGTERM, {"--set", "invertscrolling=true"}},
                      StopCase{"coastwheel", SIGINT, {}},
                      StopCase{"coastwheel-standard", SIGTERM, {"--grab-device", "Some Keyboard"}},
                      StopCase{"coastwheel-basic", SIGTERM, {}}),
    [](const ::testing::TestParamInfo<StopCase>& tested) {
        std::string name = tested.param.executable;
        for (char& ch : name) {
            if (ch == '-') ch = '_';
        }
        return name + (tested.param.signal == SIGINT ? "_SIGINT" : "_SIGTERM");
    });

}  // namespace
