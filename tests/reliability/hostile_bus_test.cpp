// Every program that speaks to the session bus, against buses that misbehave (tests/support/
// hostile_bus.hpp): none aborts, none waits on the bus for longer than its bound, the long-running
// ones keep serving and end with status 0 on SIGTERM, and the others say the bus cannot be used.

#include <signal.h>
#include <sys/wait.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "support/child_process.hpp"
#include "support/file_text.hpp"
#include "support/hostile_bus.hpp"
#include "support/temporary_folder.hpp"

namespace {

using namespace std::chrono_literals;
using coastwheel::testing::Child;
using coastwheel::testing::HostileBus;
using coastwheel::testing::HostileBusKind;
using coastwheel::testing::Launch;
using coastwheel::testing::readText;
using coastwheel::testing::TemporaryFolder;

const std::string kBinaryDir = COASTWHEEL_BINARY_DIR;

/// The program with the bus's address, a settings folder of its own and no display; its
/// standard output and error go to files in `folder`.
Launch launchWithBus(const std::vector<std::string>& command, const std::string& busAddress,
                     const std::filesystem::path& folder) {
    return Launch{command.front(),
                  {command.begin() + 1, command.end()},
                  {"DBUS_SESSION_BUS_ADDRESS=" + busAddress, "XDG_RUNTIME_DIR=" + folder.string(),
                   "QT_QPA_PLATFORM=offscreen", "HOME=" + folder.string()},
                  "/dev/null",
                  folder / "stdout",
                  folder / "stderr"};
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

/// One way a bus misbehaves, against one of the programs above (by index).
struct Case {
    HostileBusKind kind;
    int index;
};

void PrintTo(const Case& tested, std::ostream* out) {
    *out << kPrograms[tested.index].name << " against a bus that " << coastwheel::testing::nameOf(tested.kind);
}

/// Every program against every kind of bus, the program varying fastest.
std::vector<Case> everyBusClient() {
    std::vector<Case> cases;
    for (const HostileBusKind kind : {HostileBusKind::closesAtOnce, HostileBusKind::neverAnswers,
                                      HostileBusKind::answersNonsense, HostileBusKind::closesAfterAuthentication}) {
        for (int index = 0; index < static_cast<int>(std::size(kPrograms)); ++index) cases.push_back({kind, index});
    }
    return cases;
}

class HostileBusTest : public ::testing::TestWithParam<Case> {};

TEST_P(HostileBusTest, NoAbortNoWaitBeyondTheBoundAndSigtermEndsIt) {
    const auto [kind, index] = GetParam();
    const Program& program = kPrograms[index];
    TemporaryFolder folder("hostile-bus");
    HostileBus bus(folder.path() / "bus", kind);
    const auto started = std::chrono::steady_clock::now();
    const Launch launch = launchWithBus(program.command, bus.address(), folder.path());
    // Its settings home, which is also its TMPDIR. The child is killed when it goes, if it still runs.
    std::filesystem::create_directory(folder.path() / "config");
    Child child(launch, folder.path() / "config");
    ASSERT_GT(child.pid(), 0);

    std::optional<int> status;
    if (program.serves) {
        // SIGTERM while it may still be connecting: the wait on the bus is bounded, so it is read soon.
        EXPECT_EQ(child.exitWithin(1000ms), std::nullopt) << "it should serve until told to stop";
        ::kill(child.pid(), SIGTERM);
        const auto signalled = std::chrono::steady_clock::now();
        status = child.exitWithin(10s);
        if (status) {
            EXPECT_LT(std::chrono::steady_clock::now() - signalled, 10s);
        }
    } else {
        status = child.exitWithin(10s);
    }
    const std::string said = readText(launch.output) + readText(launch.errors);
    ASSERT_TRUE(status.has_value()) << "still running after "
                                    << std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - started).count()
                                    << " s; it said:\n" << said;
    ASSERT_TRUE(WIFEXITED(*status)) << "ended by signal " << WTERMSIG(*status) << "; it said:\n" << said;
    EXPECT_EQ(WEXITSTATUS(*status), program.status) << said;
    EXPECT_NE(said.find(program.says), std::string::npos) << said;
}

INSTANTIATE_TEST_SUITE_P(
    EveryBusClient, HostileBusTest,
    ::testing::ValuesIn(everyBusClient()),
    [](const ::testing::TestParamInfo<Case>& tested) {
        std::string name = std::string(kPrograms[tested.param.index].name) + "_" + coastwheel::testing::nameOf(tested.param.kind);
        for (char& c : name)
            if (c == ' ') c = '_';
        return name;
    });

}  // namespace
