// The executables' --filter, end to end: raw input_event records in on stdin, what applications
// receive out on stdout, on real time. Timing is asserted as order and minimum gaps only.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/input.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "support/temporary_folder.hpp"
#include "support/file_text.hpp"

bool operator==(const input_event& a, const input_event& b) { return std::memcmp(&a, &b, sizeof a) == 0; }

void PrintTo(const input_event& r, std::ostream* out) {
    *out << "{" << r.input_event_sec << "." << r.input_event_usec << " type " << r.type << " code " << r.code
         << " value " << r.value << "}";
}

namespace {

using Records = std::vector<input_event>;
using Clock = std::chrono::steady_clock;
using coastwheel::testing::readText;

/// An old, fixed device time, so that posted frames (stamped now) are told apart.
input_event ev(std::uint16_t type, std::uint16_t code, std::int32_t value) {
    input_event record{};
    record.input_event_sec = 1000;
    record.input_event_usec = 250;
    record.type = type;
    record.code = code;
    record.value = value;
    return record;
}
const input_event kReport = ev(EV_SYN, SYN_REPORT, 0);
const Records kOneDetent{ev(EV_REL, REL_WHEEL, 1), ev(EV_REL, REL_WHEEL_HI_RES, 120), kReport};

Records operator+(Records a, const Records& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

/// One frame of the output and when it arrived, in ms after the input was written.
struct Frame {
    Records records;
    double arrivedMs = 0;
};

struct FilterRun {
    int status = -1;
    std::vector<Frame> frames;
    std::string err;
    /// With RunOptions::fullPipe: the filter did fill stdout's pipe.
    bool pipeFilled = false;
    /// The wheel values of frame i without times: {code, value} pairs, SYN_REPORT left out.
    std::vector<std::pair<int, int>> wheel(std::size_t i) const {
        std::vector<std::pair<int, int>> codes;
        for (const auto& r : frames.at(i).records)
            if (r.type == EV_REL) codes.emplace_back(r.code, r.value);
        return codes;
    }
};

struct RunOptions {
    std::vector<std::string> arguments{};
    std::size_t extraBytes = 0;
    /// stdin is a regular file rather than a pipe.
    bool fromFile = false;
    /// The reader of stdout goes away before anything is written.
    bool closeStdout = false;
    /// The settings folder the program gets as $XDG_CONFIG_HOME; a fresh empty one when empty,
    /// so that no run reads or writes the settings of whoever runs the tests.
    std::string configHome{};
    /// stdout is non-blocking and its reader stops until the filter has filled the pipe.
    bool fullPipe = false;
    /// Records per write, with a pause after each so that the filter reads them on their own;
    /// 0: the whole input in one write.
    std::size_t recordsPerWrite = 0;
};

RunOptions withArguments(std::vector<std::string> arguments) {
    RunOptions options;
    options.arguments = std::move(arguments);
    return options;
}

std::string temporaryFile(const std::string& stem) {
    std::string path = ::testing::TempDir() + stem + "_XXXXXX";
    const int fd = mkstemp(path.data());
    if (fd >= 0) close(fd);
    return path;
}

FilterRun runFilter(const std::string& executable, const Records& input, const RunOptions& options = {}) {
    FilterRun result;
    std::string bytes(reinterpret_cast<const char*>(input.data()), input.size() * sizeof(input_event));
    bytes.append(options.extraBytes, 'x');
    const std::string errPath = temporaryFile("filter_stderr");
    const std::string inPath = options.fromFile ? temporaryFile("filter_stdin") : "";
    if (options.fromFile) std::ofstream(inPath, std::ios::binary) << bytes;

    int in[2];
    int out[2];
    if (pipe(in) != 0 || pipe(out) != 0) return result;
    // Room for all the input, so the test can write it whole while the filter waits for stdout.
    if (options.fullPipe && fcntl(in[1], F_SETPIPE_SZ, 1 << 20) < 0) return result;
    if (options.fullPipe) fcntl(out[1], F_SETFL, fcntl(out[1], F_GETFL) | O_NONBLOCK);
    const std::string program = std::string(COASTWHEEL_EXECUTABLES) + "/" + executable;
    std::vector<std::string> args{program, "--filter"};
    args.insert(args.end(), options.arguments.begin(), options.arguments.end());
    std::vector<char*> argv;
    for (auto& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);

    // A settings folder of this run's own, removed with what the program wrote into it.
    std::optional<coastwheel::testing::TemporaryFolder> ownConfigHome;
    if (options.configHome.empty()) ownConfigHome.emplace("filter_config");
    const std::string configHome = ownConfigHome ? ownConfigHome->path().string() : options.configHome;
    const pid_t child = fork();
    if (child == 0) {
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        setenv("XDG_CONFIG_HOME", configHome.c_str(), 1);
        const int stdinFd = options.fromFile ? open(inPath.c_str(), O_RDONLY) : in[0];
        const int errFd = open(errPath.c_str(), O_WRONLY | O_TRUNC);
        dup2(stdinFd, STDIN_FILENO);
        dup2(out[1], STDOUT_FILENO);
        dup2(errFd, STDERR_FILENO);
        for (int fd : {in[0], in[1], out[0], out[1], stdinFd, errFd})
            if (fd > STDERR_FILENO) close(fd);
        execv(program.c_str(), argv.data());
        _exit(127);
    }
    close(in[0]);
    close(out[1]);
    if (options.closeStdout) close(out[0]);
    const auto start = Clock::now();
    if (!options.fromFile) {
        // The test ignores SIGPIPE too: a filter that died early must fail the test, not kill it.
        signal(SIGPIPE, SIG_IGN);
        const std::size_t chunk = options.recordsPerWrite == 0 ? bytes.size() : options.recordsPerWrite * sizeof(input_event);
        for (std::size_t at = 0; at < bytes.size(); at += chunk) {
            [[maybe_unused]] const auto written = write(in[1], bytes.data() + at, std::min(chunk, bytes.size() - at));
            if (options.recordsPerWrite != 0) usleep(3000);
        }
    }
    close(in[1]);
    if (options.fullPipe) {
        // Writes of up to PIPE_BUF bytes are all or nothing, so a full pipe has less room than that.
        const int capacity = fcntl(out[0], F_GETPIPE_SZ);
        int queued = 0;
        for (int i = 0; i < 10'000 && queued < capacity - PIPE_BUF; ++i) {
            if (ioctl(out[0], FIONREAD, &queued) != 0) break;
            usleep(1000);
        }
        result.pipeFilled = queued >= capacity - PIPE_BUF;
    }

    if (!options.closeStdout) {
        std::string pending;
        Records records;
        pollfd ready{out[0], POLLIN, 0};
        // Ten seconds is far more than any run here takes; a hang fails instead of blocking.
        while (poll(&ready, 1, 10'000) > 0) {
            char buffer[4096];
            const ssize_t got = read(out[0], buffer, sizeof buffer);
            if (got <= 0) break;
            const double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
            pending.append(buffer, static_cast<std::size_t>(got));
            while (pending.size() >= sizeof(input_event)) {
                input_event record{};
                std::memcpy(&record, pending.data(), sizeof record);
                pending.erase(0, sizeof record);
                records.push_back(record);
                if (record.type == EV_SYN && record.code == SYN_REPORT) {
                    result.frames.push_back({records, ms});
                    records.clear();
                }
            }
        }
        if (!records.empty()) result.frames.push_back({records, 0});
        close(out[0]);
    }
    int status = 0;
    waitpid(child, &status, 0);
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    result.err = readText(errPath);
    std::remove(errPath.c_str());
    if (options.fromFile) std::remove(inPath.c_str());
    return result;
}

/// What the filter said besides the one line a filter on the user's domain says when no session
/// bus is there to follow its changes on (the tests run without one).
std::string withoutBusNote(const std::string& err) {
    std::istringstream lines(err);
    std::string kept;
    for (std::string line; std::getline(lines, line);)
        if (line.find("Outside changes to the settings are not followed") == std::string::npos) kept += line + "\n";
    return kept;
}

void expectMomentumAfter(const FilterRun& run, std::size_t first, int sign) {
    ASSERT_EQ(run.frames.size(), first + 4) << run.err;
    using Codes = std::vector<std::pair<int, int>>;
    EXPECT_EQ(run.wheel(first), (Codes{{REL_WHEEL_HI_RES, sign * 84}}));
    EXPECT_EQ(run.wheel(first + 1), (Codes{{REL_WHEEL, sign * 1}, {REL_WHEEL_HI_RES, sign * 48}}));
    EXPECT_EQ(run.wheel(first + 2), (Codes{{REL_WHEEL_HI_RES, sign * 12}}));
    EXPECT_EQ(run.frames[first + 3].records.size(), 1u) << "the final empty frame: a bare SYN_REPORT";
    for (std::size_t k = 1; k <= 4; ++k) {
        const Frame& tick = run.frames[first + k - 1];
        // Never early: the burst ends 50 ms after the wheel frame, then tick k is due k × 25 ms
        // later. Gaps between frames are not asserted: a late tick followed by one on time can
        // be closer than 25 ms on a loaded machine, by design (no drift).
        EXPECT_GE(tick.arrivedMs, 50.0 + 25.0 * static_cast<double>(k)) << "momentum frame " << k;
        EXPECT_GT(tick.records.back().input_event_sec, 1000) << "posted frames are stamped now";
    }
}

class FilterEveryBuildTest : public ::testing::TestWithParam<const char*> {};

TEST_P(FilterEveryBuildTest, OneDetentPassesUnchangedThenCoastsInThreeTicksAndAnEmptyFrame) {
    // The same with the wheel accelerated and flat: a lone detent is slow scrolling.
    for (const auto& arguments : {std::vector<std::string>{}, std::vector<std::string>{"--set", "wheelacceleration=0"}}) {
        const FilterRun run = runFilter(GetParam(), kOneDetent, withArguments(arguments));
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(withoutBusNote(run.err), "");
        ASSERT_FALSE(run.frames.empty());
        EXPECT_EQ(run.frames[0].records, kOneDetent) << "byte-identical, the device's time included";
        expectMomentumAfter(run, 1, 1);
    }
}

TEST_P(FilterEveryBuildTest, AfterSynDroppedOnlyABuildThatReenablesItsTapKeepsChangingTheStream) {
    const Records input =
        kOneDetent + Records{ev(EV_SYN, SYN_DROPPED, 0), ev(EV_REL, REL_WHEEL, 1), kReport} + kOneDetent;
    const FilterRun run =
        runFilter(GetParam(), input, withArguments({"--set", "invertscrolling=true", "--set", "useinertialscrolling=false"}));
    EXPECT_EQ(run.status, 0) << run.err;
    const Records inverted{ev(EV_REL, REL_WHEEL, -1), ev(EV_REL, REL_WHEEL_HI_RES, -120), kReport};
    // The full build enables its tap again: the tail after SYN_DROPPED loses its scroll code (no
    // whole event), and the next frame is inverted. The reduced builds leave the device untouched.
    const bool reenables = std::string(GetParam()) == "coastwheel";
    const Records expected = reenables ? inverted + Records{ev(EV_SYN, SYN_DROPPED, 0), kReport} + inverted
                                       : inverted + Records{ev(EV_SYN, SYN_DROPPED, 0), ev(EV_REL, REL_WHEEL, 1), kReport} +
                                             kOneDetent;
    Records all;
    for (const auto& frame : run.frames) all = all + frame.records;
    EXPECT_EQ(all, expected);
}

INSTANTIATE_TEST_SUITE_P(Builds, FilterEveryBuildTest,
                         ::testing::Values("coastwheel", "coastwheel-standard", "coastwheel-basic"),
                         [](const auto& tested) {
                             std::string name = tested.param;
                             for (char& c : name)
                                 if (c == '-') c = '_';
                             return name;
                         });

TEST(FilterProgramTest, InvertingNegatesThePassedFrameAndTheMomentum) {
    const FilterRun run = runFilter("coastwheel", kOneDetent, withArguments({"--set", "invertscrolling=true"}));
    EXPECT_EQ(run.status, 0) << run.err;
    ASSERT_FALSE(run.frames.empty());
    EXPECT_EQ(run.frames[0].records, (Records{ev(EV_REL, REL_WHEEL, -1), ev(EV_REL, REL_WHEEL_HI_RES, -120), kReport}));
    expectMomentumAfter(run, 1, -1);
}

TEST(FilterProgramTest, WithoutSetTheUsersSettingsDomainApplies) {
    const coastwheel::testing::TemporaryFolder folder("filter_domain");
    const std::string configHome = folder.path().string();
    std::filesystem::create_directories(configHome + "/coastwheel");
    std::ofstream(configHome + "/coastwheel/org.coastwheel.Coastwheel.conf") << "[Settings]\ninvertscrolling=true\n";
    RunOptions options;
    options.configHome = configHome;
    const FilterRun run = runFilter("coastwheel", kOneDetent, options);
    EXPECT_EQ(run.status, 0) << run.err;
    ASSERT_FALSE(run.frames.empty());
    EXPECT_EQ(run.frames[0].records, (Records{ev(EV_REL, REL_WHEEL, -1), ev(EV_REL, REL_WHEEL_HI_RES, -120), kReport}));
    const std::string stored = readText(configHome + "/coastwheel/org.coastwheel.Coastwheel.conf");
    EXPECT_NE(stored.find("decelerationspeed=100"), std::string::npos) << "first-run defaults are written:\n" << stored;
}

TEST(FilterProgramTest, MotionAndButtonFramesPassByteIdenticalAndBeforeTheMomentum) {
    const Records motion{ev(EV_REL, REL_X, 5), ev(EV_REL, REL_Y, -3), kReport};
    const Records press{ev(EV_MSC, MSC_SCAN, 90001), ev(EV_KEY, BTN_LEFT, 1), kReport};
    const Records release{ev(EV_KEY, BTN_LEFT, 0), kReport};
    const FilterRun run = runFilter("coastwheel", motion + press + kOneDetent + release);
    EXPECT_EQ(run.status, 0) << run.err;
    ASSERT_GE(run.frames.size(), 4u);
    EXPECT_EQ(run.frames[0].records, motion);
    EXPECT_EQ(run.frames[1].records, press);
    EXPECT_EQ(run.frames[2].records, kOneDetent);
    EXPECT_EQ(run.frames[3].records, release);
    expectMomentumAfter(run, 4, 1);
}

TEST(FilterProgramTest, MotionAndWheelOfOneFrameStayOneFrameWithTheWheelCodesLast) {
    const Records mixed{ev(EV_REL, REL_WHEEL_HI_RES, 120), ev(EV_REL, REL_WHEEL, 1), ev(EV_REL, REL_X, 2), kReport};
    const FilterRun run = runFilter("coastwheel", mixed, withArguments({"--set", "invertscrolling=true"}));
    EXPECT_EQ(run.status, 0) << run.err;
    ASSERT_FALSE(run.frames.empty());
    EXPECT_EQ(run.frames[0].records,
              (Records{ev(EV_REL, REL_X, 2), ev(EV_REL, REL_WHEEL, -1), ev(EV_REL, REL_WHEEL_HI_RES, -120), kReport}));
}

TEST(FilterProgramTest, CompatibilityModeDeletesTheWheelPartAndPostsAReplacementAfterTheRest) {
    const Records mixed{ev(EV_REL, REL_X, 2), ev(EV_REL, REL_WHEEL, 1), ev(EV_REL, REL_WHEEL_HI_RES, 120), kReport};
    const FilterRun run = runFilter("coastwheel", mixed, withArguments({"--set", "UseCompatibilyModus=true"}));
    EXPECT_EQ(run.status, 0) << run.err;
    ASSERT_GE(run.frames.size(), 2u);
    EXPECT_EQ(run.frames[0].records, (Records{ev(EV_REL, REL_X, 2), kReport})) << "the motion, untouched";
    using Codes = std::vector<std::pair<int, int>>;
    EXPECT_EQ(run.wheel(1), (Codes{{REL_WHEEL, 1}, {REL_WHEEL_HI_RES, 120}}));
    EXPECT_GT(run.frames[1].records.back().input_event_sec, 1000) << "the replacement is posted, stamped now";
    expectMomentumAfter(run, 2, 1);
}

/// The records of a run with the times of posted frames (stamped now) left out.
Records withoutPostedTimes(const FilterRun& run) {
    Records all;
    for (const Frame& frame : run.frames) {
        for (input_event record : frame.records) {
            if (record.input_event_sec != 1000) record.input_event_sec = record.input_event_usec = 0;
            all.push_back(record);
        }
    }
    return all;
}

TEST(FilterProgramTest, TheOutputDoesNotDependOnHowTheInputIsCutIntoReads) {
    const Records motion{ev(EV_REL, REL_X, 5), ev(EV_REL, REL_Y, -3), kReport};
    const Records button{ev(EV_MSC, MSC_SCAN, 90001), ev(EV_KEY, BTN_LEFT, 1), kReport};
    const Records mixed{ev(EV_REL, REL_HWHEEL_HI_RES, -60), ev(EV_REL, REL_X, 2), ev(EV_REL, REL_WHEEL, 2), kReport};
    const Records dropped{ev(EV_REL, REL_WHEEL, 1), ev(EV_SYN, SYN_DROPPED, 0), ev(EV_REL, REL_WHEEL_HI_RES, 120),
                          ev(EV_REL, REL_Y, 1), kReport};
    const Records unfinished{ev(EV_REL, REL_X, 7), ev(EV_REL, REL_WHEEL_HI_RES, 30)};
    const Records stream = motion + kOneDetent + button + mixed + motion + dropped + kOneDetent + mixed + unfinished;
    for (const char* setting : {"invertscrolling=true", "UseCompatibilyModus=true"}) {
        RunOptions options = withArguments({"--set", "useinertialscrolling=false", "--set", setting});
        const FilterRun whole = runFilter("coastwheel", stream, options);
        ASSERT_EQ(whole.status, 0) << whole.err;
        ASSERT_GE(whole.frames.size(), 9u) << setting;
        for (const std::size_t perWrite : {1u, 2u, 5u}) {
            options.recordsPerWrite = perWrite;
            const FilterRun cut = runFilter("coastwheel", stream, options);
            EXPECT_EQ(cut.status, 0) << cut.err;
            EXPECT_EQ(withoutPostedTimes(cut), withoutPostedTimes(whole)) << setting << ", " << perWrite << " records per read";
        }
    }
}

TEST(FilterProgramTest, CompatibilityModeIsNotInTheReducedBuilds) {
    const FilterRun run = runFilter("coastwheel-standard", kOneDetent, withArguments({"--set", "UseCompatibilyModus=true"}));
    EXPECT_EQ(run.status, 0) << run.err;
    ASSERT_FALSE(run.frames.empty());
    EXPECT_EQ(run.frames[0].records, kOneDetent) << "passed, not replaced";
}

TEST(FilterProgramTest, ATruncatedStreamFlushesWhatWasWholeThenFailsNamingTheLeftoverBytes) {
    const FilterRun run = runFilter("coastwheel", kOneDetent, {.extraBytes = 10});
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.err.find("10 bytes into an input_event record"), std::string::npos) << run.err;
    ASSERT_FALSE(run.frames.empty());
    EXPECT_EQ(run.frames[0].records, kOneDetent);
    expectMomentumAfter(run, 1, 1);
}

TEST(FilterProgramTest, AClosedStdoutEndsTheFilterWithAMessage) {
    const FilterRun run = runFilter("coastwheel", kOneDetent, {.closeStdout = true});
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.err.find("cannot write to standard output"), std::string::npos) << run.err;
}

TEST(FilterProgramTest, AFullNonBlockingStdoutMakesTheFilterWaitAndLoseNothing) {
    Records motion;
    for (int i = 0; i < 3000; ++i) motion = motion + Records{ev(EV_REL, REL_X, i % 7 - 3), kReport};
    RunOptions options;
    options.fullPipe = true;
    const FilterRun run = runFilter("coastwheel", motion + kOneDetent, options);
    EXPECT_TRUE(run.pipeFilled) << "the output must outgrow the pipe for this test to mean anything";
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(withoutBusNote(run.err), "");
    ASSERT_GE(run.frames.size(), 3001u);
    for (std::size_t i = 0; i < 3000; ++i) ASSERT_EQ(run.frames[i].records, (Records{motion[2 * i], kReport})) << i;
    EXPECT_EQ(run.frames[3000].records, kOneDetent);
    expectMomentumAfter(run, 3001, 1);
}

/// A record at a device time of `microseconds` after an old, fixed second.
input_event evAt(std::int64_t microseconds, std::uint16_t type, std::uint16_t code, std::int32_t value) {
    input_event record = ev(type, code, value);
    record.input_event_sec = 1000 + microseconds / 1'000'000;
    record.input_event_usec = microseconds % 1'000'000;
    return record;
}

std::int64_t hiResSum(const FilterRun& run, std::size_t from, std::size_t to) {
    std::int64_t sum = 0;
    for (std::size_t i = from; i < to && i < run.frames.size(); ++i)
        for (const auto& [code, value] : run.wheel(i))
            if (code == REL_WHEEL_HI_RES) sum += value;
    return sum;
}

TEST(FilterProgramTest, AHiResFlickComesOutMergedAcceleratedAndWithMomentum) {
    // 8 detents at 50 detents/s from a hi-res wheel: 64 frames of 15 units, 2.5 ms apart.
    Records flick;
    // As the kernel sends them: REL_WHEEL first in the frame that completes a click.
    for (std::int64_t i = 0; i < 64; ++i) {
        if (i % 8 == 7) flick.push_back(evAt(i * 2'500, EV_REL, REL_WHEEL, 1));
        flick = flick + Records{evAt(i * 2'500, EV_REL, REL_WHEEL_HI_RES, 15), evAt(i * 2'500, EV_SYN, SYN_REPORT, 0)};
    }
    const FilterRun run = runFilter("coastwheel", flick);
    ASSERT_EQ(run.status, 0) << run.err;
    // The first frame at once, then one frame a detent (the frames held meanwhile come out as nothing).
    ASSERT_GT(run.frames.size(), 9u);
    EXPECT_EQ(run.wheel(0), (std::vector<std::pair<int, int>>{{REL_WHEEL_HI_RES, 15}}));
    std::size_t passed = 1;
    while (passed < run.frames.size() && run.frames[passed].records.back().input_event_sec == 1000) ++passed;
    EXPECT_EQ(passed, 9u) << "the first frame and one a detent";
    // Accelerated: the 8 detents come out as more than 8 × 120 units, and a momentum follows.
    EXPECT_GT(hiResSum(run, 0, passed), 2 * 8 * 120);
    EXPECT_GT(hiResSum(run, passed, run.frames.size()), 120) << "a momentum of more than a detent";

    const FilterRun flat = runFilter("coastwheel", flick, withArguments({"--set", "wheelacceleration=0"}));
    ASSERT_EQ(flat.status, 0) << flat.err;
    ASSERT_GE(flat.frames.size(), 64u);
    Records flatOut;
    for (std::size_t i = 0; i < 64; ++i) flatOut = flatOut + flat.frames[i].records;
    EXPECT_EQ(flatOut, flick) << "frame for frame, byte-identical";
    EXPECT_EQ(hiResSum(flat, 64, flat.frames.size()), 0) << "no momentum from 1.25 px";
}

TEST(FilterProgramTest, AnAbsurdWheelValueGivesABoundedMomentumAndTheFilterEndsSoon) {
    // 100,000 detents in one frame. At a deceleration of 1000 a tick takes 25 px off: the bounded
    // event (1164 px) coasts for about a second; unbounded it would be 1,000,000 px, 17 minutes.
    const Records huge{ev(EV_REL, REL_WHEEL, 100'000), kReport};
    const auto start = Clock::now();
    const FilterRun run = runFilter("coastwheel", huge, withArguments({"--set", "decelerationspeed=1000"}));
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_LT(seconds, 5.0);
    ASSERT_FALSE(run.frames.empty());
    const std::int64_t passedUnits = hiResSum(run, 0, 1);
    EXPECT_GT(passedUnits, 100 * 120);
    EXPECT_LE(passedUnits, 117 * 120) << "at most 5 detents at the top factor of 23.3";
    EXPECT_LE(run.frames.size(), 1u + 48u + 1u);
}

TEST(FilterProgramTest, ARegularFileOnStdinIsFilteredLikeAPipe) {
    const FilterRun run = runFilter("coastwheel", kOneDetent, {.fromFile = true});
    EXPECT_EQ(run.status, 0) << run.err;
    ASSERT_FALSE(run.frames.empty());
    EXPECT_EQ(run.frames[0].records, kOneDetent);
    expectMomentumAfter(run, 1, 1);
}

}  // namespace

namespace {

TEST(FilterProgramTest, ARunBeyondTheFrameBoundPassesAsItCameAndFramesAreReadAgainAfterIt) {
    // Wheel clicks without a SYN_REPORT, far beyond any frame a device sends: before the bound,
    // all of them were held in memory and then answered as one huge scroll event.
    Records run(10'000, ev(EV_REL, REL_WHEEL, 1));
    run.push_back(kReport);
    const Records input = run + kOneDetent;
    // From a file: the input is larger than a pipe holds while the output is not read yet.
    RunOptions options = withArguments({"--set", "invertscrolling=true", "--set", "useinertialscrolling=false"});
    options.fromFile = true;
    const FilterRun result = runFilter("coastwheel", input, options);
    EXPECT_EQ(result.status, 0) << result.err;
    Records all;
    for (const auto& frame : result.frames) all = all + frame.records;
    const Records inverted{ev(EV_REL, REL_WHEEL, -1), ev(EV_REL, REL_WHEEL_HI_RES, -120), kReport};
    EXPECT_EQ(all.size(), run.size() + inverted.size());
    EXPECT_TRUE(all == run + inverted) << "the run unchanged, then the next frame inverted as usual";
}

TEST(FilterProgramTest, OnTheUsersDomainWithoutASessionBusItSaysAtTheStartThatChangesAreNotFollowed) {
    const FilterRun run = runFilter("coastwheel", kOneDetent);
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.err.find("Outside changes to the settings are not followed"), std::string::npos) << run.err;
    // With --set there is nothing to follow, and nothing to say.
    EXPECT_EQ(runFilter("coastwheel", kOneDetent, withArguments({"--set", "invertscrolling=true"})).err, "");
}

TEST(FilterProgramTest, AClosedStandardInputOrOutputIsRefusedAtOnceWithAMessage) {
    for (const int closed : {STDIN_FILENO, STDOUT_FILENO}) {
        SCOPED_TRACE(closed == STDIN_FILENO ? "stdin closed" : "stdout closed");
        const std::string errPath = temporaryFile("filter_closed_stderr");
        const std::string program = std::string(COASTWHEEL_EXECUTABLES) + "/coastwheel";
        const pid_t child = fork();
        if (child == 0) {
            prctl(PR_SET_PDEATHSIG, SIGKILL);
            const int errFd = open(errPath.c_str(), O_WRONLY | O_TRUNC);
            const int null = open("/dev/null", O_RDWR);
            dup2(null, STDIN_FILENO);
            dup2(null, STDOUT_FILENO);
            dup2(errFd, STDERR_FILENO);
            close(closed);
            execl(program.c_str(), program.c_str(), "--filter", static_cast<char*>(nullptr));
            _exit(127);
        }
        int status = 0;
        const auto start = Clock::now();
        pid_t ended = 0;
        while ((ended = waitpid(child, &status, WNOHANG)) == 0 && Clock::now() - start < std::chrono::seconds(10)) usleep(5000);
        if (ended == 0) {
            kill(child, SIGKILL);
            waitpid(child, &status, 0);
        }
        const std::string err = readText(errPath);
        std::remove(errPath.c_str());
        ASSERT_NE(ended, 0) << "still running after 10 s";
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 2) << err;
        EXPECT_NE(err.find(closed == STDIN_FILENO ? "standard input is closed" : "standard output is closed"),
                  std::string::npos)
            << err;
    }
}

}  // namespace
