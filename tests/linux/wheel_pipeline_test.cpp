// The wheel pipeline on its own: frames in, an engine that answers as each case says, the
// records to write and the hold-timer requests out, in both layouts.

#include "platform/linux/input/wheel_pipeline.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

namespace coastwheel::linux_platform {
namespace {

constexpr WheelSettings kFlat{10.0f, 0.0f};
constexpr WheelSettings kAccelerated{10.0f, 1.0f};

/// A record as the cases write it: type, code and value (times are checked apart).
struct Code {
    std::uint16_t type;
    std::uint16_t code;
    std::int32_t value;
    friend bool operator==(const Code&, const Code&) = default;
};

std::ostream& operator<<(std::ostream& out, const Code& c) {
    return out << "{" << c.type << "," << c.code << "," << c.value << "}";
}

constexpr Code kReport{EV_SYN, SYN_REPORT, 0};
constexpr Code click(std::int32_t v) { return {EV_REL, REL_WHEEL, v}; }
constexpr Code hiRes(std::int32_t v) { return {EV_REL, REL_WHEEL_HI_RES, v}; }
constexpr Code motion(std::int32_t v) { return {EV_REL, REL_X, v}; }
constexpr Code button(std::int32_t v) { return {EV_KEY, BTN_LEFT, v}; }

using Codes = std::vector<Code>;

/// An engine whose answer each case chooses; it can post through the pipeline while it answers.
struct ScriptedEngine final : WheelAnswers {
    std::function<std::optional<ScrollDeltas>(ScrollDeltas, std::size_t)> answer;
    /// Posted (vertical pixels) from inside each answer, when set.
    std::optional<double> postWhileAsked;
    WheelPipeline* pipeline = nullptr;
    RecordBatch* out = nullptr;
    std::vector<ScrollDeltas> asked;

    std::optional<ScrollDeltas> ask(ScrollDeltas deltas) override {
        asked.push_back(deltas);
        if (postWhileAsked) pipeline->post(ScrollDeltas{*postWhileAsked, 0.0}, 10.0f, timeval{7, 0}, *out);
        return answer ? answer(deltas, asked.size() - 1) : std::optional<ScrollDeltas>(deltas);
    }
};

/// One pipeline, its engine and what it wrote.
class Bench {
public:
    explicit Bench(FrameLayout layout) : pipeline_(layout, engine) {
        engine.pipeline = &pipeline_;
        engine.out = &out_;
    }

    /// Feeds a frame of `codes` (its SYN_REPORT added) stamped `ms`, summed as a tap sums it.
    HoldTimer frame(double ms, const Codes& codes, const WheelSettings& settings = kFlat) {
        const WheelUnits units = load(ms, codes);
        return pipeline_.frame(records_, units, settings, out_);
    }
    /// The same frame, to be left as it came (untouchedFrame).
    HoldTimer untouched(double ms, const Codes& codes, const WheelSettings& settings = kFlat) {
        const WheelUnits units = load(ms, codes);
        return pipeline_.untouchedFrame(records_, units, settings, out_);
    }
    WheelPipeline& pipeline() { return pipeline_; }
    RecordBatch& out() { return out_; }
    static timeval at(double ms) {
        const auto micros = static_cast<std::int64_t>(std::llround(ms * 1000.0));
        return timeval{static_cast<time_t>(1000 + micros / 1'000'000), static_cast<suseconds_t>(micros % 1'000'000)};
    }

    /// What was written, one Codes a frame (split after each SYN_REPORT); forgets it.
    std::vector<Codes> frames() {
        std::vector<Codes> frames(1);
        for (const InputRecord& r : out_.records()) {
            frames.back().push_back({r.type, r.code, r.value});
            if (r.type == EV_SYN && r.code == SYN_REPORT) frames.emplace_back();
        }
        frames.pop_back();
        out_.clear();
        return frames;
    }
    std::vector<timeval> reportTimes() const {
        std::vector<timeval> times;
        for (const InputRecord& r : out_.records())
            if (r.type == EV_SYN && r.code == SYN_REPORT) times.push_back(timeval{r.input_event_sec, r.input_event_usec});
        return times;
    }

    ScriptedEngine engine;

private:
    /// Puts the frame of `codes` stamped `ms` into records_; its sums, as a tap makes them.
    WheelUnits load(double ms, const Codes& codes) {
        records_.clear();
        const timeval time = at(ms);
        ScrollSums sums;
        for (const Code& c : codes) {
            records_.push_back(makeRecord(time, c.type, c.code, c.value));
            if (c.type == EV_REL) sums.add(c.code, c.value);
        }
        records_.push_back(makeRecord(time, EV_SYN, SYN_REPORT, 0));
        return sums.units(kFilterWheelCapabilities);
    }

    WheelPipeline pipeline_;
    RecordBatch out_;
    std::vector<InputRecord> records_;
};

std::optional<ScrollDeltas> dropEvery(ScrollDeltas, std::size_t) { return std::nullopt; }
std::optional<ScrollDeltas> invert(ScrollDeltas d, std::size_t) { return ScrollDeltas{-d.axis1, -d.axis2}; }

// --- one frame: what it becomes in each layout -------------------------------------------------

struct FrameCase {
    std::string name;
    Codes frame;
    WheelSettings settings;
    std::function<std::optional<ScrollDeltas>(ScrollDeltas, std::size_t)> answer;
    std::optional<double> postWhileAsked;
    std::vector<ScrollDeltas> asked;
    std::vector<Codes> oneFrame;
    std::vector<Codes> otherRecordsFirst;
};

void PrintTo(const FrameCase& c, std::ostream* out) { *out << c.name; }

class WheelPipelineFrameTest : public ::testing::TestWithParam<FrameCase> {};

TEST_P(WheelPipelineFrameTest, AsksTheEngineAndWritesItsAnswerInEitherLayout) {
    const FrameCase& c = GetParam();
    for (const FrameLayout layout : {FrameLayout::oneFrame, FrameLayout::otherRecordsFirst}) {
        Bench bench(layout);
        bench.engine.answer = c.answer;
        bench.engine.postWhileAsked = c.postWhileAsked;
        EXPECT_EQ(bench.frame(0, c.frame, c.settings), HoldTimer::leave) << "nothing is held by a whole detent";
        ASSERT_EQ(bench.engine.asked.size(), c.asked.size());
        for (std::size_t i = 0; i < c.asked.size(); ++i) EXPECT_EQ(bench.engine.asked[i], c.asked[i]) << "ask " << i;
        EXPECT_EQ(bench.frames(), layout == FrameLayout::oneFrame ? c.oneFrame : c.otherRecordsFirst)
            << (layout == FrameLayout::oneFrame ? "one frame" : "other records first");
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, WheelPipelineFrameTest,
    ::testing::Values(
        FrameCase{"a detent passes with the motion of its frame", {motion(3), click(1), hiRes(120)}, kFlat, {}, {},
                  {{10, 0}},
                  {{motion(3), click(1), hiRes(120), kReport}},
                  {{motion(3), kReport}, {click(1), hiRes(120), kReport}}},
        FrameCase{"a replaced detent is written in the units of its answer", {click(1), hiRes(120)}, kFlat, invert, {},
                  {{10, 0}},
                  {{click(-1), hiRes(-120), kReport}},
                  {{click(-1), hiRes(-120), kReport}}},
        FrameCase{"deleted, the frame keeps its motion and buttons", {motion(-2), button(1), click(1), hiRes(120)}, kFlat,
                  dropEvery, {},
                  {{10, 0}},
                  {{motion(-2), button(1), kReport}},
                  {{motion(-2), button(1), kReport}}},
        FrameCase{"deleted, a frame of scroll codes alone is gone", {click(1), hiRes(120)}, kFlat, dropEvery, {},
                  {{10, 0}}, {}, {}},
        FrameCase{"a frame of three detents is asked detent by detent and written as their sum", {click(3)},
                  kAccelerated, {}, {},
                  {{10, 0}, {10, 0}, {10, 0}},
                  {{click(3), hiRes(360), kReport}},
                  {{click(3), hiRes(360), kReport}}},
        FrameCase{"of the detents of one frame only those answered are written", {click(3)}, kAccelerated,
                  [](ScrollDeltas d, std::size_t i) { return i == 1 ? std::nullopt : std::optional<ScrollDeltas>(d); }, {},
                  {{10, 0}, {10, 0}, {10, 0}},
                  {{click(2), hiRes(240), kReport}},
                  {{click(2), hiRes(240), kReport}}},
        FrameCase{"without acceleration a frame of three detents is one event", {click(3)}, kFlat, {}, {},
                  {{30, 0}},
                  {{click(3), hiRes(360), kReport}},
                  {{click(3), hiRes(360), kReport}}},
        // Half a detent each: the frame's 60 units leave no click, the post's 60 after them make one.
        FrameCase{"a post made while the engine answers follows the frame, its click after the frame's units",
                  {motion(1), hiRes(60)}, kFlat, {}, 5.0,
                  {{5, 0}},
                  {{motion(1), hiRes(60), kReport}, {click(1), hiRes(60), kReport}},
                  {{motion(1), kReport}, {hiRes(60), kReport}, {click(1), hiRes(60), kReport}}},
        FrameCase{"a post in place of a deleted frame", {hiRes(120)}, kFlat, dropEvery, 10.0,
                  {{10, 0}},
                  {{click(1), hiRes(120), kReport}},
                  {{click(1), hiRes(120), kReport}}}));

// --- sequences: merging, holding, restarting --------------------------------------------------

/// Hi-res frames of `units` every `stepMs` from `fromMs`, `count` of them: what each asks for the timer.
std::vector<HoldTimer> spin(Bench& bench, double fromMs, double stepMs, int count, std::int32_t units) {
    std::vector<HoldTimer> requests;
    for (int i = 0; i < count; ++i)
        requests.push_back(bench.frame(fromMs + stepMs * i, {hiRes(units)}, kAccelerated));
    return requests;
}

TEST(WheelPipelineTest, FastHiResFramesAreMergedToTheDetentTheyEndAndAccelerated) {
    Bench bench(FrameLayout::oneFrame);
    // An eighth of a detent every 2 ms (over 60 detents/s): the first passes at once, as the
    // start of a motion; the next seven are held and go as one event with the eighth.
    const std::vector<HoldTimer> requests = spin(bench, 0, 2, 8, 15);
    ASSERT_EQ(bench.engine.asked.size(), 2u);
    EXPECT_EQ(bench.engine.asked[0], (ScrollDeltas{1.25, 0.0})) << "flat: a motion's first frame has no speed";
    // The merged 105 units are 8.75 pixels flat; at this speed they come faster than that.
    EXPECT_GT(bench.engine.asked[1].axis1, 8.75);
    EXPECT_EQ(requests, (std::vector<HoldTimer>{HoldTimer::leave, HoldTimer::start, HoldTimer::leave, HoldTimer::leave,
                                                HoldTimer::leave, HoldTimer::leave, HoldTimer::leave, HoldTimer::stop}));
    // Held frames of scroll codes alone write nothing; the last carries the merged event, in the
    // units of the engine's answer.
    const auto merged = static_cast<std::int32_t>(std::lround(bench.engine.asked[1].axis1 * 12.0));
    // The clicks follow the hi-res units written so far: the first frame's 15 and these.
    EXPECT_EQ(bench.frames(),
              (std::vector<Codes>{{hiRes(15), kReport}, {click((15 + merged) / 120), hiRes(merged), kReport}}));
}

TEST(WheelPipelineTest, AFrameLeftAloneIsWrittenAsItCameAfterWhatWasHeldWhateverTheEngineAnswers) {
    for (const FrameLayout layout : {FrameLayout::oneFrame, FrameLayout::otherRecordsFirst}) {
        Bench bench(layout);
        spin(bench, 0, 2, 2, 15);
        ASSERT_EQ(bench.engine.asked.size(), 1u);
        bench.frames();
        bench.engine.answer = invert;
        // A fast whole detent, which acceleration would scale: it goes as the device sent it.
        EXPECT_EQ(bench.untouched(6, {motion(3), button(1), click(1), hiRes(120)}, kAccelerated), HoldTimer::stop);
        ASSERT_EQ(bench.engine.asked.size(), 3u);
        EXPECT_GT(bench.engine.asked[1].axis1, 0.0) << "the held eighth first, on its own";
        EXPECT_EQ(bench.engine.asked[2], (ScrollDeltas{10.0, 0.0})) << "the frame's own pixels, unaccelerated";
        const std::vector<Codes> frames = bench.frames();
        ASSERT_EQ(frames.size(), 2u);
        EXPECT_EQ(frames[1], (Codes{motion(3), button(1), click(1), hiRes(120), kReport}));
        // The motion starts afresh: the next detent, as slow as a first one, is not accelerated.
        bench.engine.answer = nullptr;
        bench.frame(400, {click(1), hiRes(120)}, kAccelerated);
        EXPECT_EQ(bench.engine.asked.back(), (ScrollDeltas{10.0, 0.0}));
    }
}

TEST(WheelPipelineTest, HeldFramesKeepTheirOtherRecords) {
    Bench bench(FrameLayout::oneFrame);
    spin(bench, 0, 2, 1, 15);
    bench.frames();
    bench.frame(2, {motion(4), hiRes(15)}, kAccelerated);
    EXPECT_EQ(bench.engine.asked.size(), 1u) << "held, not asked";
    EXPECT_EQ(bench.frames(), (std::vector<Codes>{{motion(4), kReport}}));
}

TEST(WheelPipelineTest, UnitsHeldPastTheirWaitGoOnTheirOwnBeforeALaterFrame) {
    Bench bench(FrameLayout::oneFrame);
    spin(bench, 0, 2, 2, 15);
    ASSERT_EQ(bench.engine.asked.size(), 1u);
    bench.frames();
    // 40 ms on: the held eighth waited its 25 ms before this frame came, so it goes first, as
    // an event of its own stamped with the frame's time, then the frame itself.
    bench.frame(40, {motion(2), hiRes(15)}, kAccelerated);
    ASSERT_GE(bench.engine.asked.size(), 2u);
    const auto held = static_cast<std::int32_t>(std::lround(bench.engine.asked[1].axis1 * 12.0));
    EXPECT_GT(held, 0);
    const std::vector<timeval> times = bench.reportTimes();
    const std::vector<Codes> frames = bench.frames();
    ASSERT_GE(frames.size(), 2u);
    EXPECT_EQ(frames[0].back(), kReport);
    EXPECT_EQ(frames[0][frames[0].size() - 2], hiRes(held)) << "the held units, on their own";
    EXPECT_EQ(frames[1].front(), motion(2));
    for (const timeval& t : times) {
        EXPECT_EQ(t.tv_sec, Bench::at(40).tv_sec);
        EXPECT_EQ(t.tv_usec, Bench::at(40).tv_usec);
    }
}

TEST(WheelPipelineTest, TheHoldTimerGivesWhatIsHeldAndAFrameAfterItStartsNoTimer) {
    Bench bench(FrameLayout::otherRecordsFirst);
    EXPECT_EQ(spin(bench, 0, 2, 2, 15).back(), HoldTimer::start);
    bench.frames();
    bench.pipeline().holdTimerFired(kAccelerated, Bench::at(27), bench.out());
    ASSERT_EQ(bench.engine.asked.size(), 2u);
    const auto held = static_cast<std::int32_t>(std::lround(bench.engine.asked[1].axis1 * 12.0));
    const std::vector<Codes> frames = bench.frames();
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(frames[0].back(), kReport);
    EXPECT_EQ(frames[0][frames[0].size() - 2], hiRes(held)) << "a frame of its own, in the units of the answer";
    // Nothing is held now: the next whole detent asks for no timer, started or stopped.
    EXPECT_EQ(bench.frame(200, {click(1), hiRes(120)}, kAccelerated), HoldTimer::leave);
}

TEST(WheelPipelineTest, AtTheEndOfInputWhatIsHeldGoesAndTheTimerStops) {
    Bench bench(FrameLayout::oneFrame);
    spin(bench, 0, 2, 2, 15);
    bench.frames();
    EXPECT_EQ(bench.pipeline().flushHeld(kAccelerated, Bench::at(5), bench.out()), HoldTimer::stop);
    EXPECT_EQ(bench.engine.asked.size(), 2u);
    EXPECT_EQ(bench.frames().size(), 1u);
    EXPECT_EQ(bench.pipeline().flushHeld(kAccelerated, Bench::at(6), bench.out()), HoldTimer::leave);
    EXPECT_EQ(bench.engine.asked.size(), 2u) << "nothing left to ask about";
    EXPECT_TRUE(bench.frames().empty()) << "and nothing to write";
}

TEST(WheelPipelineTest, AfterEventsWereLostWhatWasHeldGoesAndTheMotionStartsAfresh) {
    Bench bench(FrameLayout::oneFrame);
    spin(bench, 0, 2, 2, 15);
    bench.frames();
    EXPECT_EQ(bench.pipeline().restart(kAccelerated, Bench::at(5), bench.out()), HoldTimer::stop);
    ASSERT_EQ(bench.engine.asked.size(), 2u);
    EXPECT_EQ(bench.frames().size(), 1u);
    // 2 ms later the wheel would be fast, but after the gap its frame starts a motion: it passes, flat.
    EXPECT_EQ(bench.frame(6, {hiRes(15)}, kAccelerated), HoldTimer::leave);
    ASSERT_EQ(bench.engine.asked.size(), 3u);
    EXPECT_EQ(bench.engine.asked[2], (ScrollDeltas{1.25, 0.0}));
}

TEST(WheelPipelineTest, APostOutsideAnAnswerIsWrittenAtOnceAsAFrameOfItsOwn) {
    for (const FrameLayout layout : {FrameLayout::oneFrame, FrameLayout::otherRecordsFirst}) {
        Bench bench(layout);
        bench.pipeline().post(ScrollDeltas{-20.0, 0.0}, 10.0f, Bench::at(3), bench.out());
        EXPECT_FALSE(bench.pipeline().asking());
        EXPECT_EQ(bench.frames(), (std::vector<Codes>{{click(-2), hiRes(-240), kReport}}));
    }
}

TEST(WheelPipelineTest, APostThatEncodesToNothingIsABareReportInOneFrameAndNothingOtherwise) {
    Bench oneFrame(FrameLayout::oneFrame);
    oneFrame.pipeline().post(ScrollDeltas{0.0, 0.0}, 10.0f, Bench::at(3), oneFrame.out());
    EXPECT_EQ(oneFrame.frames(), (std::vector<Codes>{{kReport}}));
    Bench mirror(FrameLayout::otherRecordsFirst);
    mirror.pipeline().post(ScrollDeltas{0.0, 0.0}, 10.0f, Bench::at(3), mirror.out());
    EXPECT_TRUE(mirror.frames().empty());
}

}  // namespace
}  // namespace coastwheel::linux_platform
