// The executables' --replay, end to end: recordings in, what applications receive out.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

#include <vector>

#include "support/case_names.hpp"

namespace {

// Runs the built executables in a shell on recorded input and checks the exit status, stdout and
// stderr they give back. A test names its recordings through `fixture`, lets `runProgram` launch
// the program and collect a `ProgramRun`, then either compares the text whole or in part, or takes
// events of one kind out of it with `jsonLines`. Parameterized suites repeat a check over
// recordings, faulty argument lists and the three executables. Tests share no mutable state, so
// they can run in any order or side by side. Expected figures rest on the fixtures' timing and on
// a default of 10 pixels per detent.
struct ProgramRun {
    // Stays -1 when the launch fails or a signal ends the program. Exit statuses run from 0 to
    // 255, so a test expecting 0 or 2 cannot mistake such a run for a finished one.
    int status = -1;
    std::string out;
    std::string err;
};

// The folder is a macro set by the build, so the tests do not depend on the directory they are
// started from.
std::string fixture(const std::string& name) { return std::string(COASTWHEEL_REPLAY_FIXTURES) + "/" + name; }

// Stdout comes back through the pipe while stderr goes to a temporary file, which keeps the two
// apart and lets the program write much to either without blocking. `prefix` stands before the
// executable in the shell line: it can be an `env` call that changes the environment, or `cat file
// |` to feed stdin.
ProgramRun runProgram(const std::string& executable, const std::string& arguments, const std::string& prefix = "") {
    // Tests run in parallel processes: each needs a file of its own.
    std::string errFile = ::testing::TempDir() + "replay_cli_stderr_XXXXXX";
    // mkstemp writes the chosen name over the Xs, so the string must be writable. It also creates
    // the file, which reserves the name against parallel tests; the descriptor itself is not
    // needed, as the shell opens the file again by name.
    const int descriptor = mkstemp(errFile.data());
    if (descriptor < 0) return {};
    close(descriptor);
    // The redirection binds to the executable alone: with a `cat file |` prefix, what cat writes
    // to stderr does not end up in `err`.
    const std::string command =
        prefix + " " + std::string(COASTWHEEL_EXECUTABLES) + "/" + executable + " " + arguments + " 2>" + errFile;
    ProgramRun result;
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) return result;
    std::array<char, 4096> buffer{};
    std::size_t read = 0;
    while ((read = std::fread(buffer.data(), 1, buffer.size(), pipe)) > 0) result.out.append(buffer.data(), read);
    // pclose waits for the shell to end, so the stderr file is complete when it is read below. For
    // a pipeline the shell reports the last command's status, which is the executable's and not
    // that of cat.
    const int status = pclose(pipe);
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    std::ifstream err(errFile);
    std::stringstream text;
    text << err.rdbuf();
    result.err = text.str();
    std::remove(errFile.c_str());
    return result;
}

// The summary line for one detent: 10 pixels from the device, and 7 + 4 + 1 + 0 = 12 from the
// momentum posts.
const std::string kStats =
    R"({"kind":"summary","stats":"Scrolled 10 pixels using device and 12 pixels scrolled automatically by Coastwheel."})";

// Compares the whole output, so an additional line, another order or another number format fails
// as well. The posts lie 25 ms apart and fall by 3 from the 10 that passed; a closing post of 0
// ends the momentum.
TEST(ReplayCliTest, OneDetentGivesAMomentumOfFourPosts) {
    const ProgramRun r = runProgram("coastwheel", "--replay " + fixture("one-detent-up.evemu") + " --jsonl");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, R"({"t":0.0,"kind":"pass","axis1":10.0,"axis2":0.0,"axis3":0.0}
{"t":75.0,"kind":"post","axis1":7.0,"axis2":0.0,"axis3":0.0,"x":0.0,"y":0.0}
{"t":100.0,"kind":"post","axis1":4.0,"axis2":0.0,"axis3":0.0,"x":0.0,"y":0.0}
{"t":125.0,"kind":"post","axis1":1.0,"axis2":0.0,"axis3":0.0,"x":0.0,"y":0.0}
{"t":150.0,"kind":"post","axis1":0.0,"axis2":0.0,"axis3":0.0,"x":0.0,"y":0.0}
)" + kStats + "\n");
}

// The summary is the same as without inverting: its totals count distance and not direction. The
// untouched axes of the passed event turn into -0.0, as negating a floating-point zero does, while
// the posted events carry plain zeros there.
TEST(ReplayCliTest, InvertingNegatesWhatPassesAndWhatIsPosted) {
    const ProgramRun r = runProgram("coastwheel", "--replay " + fixture("one-detent-up.evemu") + " --set invertscrolling=true --jsonl");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, R"({"t":0.0,"kind":"pass","axis1":-10.0,"axis2":-0.0,"axis3":-0.0}
{"t":75.0,"kind":"post","axis1":-7.0,"axis2":0.0,"axis3":0.0,"x":0.0,"y":0.0}
{"t":100.0,"kind":"post","axis1":-4.0,"axis2":0.0,"axis3":0.0,"x":0.0,"y":0.0}
{"t":125.0,"kind":"post","axis1":-1.0,"axis2":0.0,"axis3":0.0,"x":0.0,"y":0.0}
{"t":150.0,"kind":"post","axis1":0.0,"axis2":0.0,"axis3":0.0,"x":0.0,"y":0.0}
)" + kStats + "\n");
}

// In this mode the wheel event itself is dropped and a copy with the same delta is posted, the
// post being recorded before the drop. The setting's name is spelled as the program expects it.
TEST(ReplayCliTest, CompatibilityModeDropsAndReplaces) {
    const ProgramRun r = runProgram("coastwheel", "--replay " + fixture("one-detent-up.evemu") + " --set UseCompatibilyModus=true --jsonl");
    EXPECT_EQ(r.status, 0) << r.err;
    // Cuts the output just before the first momentum post at 75 ms. If that post were absent, find
    // would give npos and the whole output would be compared, which fails on the summary line.
    EXPECT_EQ(r.out.substr(0, r.out.find("\n{\"t\":75.0")), R"({"t":0.0,"kind":"post","axis1":10.0,"axis2":0.0,"axis3":0.0,"x":0.0,"y":0.0}
{"t":0.0,"kind":"drop"})");
}

// One detent at 24 pixels must pass as 24.0. Looking at the first line alone leaves the momentum
// that follows out of this test.
TEST(ReplayCliTest, PixelsPerDetentScalesTheDeltas) {
    const ProgramRun r = runProgram("coastwheel", "--replay " + fixture("one-detent-up.evemu") + " --set pixelsperdetent=24 --jsonl");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out.substr(0, r.out.find('\n')), R"({"t":0.0,"kind":"pass","axis1":24.0,"axis2":0.0,"axis3":0.0})");
}

// Without --jsonl the program prints an account for people. Its last count includes the closing
// post of 0, hence 4 posted (7, 4, 1, 0) although three of them move anything.
TEST(ReplayCliTest, TheHumanAccountEndsWithTheStatistics) {
    const ProgramRun r = runProgram("coastwheel", "--replay " + fixture("one-detent-up.evemu"));
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("pass     axis1 10"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("Scrolled 10 pixels using device and 12 pixels scrolled automatically by Coastwheel.\n"
                         "1 scroll events passed on, 0 dropped, 4 posted.\n"),
              std::string::npos)
        << r.out;
}

TEST(ReplayCliTest, WithoutArgumentsTheBundledDemoIsReplayed) {
    // Without a display the desktop program steps aside for the demo; make sure there is none.
    const ProgramRun r = runProgram("coastwheel", "", "env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM");
    EXPECT_EQ(r.status, 0) << r.err;
    // The notice is expected on stderr, apart from the account on stdout.
    EXPECT_NE(r.err.find("replaying the bundled demo"), std::string::npos) << r.err;
    EXPECT_NE(r.out.find("Scrolled 517 pixels using device and 1011 pixels scrolled automatically by Coastwheel."),
              std::string::npos)
        << r.out;
}

// The parameter is the file name of a recording in the fixtures folder.
class SlowRecording : public ::testing::TestWithParam<const char*> {};

TEST_P(SlowRecording, GivesTheSameFiguresWithTheWheelAcceleratedAndFlat) {
    // Their detents come one at a time, slower than 5 a second: acceleration changes nothing.
    const std::string replay = "--replay " + fixture(GetParam()) + " --jsonl";
    const ProgramRun accelerated = runProgram("coastwheel", replay);
    const ProgramRun flat = runProgram("coastwheel", replay + " --set wheelacceleration=0");
    EXPECT_EQ(accelerated.status, 0) << accelerated.err;
    EXPECT_EQ(flat.status, 0) << flat.err;
    // Guards the comparison below: two outputs without a single wheel event would be equal too and
    // prove nothing.
    EXPECT_NE(flat.out.find("\"kind\":\"pass\""), std::string::npos);
    EXPECT_EQ(accelerated.out, flat.out);
}

// GoogleTest takes only letters, digits and underscores in test names, and these file names hold
// dashes and a dot, so the name has to be derived from the parameter.
INSTANTIATE_TEST_SUITE_P(Fixtures, SlowRecording, ::testing::Values("one-detent-up.evemu", "late-wheel.evemu"),
                         [](const ::testing::TestParamInfo<const char*>& file) { return coastwheel::testing::nameFrom(file.param); });

TEST(ReplayCliTest, TheNotchedDemoFlickKeepsItsFlatFiguresWithAccelerationOff) {
    // The demo lives outside the fixtures folder, three levels up and then under builds/demo, so
    // moving either folder breaks this path.
    const std::string demo = std::string(COASTWHEEL_REPLAY_FIXTURES) + "/../../../builds/demo/wheel-flick.evemu";
    // Four clicks within 45 ms, then two slow ones the other way.
    const ProgramRun flat = runProgram("coastwheel", "--replay " + demo + " --set wheelacceleration=0");
    EXPECT_EQ(flat.status, 0) << flat.err;
    // Six detents at 10 pixels make 60: the clicks the other way add to the total instead of
    // reducing it, as 40 - 20 would.
    EXPECT_NE(flat.out.find("Scrolled 60 pixels using device and 24 pixels scrolled automatically by Coastwheel."),
              std::string::npos)
        << flat.out;
    // The same recording without the setting must give higher figures, which shows that the flat
    // ones above come from switching acceleration off.
    const ProgramRun accelerated = runProgram("coastwheel", "--replay " + demo);
    EXPECT_EQ(accelerated.status, 0) << accelerated.err;
    EXPECT_NE(accelerated.out.find("Scrolled 196 pixels using device and 495 pixels scrolled automatically by Coastwheel."),
              std::string::npos)
        << accelerated.out;
}

TEST(ReplayCliTest, ARecordingThroughAPipeReplaysAsTheFileDoes) {
    // A pipe cannot be read twice or stepped back in, as a file that is read as it is replayed is.
    const std::string files = " --replay " + fixture("late-wheel.evemu") + " --jsonl";
    // A second recording follows the first in both runs, so the piped one also has to be merged
    // with a file and not merely copied through.
    const ProgramRun direct = runProgram("coastwheel", "--replay " + fixture("three-detents-at-310ms.evemu") + files);
    const ProgramRun piped =
        runProgram("coastwheel", "--replay /dev/stdin" + files, "cat " + fixture("three-detents-at-310ms.evemu") + " |");
    EXPECT_EQ(direct.status, 0) << direct.err;
    EXPECT_EQ(piped.status, 0) << piped.err;
    // Makes sure there is real output to compare; two runs that print next to nothing would agree
    // as well.
    EXPECT_GT(std::count(direct.out.begin(), direct.out.end(), '\n'), 5) << direct.out;
    EXPECT_EQ(piped.out, direct.out);
}

// One faulty call: `message` is a part of what stderr must hold, so a case can leave out wording
// it does not care about. `name` becomes the test's suffix and must therefore fit GoogleTest's
// naming rules.
struct BadCall {
    const char* name;
    std::string arguments;
    const char* message;
};

// Lets GoogleTest show the case by name; for a type it cannot stream it would print raw bytes.
std::ostream& operator<<(std::ostream& out, const BadCall& c) { return out << c.name; }

class ReplayCliErrorTest : public ::testing::TestWithParam<BadCall> {};

// Stdout must stay empty on failure, so whoever reads it as JSON lines never receives half a
// replay. Status 2 is asserted exactly, which also tells a refused call from a program that could
// not be started (-1).
TEST_P(ReplayCliErrorTest, ExitsWithStatusTwoAndSaysWhy) {
    const ProgramRun r = runProgram("coastwheel", GetParam().arguments);
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find(GetParam().message), std::string::npos) << r.err;
    EXPECT_EQ(r.out, "");
}

// The cases cover unknown keys, values of the wrong type or range, recordings that cannot be used,
// and options that are incomplete or misplaced. For `missing_file` only the file name is looked
// for, which leaves the rest of the message free to differ.
INSTANTIATE_TEST_SUITE_P(
    Cases, ReplayCliErrorTest,
    ::testing::Values(
        BadCall{"unknown_key", "--replay " + fixture("one-detent-up.evemu") + " --set invert=true", "unknown setting \"invert\""},
        BadCall{"bad_boolean", "--replay " + fixture("one-detent-up.evemu") + " --set invertscrolling=2", "takes true or false"},
        BadCall{"bad_number", "--replay " + fixture("one-detent-up.evemu") + " --set decelerationspeed=fast",
                "takes a finite number"},
        BadCall{"misspelt_key", "--replay " + fixture("one-detent-up.evemu") + " --set invertscroling=true",
                "--set: unknown setting \"invertscroling\"; did you mean invertscrolling?"},
        BadCall{"out_of_range", "--replay " + fixture("one-detent-up.evemu") + " --set decelerationspeed=99999",
                "--set: setting \"decelerationspeed\" takes a number above 0 up to 10000 (default 100), not 99999"},
        BadCall{"no_pixels", "--replay " + fixture("one-detent-up.evemu") + " --set pixelsperdetent=0", "not 0"},
        BadCall{"missing_file", "--replay " + fixture("absent.evemu"), "absent.evemu"},
        BadCall{"keyboard", "--replay " + fixture("keyboard.evemu"), "neither a scroll wheel nor a touchpad"},
        // Replay streams its recordings: still nothing is printed before the last file was found usable.
        BadCall{"usable_file_then_keyboard",
                "--replay " + fixture("one-detent-up.evemu") + " --replay " + fixture("keyboard.evemu") + " --jsonl",
                "neither a scroll wheel nor a touchpad"},
        BadCall{"no_value", "--replay", "--replay needs a value"},
        BadCall{"unknown_option", "--frobnicate", "unknown argument \"--frobnicate\""},
        BadCall{"set_alone", "--set invertscrolling=true", "--set goes with --replay"}),
    [](const ::testing::TestParamInfo<BadCall>& caseInfo) { return std::string(caseInfo.param.name); });

// What one executable is expected to offer. The flags state absence as firmly as presence: a false
// one makes the test fail when the feature turns up.
struct DeliverableCase {
    const char* executable;
    bool hasStatistics;
    bool replacesInCompatibilityMode;
};

std::ostream& operator<<(std::ostream& out, const DeliverableCase& c) { return out << c.executable; }

class DeliverableReplayTest : public ::testing::TestWithParam<DeliverableCase> {};

// Comparing "was it found" with the flag checks both directions in one line: for coastwheel-basic
// a "stats" field fails the test, for coastwheel its absence does. The closing post at 150 ms is
// required of each executable.
TEST_P(DeliverableReplayTest, EachDeliverableReplaysWithItsOwnFeatures) {
    const auto& c = GetParam();
    const ProgramRun plain = runProgram(c.executable, "--replay " + fixture("one-detent-up.evemu") + " --jsonl");
    EXPECT_EQ(plain.status, 0) << plain.err;
    EXPECT_EQ(plain.out.find("\"stats\"") != std::string::npos, c.hasStatistics) << plain.out;
    EXPECT_NE(plain.out.find(R"({"t":150.0,"kind":"post","axis1":0.0)"), std::string::npos) << "momentum in every build";

    const ProgramRun compat = runProgram(c.executable, "--replay " + fixture("one-detent-up.evemu") + " --set UseCompatibilyModus=true --jsonl");
    EXPECT_EQ(compat.out.find(R"("kind":"drop")") != std::string::npos, c.replacesInCompatibilityMode) << compat.out;
}

INSTANTIATE_TEST_SUITE_P(Deliverables, DeliverableReplayTest,
                         ::testing::Values(DeliverableCase{"coastwheel", true, true},
                                           DeliverableCase{"coastwheel-standard", false, false},
                                           DeliverableCase{"coastwheel-basic", false, false}),
                         [](const ::testing::TestParamInfo<DeliverableCase>& caseInfo) {
                             std::string name = caseInfo.param.executable;
                             // Dashes are not allowed in test names, so coastwheel-standard
                             // becomes coastwheel_standard.
                             for (char& c : name)
                                 if (c == '-') c = '_';
                             return name;
                         });

}  // namespace

namespace {

// Two recordings play on one time line: the touchpad's resting fingers turn the mode on, and the
// wheel then gives it its speed. Momentum is set off so that each post in the output comes from
// the held scrolling.
TEST(ReplayCliTest, HoldAndScrollFromATouchpadAndAWheelRecording) {
    const ProgramRun r = runProgram("coastwheel", "--replay " + fixture("two-fingers-rest-then-lift.evemu") + " --replay " +
                                                      fixture("three-detents-at-310ms.evemu") +
                                                      " --set HoldAndScrollEnabled=true --set HoldAndScrollDelay=2"
                                                      " --set useinertialscrolling=false --jsonl");
    EXPECT_EQ(r.status, 0) << r.err;
    // The mode begins at 200 ms; its ticks post nothing until the wheel's 30 px arrive at 310 ms,
    // a frame of three clicks given as three detents. Then each tick scrolls 30 / 3 plus a
    // speed-up growing by 0.1: 10 until the tenth post.
    std::string expected = R"({"t":0.0,"kind":"gesture","touches":2}
{"t":310.0,"kind":"pass","axis1":10.0,"axis2":0.0,"axis3":0.0}
{"t":310.0,"kind":"pass","axis1":10.0,"axis2":0.0,"axis3":0.0}
{"t":310.0,"kind":"pass","axis1":10.0,"axis2":0.0,"axis3":0.0}
)";
    // Twelve ticks run from 325 to 600 ms; the next would fall at 625 ms, after the lift at 610
    // ms. The first nine post 10 and the last three 11, and 9 * 10 + 3 * 11 = 123 is the automatic
    // total in the summary.
    for (int tick = 0; tick < 12; ++tick) {
        const int t = 325 + 25 * tick;
        const int axis = tick < 9 ? 10 : 11;
        expected += R"({"t":)" + std::to_string(t) + R"(.0,"kind":"post","axis1":)" + std::to_string(axis) +
                    R"(.0,"axis2":0.0,"axis3":0.0,"x":0.0,"y":0.0})" + "\n";
    }
    expected += R"({"t":610.0,"kind":"gesture","touches":0}
{"kind":"summary","stats":"Scrolled 30 pixels using device and 123 pixels scrolled automatically by Coastwheel."}
)";
    EXPECT_EQ(r.out, expected);
}

// The same call as in the test above, on the two smaller executables: they accept the settings and
// end with status 0, but the wheel events pass and nothing is posted.
TEST(ReplayCliTest, ReducedBuildsIgnoreTheHoldSettings) {
    for (const char* executable : {"coastwheel-standard", "coastwheel-basic"}) {
        const ProgramRun r = runProgram(executable, "--replay " + fixture("two-fingers-rest-then-lift.evemu") + " --replay " +
                                                        fixture("three-detents-at-310ms.evemu") +
                                                        " --set HoldAndScrollEnabled=true --set HoldAndScrollDelay=2"
                                                        " --set useinertialscrolling=false --jsonl");
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.out.find(R"("kind":"post")"), std::string::npos) << executable << "\n" << r.out;
        // The frame of three clicks, a detent at a time.
        const std::string detent = R"({"t":310.0,"kind":"pass","axis1":10.0,)";
        std::size_t detents = 0;
        // Starting again one character after the last match keeps the loop from finding the same
        // line forever. The text searched for includes the time, so a detent passed at another
        // moment is not counted.
        for (std::size_t at = r.out.find(detent); at != std::string::npos; at = r.out.find(detent, at + 1)) ++detents;
        EXPECT_EQ(detents, 3u) << executable << "\n" << r.out;
    }
}

}  // namespace

namespace {

/// One line of --jsonl output, as far as these tests read it.
struct JsonLine {
    // Lines are kept only once a time was read, so -1 does not show up in the results of
    // `jsonLines`.
    double t = -1.0;
    std::string kind;
    // Remains 0 for lines without this field, such as gestures, so it means something only for
    // kinds that carry a delta.
    double axis1 = 0.0;
};

// Returns the lines of one kind in output order. An unknown or misspelt kind gives an empty list
// and no error, so tests that expect emptiness need other evidence that the replay ran.
std::vector<JsonLine> jsonLines(const std::string& out, const std::string& kind) {
    std::vector<JsonLine> found;
    std::istringstream lines(out);
    for (std::string line; std::getline(lines, line);) {
        JsonLine parsed;
        char kindText[32] = {};
        // Two conversions, time and kind, are enough: for a gesture the scan stops at "touches"
        // and returns 2. The summary line has no time, gives 0 and is skipped. The width 31 leaves
        // room for the terminating zero in the 32 characters.
        if (std::sscanf(line.c_str(), R"({"t":%lf,"kind":"%31[a-z]","axis1":%lf)", &parsed.t, kindText, &parsed.axis1) < 2)
            continue;
        parsed.kind = kindText;
        if (parsed.kind == kind) found.push_back(parsed);
    }
    return found;
}

TEST(ReplayCliTest, ASlowFrameOfThreeClicksIsPassedADetentAtATimeAndCoastsAsADetentDoes) {
    // Slower than 5 detents a second, so at the flat pixels: the one frame of three clicks is
    // three events of a detent with acceleration on, one flat event off.
    const std::string replay = "--replay " + fixture("three-detents-at-310ms.evemu") + " --jsonl";
    const ProgramRun accelerated = runProgram("coastwheel", replay);
    const ProgramRun flat = runProgram("coastwheel", replay + " --set wheelacceleration=0");
    ASSERT_EQ(accelerated.status, 0) << accelerated.err;
    ASSERT_EQ(flat.status, 0) << flat.err;
    const auto split = jsonLines(accelerated.out, "pass");
    const auto whole = jsonLines(flat.out, "pass");
    // These size checks are ASSERTs because the elements are indexed right after; going on with an
    // empty list would read past its end.
    ASSERT_EQ(whole.size(), 1u) << flat.out;
    EXPECT_EQ(whole[0].axis1, 30.0);
    ASSERT_EQ(split.size(), 3u) << accelerated.out;
    for (const JsonLine& detent : split) {
        EXPECT_EQ(detent.t, whole[0].t);
        EXPECT_EQ(detent.axis1, 10.0);
    }
    // The momentum starts from the last event: a detent's, as after a single click (7, 4, 1),
    // where the flat frame of 30 px starts one from 30 (27, 24, ...).
    const ProgramRun oneClick = runProgram("coastwheel", "--replay " + fixture("one-detent-up.evemu") + " --jsonl");
    ASSERT_EQ(oneClick.status, 0) << oneClick.err;
    // Drops the times and keeps the deltas, since the momentum after three clicks at 310 ms runs
    // at other times than the one after a click at 0 ms.
    const auto deltas = [](const std::vector<JsonLine>& lines) {
        std::vector<double> found;
        for (const JsonLine& line : lines) found.push_back(line.axis1);
        return found;
    };
    const auto afterThree = deltas(jsonLines(accelerated.out, "post"));
    ASSERT_FALSE(afterThree.empty()) << accelerated.out;
    EXPECT_EQ(afterThree, deltas(jsonLines(oneClick.out, "post")));
    EXPECT_GT(deltas(jsonLines(flat.out, "post")).front(), afterThree.front());
    // Splitting the frame must not change the total: 3 * 10 is counted just as one event of 30
    // would be.
    EXPECT_NE(accelerated.out.find("Scrolled 30 pixels using device"), std::string::npos) << accelerated.out;
}

// Replays the same flick twice, with the click ending the momentum and with that switched off, and
// uses the second run as the measure for the first.
TEST(ReplayCliTest, AClickDuringTheMomentumEndsItInEveryDeliverableUnlessSetOff) {
    // The click comes at 200 ms from the first event; the ticks before it run at 147, 172 and 197 ms.
    const std::string replay = "--replay " + fixture("flick-then-click.evemu") + " --jsonl";
    for (const char* program : {"coastwheel", "coastwheel-standard", "coastwheel-basic"}) {
        const ProgramRun stopped = runProgram(program, replay);
        const ProgramRun coasting = runProgram(program, replay + " --set clickstopsmomentum=false");
        ASSERT_EQ(stopped.status, 0) << stopped.err;
        ASSERT_EQ(coasting.status, 0) << coasting.err;
        const auto stoppedPosts = jsonLines(stopped.out, "post");
        // Exactly the three ticks before the click: the stopped momentum adds no closing post of
        // 0, unlike one that runs out by itself, which the coasting run ends with below.
        ASSERT_EQ(stoppedPosts.size(), 3u) << program << "\n" << stopped.out;
        EXPECT_EQ(stoppedPosts.back().t, 197.0) << program;
        const auto coastingPosts = jsonLines(coasting.out, "post");
        // More than three posts are asserted before the loop below indexes this list by the
        // positions of the shorter one.
        ASSERT_GT(coastingPosts.size(), 3u) << program;
        EXPECT_GT(coastingPosts.back().t, 1000.0) << program << ": the momentum of the flick runs on past the click";
        EXPECT_EQ(coastingPosts.back().axis1, 0.0) << program;
        for (std::size_t i = 0; i < stoppedPosts.size(); ++i)
            EXPECT_EQ(stoppedPosts[i].axis1, coastingPosts[i].axis1) << program << ": the same until the click";
        // The setting may change what is posted, not how many events pass.
        EXPECT_EQ(jsonLines(stopped.out, "pass").size(), jsonLines(coasting.out, "pass").size()) << program;
    }
}

// Made by fixtures/make_touchpad_hold_traces.py: frames every 10 ms, two fingers resting with a
// unit of jitter from 0 ms, a 4 mm slide between 500 and 700 ms (or none), a rest, a lift at 1200 ms.
const std::string kHoldSettings =
    " --set HoldAndScrollEnabled=true --set HoldAndScrollDelay=3 --set useinertialscrolling=false --jsonl";

// With momentum off, the posts can only come from the held scrolling. The slide starts at 500 ms
// and the lift is at 1200 ms, so at the 25 ms between ticks about 28 posts fit; at least 20 are
// asked for, which leaves room for the slide to take effect.
TEST(TouchpadHoldReplayTest, RestingThenSlidingFingersScrollInOneDirectionUntilTheLift) {
    const ProgramRun r = runProgram("coastwheel", "--replay " + fixture("two-fingers-rest-slide-rest-lift.evemu") + kHoldSettings);
    ASSERT_EQ(r.status, 0) << r.err;
    const auto posts = jsonLines(r.out, "post");
    ASSERT_GE(posts.size(), 20u) << r.out;
    for (const auto& post : posts) {
        EXPECT_LT(post.axis1, 0.0) << "fingers towards the user scroll down, at " << post.t;
        EXPECT_GT(post.t, 500.0) << "nothing before the slide";
        EXPECT_LT(post.t, 1200.0) << "nothing after the lift";
    }
    // The ticks go on while the fingers rest where the slide took them.
    EXPECT_GT(posts.back().t, 1100.0);
    const auto observed = jsonLines(r.out, "observe");
    ASSERT_FALSE(observed.empty());
    for (const auto& seen : observed) {
        EXPECT_GE(seen.t, 500.0);
        EXPECT_LE(seen.t, 700.0) << "resting fingers are observed as still";
    }
    // Nothing the touchpad did reaches applications through us: it scrolls the desktop itself.
    EXPECT_TRUE(jsonLines(r.out, "pass").empty());
}

// The counterpart without a slide: holding alone must not scroll, and jitter must neither count as
// motion nor as a new gesture, or the output would fill with one line per frame.
TEST(TouchpadHoldReplayTest, RestingFingersWithoutASlidePostNothingAndAreTwoGestures) {
    const ProgramRun r = runProgram("coastwheel", "--replay " + fixture("two-fingers-rest-lift.evemu") + kHoldSettings);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(jsonLines(r.out, "post").empty()) << r.out;
    EXPECT_TRUE(jsonLines(r.out, "observe").empty());
    // 120 frames of jitter and pressure: only the landing and the lift are gestures.
    const auto gestures = jsonLines(r.out, "gesture");
    ASSERT_EQ(gestures.size(), 2u) << r.out;
    EXPECT_EQ(gestures[0].t, 0.0);
    EXPECT_EQ(gestures[1].t, 1200.0);
}

TEST(TouchpadHoldReplayTest, ReducedBuildsPostNothingFromTheTouchpad) {
    for (const char* executable : {"coastwheel-standard", "coastwheel-basic"}) {
        for (const char* trace : {"two-fingers-rest-slide-rest-lift.evemu", "two-fingers-rest-lift.evemu"}) {
            const ProgramRun r = runProgram(executable, "--replay " + fixture(trace) + kHoldSettings);
            ASSERT_EQ(r.status, 0) << r.err;
            EXPECT_TRUE(jsonLines(r.out, "post").empty()) << executable << " " << trace;
            EXPECT_TRUE(jsonLines(r.out, "observe").empty()) << executable << " " << trace;
            // Evidence for the two empty lists above: the recording was read and its touches
            // recognized, so the absence of posts is the executable's doing.
            EXPECT_FALSE(jsonLines(r.out, "gesture").empty()) << "the frames are still read";
        }
    }
}

// Each post is held against each observed event, and only the same time together with the same
// delta counts as a copy; a post that merely shares the time is allowed. Exact comparison of
// doubles works because both were parsed from text printed in one format.
TEST(TouchpadHoldReplayTest, CompatibilityModeDoesNotScrollTheTouchpadASecondTime) {
    // With momentum and compatibility mode on, the handler would replace each observed event by
    // a posted copy; the touchpad's own scrolling reached applications already.
    const ProgramRun r = runProgram("coastwheel", "--replay " + fixture("two-fingers-rest-slide-rest-lift.evemu") +
                                                      " --set HoldAndScrollEnabled=true --set HoldAndScrollDelay=3"
                                                      " --set useinertialscrolling=true --set UseCompatibilyModus=true --jsonl");
    ASSERT_EQ(r.status, 0) << r.err;
    const auto observed = jsonLines(r.out, "observe");
    // Without observed events the inner loop would compare nothing and the test would pass idly.
    ASSERT_FALSE(observed.empty());
    for (const auto& post : jsonLines(r.out, "post")) {
        for (const auto& seen : observed) {
            EXPECT_FALSE(post.t == seen.t && post.axis1 == seen.axis1) << "a copy of the observed event at " << post.t;
        }
    }
}

}  // namespace
