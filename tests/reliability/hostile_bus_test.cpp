// Every program that speaks to the session bus, against buses that misbehave (tests/support/
// hostile_bus.hpp): none aborts, none waits on the bus for longer than its bound, the long-running
// ones keep serving and end with status 0 on SIGTERM, and the others say the bus cannot be used.

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/hostile_bus.hpp"
#include "support/temporary_folder.hpp"

namespace {

using namespace std::chrono_literals;
using coastwheel::testing::HostileBus;
using coastwheel::testing::HostileBusKind;
using coastwheel::testing::TemporaryFolder;

const std::string kBinaryDir = COASTWHEEL_BINARY_DIR;

std::string readText(const std::filesystem::path& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

/// Starts the program with the bus's address, a settings folder of its own and no display; its
/// standard output and error go to files in `folder`.
pid_t start(const std::vector<std::string>& command, const std::string& busAddress, const std::filesystem::path& folder) {
    std::vector<std::string> environment{"DBUS_SESSION_BUS_ADDRESS=" + busAddress,
                                         "XDG_CONFIG_HOME=" + (folder / "config").string(),
                                         "XDG_RUNTIME_DIR=" + folder.string(), "QT_QPA_PLATFORM=offscreen",
                                         "HOME=" + folder.string(), "PATH=/usr/bin:/bin"};
    // A sanitizer build's options (suppressions, halt on error) hold for the program too.
    for (const char* name : {"ASAN_OPTIONS", "LSAN_OPTIONS", "UBSAN_OPTIONS", "TSAN_OPTIONS"}) {
        if (const char* value = std::getenv(name)) environment.push_back(std::string(name) + "=" + value);
    }
    std::vector<std::string> arguments = command;
    std::vector<char*> argv;
    for (auto& argument : arguments) argv.push_back(argument.data());
    argv.push_back(nullptr);
    std::vector<char*> envp;
    for (auto& variable : environment) envp.push_back(variable.data());
    envp.push_back(nullptr);
    const std::string out = (folder / "stdout").string();
    const std::string err = (folder / "stderr").string();
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        const int in = ::open("/dev/null", O_RDONLY);
        const int outFd = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        const int errFd = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        ::dup2(in, STDIN_FILENO);
        ::dup2(outFd, STDOUT_FILENO);
        ::dup2(errFd, STDERR_FILENO);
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

struct Program {
    const char* name;
    std::vector<std::string> command;
    /// Runs until a signal ends it (else it ends by itself).
    bool serves;
    int status;
    /// What it says about the bus, on standard output or error.
    const char* says;
};

const Program kPrograms[] = {
    {"headless", {kBinaryDir + "/builds/coastwheel", "--headless"}, true, 0, "not followed"},
    {"desktop", {kBinaryDir + "/builds/coastwheel"}, true, 0, "cannot be used"},
    {"doctor", {kBinaryDir + "/builds/coastwheel", "--doctor"}, false, 1, "cannot be used"},
    {"defaults_write",
     {kBinaryDir + "/tools/defaults/coastwheel-defaults", "write", "org.coastwheel.Coastwheel", "invertscrolling", "true"},
     false, 0, "could not be told"},
};

using Case = std::tuple<HostileBusKind, int>;

class HostileBusTest : public ::testing::TestWithParam<Case> {};

TEST_P(HostileBusTest, NoAbortNoWaitBeyondTheBoundAndSigtermEndsIt) {
    const auto [kind, index] = GetParam();
    const Program& program = kPrograms[index];
    TemporaryFolder folder("hostile-bus");
    HostileBus bus(folder.path() / "bus", kind);
    const auto started = std::chrono::steady_clock::now();
    const pid_t pid = start(program.command, bus.address(), folder.path());
    ASSERT_GT(pid, 0);

    std::optional<int> status;
    if (program.serves) {
        // SIGTERM while it may still be connecting: the wait on the bus is bounded, so it is read soon.
        EXPECT_EQ(exitWithin(pid, 1000ms), std::nullopt) << "it should serve until told to stop";
        ::kill(pid, SIGTERM);
        const auto signalled = std::chrono::steady_clock::now();
        status = exitWithin(pid, 10s);
        if (status) {
            EXPECT_LT(std::chrono::steady_clock::now() - signalled, 10s);
        }
    } else {
        status = exitWithin(pid, 10s);
    }
    if (!status) ::kill(pid, SIGKILL);
    const std::string said = readText(folder.path() / "stdout") + readText(folder.path() / "stderr");
    ASSERT_TRUE(status.has_value()) << "still running after "
                                    << std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - started).count()
                                    << " s; it said:\n" << said;
    ASSERT_TRUE(WIFEXITED(*status)) << "ended by signal " << WTERMSIG(*status) << "; it said:\n" << said;
    EXPECT_EQ(WEXITSTATUS(*status), program.status) << said;
    EXPECT_NE(said.find(program.says), std::string::npos) << said;
}

INSTANTIATE_TEST_SUITE_P(
    EveryBusClient, HostileBusTest,
    ::testing::Combine(::testing::Values(HostileBusKind::closesAtOnce, HostileBusKind::neverAnswers,
                                         HostileBusKind::answersNonsense, HostileBusKind::closesAfterAuthentication),
                       ::testing::Range(0, static_cast<int>(std::size(kPrograms)))),
    [](const ::testing::TestParamInfo<Case>& tested) {
        std::string name = std::string(kPrograms[std::get<1>(tested.param)].name) + "_" +
                           coastwheel::testing::nameOf(std::get<0>(tested.param));
        for (char& c : name)
            if (c == ' ') c = '_';
        return name;
    });

}  // namespace
