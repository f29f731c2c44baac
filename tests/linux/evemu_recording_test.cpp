#include "platform/linux/input/evemu_recording.hpp"

#include <evemu.h>

#include <gtest/gtest.h>
#include <csignal>
#include <thread>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <stdexcept>
#include <cctype>
#include <cstddef>
#include <filesystem>
#include <ostream>
#include <fstream>
#include <iterator>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace coastwheel::linux_platform {
namespace {

namespace fs = std::filesystem;

// Both folders come from macros set by the build, so the tests do not depend on the working
// directory they are started in.
const fs::path kFixtures = COASTWHEEL_LINUX_FIXTURES;
const fs::path kRecordings = COASTWHEEL_RECORDINGS;

/// A file with given contents in the temporary directory, removed again at the end of scope.
class TemporaryFile {
public:
    // Needs a running test, because current_test_info() is null outside one. The path depends on
    // suite, test and process id alone, so parallel test processes stay apart, but a second
    // TemporaryFile in the same test would overwrite the first one's file.
    explicit TemporaryFile(const std::string& contents) {
        const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
        std::string name = std::string(test->test_suite_name()) + "-" + test->name() + "-" + std::to_string(getpid());
        // Parameterised suite and test names contain slashes, which would otherwise be read as
        // directories: "EvemuRecording/BadFile" becomes "EvemuRecording_BadFile". The lambda takes
        // unsigned char because isalnum is undefined for negative values.
        std::replace_if(name.begin(), name.end(), [](unsigned char c) { return std::isalnum(c) == 0 && c != '-'; }, '_');
        path_ = fs::temp_directory_path() / (name + ".evemu");
        // The stream is a temporary, so it is flushed and closed at the end of this statement and
        // the loader sees the whole file. Binary mode and the std::string overload keep zero bytes
        // in the contents.
        std::ofstream(path_, std::ios::binary) << contents;
    }
    ~TemporaryFile() {
        // The error_code overload reports failure without throwing; an exception leaving a
        // destructor would end the whole test program.
        std::error_code ignored;
        fs::remove(path_, ignored);
    }
    // A copy would share the path, and whichever object went first would remove the file under the
    // other.
    TemporaryFile(const TemporaryFile&) = delete;
    TemporaryFile& operator=(const TemporaryFile&) = delete;
    const fs::path& path() const { return path_; }

private:
    fs::path path_;
};

// A minimal description in the current format (A: with resolution): EV_SYN and EV_ABS with
// ABS_X, six lines; with its version line first, seven.
const std::string kDescriptionBody =
    "N: Tiny\n"
    "I: 0003 0001 0002 0003\n"
    "P: 00 00 00 00 00 00 00 00\n"
    "B: 00 09 00 00 00 00 00 00 00\n"
    "B: 03 01 00 00 00 00 00 00 00\n"
    "A: 00 0 100 0 0 10\n";
// Must stay below kDescriptionBody: within one file, globals are initialised in order of
// definition, and the concatenation reads the body.
const std::string kDescription = "# EVEMU 1.3\n" + kDescriptionBody;

/// `count` well-formed event lines (an ABS_X value and its SYN_REPORT, in turns), enough of them to
/// lie past what the first reads of the file take in.
std::string eventLines(int count) {
    std::string lines;
    // Even indexes give the ABS_X line and odd ones the SYN_REPORT, so an even count ends on a
    // complete frame. Each line ends in a newline, so `count` is also the number of file lines
    // added.
    for (int i = 0; i < count; ++i) lines += i % 2 == 0 ? "E: 0.000100 0003 0000 5\n" : "E: 0.000100 0000 0000 0000\n";
    return lines;
}

// Turns the expected exception into text that can be searched. If loading succeeds, the fixed text
// at the end comes back, so the caller's search for a reason fails and prints it. Exceptions of
// other types pass through and fail the test in GoogleTest.
std::string messageOf(const fs::path& path) {
    try {
        loadEvemuRecording(path);
    } catch (const RecordingError& error) {
        return error.what();
    }
    return "no RecordingError";
}

TEST(EvemuRecording, MissingFileNamesThePath) {
    const fs::path missing = kFixtures / "no-such-recording.evemu";
    const std::string message = messageOf(missing);
    EXPECT_NE(message.find(missing.string()), std::string::npos) << message;
    EXPECT_NE(message.find("no such file"), std::string::npos) << message;
}

// kFixtures itself serves as the path: it exists, so this takes a different route from the missing
// file above and must give a different reason.
TEST(EvemuRecording, DirectoryIsRejected) {
    const std::string message = messageOf(kFixtures);
    EXPECT_NE(message.find(kFixtures.string()), std::string::npos) << message;
    EXPECT_NE(message.find("directory"), std::string::npos) << message;
}

/// Sends `contents` through a pipe and gives the path that reads it; the writer stops when the
/// reader closes its end.
class PipedContents {
public:
    explicit PipedContents(std::string contents) {
        int ends[2];
        if (::pipe(ends) != 0) throw std::runtime_error("no pipe");
        reader_ = ends[0];
        // The reader may stop early and close; the writer's next write then fails, not kills.
        ::signal(SIGPIPE, SIG_IGN);
        writer_ = std::thread([fd = ends[1], contents = std::move(contents)] {
            for (std::size_t sent = 0; sent < contents.size();) {
                const ssize_t wrote = ::write(fd, contents.data() + sent, contents.size() - sent);
                if (wrote <= 0) break;
                sent += static_cast<std::size_t>(wrote);
            }
            ::close(fd);
        });
    }
    ~PipedContents() {
        ::close(reader_);
        writer_.join();
    }
    PipedContents(const PipedContents&) = delete;
    PipedContents& operator=(const PipedContents&) = delete;
    fs::path path() const { return "/proc/self/fd/" + std::to_string(reader_); }

private:
    int reader_ = -1;
    std::thread writer_;
};

TEST(EvemuRecording, WhatNeverEndsOrCannotBeReadAsItGoesIsRefusedBeforeItIsHeld) {
    // /dev/zero was read until memory ran out.
    EXPECT_NE(messageOf("/dev/zero").find("is a device node"), std::string::npos) << messageOf("/dev/zero");
    // A file past the bound is read as it goes, not refused for its size: this one (sparse, so
    // no disk is written) is a description and then zero bytes without a newline, a line that
    // is refused once it is longer than a line can be, not held whole.
    const TemporaryFile huge(kDescription);
    fs::resize_file(huge.path(), kMaxRecordingBytes + 1);
    const std::string message = messageOf(huge.path());
    EXPECT_NE(message.find(huge.path().string() + ": not an evemu recording: line 8 is longer than 1 MiB"),
              std::string::npos) << message;
    // A pipe is held to be read twice: it is read up to the bound, then refused.
    const PipedContents pipe(std::string(kMaxRecordingBytes + (1 << 20), '#'));
    const std::string fromPipe = messageOf(pipe.path());
    EXPECT_NE(fromPipe.find(pipe.path().string() + ": is not a regular file and is larger than 256 MiB"), std::string::npos)
        << fromPipe;
}

/// A wheel mouse's recording as evemu-record writes one: the description, the banner and
/// `frames` frames of a wheel click and its report, each line with its comment. The n-th frame
/// is at n ms (from 1 s), its click +1 or -1 by turns.
std::string longRecording(int frames) {
    std::string text = "# EVEMU 1.3\nN: Wheel\nI: 0003 0001 0002 0003\nP: 00 00 00 00 00 00 00 00\n"
                       "B: 00 07 00 00 00 00 00 00 00\nB: 02 00 01 00 00 00 00 00 00\n"
                       "################################\n#      Waiting for events      #\n"
                       "################################\n";
    char line[96];
    for (int n = 0; n < frames; ++n) {
        const long at = 1'000'000 + n * 1000L;
        std::snprintf(line, sizeof line, "E: %ld.%06ld 0002 0008 %04d\t# EV_REL / REL_WHEEL            %d\n",
                      at / 1'000'000, at % 1'000'000, n % 2 == 0 ? 1 : -1, n % 2 == 0 ? 1 : -1);
        text += line;
        std::snprintf(line, sizeof line, "E: %ld.%06ld 0000 0000 0000\t# ------------ SYN_REPORT (0) ---------- +1ms\n",
                      at / 1'000'000, at % 1'000'000);
        text += line;
    }
    return text;
}

TEST(EvemuReader, AFileLargerThanWhatIsHeldIsReadAsItGoesAndTwiceAPipeOfItIsRefused) {
    constexpr int kFrames = 40'000;
    constexpr std::uintmax_t kHeld = std::uintmax_t{1} << 20;
    const std::string text = longRecording(kFrames);
    ASSERT_GT(text.size(), 4 * kHeld);
    const TemporaryFile file(text);
    EvemuReader reader(file.path(), kHeld);
    EXPECT_EQ(reader.device().name, "Wheel");
    EXPECT_TRUE(reader.device().hasEvent(EV_REL, REL_WHEEL));
    // Both readings, as a replay makes them: every event, in order, as written.
    for (int reading = 0; reading < 2; ++reading) {
        if (reading == 1) reader.restart();
        int count = 0;
        while (const auto event = reader.next()) {
            const int frame = count / 2;
            const RecordedEvent expected = count % 2 == 0
                ? RecordedEvent{1'000'000 + frame * 1000L, EV_REL, REL_WHEEL, frame % 2 == 0 ? 1 : -1}
                : RecordedEvent{1'000'000 + frame * 1000L, EV_SYN, SYN_REPORT, 0};
            ASSERT_EQ(*event, expected) << "reading " << reading << ", event " << count;
            ++count;
        }
        EXPECT_EQ(count, 2 * kFrames) << "reading " << reading;
    }
    const PipedContents pipe(text);
    try {
        EvemuReader fromPipe(pipe.path(), kHeld);
        FAIL() << "a pipe past the bound was taken";
    } catch (const RecordingError& error) {
        EXPECT_NE(std::string(error.what()).find("is not a regular file and is larger than 1 MiB"), std::string::npos)
            << error.what();
    }
}

/// What libevemu itself reads from a file: its events until the end or a line it rejects.
struct LibevemuReading {
    std::vector<RecordedEvent> events;
    bool rejected = false;
};

LibevemuReading readWithLibevemu(const fs::path& path) {
    LibevemuReading reading;
    std::FILE* file = std::fopen(path.c_str(), "r");
    evemu_device* device = evemu_new(nullptr);
    if (evemu_read(device, file) > 0) {
        for (input_event event{}; ;) {
            const int result = evemu_read_event(file, &event);
            if (result < 0) reading.rejected = true;
            if (result <= 0) break;
            reading.events.push_back({static_cast<std::int64_t>(event.input_event_sec) * 1'000'000 + event.input_event_usec,
                                      event.type, event.code, event.value});
        }
    } else {
        reading.rejected = true;
    }
    evemu_delete(device);
    std::fclose(file);
    return reading;
}

// Event lines in and around the form the reader reads without libevemu: each must give what
// libevemu gives, events and rejection alike.
class AsLibevemuReads : public ::testing::TestWithParam<const char*> {};

TEST_P(AsLibevemuReads, EventsAndRejection) {
    const std::string events = GetParam();
    // Past the first window of the file too, after many plain lines.
    for (const std::string& contents : {kDescription + events, kDescription + eventLines(6000) + events}) {
        const TemporaryFile file(contents);
        const LibevemuReading expected = readWithLibevemu(file.path());
        std::vector<RecordedEvent> got;
        bool rejected = false;
        try {
            EvemuReader reader(file.path());
            while (const auto event = reader.next()) got.push_back(*event);
        } catch (const RecordingError&) {
            rejected = true;
        }
        EXPECT_EQ(rejected, expected.rejected);
        if (!rejected) {
            EXPECT_EQ(got, expected.events);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    EvemuReader, AsLibevemuReads,
    ::testing::Values(
        "E: 0.000001 0003 0000 5\n", "E: 1.000000 0002 0008 -001\t# EV_REL / REL_WHEEL  -1\n",
        "E: 0.000001 0003 0000 5\r\nE: 0.000002 0000 0000 0\r\n", "E: 0.00001 0003 0000 5\n", "E: 0.0000012 0003 0000 5\n",
        "E: 0.000001 0x03 0000 5\n", "E: 0.000001 000A 00Ff 5\n", "E: 0.000001 00003 0000 5\n",
        "E: 0.000001 0003 0000 4294967297\n", "E: 0.000001 0003 0000 2147483648\n", "E: 0.000001 0003 0000 -2147483649\n",
        "E: 0.000001 0003 0000 999999999\nE: 0.000001 0003 0000 -999999999\n", "E: 0.000001 0003 0000 +5\n",
        "E: 0.000001 0003 0000 5x\n", "E: 0.000001 0003 0000 -\n", "E:  0.000001 0003  0000 5\n",
        "E:\t0.000001\t0003\t0000\t5\n", "E:0.000001 0003 0000 5\n", "E: 0.000001 0003 0000 5",
        "E: 0.000001 0003 0000 5\n\nE: 0.000002 0003 0000 6\n", "E: 0.000001 0003 0000 5\n# note\n#\nE: 0.000002 0003 0000 6\n",
        " E: 0.000001 0003 0000 5\n", "e: 0.000001 0003 0000 5\n", "E: 1234567890123.000001 0003 0000 5\n",
        "E: 123456789012.999999 0003 0000 5\n", "N: Other\nE: 0.000001 0003 0000 5\n", "E: 0.000001 0003 0000\n",
        "E: 0.000001 0003 0000 5\nE: 0.000002 0003\n"));

// `contents` is a std::string so that it can hold zero bytes, and `expected` is a part of the
// message, not all of it. `name` becomes part of the test name, so it must be unique in the suite
// and use letters, digits or underscores.
struct BadFileCase {
    const char* name;
    std::string contents;
    const char* expected;
};

// Names the case in test listings instead of dumping its bytes.
void PrintTo(const BadFileCase& testCase, std::ostream* out) { *out << testCase.name; }

class BadFile : public ::testing::TestWithParam<BadFileCase> {};

// The path is checked apart from the reason, so each failure must tell the user which file was at
// fault as well as why.
TEST_P(BadFile, GivesRecordingErrorWithPathAndReason) {
    const TemporaryFile file(GetParam().contents);
    const std::string message = messageOf(file.path());
    EXPECT_NE(message.find(file.path().string()), std::string::npos) << message;
    EXPECT_NE(message.find(GetParam().expected), std::string::npos) << message;
}

INSTANTIATE_TEST_SUITE_P(
    EvemuRecording, BadFile,
    ::testing::Values(
        BadFileCase{"Empty", "", "is empty"},
        BadFileCase{"PlainText", "hello\nworld\n", "not an evemu recording: libevemu rejected the device description at line 1"},
        BadFileCase{"Binary", std::string("\x7f" "ELF\0\0\x01\x02\n\xff\xfe", 12), "not an evemu recording"},
        BadFileCase{"CommentsOnly", "# nothing\n# here\n", "not an evemu recording"},
        // Line 6 has the current format's six numbers but no version line says so.
        BadFileCase{"AbsLineOfOtherFormat", "# notes\n" + kDescriptionBody, "device description at line 7"},
        BadFileCase{"EventLineMissingValue", kDescription + "E: 0.000000 0003 0000 5\nE: 0.000000 0000 0000 0000\nE: 0.010000 0003 0000\n",
                    "malformed event line 10"},
        BadFileCase{"EventLineNotHex", kDescription + "# events\nE: 0.000000 00zz 0000 5\n", "malformed event line 9"},
        BadFileCase{"EventTimeTooLarge", kDescription + "E: 99999999999999999.000000 0003 0000 5\n", "event time out of range at line 8"},
        // Far past the first reads: the line is counted in the file, not in what was read ahead.
        BadFileCase{"EventLineNotHexFarDown", kDescription + eventLines(4000) + "E: 0.000200 00zz 0000 5\n" + eventLines(10),
                    "malformed event line 4008"},
        // The version line below the notes is repeated for libevemu; the line is still the file's.
        BadFileCase{"VersionBelowNotesErrorFarDown", "# notes\n" + kDescription + eventLines(4000) + "E: 0.000200 0003\n",
                    "malformed event line 4009"},
        BadFileCase{"EventTimeTooLargeFarDown", kDescription + eventLines(3000) + "E: 99999999999999999.000000 0003 0000 5\n",
                    "event time out of range at line 3008"}),
    [](const auto& testCase) { return std::string(testCase.param.name); });

// `events` is the complete expected list in file order; an empty list means the file holds a
// description and nothing else.
struct GoodFileCase {
    const char* name;
    std::string contents;
    std::vector<RecordedEvent> events;
};

// Names the case in test listings instead of dumping its bytes.
void PrintTo(const GoodFileCase& testCase, std::ostream* out) { *out << testCase.name; }

class GoodFile : public ::testing::TestWithParam<GoodFileCase> {};

// The identity checks are the same for every case, so each `contents` must describe the device
// "Tiny" with the same I: and B: lines; only the events may differ.
TEST_P(GoodFile, GivesDescriptionAndEvents) {
    const TemporaryFile file(GetParam().contents);
    const EvemuRecording recording = loadEvemuRecording(file.path());
    EXPECT_EQ(recording.path, file.path());
    EXPECT_EQ(recording.device.name, "Tiny");
    // From the line "I: 0003 0001 0002 0003": bus, vendor and product are its first three fields.
    EXPECT_EQ(recording.device.bus, 3u);
    EXPECT_EQ(recording.device.vendor, 1u);
    EXPECT_EQ(recording.device.product, 2u);
    // In "B: 03 01 ..." the first byte has just bit 0 set, so code 0 (ABS_X) is present and code 1
    // (ABS_Y) is not.
    EXPECT_TRUE(recording.device.hasEvent(EV_ABS, ABS_X));
    EXPECT_FALSE(recording.device.hasEvent(EV_ABS, ABS_Y));
    EXPECT_EQ(recording.events, GetParam().events);
}

// The older format: no version line, and five numbers on the A: line instead of six, as the
// resolution is absent.
const std::string kOldDescription =
    "N: Tiny\n"
    "I: 0003 0001 0002 0003\n"
    "P: 00 00 00 00 00 00 00 00\n"
    "B: 00 09 00 00 00 00 00 00 00\n"
    "B: 03 01 00 00 00 00 00 00 00\n"
    "A: 00 0 100 0 0\n";

// Times are expected as whole microseconds: 1344928693.630556 becomes 1344928693630556, and
// 0.100000 becomes 100000. Type and code are hexadecimal in the file but the value is decimal, so
// "42" stays 42. Blank lines, comment lines and a comment after the value must add no events.
INSTANTIATE_TEST_SUITE_P(
    EvemuRecording, GoodFile,
    ::testing::Values(
        GoodFileCase{"DescriptionOnly", kDescription, {}},
        // Source notes above the version line, as the shared recordings keep them.
        GoodFileCase{"VersionLineBelowNotes", "# Source: somewhere\n\n# EVEMU 1.3\n" + kDescriptionBody, {}},
        GoodFileCase{"OldFormatEpochTimes", kOldDescription + "E: 1344928693.630556 0003 0000 42\nE: 1344928693.630600 0000 0000 0\n",
                     {{1344928693630556, EV_ABS, ABS_X, 42}, {1344928693630600, EV_SYN, SYN_REPORT, 0}}},
        GoodFileCase{"CommentsAndBlankLinesBetweenEvents",
                     kDescription + "################################\n#      Waiting for events      #\n"
                     "E: 0.000001 0003 0000 -7\t# EV_ABS / ABS_X  -7\n\nE: 0.100000 0000 0000 0000\n",
                     {{1, EV_ABS, ABS_X, -7}, {100000, EV_SYN, SYN_REPORT, 0}}}),
    [](const auto& testCase) { return std::string(testCase.param.name); });

TEST(EvemuRecording, HiResFixtureKeepsIdentityCapabilitiesAndEvents) {
    const EvemuRecording recording = loadEvemuRecording(kFixtures / "hires-wheel-mouse.evemu");
    EXPECT_EQ(recording.device.name, "Coastwheel Test Hi-Res Mouse");
    EXPECT_EQ(recording.device.vendor, 0x1d50u);
    EXPECT_EQ(recording.device.product, 0xc0a5u);
    for (int code : {REL_X, REL_Y, REL_WHEEL, REL_HWHEEL, REL_WHEEL_HI_RES, REL_HWHEEL_HI_RES}) {
        EXPECT_TRUE(recording.device.hasEvent(EV_REL, code)) << code;
    }
    EXPECT_FALSE(recording.device.hasEvent(EV_REL, REL_DIAL));
    EXPECT_TRUE(recording.device.hasEvent(EV_KEY, BTN_MIDDLE));
    // An ASSERT, because the next check indexes element 14 and must not run on a shorter list.
    ASSERT_EQ(recording.events.size(), 23u);
    EXPECT_EQ(recording.events[14], (RecordedEvent{56000, EV_REL, REL_WHEEL, -1}));
}

// The *_CNT constants are one past the last valid code (KEY_CNT is KEY_MAX + 1), so they and the
// negative values probe both edges of the range. The bad changes come before the queries, which
// shows that they left nothing behind.
TEST(DeviceDescription, OutOfRangeQueriesAndChangesAreHarmless) {
    DeviceDescription device;
    device.enableEvent(EV_CNT, 0);
    device.enableEvent(EV_KEY, KEY_CNT);
    device.enableEvent(-1, -1);
    device.enableProperty(INPUT_PROP_CNT);
    // The first element spells out its type so that the list's type can be deduced; the bare
    // braces after it convert to the same pair.
    for (auto [type, code] : {std::pair{EV_CNT, 0}, {EV_KEY, KEY_CNT}, {-1, 0}, {EV_KEY, -1}}) {
        EXPECT_FALSE(device.hasEvent(type, code)) << type << " " << code;
    }
    EXPECT_FALSE(device.hasProperty(INPUT_PROP_CNT));
    EXPECT_FALSE(device.hasProperty(-1));
    // The largest valid codes must still work, which guards against a bound that is one too
    // strict. KEY_MAX is then asked of EV_REL, where it is far out of range, so setting a bit for
    // one type must not show up under another.
    device.enableEvent(EV_KEY, KEY_MAX);
    device.enableProperty(INPUT_PROP_MAX);
    EXPECT_TRUE(device.hasEvent(EV_KEY, KEY_MAX));
    EXPECT_FALSE(device.hasEvent(EV_REL, KEY_MAX));
    EXPECT_TRUE(device.hasProperty(INPUT_PROP_MAX));
}

// Classification by capabilities built in code: each case names what makes the difference.
struct KindCase {
    // `events` holds type and code pairs to enable, and `properties` holds INPUT_PROP_* numbers.
    // Both may be empty, as in the case "Nothing".
    const char* name;
    std::vector<std::pair<int, int>> events;
    std::vector<int> properties;
    DeviceKind expected;
};

// Names the case in test listings instead of dumping its bytes.
void PrintTo(const KindCase& testCase, std::ostream* out) { *out << testCase.name; }

class Classify : public ::testing::TestWithParam<KindCase> {};

// Starts from an empty description, so the bits listed in the case are all the classifier has to
// go on.
TEST_P(Classify, SortsByCapabilities) {
    DeviceDescription device;
    for (auto [type, code] : GetParam().events) device.enableEvent(type, code);
    for (int prop : GetParam().properties) device.enableProperty(prop);
    EXPECT_EQ(classifyDevice(device), GetParam().expected);
}

// The base set for the touch cases. On its own it carries no property; cases add one bit or
// property to it to show what changes the verdict.
const std::vector<std::pair<int, int>> kTouchpadBits{{EV_KEY, BTN_TOOL_FINGER}, {EV_KEY, BTN_TOUCH}, {EV_ABS, ABS_X}, {EV_ABS, ABS_Y}};

// Takes `base` by value, so the shared kTouchpadBits is copied and stays unchanged.
std::vector<std::pair<int, int>> with(std::vector<std::pair<int, int>> base, std::vector<std::pair<int, int>> more) {
    base.insert(base.end(), more.begin(), more.end());
    return base;
}

// Any one of the four wheel codes makes a wheelPointer, even beside touch bits or letter keys.
// Without a wheel, a touchpad needs BTN_TOOL_FINGER and a position, from ABS_X and ABS_Y or from
// ABS_MT_POSITION_X; INPUT_PROP_POINTER is not required. INPUT_PROP_DIRECT, BTN_TOOL_PEN or a
// single letter key such as KEY_Z turns the same bits into `other`.
INSTANTIATE_TEST_SUITE_P(
    DeviceKind, Classify,
    ::testing::Values(
        KindCase{"Nothing", {}, {}, DeviceKind::other},
        KindCase{"WheelOnly", {{EV_REL, REL_WHEEL}}, {}, DeviceKind::wheelPointer},
        KindCase{"HorizontalWheelOnly", {{EV_REL, REL_HWHEEL}}, {}, DeviceKind::wheelPointer},
        KindCase{"HiResWheelOnly", {{EV_REL, REL_WHEEL_HI_RES}}, {}, DeviceKind::wheelPointer},
        KindCase{"HiResHorizontalOnly", {{EV_REL, REL_HWHEEL_HI_RES}}, {}, DeviceKind::wheelPointer},
        KindCase{"MouseWithoutWheel", {{EV_REL, REL_X}, {EV_REL, REL_Y}, {EV_KEY, BTN_LEFT}}, {}, DeviceKind::other},
        KindCase{"WheelBeatsTouchBits", with(kTouchpadBits, {{EV_REL, REL_WHEEL}}), {}, DeviceKind::wheelPointer},
        KindCase{"Touchpad", kTouchpadBits, {INPUT_PROP_POINTER}, DeviceKind::touchpad},
        KindCase{"TouchpadWithSlotsOnly", {{EV_KEY, BTN_TOOL_FINGER}, {EV_ABS, ABS_MT_POSITION_X}}, {}, DeviceKind::touchpad},
        KindCase{"FingerToolWithoutPosition", {{EV_KEY, BTN_TOOL_FINGER}, {EV_KEY, BTN_TOUCH}}, {}, DeviceKind::other},
        KindCase{"PositionWithoutFingerTool", {{EV_KEY, BTN_TOUCH}, {EV_ABS, ABS_X}, {EV_ABS, ABS_Y}}, {}, DeviceKind::other},
        KindCase{"Touchscreen", kTouchpadBits, {INPUT_PROP_DIRECT}, DeviceKind::other},
        KindCase{"PenTablet", with(kTouchpadBits, {{EV_KEY, BTN_TOOL_PEN}}), {}, DeviceKind::other},
        KindCase{"KeyboardWithTouchBits", with(kTouchpadBits, {{EV_KEY, KEY_Q}, {EV_KEY, KEY_M}}), {}, DeviceKind::other},
        KindCase{"KeyboardWithOneLetter", with(kTouchpadBits, {{EV_KEY, KEY_Z}}), {}, DeviceKind::other},
        KindCase{"KeyboardWithWheel", {{EV_KEY, KEY_A}, {EV_KEY, KEY_Z}, {EV_REL, REL_HWHEEL}}, {}, DeviceKind::wheelPointer}),
    [](const auto& testCase) { return std::string(testCase.param.name); });

// Every recording of a real device the tests carry.
std::vector<fs::path> realRecordings() {
    std::vector<fs::path> paths;
    // With an error_code, a missing folder gives an empty iteration instead of an exception, which
    // would otherwise break off the building of the test list.
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(kRecordings, error)) {
        if (entry.path().extension() == ".evemu") paths.push_back(entry.path());
    }
    // Directory order is unspecified; sorting keeps the order of the generated tests the same from
    // run to run.
    std::sort(paths.begin(), paths.end());
    // One empty entry makes a missing or empty folder a failing case, not an empty suite.
    if (paths.empty()) paths.emplace_back();
    return paths;
}

/// What the file name promises, where it promises anything.
std::optional<DeviceKind> kindNamedBy(const std::string& fileName) {
    // Touchpad words are tried first, so a name holding both "touchpad" and "pointer" counts as a
    // touchpad. The search is case-sensitive. "xen-virtual-pointer-wheel-desc.evemu" gives
    // wheelPointer; a name with none of the words gives nullopt, and the caller skips the check.
    for (const char* word : {"touchpad", "clickpad"}) {
        if (fileName.find(word) != std::string::npos) return DeviceKind::touchpad;
    }
    for (const char* word : {"mouse", "pointer"}) {
        if (fileName.find(word) != std::string::npos) return DeviceKind::wheelPointer;
    }
    return std::nullopt;
}

// Counts without using the loader, so that a dropped or doubled event shows up as a difference
// between two independent results.
std::size_t countEventLines(const fs::path& path) {
    std::ifstream stream(path);
    std::size_t count = 0;
    for (std::string line; std::getline(stream, line);) {
        if (line.starts_with("E:")) ++count;
    }
    return count;
}

/// One of the folder's recordings, printed by its file name alone: the folder is where the
/// checkout is, which a test's name should not depend on.
struct RecordingFile {
    fs::path path;
};

void PrintTo(const RecordingFile& file, std::ostream* out) { *out << (file.path.empty() ? "no recording" : file.path.filename().string()); }

std::vector<RecordingFile> recordingFiles() {
    std::vector<RecordingFile> files;
    for (const fs::path& path : realRecordings()) files.push_back({path});
    return files;
}

class RealRecording : public ::testing::TestWithParam<RecordingFile> {};

TEST_P(RealRecording, LoadsAndIsClassifiedByWhatItIs) {
    const fs::path& path = GetParam().path;
    ASSERT_FALSE(path.empty()) << "no recordings in " << kRecordings;
    const EvemuRecording recording = loadEvemuRecording(path);
    EXPECT_FALSE(recording.device.name.empty());
    EXPECT_TRUE(recording.device.hasEvent(EV_SYN, SYN_REPORT));
    EXPECT_EQ(recording.events.size(), countEventLines(path));
    if (!recording.events.empty()) {
        EXPECT_EQ(recording.events.back(), (RecordedEvent{recording.events.back().timeMicroseconds, EV_SYN, SYN_REPORT, 0}));
        EXPECT_TRUE(std::is_sorted(recording.events.begin(), recording.events.end(),
                                   [](const auto& a, const auto& b) { return a.timeMicroseconds < b.timeMicroseconds; }));
    }
    const auto expected = kindNamedBy(path.filename().string());
    if (expected) {
        EXPECT_EQ(classifyDevice(recording.device), *expected);
    }
}

INSTANTIATE_TEST_SUITE_P(EvemuRecording, RealRecording, ::testing::ValuesIn(recordingFiles()), [](const auto& testCase) {
    std::string name = testCase.param.path.empty() ? std::string("missing") : testCase.param.path.stem().string();
    std::replace_if(name.begin(), name.end(), [](unsigned char c) { return std::isalnum(c) == 0; }, '_');
    return name;
});

/// The comment lines a recording starts with, where it names its source and licence.
std::string leadingComments(const fs::path& path) {
    std::ifstream stream(path);
    std::string comments;
    // Stops at the first line without a leading "#", and a blank line counts as one. Source and
    // licence must therefore stand in the unbroken block at the top of the file.
    for (std::string line; std::getline(stream, line) && line.starts_with("#");) comments += line + "\n";
    return comments;
}

// The recordings are others' work under the MIT licence: each one the folder holds is listed in
// its provenance table and names its source and licence itself, and the licence text is there.
TEST(EvemuRecording, EveryCarriedRecordingNamesItsSourceAndLicence) {
    std::ifstream provenance(kRecordings / "PROVENANCE.md");
    ASSERT_TRUE(provenance) << "no PROVENANCE.md in " << kRecordings;
    std::set<std::string> listed;
    for (std::string line; std::getline(provenance, line);) {
        // Skips headings, prose and the table's header and separator rows. The prefix is three
        // characters long, so the file name starts at index 3: in "| `a.evemu` |" the closing
        // backtick is at 10, and substr(3, 7) gives "a.evemu".
        if (!line.starts_with("| `")) continue;
        const std::size_t end = line.find('`', 3);
        ASSERT_NE(end, std::string::npos) << line;
        listed.insert(line.substr(3, end - 3));
        EXPECT_NE(line.find("| MIT |"), std::string::npos) << "no MIT licence in the row: " << line;
    }
    std::set<std::string> present;
    for (const fs::path& path : realRecordings()) {
        // The empty placeholder path is no recording; the check after the loop reports the empty
        // folder instead.
        if (path.empty()) continue;
        present.insert(path.filename().string());
        const std::string comments = leadingComments(path);
        EXPECT_NE(comments.find("Source:"), std::string::npos) << path << " does not name its source";
        EXPECT_NE(comments.find("MIT"), std::string::npos) << path << " does not name its licence";
    }
    EXPECT_FALSE(present.empty());
    // Compared in both directions, so that a file without a row and a row without a file are
    // reported separately and by name. set_difference needs sorted input, which std::set provides.
    std::vector<std::string> unlisted;
    std::vector<std::string> missing;
    std::set_difference(present.begin(), present.end(), listed.begin(), listed.end(), std::back_inserter(unlisted));
    std::set_difference(listed.begin(), listed.end(), present.begin(), present.end(), std::back_inserter(missing));
    EXPECT_EQ(unlisted, std::vector<std::string>{}) << "recordings without a row in PROVENANCE.md";
    EXPECT_EQ(missing, std::vector<std::string>{}) << "rows of PROVENANCE.md without their recording";
    std::ifstream licence(kRecordings / "LICENSE");
    // If the licence file cannot be opened the text is empty, and the search below fails with its
    // message.
    const std::string text{std::istreambuf_iterator<char>(licence), std::istreambuf_iterator<char>()};
    EXPECT_NE(text.find("Permission is hereby granted, free of charge"), std::string::npos) << "the MIT licence text";
}

// Facts each file states in its own lines, checked against what the loader makes of them.
struct KnownRecordingCase {
    // `capability` is one type and code pair the device must have. `first` is compared when
    // `events` is not zero, so description-only files leave it as {}.
    const char* file;
    const char* name;
    unsigned bus, vendor, product;
    std::size_t events;
    RecordedEvent first;
    std::pair<int, int> capability;
};

// Names the case in test listings instead of dumping its bytes.
void PrintTo(const KnownRecordingCase& testCase, std::ostream* out) { *out << testCase.file; }

class KnownRecording : public ::testing::TestWithParam<KnownRecordingCase> {};

TEST_P(KnownRecording, MatchesTheFile) {
    const EvemuRecording recording = loadEvemuRecording(kRecordings / GetParam().file);
    EXPECT_EQ(recording.device.name, GetParam().name);
    EXPECT_EQ(recording.device.bus, GetParam().bus);
    EXPECT_EQ(recording.device.vendor, GetParam().vendor);
    EXPECT_EQ(recording.device.product, GetParam().product);
    EXPECT_TRUE(recording.device.hasEvent(GetParam().capability.first, GetParam().capability.second));
    ASSERT_EQ(recording.events.size(), GetParam().events);
    // front() on an empty list is undefined, and description-only recordings have no first event
    // to compare.
    if (GetParam().events > 0) {
        EXPECT_EQ(recording.events.front(), GetParam().first);
    }
}

// These values are copied from the recordings, so replacing a file there means updating its row
// here. The three files ending in "-desc" hold no events, hence the count 0 and the empty first
// event.
INSTANTIATE_TEST_SUITE_P(
    EvemuRecording, KnownRecording,
    ::testing::Values(
        KnownRecordingCase{"synaptics-clickpad-ps2-two-finger-scroll-down.evemu", "SynPS/2 Synaptics TouchPad", 0x11, 0x2, 0x7, 332,
                           {1344928693630556, EV_ABS, ABS_MT_TRACKING_ID, 8}, {EV_ABS, ABS_MT_SLOT}},
        KnownRecordingCase{"synaptics-touchpad-ps2-nonmt-two-finger-scroll-down.evemu", "SynPS/2 Synaptics TouchPad", 0x11, 0x2, 0x7, 251,
                           {1342689762491899, EV_ABS, ABS_X, 3209}, {EV_KEY, BTN_TOOL_DOUBLETAP}},
        // Version line below the source notes and A: lines with resolution.
        KnownRecordingCase{"libinput-litest-mouse-apple-magicmouse-desc.evemu", "Apple Magic Mouse", 0x5, 0x5ac, 0x30d, 0, {},
                           {EV_ABS, ABS_MT_POSITION_X}},
        KnownRecordingCase{"pixart-usb-optical-mouse-wheel-desc.evemu", "PIXART USB OPTICAL MOUSE", 0x3, 0x93a, 0x2510, 0, {},
                           {EV_REL, REL_WHEEL}},
        KnownRecordingCase{"xen-virtual-pointer-wheel-desc.evemu", "Xen Virtual Pointer", 0x1, 0x5853, 0xfffe, 0, {},
                           {EV_ABS, ABS_Y}}),
    [](const auto& testCase) {
        // For example, "xen-virtual-pointer-wheel-desc.evemu" becomes
        // "xen_virtual_pointer_wheel_desc".
        std::string name = fs::path(testCase.param.file).stem().string();
        std::replace_if(name.begin(), name.end(), [](unsigned char c) { return std::isalnum(c) == 0; }, '_');
        return name;
    });

}  // namespace
}  // namespace coastwheel::linux_platform
