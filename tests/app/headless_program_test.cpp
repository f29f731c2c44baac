// --headless end to end on this machine: each deliverable starts, says it is ready, keeps
// running, and ends with status 0 on SIGINT or SIGTERM; a second start says the first runs and
// ends with 1. (Grabs and mirrors on real devices: tests/kernel.)

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <sstream>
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

/// The instance lock's folder of the tests' own, and no session bus: a run never meets a
/// Coastwheel of whoever runs the tests.
const std::string& testRuntimeDir() {
    static const coastwheel::testing::TemporaryFolder folder("headless_runtime");
    static const std::string path = folder.path().string();
    return path;
}

/// Starts the executable; its standard output and error go to `output` (else /dev/null).
pid_t start(const std::string& executable, std::vector<std::string> arguments, const std::string& output = "/dev/null") {
    setenv("XDG_CONFIG_HOME", testConfigHome().c_str(), 1);
    setenv("XDG_RUNTIME_DIR", testRuntimeDir().c_str(), 1);
    unsetenv("DBUS_SESSION_BUS_ADDRESS");
    arguments.insert(arguments.begin(), kExecutables + "/" + executable);
    std::vector<char*> argv;
    for (auto& argument : arguments) argv.push_back(argument.data());
    argv.push_back(nullptr);
    const pid_t pid = ::fork();
    if (pid == 0) {
        // Never outlives the test, and never holds the test runner's output open.
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        const int devNull = ::open("/dev/null", O_RDWR);
        const int out = ::open(output.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
        ::dup2(devNull, STDIN_FILENO);
        for (int fd : {STDOUT_FILENO, STDERR_FILENO}) ::dup2(out, fd);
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

/// What the file holds once it holds `text`, or all it holds after `patience`.
std::string readUntil(const std::string& file, const std::string& text, std::chrono::milliseconds patience) {
    const auto deadline = std::chrono::steady_clock::now() + patience;
    std::string held;
    do {
        std::ifstream in(file);
        std::ostringstream all;
        all << in.rdbuf();
        held = all.str();
        if (held.find(text) != std::string::npos) break;
        std::this_thread::sleep_for(10ms);
    } while (std::chrono::steady_clock::now() < deadline);
    return held;
}

TEST(HeadlessSecondStart, SaysTheFirstRunsWithItsPidAndEndsWithOne) {
    const coastwheel::testing::TemporaryFolder folder("headless_second");
    const std::string firstOutput = (folder.path() / "first.txt").string();
    const std::string secondOutput = (folder.path() / "second.txt").string();
    const pid_t first = start("coastwheel", {"--headless"}, firstOutput);
    ASSERT_GT(first, 0);
    const std::string ready = readUntil(firstOutput, "Coastwheel is ready", 10s);
    EXPECT_NE(ready.find("Coastwheel is ready"), std::string::npos) << ready;

    const pid_t second = start("coastwheel", {"--headless"}, secondOutput);
    ASSERT_GT(second, 0);
    const auto status = exitWithin(second, 10s);
    if (!status) kill(second, SIGKILL);
    // Another deliverable is another program: it runs beside the first.
    const std::string basicOutput = (folder.path() / "basic.txt").string();
    const pid_t basic = start("coastwheel-basic", {"--headless"}, basicOutput);
    const std::string basicSaid = readUntil(basicOutput, "is ready", 10s);
    kill(basic, SIGTERM);
    if (!exitWithin(basic, 10s)) kill(basic, SIGKILL);
    kill(first, SIGTERM);
    const auto firstStatus = exitWithin(first, 10s);
    if (!firstStatus) kill(first, SIGKILL);
    ASSERT_TRUE(status.has_value()) << "the second start kept running";
    ASSERT_TRUE(WIFEXITED(*status));
    EXPECT_EQ(WEXITSTATUS(*status), 1);
    const std::string said = readUntil(secondOutput, "", 0ms);
    EXPECT_NE(said.find("Coastwheel is already running (pid " + std::to_string(first) + ")"), std::string::npos) << said;
    EXPECT_EQ(said.find("is ready"), std::string::npos) << "the second start took nothing: " << said;
    ASSERT_TRUE(firstStatus.has_value());
    EXPECT_EQ(WEXITSTATUS(*firstStatus), 0) << "the first runs on, untouched by the second";
    EXPECT_NE(basicSaid.find("is ready"), std::string::npos) << basicSaid;
}

}  // namespace
