// Recordings merged into one script, and the JSON lines printed for a record.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "programs/replay/recording_script.hpp"
#include "programs/replay/replay_output.hpp"
#include "support/temporary_folder.hpp"

namespace coastwheel::replay {
namespace {

// Checks the two ends of a replay: how recordings become one time-ordered run of events, and how
// the resulting records are printed. The first half feeds fixtures and recordings written on the
// spot to `loadRecordingScript`, which gives all events at once, and to `RecordingStream`, which
// gives them one by one, and requires both to agree. The second half prints hand-made records,
// whole and in batches, and compares the text. Recordings made here borrow the device description
// of a fixture and add wheel frames of their own, in a temporary folder per test.
std::string fixture(const std::string& name) { return std::string(COASTWHEEL_REPLAY_FIXTURES) + "/" + name; }

// Devices are numbered in the order the files are given. Both files begin at 0 here, and the event
// of device 0 comes first at that shared time.
TEST(RecordingScriptTest, RecordingsAreMergedByTimeFromTheFirstInput) {
    const auto script = loadRecordingScript({fixture("one-detent-up.evemu"), fixture("late-wheel.evemu")},
                                            linux_platform::WheelSettings{10.0f, 0.0f});
    ASSERT_EQ(script.devices.size(), 2u);
    std::vector<std::pair<std::int64_t, std::size_t>> order;
    for (const auto& event : script.events)
        order.emplace_back(std::chrono::duration_cast<std::chrono::milliseconds>(event.at).count(), event.device);
    EXPECT_EQ(order, (std::vector<std::pair<std::int64_t, std::size_t>>{{0, 0}, {0, 1}, {20, 1}}))
        << "the later file's times count from the earliest first event of all";
    EXPECT_EQ(script.events[2].event.location(), (platform::Point{5, -3})) << "relative motion sets the location";
    // One horizontal detent at the 10 pixels set above, with the sign of its direction.
    EXPECT_EQ(script.events[2].event.delta(platform::Axis::horizontal), -10.0);
}

/// The description lines of a fixture, without its events.
std::string descriptionOf(const std::string& name) {
    std::ifstream file(fixture(name));
    std::string description;
    // Keeps each line that is not an event; getline strips the line end, so it is put back for the
    // parser.
    for (std::string line; std::getline(file, line);)
        if (!line.starts_with("E:")) description += line + "\n";
    return description;
}

/// A vertical hi-res wheel frame of the test mouse: `units` of REL_WHEEL_HI_RES at `time`.
std::string wheelFrame(const std::string& time, int units) {
    // The second line is the SYN_REPORT with which Linux input ends a frame; the wheel motion
    // before it belongs to that frame.
    return "E: " + time + " 0002 000b " + std::to_string(units) + "\nE: " + time + " 0000 0000 0000\n";
}

// An event reduced to what the merge decides: when, from which file, and a delta that tells the
// frames apart. Equality is defaulted so whole vectors can be compared.
struct Timed {
    std::int64_t microseconds;
    std::size_t device;
    double axis1;
    friend bool operator==(const Timed&, const Timed&) = default;
};

// Makes a failed comparison readable as a list of times, devices and deltas.
std::ostream& operator<<(std::ostream& out, const Timed& t) {
    return out << "{" << t.microseconds << " us, device " << t.device << ", " << t.axis1 << "}";
}

// Keeps the order of the script and does not sort, since that order is what the tests check.
std::vector<Timed> timeline(const RecordingScript& script) {
    std::vector<Timed> out;
    for (const auto& event : script.events)
        out.push_back({std::chrono::duration_cast<std::chrono::microseconds>(event.at).count(), event.device,
                       event.event.delta(platform::Axis::vertical)});
    return out;
}

// At 120 units to a detent of 10 pixels, each frame has a delta of its own: 360 units from the
// first file become 30. Its time of 20 ms, less the 5 ms at which the second file starts, gives
// 15000 us, ahead of the second file's -20 at the same time.
TEST(RecordingScriptTest, MergedAsTheFilesAreReadInTimeOrderWithFileThenFrameOrderAtEqualTimes) {
    const testing::TemporaryFolder folder("recording-stream");
    const std::string mouse = descriptionOf("late-wheel.evemu");
    // The first file's times go back once (a recording put together from two); the second is in order.
    std::ofstream(folder.path() / "a.evemu") << mouse + wheelFrame("0.010000", 120) + wheelFrame("0.030000", 240) +
                                                     wheelFrame("0.020000", 360) + wheelFrame("0.030000", 480);
    // The stream is a temporary, closed at the end of the statement, so the file is complete on
    // disk before it is loaded.
    std::ofstream(folder.path() / "b.evemu") << mouse + wheelFrame("0.005000", -120) + wheelFrame("0.020000", -240) +
                                                     wheelFrame("0.030000", -360);
    const auto script = loadRecordingScript({folder.path() / "a.evemu", folder.path() / "b.evemu"},
                                            linux_platform::WheelSettings{10.0f, 0.0f});
    // Times from b's first event (5 ms); a's frames sorted by time, file order kept among equal times.
    EXPECT_EQ(timeline(script), (std::vector<Timed>{{0, 1, -10.0},
                                                    {5000, 0, 10.0},
                                                    {15000, 0, 30.0},
                                                    {15000, 1, -20.0},
                                                    {25000, 0, 20.0},
                                                    {25000, 0, 40.0},
                                                    {25000, 1, -30.0}}));
}

TEST(RecordingScriptTest, ARecordingThatCannotBeUsedFailsBeforeAnyEventIsGiven) {
    const testing::TemporaryFolder folder("recording-stream");
    const std::string mouse = descriptionOf("late-wheel.evemu");
    std::string events;
    // Five digits after "0.0" give six decimals, from 0.010000 to 0.011999: 2000 frames in time
    // order, 1 us apart.
    for (int i = 0; i < 2000; ++i) events += wheelFrame("0.0" + std::to_string(10000 + i), 120);
    std::ofstream(folder.path() / "good.evemu") << mouse + events;
    // Broken at its very end, long after the first file's events.
    std::ofstream(folder.path() / "late-fault.evemu") << mouse + events + "E: 9.000000 0002 000b\n";
    try {
        // The constructor itself must throw, before `next` can be called. The call to `next`
        // inside FAIL only serves the message when no exception came.
        RecordingStream stream({folder.path() / "good.evemu", folder.path() / "late-fault.evemu"},
                               linux_platform::WheelSettings{10.0f, 0.0f});
        FAIL() << "the stream was made; its first event: " << (stream.next() ? "given" : "none");
    } catch (const linux_platform::RecordingError& error) {
        const std::string message = error.what();
        EXPECT_NE(message.find("late-fault.evemu: malformed event line"), std::string::npos) << message;
    }
}

/// A recording of the test mouse `frames` hi-res frames long, 1 ms apart from 1 s, the frame
/// numbered `backAt` (when there is one) put back 0.5 s.
std::string longWheelRecording(int frames, int backAt = -1) {
    std::string text = descriptionOf("late-wheel.evemu");
    char time[32];
    for (int n = 0; n < frames; ++n) {
        // With `backAt` 40'000 that frame lands at 40.5 s while the one before it is at 40.999 s,
        // so time goes back once. The default of -1 matches no frame.
        const long at = 1'000'000 + n * 1000L - (n == backAt ? 500'000 : 0);
        // The microseconds are padded to six digits: 1'001'000 must read 1.001000, since 1.1000
        // would be another time.
        std::snprintf(time, sizeof time, "%ld.%06ld", at / 1'000'000, at % 1'000'000);
        text += wheelFrame(time, n % 2 == 0 ? 120 : -120);
    }
    return text;
}

// The limit applies to files that need sorting, not to long ones as such: both recordings have
// 50'000 frames and exceed the limit, and only the one whose time goes back is refused.
TEST(RecordingStreamTest, AFileLargerThanWhatIsHeldStreamsAndOneThatMustBeSortedWholeIsRefused) {
    constexpr std::uintmax_t kHeld = std::uintmax_t{1} << 20;
    const testing::TemporaryFolder folder("recording-stream");
    const std::string inOrder = longWheelRecording(50'000);
    // Proves the file is over twice the limit, so reading it to the end cannot succeed by holding
    // all of it within the bound.
    ASSERT_GT(inOrder.size(), 2 * kHeld);
    std::ofstream(folder.path() / "in-order.evemu") << inOrder;
    const linux_platform::WheelSettings settings{10.0f, 0.0f};
    // What the stream gives under the small bound is what the whole script holds.
    RecordingStream stream({folder.path() / "in-order.evemu"}, settings, kHeld);
    const RecordingScript whole = loadRecordingScript({folder.path() / "in-order.evemu"}, settings);
    ASSERT_EQ(whole.events.size(), 50'000u);
    // ASSERT ends the test at the first difference; EXPECT could report thousands of them.
    for (const ScriptedEvent& expected : whole.events) {
        const auto event = stream.next();
        ASSERT_TRUE(event);
        ASSERT_EQ(event->at, expected.at);
        ASSERT_EQ(event->event.delta(platform::Axis::vertical), expected.event.delta(platform::Axis::vertical));
    }
    // After the last event `next` gives an empty result, so the stream holds no more than the
    // script.
    EXPECT_FALSE(stream.next());
    // One frame out of time order: the file is sorted whole, so it is held to the bound.
    std::ofstream(folder.path() / "goes-back.evemu") << longWheelRecording(50'000, 40'000);
    // Refusal comes from the constructor, as with a malformed file, and the message must name the
    // file, the reason and the limit: 1 << 20 bytes are the 1 MiB it speaks of.
    try {
        RecordingStream sorted({folder.path() / "goes-back.evemu"}, settings, kHeld);
        FAIL() << "a file sorted whole past the bound was taken";
    } catch (const linux_platform::RecordingError& error) {
        const std::string message = error.what();
        EXPECT_NE(message.find("goes-back.evemu: its events go back in time, so it is sorted in memory to be replayed, and "
                               "it is larger than 1 MiB"),
                  std::string::npos)
            << message;
    }
}

/// Records of every kind the printers tell apart, in the order a replay could make them.
std::vector<sim::Record> mixedRecords() {
    // Covers pass, drop, post and observe, a gesture and a notification. The two posts have
    // another record between them, so batches of any tested size separate them.
    std::vector<sim::Record> records;
    records.push_back({std::chrono::milliseconds(0), sim::RecordKind::pass, platform::Event::scroll(-10.0, 0.0, 0.0, {}), {1}, true});
    records.push_back({std::chrono::milliseconds(1), sim::RecordKind::tapEnabled, platform::Event(platform::EventType::scroll)});
    records.push_back({std::chrono::milliseconds(2), sim::RecordKind::drop, platform::Event::scroll(4.0, 0.0, 0.0, {}), {1}, true});
    records.push_back({std::chrono::milliseconds(3), sim::RecordKind::pass, platform::Event::gesture(2), {2}, true});
    records.push_back({std::chrono::milliseconds(75), sim::RecordKind::post, platform::Event::scroll(7.0, 0.0, 0.0, {3, 4}), {1}, true});
    records.push_back({std::chrono::milliseconds(80), sim::RecordKind::observe, platform::Event::scroll(1.5, 0.0, 0.0, {}), {2}, true});
    records.push_back({std::chrono::milliseconds(100), sim::RecordKind::post, platform::Event::scroll(3.0, 0.0, 0.0, {3, 4}), {1}, true});
    return records;
}

class ReplayPrinterBatches : public ::testing::TestWithParam<std::size_t> {};

// Batches of 2 split the seven records into 2, 2, 2 and 1. The account's totals must therefore be
// carried from one `print` to the next until `finish` writes them.
TEST_P(ReplayPrinterBatches, PrintAsMuchAsAllRecordsAtOnceInBothFormats) {
    const auto records = mixedRecords();
    const std::optional<std::string> stats = "Scrolled 10 pixels.";
    for (const bool json : {true, false}) {
        std::ostringstream whole;
        if (json) printJsonLines(whole, records, stats);
        else printAccount(whole, records, stats);
        std::ostringstream batched;
        ReplayPrinter printer(batched, json);
        for (std::size_t at = 0; at < records.size(); at += GetParam()) {
            const auto end = records.begin() + static_cast<std::ptrdiff_t>(std::min(records.size(), at + GetParam()));
            // Each batch is a temporary that is gone after the call, so the printer cannot rely on
            // earlier records still being there.
            printer.print(std::vector<sim::Record>(records.begin() + static_cast<std::ptrdiff_t>(at), end));
        }
        printer.finish(stats);
        EXPECT_EQ(batched.str(), whole.str()) << (json ? "--jsonl" : "account");
        // Two outputs that both left out the observed record would be equal, so its presence is
        // checked separately.
        EXPECT_NE(whole.str().find(json ? "\"kind\":\"observe\"" : "2 posted, 1 observed"), std::string::npos) << whole.str();
    }
}

INSTANTIATE_TEST_SUITE_P(BatchSizes, ReplayPrinterBatches, ::testing::Values(1u, 2u, 3u),
                         [](const ::testing::TestParamInfo<std::size_t>& size) { return "by_" + std::to_string(size.param); });

// The 3 ns beyond 325 ms vanish in the printed time, and -0.0 keeps its sign. A passed gesture is
// printed with the kind "gesture", the notification at 1 ms gives no line, and without statistics
// the summary has no "stats" field. Lines follow the order of the records, not their times.
TEST(ReplayOutputTest, JsonLinesKeepTheSignOfZeroAndSkipNotifications) {
    std::vector<sim::Record> records;
    records.push_back({std::chrono::nanoseconds(325'000'003), sim::RecordKind::pass,
                       platform::Event::scroll(-0.0, 2.5, 0.0, {}), {1}, true});
    records.push_back({std::chrono::milliseconds(1), sim::RecordKind::tapEnabled, platform::Event(platform::EventType::scroll)});
    records.push_back({std::chrono::milliseconds(2), sim::RecordKind::pass, platform::Event::gesture(3), {1}, true});
    std::ostringstream out;
    printJsonLines(out, records, std::nullopt);
    EXPECT_EQ(out.str(), R"({"t":325.0,"kind":"pass","axis1":-0.0,"axis2":2.5,"axis3":0.0}
{"t":2.0,"kind":"gesture","touches":3}
{"kind":"summary"}
)");
}

}  // namespace
}  // namespace coastwheel::replay
