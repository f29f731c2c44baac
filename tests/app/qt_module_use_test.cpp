// Which processes load Qt: --filter and --headless of each deliverable map no Qt library, the
// desktop program loads the Qt module; and an executable whose module is missing says so once,
// with the fix, while its modes without Qt still work.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/input.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/child_process.hpp"
#include "support/file_text.hpp"
#include "support/mapped_files.hpp"
#include "support/temporary_folder.hpp"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using coastwheel::testing::Child;
using coastwheel::testing::exitCode;
using coastwheel::testing::Launch;
using coastwheel::testing::mappedFileNamed;
using coastwheel::testing::mappedFiles;
using coastwheel::testing::readText;

const fs::path kExecutables = COASTWHEEL_EXECUTABLES;
/// As the executables find it: below their own real path.
const fs::path kModule = fs::canonical(COASTWHEEL_QT_MODULE);
const fs::path kDemo = fs::path(COASTWHEEL_SOURCE_DIR) / "builds" / "demo" / "wheel-flick.evemu";

// Builds one wheel detent as raw evdev records: REL_WHEEL 1, the same movement as 120
// high-resolution units, and the SYN_REPORT that ends the frame. The tests feed these bytes to
// --filter as its input.
std::string oneDetentFrame() {
    // Zero initialisation leaves the timestamps and the value of the SYN_REPORT at 0.
    input_event records[3]{};
    records[0].type = EV_REL;
    records[0].code = REL_WHEEL;
    records[0].value = 1;
    records[1].type = EV_REL;
    records[1].code = REL_WHEEL_HI_RES;
    records[1].value = 120;
    records[2].type = EV_SYN;
    records[2].code = SYN_REPORT;
    // The size is passed because the records contain zero bytes; a string made from the pointer
    // alone would end at the first of them.
    return std::string(reinterpret_cast<const char*>(records), sizeof records);
}

struct ModeCase {
    const char* executable;
    const char* mode;
};

// GoogleTest finds this operator through the type's namespace and prints the executable and mode
// of a failing case instead of its raw bytes.
std::ostream& operator<<(std::ostream& out, const ModeCase& c) { return out << c.executable << " " << c.mode; }

class ModeWithoutQt : public ::testing::TestWithParam<ModeCase> {};

// Each case starts the program, waits for a sign that start-up is over, reads its memory maps
// while it runs, and then ends it in the way its mode expects. Reading the maps earlier could miss
// a library that is loaded late in start-up.
TEST_P(ModeWithoutQt, MapsNoQtLibraryAndNotTheModule) {
    const ModeCase& c = GetParam();
    const coastwheel::testing::TemporaryFolder folder{"qt-module-use"};
    // No input file is named here, so the test can write the frame itself and decide when the
    // input ends.
    Launch launch{kExecutables / c.executable, {c.mode, "--set", "invertscrolling=true"}, {}, std::nullopt,
                  folder.path() / "out", folder.path() / "err"};
    Child child(launch, folder.path());
    ASSERT_GT(child.pid(), 0);
    // The two modes show that they are ready in different ways: --filter by its output, --headless
    // by its second thread.
    if (std::string(c.mode) == "--filter") {
        // A frame that has come back was handled by the controller: start-up is over.
        ASSERT_TRUE(child.write(oneDetentFrame()));
        ASSERT_TRUE(child.waitUntil(
            [&] {
                // On failure this overload of file_size returns the largest uintmax_t, which is
                // also above 0. The check of error keeps an output file that does not exist yet
                // from counting as an answer.
                std::error_code error;
                return fs::file_size(launch.output, error) > 0 && !error;
            },
            10s))
            << readText(launch.errors);
    } else {
        // The tap thread runs: the controller has finished launching.
        ASSERT_TRUE(child.waitUntil([&] { return child.threads() >= 2; }, 10s)) << readText(launch.errors);
    }
    // Taken before the child is told to stop, since a process that has ended has no maps left to
    // read.
    const auto files = mappedFiles(std::to_string(child.pid()));
    // Guards the three checks below: they expect nothing to be found, so an empty list would
    // satisfy them all. Finding the C library proves that the maps were read.
    ASSERT_NE(mappedFileNamed(files, "libc.so"), "") << "no maps read";
    // The short name covers any Qt 6 library, not just Widgets.
    EXPECT_EQ(mappedFileNamed(files, "libQt6"), "");
    // ICU is commonly pulled in by Qt, so finding it would hint at Qt code linked in by another
    // route.
    EXPECT_EQ(mappedFileNamed(files, "libicu"), "");
    EXPECT_EQ(mappedFileNamed(files, "coastwheel-qt.so"), "");

    // The end of its input is what finishes --filter. --headless needs SIGTERM as well, and both
    // must then exit with status 0.
    child.closeInput();
    if (std::string(c.mode) == "--headless") ::kill(child.pid(), SIGTERM);
    EXPECT_EQ(exitCode(child.exitWithin(10s)), 0) << readText(launch.errors);
}

INSTANTIATE_TEST_SUITE_P(Deliverables, ModeWithoutQt,
                         ::testing::Values(ModeCase{"coastwheel", "--filter"}, ModeCase{"coastwheel", "--headless"},
                                           ModeCase{"coastwheel-standard", "--filter"},
                                           ModeCase{"coastwheel-standard", "--headless"},
                                           ModeCase{"coastwheel-basic", "--filter"},
                                           ModeCase{"coastwheel-basic", "--headless"}),
                         [](const ::testing::TestParamInfo<ModeCase>& tested) {
                             // GoogleTest accepts only letters, digits and underscores in these
                             // names, so every dash is replaced: coastwheel-standard with --filter
                             // becomes coastwheel_standard__filter.
                             std::string name = std::string(tested.param.executable) + tested.param.mode;
                             for (char& ch : name) {
                                 if (ch == '-') ch = '_';
                             }
                             return name;
                         });

TEST(DesktopProgram, LoadsTheQtModuleAndEndsWithStatusZeroOnSigterm) {
    const coastwheel::testing::TemporaryFolder folder{"qt-module-use"};
    // The offscreen platform plugin lets Qt start on a machine that has no display.
    Launch launch{kExecutables / "coastwheel", {}, {"QT_QPA_PLATFORM=offscreen"}, std::nullopt, folder.path() / "out",
                  folder.path() / "err"};
    Child child(launch, folder.path());
    ASSERT_GT(child.pid(), 0);
    const std::string pid = std::to_string(child.pid());
    // More than one thread: the tap thread runs, so the termination signals are taken by the program.
    ASSERT_TRUE(child.waitUntil([&] { return child.threads() >= 2 && mappedFileNamed(mappedFiles(pid), "coastwheel-qt.so") != ""; },
                                10s))
        << readText(launch.errors);
    const auto files = mappedFiles(pid);
    // The kernel lists mapped files by their resolved path, which is why kModule is made canonical
    // before it is compared.
    EXPECT_EQ(fs::path(mappedFileNamed(files, "coastwheel-qt.so")), kModule);
    EXPECT_NE(mappedFileNamed(files, "libQt6Widgets.so"), "");
    ::kill(child.pid(), SIGTERM);
    EXPECT_EQ(exitCode(child.exitWithin(10s)), 0) << readText(launch.errors);
}

TEST(DoctorProgram, FindsTheQtModuleOfTheBuild) {
    const coastwheel::testing::TemporaryFolder folder{"qt-module-use"};
    Launch launch{kExecutables / "coastwheel-standard", {"--doctor"}, {}, std::nullopt, folder.path() / "out",
                  folder.path() / "err"};
    Child child(launch, folder.path());
    ASSERT_GT(child.pid(), 0);
    // With its input closed, the program reads an end of file instead of waiting for someone to
    // type.
    child.closeInput();
    // 1 where a check fails (no uinput, no devices), 0 where all pass.
    const int status = exitCode(child.exitWithin(30s));
    EXPECT_TRUE(status == 0 || status == 1) << status << " " << readText(launch.errors);
    const std::string out = readText(launch.output);
    // The whole line is matched, from "ok" to the line break, so a failed check that mentions the
    // same path does not pass.
    EXPECT_NE(out.find("ok    Qt module: " + kModule.string() + " loads\n"), std::string::npos) << out;
}

// One run of the program in an installation that lacks the module, with the exit status and output
// it must give.
struct MissingModuleCase {
    const char* name;
    std::vector<std::string> arguments;
    std::vector<std::string> environment;
    int status;
    /// Whether stderr is the one message about the module.
    bool saysModuleIsMissing;
    /// What stdout holds.
    const char* printed;
};

// The same copied executable is run once for each mode. Those that need Qt must fail and name the
// path where the module was looked for, while the others give their usual results.
TEST(WithoutTheQtModule, TheModesThatNeedItSaySoOnceAndTheOthersWork) {
    const coastwheel::testing::TemporaryFolder folder{"qt-module-use"};
    // An installation of its own: the executable in bin/, no lib/coastwheel beside it.
    const fs::path bin = folder.path() / "bin";
    fs::create_directories(bin);
    const fs::path executable = bin / "coastwheel";
    // It has to be a copy: the executable looks for the module below its own real path, so a
    // symbolic link would lead back to the build tree and find the built module.
    fs::copy_file(kExecutables / "coastwheel", executable);
    // This path is only expected in messages; the file is never created.
    const fs::path module = folder.path() / "lib" / "coastwheel" / "coastwheel-qt.so";
    // The complete text of stderr. It is compared for equality, so a message printed twice or any
    // additional line fails.
    const std::string message = "coastwheel: cannot load the Qt module " + module.string() +
                                ": the file does not exist. The desktop program, --plot and the tray checks of "
                                "--doctor need it; reinstall the package: sudo apt install --reinstall ./coastwheel_*.deb "
                                "(in the folder of the .deb files you built; from a source tree: build all targets)\n";
    const fs::path frame = folder.path() / "frame";
    std::ofstream(frame, std::ios::binary) << oneDetentFrame();
    const fs::path plot = folder.path() / "plot.png";

    // The doctor case reports the module on stdout as one of its failed checks, so its stderr must
    // not mention the Qt module although the status is 1.
    const MissingModuleCase cases[] = {
        {"desktop", {}, {"QT_QPA_PLATFORM=offscreen"}, 1, true, ""},
        {"plot", {"--replay", kDemo.string(), "--plot", plot.string()}, {}, 1, true, ""},
        {"doctor", {"--doctor"}, {}, 1, false, "FAIL  Qt module: cannot load "},
        // Without a desktop the module is not needed, nor looked for.
        {"headless doctor", {"--doctor", "--headless"}, {}, 1, false, "session bus: "},
        {"replay", {"--replay", kDemo.string()}, {}, 0, false, "posted"},
        {"filter", {"--filter", "--set", "invertscrolling=true"}, {}, 0, false, ""},
    };
    for (const auto& one : cases) {
        SCOPED_TRACE(one.name);
        // Every run gets the frame as its input, though only the filter case checks what became of
        // it.
        Launch launch{executable, one.arguments, one.environment, frame, folder.path() / "out", folder.path() / "err"};
        Child child(launch, folder.path());
        ASSERT_GT(child.pid(), 0);
        EXPECT_EQ(exitCode(child.exitWithin(30s)), one.status);
        const std::string out = readText(launch.output);
        const std::string err = readText(launch.errors);
        if (one.saysModuleIsMissing) EXPECT_EQ(err, message);
        else EXPECT_EQ(err.find("Qt module"), std::string::npos) << err;
        // An empty printed is found at position 0 of any output, so the desktop, plot and filter
        // cases set no condition on stdout here.
        EXPECT_NE(out.find(one.printed), std::string::npos) << out;
        if (std::string(one.name) == "headless doctor") {
            // None of the checks that belong to a desktop may appear, not even as failed or
            // skipped.
            for (const char* check : {"Qt module", "display:", "tray:"}) EXPECT_EQ(out.find(check), std::string::npos) << out;
        }
        if (std::string(one.name) == "doctor") {
            EXPECT_NE(out.find(module.string() + ": the file does not exist"), std::string::npos) << out;
            EXPECT_NE(out.find("fix: sudo apt install --reinstall ./coastwheel_*.deb"), std::string::npos) << out;
        }
        // The filter answered the frame (inverted) though the module is missing.
        if (std::string(one.name) == "filter") {
            // Stops before the copy below would read past the end of a short output. The frame had
            // three records, so at least three must come back.
            ASSERT_GE(out.size(), 3 * sizeof(input_event));
            input_event first{};
            // Copied rather than cast, because the string's bytes need not be aligned for an
            // input_event.
            std::memcpy(&first, out.data(), sizeof first);
            EXPECT_EQ(first.type, EV_REL);
            // Only the sign is checked. Both wheel records went in positive, 1 and 120, so
            // whichever comes out first must be negative once inverted.
            EXPECT_EQ(first.value < 0, true) << "code " << first.code << " value " << first.value;
        }
    }
    // The folder for the plot exists, so a leftover file would mean that the failed --plot run had
    // already begun writing.
    EXPECT_FALSE(fs::exists(plot));
}

}  // namespace
