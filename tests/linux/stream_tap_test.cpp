// The tap of --filter on real descriptors and this thread's EpollRunLoop: records in on a pipe,
// what applications receive out on another.

#include "platform/linux/input/stream_tap.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <array>
#include <cstring>
#include <ctime>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

// Records compare by every byte: what passes must be byte-identical. Beside the type, for ADL.
bool operator==(const input_event& a, const input_event& b) { return std::memcmp(&a, &b, sizeof a) == 0; }

void PrintTo(const input_event& r, std::ostream* out) {
    *out << "{" << r.input_event_sec << "." << r.input_event_usec << " type " << r.type << " code " << r.code
         << " value " << r.value << "}";
}

namespace coastwheel::linux_platform {
namespace {

using Records = std::vector<InputRecord>;
using WheelCodes = std::vector<std::pair<int, int>>;

constexpr float kPixelsPerDetent = 10.0f;

InputRecord ev(std::uint16_t type, std::uint16_t code, std::int32_t value) {
    return makeRecord(timeval{1000, 250}, type, code, value);
}
const InputRecord kReport = ev(EV_SYN, SYN_REPORT, 0);

class Pipe {
public:
    Pipe() {
        std::array<int, 2> ends{-1, -1};
        EXPECT_EQ(::pipe2(ends.data(), O_CLOEXEC), 0);
        read_ = ends[0];
        write_ = ends[1];
    }
    ~Pipe() {
        closeWrite();
        if (read_ >= 0) ::close(read_);
    }
    Pipe(const Pipe&) = delete;
    Pipe& operator=(const Pipe&) = delete;
    int readEnd() const { return read_; }
    int writeEnd() const { return write_; }
    void closeWrite() {
        if (write_ >= 0) ::close(write_);
        write_ = -1;
    }

private:
    int read_ = -1;
    int write_ = -1;
};

using Answer = std::function<platform::ScrollAnswer(const platform::Scroll&)>;

/// A handler that answers each scroll as `answer` says, and takes the events up again after a drop.
struct AnsweringHandler final : platform::TapHandler {
    explicit AnsweringHandler(Answer how) : answer(std::move(how)) {}
    platform::ScrollAnswer onScroll(const platform::Scroll& scroll) override { return answer(scroll); }
    void onGesture(const platform::Gesture&) override { ADD_FAILURE() << "a stream has no touchpad"; }
    bool onTapStopped(platform::TapStop) override { return true; }
    void onButtonPress() override { ++presses; }
    Answer answer;
    int presses = 0;
};

platform::ScrollAnswer passOn(const platform::Scroll&) { return platform::ScrollAnswer::pass(); }

/// The records through a tap with these settings and this handler's answers, the input closed
/// after them; what the tap wrote. `installed` sees the tap before it runs.
Records filtered(const Records& input, std::function<WheelSettings()> settings, Answer answer,
                 const std::function<void(StreamEventTap&)>& installed = {}) {
    Pipe in;
    Pipe out;
    const auto size = static_cast<ssize_t>(input.size() * sizeof(InputRecord));
    EXPECT_EQ(::write(in.writeEnd(), input.data(), static_cast<std::size_t>(size)), size);
    in.closeWrite();
    StreamEventTap tap(in.readEnd(), out.writeEnd(), std::move(settings));
    if (installed) installed(tap);
    AnsweringHandler handler(std::move(answer));
    EXPECT_NE(tap.tap(handler), nullptr);
    currentEpollRunLoop().run();
    EXPECT_TRUE(tap.inputEnded());
    EXPECT_FALSE(tap.failure().has_value()) << *tap.failure();
    out.closeWrite();
    Records written(64);
    const ssize_t got = ::read(out.readEnd(), written.data(), written.size() * sizeof(InputRecord));
    EXPECT_GE(got, 0);
    written.resize(static_cast<std::size_t>(got < 0 ? 0 : got) / sizeof(InputRecord));
    return written;
}

/// The records through a tap whose handler posts a tick of `tickPixels` (vertical) while it
/// answers each scroll, and passes the scroll; what the tap wrote.
Records filteredWithTicks(const Records& input, double tickPixels) {
    StreamEventTap* posting = nullptr;
    return filtered(
        input, [] { return WheelSettings{kPixelsPerDetent, 0.0f}; },
        [&posting, tickPixels](const platform::Scroll&) {
            posting->post(StreamEventTap::kStreamProxy, {tickPixels, 0.0, 0.0}, {});
            return platform::ScrollAnswer::pass();
        },
        [&posting](StreamEventTap& tap) { posting = &tap; });
}

WheelCodes wheelCodes(const Records& records) {
    WheelCodes codes;
    for (const InputRecord& record : records)
        if (record.type == EV_REL) codes.emplace_back(record.code, record.value);
    return codes;
}

struct TickCase {
    std::string name;
    Records frame;
    double tickPixels;
    /// The wheel codes of the answered frame and of the tick that follows it.
    WheelCodes frameWheel;
    WheelCodes tickWheel;
};

void PrintTo(const TickCase& tick, std::ostream* out) { *out << tick.name; }

class PostDuringAnswerTest : public testing::TestWithParam<TickCase> {};

// A tick posted while the handler answers is written after the frame, so the frame's deltas must
// be encoded first: the low-res click belongs where the hi-res units make the whole detent.
TEST_P(PostDuringAnswerTest, TheClicksFollowTheHiResUnitsInTheOrderWritten) {
    const TickCase& tick = GetParam();
    const Records written = filteredWithTicks(tick.frame, tick.tickPixels);
    ASSERT_GE(written.size(), 2u);
    std::size_t frameEnd = 0;
    while (frameEnd < written.size() && !(written[frameEnd].type == EV_SYN && written[frameEnd].code == SYN_REPORT))
        ++frameEnd;
    ASSERT_LT(frameEnd, written.size());
    const Records frame(written.begin(), written.begin() + static_cast<std::ptrdiff_t>(frameEnd) + 1);
    const Records posted(written.begin() + static_cast<std::ptrdiff_t>(frameEnd) + 1, written.end());
    EXPECT_EQ(frame.back(), kReport);
    EXPECT_EQ(wheelCodes(frame), tick.frameWheel);
    ASSERT_FALSE(posted.empty());
    EXPECT_EQ(posted.back().code, SYN_REPORT) << "the tick is a frame of its own";
    EXPECT_EQ(wheelCodes(posted), tick.tickWheel);
}

// One pixel is 12 hi-res units at 10 pixels per detent.
INSTANTIATE_TEST_SUITE_P(
    StreamEventTap, PostDuringAnswerTest,
    testing::Values(TickCase{"ADetentKeepsItsClickThoughTheTickTakesAUnitBack",
                             {ev(EV_REL, REL_WHEEL, 1), ev(EV_REL, REL_WHEEL_HI_RES, 120), kReport},
                             -1.0 / 12.0,
                             {{REL_WHEEL, 1}, {REL_WHEEL_HI_RES, 120}},
                             {{REL_WHEEL_HI_RES, -1}}},
                    TickCase{"TheTickThatCompletesTheDetentCarriesTheClick",
                             {ev(EV_REL, REL_X, 4), ev(EV_REL, REL_WHEEL_HI_RES, 60), kReport},
                             5.0,
                             {{REL_X, 4}, {REL_WHEEL_HI_RES, 60}},
                             {{REL_WHEEL, 1}, {REL_WHEEL_HI_RES, 60}}},
                    TickCase{"BackwardsTheTickThatCompletesTheDetentCarriesTheClick",
                             {ev(EV_REL, REL_WHEEL_HI_RES, -60), ev(EV_KEY, BTN_LEFT, 1), kReport},
                             -5.0,
                             {{REL_WHEEL_HI_RES, -60}},
                             {{REL_WHEEL, -1}, {REL_WHEEL_HI_RES, -60}}}),
    [](const testing::TestParamInfo<TickCase>& test) { return test.param.name; });

/// A handler that answers the scrolls it is asked, one after the other, as a plan says: each
/// scroll's deltas times a factor, or dropped (no factor). It remembers what it was asked.
struct PlannedAnswers {
    std::vector<std::optional<double>> plan;
    std::vector<double> asked;

    platform::ScrollAnswer answer(const platform::Scroll& scroll) {
        const double delta = scroll.deltas.vertical;
        const std::size_t index = asked.size();
        asked.push_back(delta);
        if (index >= plan.size() || !plan[index]) return platform::ScrollAnswer::drop();
        platform::ScrollDeltas replaced = scroll.deltas;
        replaced.vertical = delta * *plan[index];
        return platform::ScrollAnswer::replace(replaced);
    }
};

struct SeveralDetentsCase {
    std::string name;
    float acceleration;
    std::vector<std::optional<double>> plan;
    std::vector<double> asked;
    /// The wheel codes written for the frame (its REL_X stays whatever the answers).
    WheelCodes written;
};

void PrintTo(const SeveralDetentsCase& test, std::ostream* out) { *out << test.name; }

class FrameOfSeveralDetents : public testing::TestWithParam<SeveralDetentsCase> {};

// A frame of three clicks is asked as three events of a detent; the frame written carries what
// the answers add up to.
TEST_P(FrameOfSeveralDetents, IsAskedDetentByDetentAndWrittenAsTheSumOfTheAnswers) {
    const SeveralDetentsCase& test = GetParam();
    PlannedAnswers planned{test.plan, {}};
    const float acceleration = test.acceleration;
    const Records written =
        filtered({ev(EV_REL, REL_X, 4), ev(EV_REL, REL_WHEEL, 3), ev(EV_REL, REL_WHEEL_HI_RES, 360), kReport},
                 [acceleration] { return WheelSettings{kPixelsPerDetent, acceleration}; },
                 [&planned](const platform::Scroll& scroll) { return planned.answer(scroll); });
    EXPECT_EQ(planned.asked, test.asked);
    WheelCodes expected{{REL_X, 4}};
    expected.insert(expected.end(), test.written.begin(), test.written.end());
    EXPECT_EQ(wheelCodes(written), expected);
    ASSERT_FALSE(written.empty());
    EXPECT_EQ(written.back(), kReport);
    EXPECT_EQ(written.size(), expected.size() + 1) << "one frame";
}

// The first frame of a motion is at a factor of 1: 30 px, 10 px a detent.
INSTANTIATE_TEST_SUITE_P(
    StreamEventTap, FrameOfSeveralDetents,
    testing::Values(
        SeveralDetentsCase{"PassedAsAsked", 1.0f, {1.0, 1.0, 1.0},
                           {10.0, 10.0, 10.0}, {{REL_WHEEL, 3}, {REL_WHEEL_HI_RES, 360}}},
        SeveralDetentsCase{"OneDeletedAmongThree", 1.0f, {1.0, std::nullopt, 1.0},
                           {10.0, 10.0, 10.0}, {{REL_WHEEL, 2}, {REL_WHEEL_HI_RES, 240}}},
        SeveralDetentsCase{"EachAnsweredItsOwnWay", 1.0f, {2.0, 0.5, -1.0},
                           {10.0, 10.0, 10.0}, {{REL_WHEEL, 1}, {REL_WHEEL_HI_RES, 180}}},
        SeveralDetentsCase{"EveryOneDeleted", 1.0f, {std::nullopt, std::nullopt, std::nullopt}, {10.0, 10.0, 10.0}, {}},
        SeveralDetentsCase{"OffOneFlatEvent", 0.0f, {1.0}, {30.0}, {{REL_WHEEL, 3}, {REL_WHEEL_HI_RES, 360}}},
        SeveralDetentsCase{"OffDeleted", 0.0f, {std::nullopt}, {30.0}, {}}),
    [](const testing::TestParamInfo<SeveralDetentsCase>& test) { return test.param.name; });

double seconds(const timeval& time) { return static_cast<double>(time.tv_sec) + static_cast<double>(time.tv_usec) / 1e6; }

timeval realTime() {
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    return timeval{now.tv_sec, static_cast<suseconds_t>(now.tv_nsec / 1000)};
}

// A hi-res wheel that stops mid-detent while the input stays open: what is held comes out as a
// frame of its own when it has waited its longest, not only when the input ends.
TEST(StreamEventTapTest, HeldHiResUnitsComeOutAfterTheirWaitWhileTheInputStaysOpen) {
    Pipe in;
    Pipe out;
    // Three eighths of a detent 2.5 ms apart (50 detents/s): the first passes, the others are held.
    Records input;
    for (int i = 0; i < 3; ++i) {
        const timeval at{1000, 2'500 * i};
        input.push_back(makeRecord(at, EV_REL, REL_WHEEL_HI_RES, 15));
        input.push_back(makeRecord(at, EV_SYN, SYN_REPORT, 0));
    }
    StreamEventTap tap(in.readEnd(), out.writeEnd(), [] { return WheelSettings{kPixelsPerDetent, 1.0f}; });
    AnsweringHandler handler(passOn);
    ASSERT_NE(tap.tap(handler), nullptr);
    const timeval written = realTime();
    const auto size = static_cast<ssize_t>(input.size() * sizeof(InputRecord));
    ASSERT_EQ(::write(in.writeEnd(), input.data(), static_cast<std::size_t>(size)), size);
    timeval closed{};
    // The input ends well after the wait, from the loop itself.
    const platform::TimerRef closer = currentEpollRunLoop().scheduledTimer(0.2, false, [&](platform::Timer&) {
        closed = realTime();
        in.closeWrite();
    });
    currentEpollRunLoop().run();
    out.closeWrite();
    Records records(64);
    const ssize_t got = ::read(out.readEnd(), records.data(), records.size() * sizeof(InputRecord));
    ASSERT_GE(got, 0);
    records.resize(static_cast<std::size_t>(got) / sizeof(InputRecord));
    ASSERT_EQ(records.size(), 4u) << "the first frame, then the held two as one frame";
    EXPECT_EQ(records[0], input[0]);
    EXPECT_EQ(records[1], input[1]);
    EXPECT_EQ(records[2].code, REL_WHEEL_HI_RES);
    EXPECT_GE(records[2].value, 30) << "both held frames, accelerated";
    const double madeAt = seconds(timeval{records[3].input_event_sec, records[3].input_event_usec});
    EXPECT_GE(madeAt - seconds(written), 0.024) << "held one wait of 25 ms";
    EXPECT_LT(madeAt, seconds(closed)) << "given by the hold timer, before the input ended";
}

/// Settings that the handler changes while it answers the first scroll, as the main thread may
/// change them at any moment; the vertical deltas of every scroll it was given.
struct ChangingSettings {
    WheelSettings now;
    WheelSettings afterFirst;
    std::vector<double> given;

    platform::ScrollAnswer answer(const platform::Scroll& scroll) {
        given.push_back(scroll.deltas.vertical);
        now = afterFirst;
        return platform::ScrollAnswer::pass();
    }
};

struct SettingsChange {
    std::string name;
    WheelSettings before;
    WheelSettings after;
    /// The second event's vertical delta as `after` gives it.
    double second;
};

void PrintTo(const SettingsChange& change, std::ostream* out) { *out << change.name; }

class SettingsChangedWithinARead : public testing::TestWithParam<SettingsChange> {};

// Two detents that arrive in one read: a change of the settings made between them holds for
// the second, as it would had each come in a read of its own.
TEST_P(SettingsChangedWithinARead, TheNextEventSeesTheValueStoredThen) {
    const SettingsChange& change = GetParam();
    const Records detent{ev(EV_REL, REL_WHEEL, 1), ev(EV_REL, REL_WHEEL_HI_RES, 120), kReport};
    Records input = detent;
    input.insert(input.end(), detent.begin(), detent.end());
    ChangingSettings settings{change.before, change.after, {}};
    filtered(input, [&settings] { return settings.now; },
             [&settings](const platform::Scroll& scroll) { return settings.answer(scroll); });
    ASSERT_EQ(settings.given.size(), 2u);
    EXPECT_EQ(settings.given[0], static_cast<double>(change.before.pixelsPerDetent)) << "the first, flat";
    EXPECT_EQ(settings.given[1], change.second);
}

INSTANTIATE_TEST_SUITE_P(
    StreamEventTap, SettingsChangedWithinARead,
    testing::Values(SettingsChange{"PixelsPerDetent", {10.0f, 0.0f}, {25.0f, 0.0f}, 25.0},
                    // Two detents at one time are as fast as a wheel is measured (a detent in 8 ms):
                    // accelerated, the second would be many times the flat 10 pixels.
                    SettingsChange{"WheelAccelerationSwitchedOff", {10.0f, 1.0f}, {10.0f, 0.0f}, 10.0}),
    [](const testing::TestParamInfo<SettingsChange>& test) { return test.param.name; });


/// A handler that answers the commonest frame's scroll (a wheel's vertical delta alone) through
/// answerWheel() where it may, with the answer onScroll() gives, and counts the ways it was asked.
struct ShortWayHandler final : platform::TapHandler {
    explicit ShortWayHandler(bool answersShortWay) : shortWay(answersShortWay) {}
    platform::ScrollAnswer onScroll(const platform::Scroll& scroll) override {
        ++general;
        return answer(scroll);
    }
    bool answerWheel(platform::TapProxy device, platform::Point location, double& vertical) override {
        if (!shortWay) return false;
        ++shortWays;
        const platform::Scroll scroll{device, {vertical, 0.0, 0.0}, location};
        vertical = answer(scroll).received(scroll.deltas)->vertical;
        return true;
    }
    void onGesture(const platform::Gesture&) override { ADD_FAILURE() << "a stream has no touchpad"; }
    bool onTapStopped(platform::TapStop) override { return true; }
    /// Inverts, and takes a third off a detent upwards, so that remainders carry between frames.
    static platform::ScrollAnswer answer(const platform::Scroll& scroll) {
        const double vertical = scroll.deltas.vertical < 0 ? scroll.deltas.vertical * 2.0 / 3.0 : scroll.deltas.vertical;
        return platform::ScrollAnswer::replace({-vertical, -scroll.deltas.horizontal, 0.0});
    }
    const bool shortWay;
    int general = 0;
    int shortWays = 0;
};

/// The records through a tap made by `make` on the pipes, served with `handler`; what it wrote.
Records filteredThrough(const Records& input, const std::function<StreamEventTap(int, int)>& make,
                        platform::TapHandler& handler) {
    Pipe in;
    Pipe out;
    const auto size = static_cast<ssize_t>(input.size() * sizeof(InputRecord));
    EXPECT_EQ(::write(in.writeEnd(), input.data(), static_cast<std::size_t>(size)), size);
    in.closeWrite();
    StreamEventTap tap = make(in.readEnd(), out.writeEnd());
    EXPECT_NE(tap.tap(handler), nullptr);
    currentEpollRunLoop().run();
    EXPECT_FALSE(tap.failure().has_value()) << *tap.failure();
    out.closeWrite();
    Records written(256);
    const ssize_t got = ::read(out.readEnd(), written.data(), written.size() * sizeof(InputRecord));
    EXPECT_GE(got, 0);
    written.resize(static_cast<std::size_t>(got < 0 ? 0 : got) / sizeof(InputRecord));
    return written;
}

InputRecord at(long usec, std::uint16_t type, std::uint16_t code, std::int32_t value) {
    return makeRecord(timeval{1000, usec}, type, code, value);
}

// Plain detents (alone and beside motion, both ways, slow and fast) take the short way; a
// frame of two detents, a hi-res fraction, a horizontal detent and a detent after held units
// are asked as before. Either
// way the stream comes out byte for byte the same.
TEST(StreamEventTapTest, TheShortWayWritesWhatTheGeneralWayWrites) {
    Records input;
    const auto detent = [&input](long usec, std::int32_t clicks, std::int32_t hiRes, bool motion) {
        if (motion) input.push_back(at(usec, EV_REL, REL_X, 3));
        input.push_back(at(usec, EV_REL, REL_WHEEL, clicks));
        input.push_back(at(usec, EV_REL, REL_WHEEL_HI_RES, hiRes));
        input.push_back(at(usec, EV_SYN, SYN_REPORT, 0));
    };
    detent(1000, 1, 120, false);
    detent(9000, 1, 120, true);
    detent(12000, -1, -120, false);
    detent(13000, -1, -120, false);
    detent(14000, 2, 240, false);
    detent(30000, 0, 30, false);
    input.push_back(at(50000, EV_REL, REL_HWHEEL, 1));
    input.push_back(at(50000, EV_REL, REL_HWHEEL_HI_RES, 120));
    input.push_back(at(50000, EV_SYN, SYN_REPORT, 0));
    detent(400000, 1, 120, false);
    const auto settings = [] { return WheelSettings{kPixelsPerDetent, 1.0f}; };
    const auto make = [&settings](int in, int out) { return StreamEventTap(in, out, settings); };

    ShortWayHandler general(false);
    ShortWayHandler shortWay(true);
    const Records expected = filteredThrough(input, make, general);
    const Records written = filteredThrough(input, make, shortWay);
    EXPECT_EQ(written, expected);
    // The last detent comes while the fraction is held (its wait has not ended in this one read):
    // the held units go first, the general way.
    EXPECT_EQ(shortWay.shortWays, 4) << "each plain detent while nothing is held";
    EXPECT_EQ(shortWay.general, general.general - 4) << "the rest, as before";
    EXPECT_FALSE(wheelCodes(expected).empty());
}

/// A handler that leaves scrolling alone where `alone` says, and would invert everything else.
struct LeavingAloneHandler final : platform::TapHandler {
    explicit LeavingAloneHandler(bool leaves) : alone(leaves) {}
    platform::ScrollAnswer onScroll(const platform::Scroll& scroll) override {
        ++asked;
        return alone ? platform::ScrollAnswer::pass() : ShortWayHandler::answer(scroll);
    }
    bool answerWheel(platform::TapProxy, platform::Point, double& vertical) override {
        ++shortWays;
        vertical = -vertical;
        return true;
    }
    bool leavesSomeScrollsAlone() override { return true; }
    bool leavesScrollAlone(platform::Point) override { return alone; }
    void onGesture(const platform::Gesture&) override { ADD_FAILURE() << "a stream has no touchpad"; }
    bool onTapStopped(platform::TapStop) override { return true; }
    const bool alone;
    int asked = 0;
    int shortWays = 0;
};

// Plain detents (the short way's frames), a detent beside motion and a fast pair, accelerated:
// where the handler leaves scrolling alone every record comes out as it went in, and the short
// way is never taken; where it does not, the same stream is changed.
TEST(StreamEventTapTest, AStreamLeftAloneComesOutAsItWentInPlainDetentsIncluded) {
    Records input;
    const auto detent = [&input](long usec, std::int32_t clicks, bool motion) {
        if (motion) input.push_back(at(usec, EV_REL, REL_X, 3));
        input.push_back(at(usec, EV_REL, REL_WHEEL, clicks));
        input.push_back(at(usec, EV_REL, REL_WHEEL_HI_RES, clicks * 120));
        input.push_back(at(usec, EV_SYN, SYN_REPORT, 0));
    };
    detent(1000, 1, false);
    detent(5000, 1, false);
    detent(9000, 1, true);
    detent(12000, -2, false);
    detent(400000, 1, false);
    const auto make = [](int in, int out) {
        return StreamEventTap(in, out, [] { return WheelSettings{kPixelsPerDetent, 1.0f}; });
    };
    LeavingAloneHandler alone(true);
    EXPECT_EQ(filteredThrough(input, make, alone), input);
    EXPECT_EQ(alone.shortWays, 0);
    EXPECT_EQ(alone.asked, 5) << "the engine still hears of each frame";

    LeavingAloneHandler answered(false);
    EXPECT_NE(filteredThrough(input, make, answered), input);
    EXPECT_GT(answered.shortWays, 0);
}

// The tap made on the domain's values reads them at each frame through their version, as a
// reader of its own would: a write between two reads holds from the next frame on.
TEST(StreamEventTapTest, SettingsReadFromTheDomainFollowEachWrite) {
    platform::DefaultsSnapshot values;
    values.set(keys::pixelsPerDetent, platform::DefaultsValue(10.0));
    values.set(keys::wheelAcceleration, platform::DefaultsValue(0.0));
    const Records detent{ev(EV_REL, REL_WHEEL, 1), ev(EV_REL, REL_WHEEL_HI_RES, 120), kReport};
    std::vector<double> given;
    AnsweringHandler handler([&](const platform::Scroll& scroll) {
        given.push_back(scroll.deltas.vertical);
        if (given.size() == 1) values.set(keys::pixelsPerDetent, platform::DefaultsValue(25.0));
        return platform::ScrollAnswer::pass();
    });
    Records input = detent;
    input.insert(input.end(), detent.begin(), detent.end());
    filteredThrough(input, [&values](int in, int out) { return StreamEventTap(in, out, values); }, handler);
    EXPECT_EQ(given, (std::vector<double>{10.0, 25.0}));
}

TEST(StreamEventTapTest, EachButtonPressIsHeardAndItsFramePassesUntouched) {
    // Presses of the left and side buttons are heard; releases, a key's repeat and a touch are not.
    const Records input{ev(EV_KEY, BTN_LEFT, 1), kReport,  ev(EV_KEY, BTN_LEFT, 0),  kReport,
                        ev(EV_REL, REL_X, 3),    ev(EV_KEY, BTN_SIDE, 1), kReport,  ev(EV_KEY, BTN_SIDE, 2),
                        kReport,                 ev(EV_KEY, BTN_TOUCH, 1), kReport, ev(EV_KEY, KEY_A, 1), kReport};
    Pipe in;
    Pipe out;
    const auto size = static_cast<ssize_t>(input.size() * sizeof(InputRecord));
    ASSERT_EQ(::write(in.writeEnd(), input.data(), static_cast<std::size_t>(size)), size);
    in.closeWrite();
    StreamEventTap tap(in.readEnd(), out.writeEnd(), [] { return WheelSettings{kPixelsPerDetent, 0.0f}; });
    AnsweringHandler handler(passOn);
    ASSERT_NE(tap.tap(handler), nullptr);
    currentEpollRunLoop().run();
    out.closeWrite();
    EXPECT_EQ(handler.presses, 2);
    Records written(64);
    const ssize_t got = ::read(out.readEnd(), written.data(), written.size() * sizeof(InputRecord));
    ASSERT_GE(got, 0);
    written.resize(static_cast<std::size_t>(got) / sizeof(InputRecord));
    EXPECT_EQ(written, input);
}

}  // namespace
}  // namespace coastwheel::linux_platform
