// Raw input_event records: grouping into frames, and what frames and posts become on the way out.

#include "platform/linux/input/input_filter.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <optional>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

// Records compare by every byte: what passes must be byte-identical. Beside the type, for ADL.
bool operator==(const input_event& a, const input_event& b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// Stays in the global namespace beside input_event, where argument-dependent lookup finds it, so a
// failed expectation shows the fields instead of raw bytes.
void PrintTo(const input_event& r, std::ostream* out) {
    *out << "{" << r.input_event_sec << "." << r.input_event_usec << " type " << r.type << " code " << r.code
         << " value " << r.value << "}";
}

namespace coastwheel::linux_platform {
namespace {

// Takes seconds and microseconds as long so that the saturation test can pass the limits of the
// type straight into the timeval.
InputRecord at(long sec, long usec, std::uint16_t type, std::uint16_t code, std::int32_t value) {
    timeval time{};
    time.tv_sec = sec;
    time.tv_usec = usec;
    return makeRecord(time, type, code, value);
}
// Records of one frame share the device's timestamp.
InputRecord ev(std::uint16_t type, std::uint16_t code, std::int32_t value) { return at(1000, 250, type, code, value); }
// Carries the same timestamp as ev(), which matters because records compare by every byte: a
// report with another time would not match the expected one.
const InputRecord kReport = ev(EV_SYN, SYN_REPORT, 0);

using Records = std::vector<InputRecord>;

// Three feeds cut two records at awkward places. 7 bytes give nothing; the next size + 1 bytes
// make size + 8 in total, so one record comes out and 8 bytes wait; the rest completes the second
// record and leaves the 10 extra bytes pending.
TEST(RecordReaderTest, RecordsSplitAnywhereComeOutWholeAndTheRestIsCounted) {
    const Records records{ev(EV_REL, REL_X, 3), kReport};
    // The 10 extra bytes are fewer than one record, so they can never come out as a third one.
    std::vector<std::byte> bytes(sizeof(InputRecord) * 2 + 10);
    std::memcpy(bytes.data(), records.data(), sizeof(InputRecord) * 2);
    RecordReader reader;
    EXPECT_TRUE(reader.feed(std::span(bytes).first(7)).empty());
    EXPECT_EQ(reader.pendingBytes(), 7u);
    EXPECT_EQ(reader.feed(std::span(bytes).subspan(7, sizeof(InputRecord) + 1)), Records{records[0]});
    EXPECT_EQ(reader.feed(std::span(bytes).subspan(sizeof(InputRecord) + 8)), Records{records[1]});
    EXPECT_EQ(reader.pendingBytes(), 10u) << "the bytes after the last whole record";
}

// Seconds and microseconds are folded into one signed 64-bit count. Both the multiplication and
// the addition can leave its range, and either must end at the nearest limit instead of wrapping.
TEST(ToRecordedEventTest, TimesBeyondSixtyFourBitMicrosecondsSaturate) {
    constexpr long kMax = std::numeric_limits<long>::max();
    constexpr long kMin = std::numeric_limits<long>::min();
    constexpr std::int64_t kLatest = std::numeric_limits<std::int64_t>::max();
    constexpr std::int64_t kEarliest = std::numeric_limits<std::int64_t>::min();
    // The second row shows a negative time: -2 s plus 999'999 us is -1'000'001 us.
    // 72057598332961280 s would wrap to a positive 64-bit product, so looking at the sign alone
    // would not reveal the overflow. In the last two rows the product still fits and it is the
    // added microseconds that overflow.
    const std::vector<std::tuple<long, long, std::int64_t>> cases{
        {1000, 250, 1'000'000'250},
        {-2, 999'999, -1'000'001},
        {kMax, 0, kLatest},
        {kMin, 0, kEarliest},
        {72057598332961280, 0, kLatest},
        {kLatest / 1'000'000, kMax, kLatest},
        {kEarliest / 1'000'000, kMin, kEarliest}};
    for (const auto& [sec, usec, expected] : cases) {
        const RecordedEvent event = toRecordedEvent(at(sec, usec, EV_REL, REL_WHEEL, -2));
        EXPECT_EQ(event.timeMicroseconds, expected) << sec << " s " << usec << " us";
        // Compares the whole event, so type, code and value must come through unchanged even when
        // the time was clamped.
        EXPECT_EQ(event, (RecordedEvent{expected, EV_REL, REL_WHEEL, -2}));
    }
}

// The report belongs to the frame it ends and is its last record. feed() returns nothing until
// then, and afterwards finish() has nothing left to give.
TEST(RawFrameSplitterTest, FramesEndAtSynReport) {
    RawFrameSplitter splitter;
    EXPECT_FALSE(splitter.feed(ev(EV_REL, REL_X, 1)));
    EXPECT_FALSE(splitter.feed(ev(EV_REL, REL_WHEEL, 1)));
    const auto frame = splitter.feed(kReport);
    ASSERT_TRUE(frame);
    EXPECT_EQ(frame->records, (Records{ev(EV_REL, REL_X, 1), ev(EV_REL, REL_WHEEL, 1), kReport}));
    EXPECT_FALSE(frame->incomplete);
    EXPECT_FALSE(frame->dropped);
    EXPECT_FALSE(splitter.finish());
}

// After SYN_DROPPED the kernel's event stream has a gap, so what follows up to the next report is
// only part of a frame. The splitter has to remember this between calls: the cut group and the
// tail are both incomplete, but only the group that holds the SYN_DROPPED record is marked
// dropped.
TEST(RawFrameSplitterTest, SynDroppedCutsItsFrameAndMakesTheTailUpToTheNextReportIncomplete) {
    RawFrameSplitter splitter;
    const InputRecord dropped = ev(EV_SYN, SYN_DROPPED, 0);
    EXPECT_FALSE(splitter.feed(ev(EV_KEY, BTN_LEFT, 1)));
    const auto cut = splitter.feed(dropped);
    ASSERT_TRUE(cut);
    EXPECT_EQ(cut->records, (Records{ev(EV_KEY, BTN_LEFT, 1), dropped}));
    EXPECT_TRUE(cut->incomplete);
    EXPECT_TRUE(cut->dropped);

    // The tail is gathered like any other frame, one record at a time, and is handed out only at
    // its report.
    EXPECT_FALSE(splitter.feed(ev(EV_REL, REL_WHEEL, 1)));
    const auto tail = splitter.feed(kReport);
    ASSERT_TRUE(tail);
    EXPECT_EQ(tail->records, (Records{ev(EV_REL, REL_WHEEL, 1), kReport}));
    EXPECT_TRUE(tail->incomplete);
    EXPECT_FALSE(tail->dropped);

    // The report of the tail clears the remembered gap; without that reset each later frame would
    // be treated as incomplete too.
    EXPECT_FALSE(splitter.feed(ev(EV_REL, REL_WHEEL, 1)));
    const auto next = splitter.feed(kReport);
    ASSERT_TRUE(next);
    EXPECT_FALSE(next->incomplete) << "the frame after the tail is whole again";
}

// finish() hands out the records still waiting for a report and empties the splitter, so a second
// call returns nothing.
TEST(RawFrameSplitterTest, AFrameCutOffByTheEndOfInputIsIncomplete) {
    RawFrameSplitter splitter;
    splitter.feed(ev(EV_KEY, BTN_LEFT, 0));
    const auto rest = splitter.finish();
    ASSERT_TRUE(rest);
    EXPECT_EQ(rest->records, Records{ev(EV_KEY, BTN_LEFT, 0)});
    EXPECT_TRUE(rest->incomplete);
    EXPECT_FALSE(splitter.finish());
}

TEST(RawFrameSplitterTest, ChunksCutAnywhereGiveTheSameGroupsAsOneRecordAtATime) {
    // Holds four finished groups: a whole frame, one cut by SYN_DROPPED, its incomplete tail and
    // another whole frame. The last record has no report and must stay behind for finish().
    const Records stream{ev(EV_REL, REL_X, 1),     ev(EV_REL, REL_WHEEL, 1), kReport,
                         ev(EV_KEY, BTN_LEFT, 1),  ev(EV_SYN, SYN_DROPPED, 0), ev(EV_REL, REL_WHEEL, 2),
                         kReport,                  ev(EV_REL, REL_HWHEEL, -1), kReport, ev(EV_REL, REL_Y, 4)};
    struct Group {
        Records records;
        bool incomplete;
        bool dropped;
        bool operator==(const Group&) const = default;
    };
    // Feeding one record at a time gives the reference that the chunked runs are measured against.
    std::vector<Group> expected;
    RawFrameSplitter single;
    for (const InputRecord& record : stream)
        if (auto frame = single.feed(record)) expected.push_back({frame->records, frame->incomplete, frame->dropped});
    ASSERT_EQ(expected.size(), 4u);
    // Runs from 0 to the full size inclusive, so either chunk may be empty; an empty chunk must
    // produce no group and still return true.
    for (std::size_t cut = 0; cut <= stream.size(); ++cut) {
        RawFrameSplitter chunked;
        std::vector<Group> groups;
        // Copies the records out of the view, so the comparison after both split() calls does not
        // depend on how long a view stays valid. Returning true asks for the next group.
        auto collect = [&](const RawFrameView& frame) {
            groups.push_back({{frame.records.begin(), frame.records.end()}, frame.incomplete, frame.dropped});
            return true;
        };
        EXPECT_TRUE(chunked.split(std::span(stream).first(cut), collect));
        // Goes on with the same splitter: a frame begun in the first chunk, or a gap seen there,
        // must carry over into this one.
        EXPECT_TRUE(chunked.split(std::span(stream).subspan(cut), collect));
        EXPECT_TRUE(groups == expected) << "cut after " << cut << " records";
        const auto rest = chunked.finish();
        ASSERT_TRUE(rest) << "cut after " << cut << " records";
        EXPECT_EQ(rest->records, Records{ev(EV_REL, REL_Y, 4)});
    }
}

TEST(RawFrameSplitterTest, SplitStopsWhenTheCallbackSaysSo) {
    const Records stream{ev(EV_REL, REL_X, 1), kReport, ev(EV_REL, REL_X, 2), kReport};
    RawFrameSplitter splitter;
    int calls = 0;
    // The first call makes calls 1, and 1 < 1 is false, so split() stops there and passes the
    // refusal on as its own result. The second frame in the stream is not delivered.
    EXPECT_FALSE(splitter.split(stream, [&](const RawFrameView&) { return ++calls < 1; }));
    EXPECT_EQ(calls, 1);
}

// The caller writes straight into the reader's buffer: space() gives the room, commit() tells how
// many bytes arrived and returns the whole records. Bytes of a split record stay in the reader
// until a later commit completes them.
TEST(RecordReaderTest, CommitHandsOutTheRecordsReadIntoSpaceAndKeepsTheSplitRecord) {
    const Records records{ev(EV_REL, REL_X, 3), kReport, ev(EV_REL, REL_Y, 1)};
    const auto* bytes = reinterpret_cast<const std::byte*>(records.data());
    RecordReader reader;
    // Two whole records and half of the third, then the rest of it.
    const std::size_t first = 2 * sizeof(InputRecord) + sizeof(InputRecord) / 2;
    std::span<std::byte> space = reader.space();
    // Room for kCapacity whole records is promised, which also makes the copy of two and a half
    // records below fit.
    ASSERT_GE(space.size(), RecordReader::kCapacity * sizeof(InputRecord));
    std::memcpy(space.data(), bytes, first);
    const auto whole = reader.commit(first);
    EXPECT_EQ(Records(whole.begin(), whole.end()), (Records{records[0], records[1]}));
    EXPECT_EQ(reader.pendingBytes(), sizeof(InputRecord) / 2);
    // The space is asked for again after the commit, because the new bytes must land right behind
    // the half record that is still pending.
    space = reader.space();
    // Subtracting the half already sent, instead of sending size / 2 again, makes the two parts
    // add up to one record even if the size were odd.
    std::memcpy(space.data(), bytes + first, sizeof(InputRecord) - sizeof(InputRecord) / 2);
    const auto last = reader.commit(sizeof(InputRecord) - sizeof(InputRecord) / 2);
    EXPECT_EQ(Records(last.begin(), last.end()), Records{records[2]});
    EXPECT_EQ(reader.pendingBytes(), 0u);
}

struct DecodeCase {
    // Becomes part of the test's name, so it must be unique in the suite and hold only letters and
    // digits.
    const char* name;
    Records frame;
    // nullopt means that the frame has no scroll code at all, which is different from deltas of
    // zero.
    std::optional<ScrollDeltas> expected;
    friend void PrintTo(const DecodeCase& tested, std::ostream* out) { *out << tested.name; }
};

class DecodeFrameTest : public ::testing::TestWithParam<DecodeCase> {};

// One detent is 120 hi-res units and 10.0f is the pixels it stands for, so 30 units give 30 / 120
// * 10 = 2.5 pixels. Where both codes appear, the click repeats the hi-res movement and must not
// be added: one click with 120 units is 10 pixels, not 20. Clicks alone count 120 units each, so
// -2 gives -20.
TEST_P(DecodeFrameTest, ReadsTheStreamAsAHiResWheelAndHWheelDevice) {
    EXPECT_EQ(decodeFrame(GetParam().frame, 10.0f), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Frames, DecodeFrameTest,
    ::testing::Values(
        DecodeCase{"HiResWinsOverItsClick", {ev(EV_REL, REL_WHEEL, 1), ev(EV_REL, REL_WHEEL_HI_RES, 120), kReport},
                   ScrollDeltas{10.0, 0.0}},
        DecodeCase{"ClicksAloneCount120Each", {ev(EV_REL, REL_WHEEL, -2), ev(EV_REL, REL_HWHEEL, 1), kReport},
                   ScrollDeltas{-20.0, 10.0}},
        DecodeCase{"PartialDetent", {ev(EV_REL, REL_HWHEEL_HI_RES, 30), kReport}, ScrollDeltas{0.0, 2.5}},
        DecodeCase{"NoScrollCode", {ev(EV_REL, REL_X, 4), kReport}, std::nullopt}),
    [](const auto& tested) { return std::string(tested.param.name); });

TEST(AnsweredFrameTest, APassedFrameKeepsItsOtherRecordsThenTheDeltasWheelCodesThenItsReportInOneFrame) {
    WheelEncoder encoder;
    // The wheel codes come first here: on the way out they follow the other records.
    const Records frame{ev(EV_REL, REL_WHEEL_HI_RES, 120), ev(EV_REL, REL_WHEEL, 1), ev(EV_REL, REL_X, 2),
                        ev(EV_KEY, BTN_LEFT, 1), kReport};
    // -10 pixels at 10 per detent are -120 units, hence one click of -1 and a hi-res value of
    // -120, in that order. The wheel values that came in, +1 and +120, are replaced and not added
    // to.
    EXPECT_EQ(answeredFrame(frame, ScrollDeltas{-10.0, 0.0}, encoder, 10.0f),
              (Records{ev(EV_REL, REL_X, 2), ev(EV_KEY, BTN_LEFT, 1), ev(EV_REL, REL_WHEEL, -1),
                       ev(EV_REL, REL_WHEEL_HI_RES, -120), kReport}));
}

// The incoming wheel code has microsecond 1 and the report 99. The outgoing codes are newly made
// and take 99, and the hi-res code appears although the frame had only a click.
TEST(AnsweredFrameTest, WheelCodesTakeTheTimeOfTheFramesReport) {
    WheelEncoder encoder;
    const InputRecord report = at(7, 99, EV_SYN, SYN_REPORT, 0);
    const Records frame{at(7, 1, EV_REL, REL_HWHEEL, 1), report};
    EXPECT_EQ(answeredFrame(frame, ScrollDeltas{0.0, 10.0}, encoder, 10.0f),
              (Records{at(7, 99, EV_REL, REL_HWHEEL, 1), at(7, 99, EV_REL, REL_HWHEEL_HI_RES, 120), report}));
}

struct DeletedCase {
    const char* name;
    Records frame;
    // Empty when nothing is to be sent, not even a report.
    Records expected;
    friend void PrintTo(const DeletedCase& tested, std::ostream* out) { *out << tested.name; }
};

class DeletedFrameTest : public ::testing::TestWithParam<DeletedCase> {};

// nullopt as the deltas deletes the scroll. The other records go on with their report, but when
// none remain the report goes too, so no empty frame is sent.
TEST_P(DeletedFrameTest, LosesOnlyItsScrollCodes) {
    WheelEncoder encoder;
    EXPECT_EQ(answeredFrame(GetParam().frame, std::nullopt, encoder, 10.0f), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Frames, DeletedFrameTest,
    ::testing::Values(DeletedCase{"WithMotion", {ev(EV_REL, REL_X, 2), ev(EV_REL, REL_WHEEL, 1), kReport},
                                  {ev(EV_REL, REL_X, 2), kReport}},
                      DeletedCase{"OnlyScrollCodesVanishWhole",
                                  {ev(EV_REL, REL_WHEEL, 1), ev(EV_REL, REL_WHEEL_HI_RES, 120), kReport},
                                  {}}),
    [](const auto& tested) { return std::string(tested.param.name); });

// Zero deltas are not the same as nullopt: the frame was passed, so its report still goes out even
// with nothing before it. The -0.0 makes sure that a negative zero does not produce a horizontal
// record.
TEST(AnsweredFrameTest, APassedFrameWhoseDeltasEncodeToNothingIsABareReport) {
    WheelEncoder encoder;
    const Records frame{ev(EV_REL, REL_WHEEL_HI_RES, 1), kReport};
    EXPECT_EQ(answeredFrame(frame, ScrollDeltas{0.0, -0.0}, encoder, 10.0f), Records{kReport});
}

// Takes neither deltas nor an encoder, so an incomplete frame cannot change the click remainder.
// The SYN_DROPPED record itself is kept, and so is the button release before it.
TEST(IncompleteFrameTest, DropsScrollCodesAndKeepsEverythingElse) {
    const InputRecord dropped = ev(EV_SYN, SYN_DROPPED, 0);
    EXPECT_EQ(incompleteFrame(Records{ev(EV_KEY, BTN_LEFT, 0), ev(EV_REL, REL_WHEEL, 1), dropped}),
              (Records{ev(EV_KEY, BTN_LEFT, 0), dropped}));
}

// Hi-res units go out at once, while clicks wait until 120 units have gathered in the encoder. 7
// pixels are 84 units and no click; 4 more are 48, making 132, so one click goes out and 12
// remain; 1 more is 12, making 24 and no click. Zero pixels give just the report.
TEST(PostedFrameTest, MomentumTicksShareTheStreamsClickRemainderAndTheLastIsABareReport) {
    WheelEncoder encoder;
    timeval now{};
    now.tv_sec = 5;
    // Captures the encoder by reference, so the remainder of one post reaches the next.
    auto posted = [&](double pixels) { return postedFrame(ScrollDeltas{pixels, 0.0}, encoder, 10.0f, now); };
    const InputRecord report = at(5, 0, EV_SYN, SYN_REPORT, 0);
    EXPECT_EQ(posted(7.0), (Records{at(5, 0, EV_REL, REL_WHEEL_HI_RES, 84), report}));
    EXPECT_EQ(posted(4.0), (Records{at(5, 0, EV_REL, REL_WHEEL, 1), at(5, 0, EV_REL, REL_WHEEL_HI_RES, 48), report}));
    EXPECT_EQ(posted(1.0), (Records{at(5, 0, EV_REL, REL_WHEEL_HI_RES, 12), report}));
    EXPECT_EQ(posted(0.0), Records{report});
}

TEST(RecordBatchTest, HoldsWhatTheVectorsHoldInOrderThroughGrowthAndClears) {
    // The per-frame path writes into a RecordBatch; the same frames into vectors are the reference.
    WheelEncoder batchEncoder;
    // Each side needs its own encoder because encoding changes the click remainder. With a shared
    // one, the second call for the same deltas would start from another remainder and could give
    // other clicks.
    WheelEncoder vectorEncoder;
    RecordBatch batch;
    Records expected;
    const Records motion{ev(EV_REL, REL_X, 3), ev(EV_REL, REL_Y, -1), kReport};
    const Records wheel{ev(EV_REL, REL_WHEEL_HI_RES, 120), ev(EV_REL, REL_WHEEL, 1), kReport};
    const Records mixed{ev(EV_KEY, BTN_LEFT, 1), ev(EV_REL, REL_HWHEEL_HI_RES, 30), ev(EV_REL, REL_X, 1), kReport};
    const Records dropped{ev(EV_REL, REL_WHEEL, 1), ev(EV_REL, REL_X, 2), ev(EV_SYN, SYN_DROPPED, 0)};
    timeval now{};
    now.tv_sec = 9;
    // The encoders are not reset between rounds, so later rounds start with whatever remainder is
    // left, and write into a batch that has been cleared after growing.
    for (int round = 0; round < 3; ++round) {
        // Enough records for the room to grow several times in the first round.
        for (int i = 0; i < 400; ++i) {
            // Runs from -9 to 12 pixels in steps of 3.5, so both directions occur and most values
            // are less than a detent, which keeps the click remainder in use.
            const double pixels = (i % 7) * 3.5 - 9.0;
            batch.append(motion);
            expected.insert(expected.end(), motion.begin(), motion.end());
            // Both sides must make the same calls in the same order, since each result depends on
            // the remainder left by the one before.
            appendAnsweredFrame(wheel, ScrollDeltas{pixels, 0.0}, batchEncoder, 10.0f, batch);
            appendAnsweredFrame(wheel, ScrollDeltas{pixels, 0.0}, vectorEncoder, 10.0f, expected);
            // Odd rounds of the loop delete a frame made only of wheel codes, which must append
            // nothing; even ones delete the scroll from a frame that keeps its button and motion.
            appendAnsweredFrame(i % 2 ? wheel : mixed, std::nullopt, batchEncoder, 10.0f, batch);
            appendAnsweredFrame(i % 2 ? wheel : mixed, std::nullopt, vectorEncoder, 10.0f, expected);
            appendAnsweredFrame(mixed, ScrollDeltas{0.0, -pixels}, batchEncoder, 10.0f, batch);
            appendAnsweredFrame(mixed, ScrollDeltas{0.0, -pixels}, vectorEncoder, 10.0f, expected);
            appendPostedFrame(ScrollDeltas{pixels / 3, 1.0}, batchEncoder, 10.0f, now, batch);
            appendPostedFrame(ScrollDeltas{pixels / 3, 1.0}, vectorEncoder, 10.0f, now, expected);
            appendIncompleteFrame(dropped, batch);
            appendIncompleteFrame(dropped, expected);
            // An empty append must leave the batch as it is; the vector has no matching call.
            batch.append({});
        }
        ASSERT_EQ(Records(batch.records().begin(), batch.records().end()), expected) << "round " << round;
        batch.clear();
        expected.clear();
        EXPECT_TRUE(batch.empty());
        EXPECT_TRUE(batch.records().empty());
    }
}

}  // namespace
}  // namespace coastwheel::linux_platform

namespace coastwheel::linux_platform {
namespace {

// A stream that never reports must not make the splitter gather records without limit. It hands
// the run on in pieces of at most kMaxFrameRecords, marked overlong, and goes back to normal
// frames after the report that ends the run.
TEST(RawFrameSplitterBoundTest, RecordsWithoutAReportAreHandedOnInRunsOfAtMostTheBoundNeverHeld) {
    // Random bytes read as records: a SYN_REPORT comes about once in four billion.
    std::vector<InputRecord> stream(3 * kMaxFrameRecords + 100, InputRecord{});
    for (std::size_t i = 0; i < stream.size(); ++i) {
        stream[i].type = EV_REL;
        stream[i].code = REL_WHEEL;
        // Numbers the records, so a lost, repeated or swapped one shows in the byte comparison.
        stream[i].value = static_cast<std::int32_t>(i);
    }
    stream.push_back(InputRecord{});  // type 0, code 0: SYN_REPORT
    // An ordinary two-record frame behind the long run, to show that the overlong state ends with
    // the run's report.
    const std::vector<InputRecord> next{stream[0], InputRecord{}};
    std::vector<InputRecord> all = stream;
    all.insert(all.end(), next.begin(), next.end());

    RawFrameSplitter splitter;
    std::vector<InputRecord> handedOn;
    std::vector<RawFrame> groups;
    // In reads of 1000 records, as the filter reads them.
    for (std::size_t at = 0; at < all.size(); at += 1000) {
        // The last read may be shorter than 1000 records, and a subspan must not reach past the
        // end.
        const auto chunk = std::span(all).subspan(at, std::min<std::size_t>(1000, all.size() - at));
        splitter.split(chunk, [&](const RawFrameView& group) {
            EXPECT_LE(group.records.size(), kMaxFrameRecords);
            groups.push_back({{group.records.begin(), group.records.end()}, group.incomplete, group.dropped, group.overlong});
            handedOn.insert(handedOn.end(), group.records.begin(), group.records.end());
            return true;
        });
    }
    EXPECT_FALSE(splitter.finish());
    // Must stop the test on failure, because the memcmp below reads all.size() records from
    // handedOn.
    ASSERT_EQ(handedOn.size(), all.size()) << "every record once, in order, nothing held back";
    EXPECT_EQ(std::memcmp(handedOn.data(), all.data(), all.size() * sizeof(InputRecord)), 0);
    ASSERT_GE(groups.size(), 2u);
    // The piece that ends with the run's report counts as overlong too, since its beginning went
    // out earlier. Only the last group, the ordinary frame, is left out here.
    for (std::size_t i = 0; i + 1 < groups.size(); ++i) EXPECT_TRUE(groups[i].overlong) << i;
    EXPECT_FALSE(groups.back().overlong) << "after the run's report, frames are whole again";
    EXPECT_FALSE(groups.back().incomplete);
    EXPECT_EQ(groups.back().records.size(), 2u);
}


struct PlainFrameCase {
    std::string name;
    // May hold more than one frame; just the records at the front are judged.
    Records records;
    /// What plainWheelFrameUnits() gives for the records from the first on.
    std::optional<std::int64_t> units;
};

void PrintTo(const PlainFrameCase& c, std::ostream* out) { *out << c.name; }

class PlainWheelFrameTest : public testing::TestWithParam<PlainFrameCase> {};

// Only a detent's two wheel codes and its report are known by their shape; whatever it takes,
// its units are those the general scan sums.
TEST_P(PlainWheelFrameTest, KnowsOnlyADetentAloneAndReadsItAsTheScanDoes) {
    const PlainFrameCase& c = GetParam();
    // Passes the count along with the pointer, so a list that ends before the report can be
    // refused without reading past it.
    EXPECT_EQ(plainWheelFrameUnits(c.records.data(), c.records.size()), c.units);
    if (!c.units) return;
    ScrollSums sums;
    for (const InputRecord& record : c.records)
        if (record.type == EV_REL) sums.add(record.code, record.value);
    EXPECT_EQ(sums.units(kFilterWheelCapabilities), (WheelUnits{*c.units, 0}));
}

// The two wheel codes may come in either order, and the hi-res value decides: 5 clicks beside 30
// units give 30, not 600. Two hi-res codes of 60 are refused although they add up to 120, because
// the shape needs one of each. The key case has the number of REL_WHEEL under EV_KEY, so the type
// must be checked along with the code.
INSTANTIATE_TEST_SUITE_P(
    Frames, PlainWheelFrameTest,
    testing::Values(
        PlainFrameCase{"ClickThenHiRes", {ev(EV_REL, REL_WHEEL, 1), ev(EV_REL, REL_WHEEL_HI_RES, 120), kReport}, 120},
        PlainFrameCase{"HiResThenClick", {ev(EV_REL, REL_WHEEL_HI_RES, -240), ev(EV_REL, REL_WHEEL, -2), kReport}, -240},
        // The hi-res code is read as it stands, whatever the click says (as the scan reads it).
        PlainFrameCase{"ClickAndHiResDisagree", {ev(EV_REL, REL_WHEEL, 5), ev(EV_REL, REL_WHEEL_HI_RES, 30), kReport}, 30},
        PlainFrameCase{"FollowedByMore",
                       {ev(EV_REL, REL_WHEEL, 1), ev(EV_REL, REL_WHEEL_HI_RES, 120), kReport, ev(EV_REL, REL_X, 2)}, 120},
        PlainFrameCase{"TwoHiResCodes", {ev(EV_REL, REL_WHEEL_HI_RES, 60), ev(EV_REL, REL_WHEEL_HI_RES, 60), kReport}, std::nullopt},
        PlainFrameCase{"Horizontal", {ev(EV_REL, REL_HWHEEL, 1), ev(EV_REL, REL_HWHEEL_HI_RES, 120), kReport}, std::nullopt},
        PlainFrameCase{"WithMotion",
                       {ev(EV_REL, REL_X, 3), ev(EV_REL, REL_WHEEL, 1), ev(EV_REL, REL_WHEEL_HI_RES, 120), kReport}, std::nullopt},
        PlainFrameCase{"EndedByADrop", {ev(EV_REL, REL_WHEEL, 1), ev(EV_REL, REL_WHEEL_HI_RES, 120), ev(EV_SYN, SYN_DROPPED, 0)},
                       std::nullopt},
        PlainFrameCase{"Unfinished", {ev(EV_REL, REL_WHEEL, 1), ev(EV_REL, REL_WHEEL_HI_RES, 120)}, std::nullopt},
        PlainFrameCase{"AKeyInPlaceOfTheClick", {ev(EV_KEY, REL_WHEEL, 1), ev(EV_REL, REL_WHEEL_HI_RES, 120), kReport},
                       std::nullopt}),
    [](const testing::TestParamInfo<PlainFrameCase>& test) { return test.param.name; });

}  // namespace
}  // namespace coastwheel::linux_platform
