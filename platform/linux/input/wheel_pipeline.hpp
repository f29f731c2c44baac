#pragma once
// One wheel device's way from its frames to what applications receive, without a transport:
// frames come in, the engine is asked about each scroll event they give, and the records to
// write go out, with what the caller must do with the device's hold timer. The evdev tap (one
// pipeline a grabbed device, written to its mirror) and the stream tap of --filter (one for the
// stream, written to stdout) are only the transports around it.
//
// A frame with scroll codes, in order:
//   - held units whose wait ended before the frame's time go first, as an event of their own
//     (as the hold timer would have given them had the frames come in real time);
//   - the frame's units go through the device's WheelAccelerator; held units of the other
//     direction come out of it as an event of their own, then the frame's own pixels, asked as
//     one event or, for a frame of several whole detents, detent by detent (sumOfAnswers());
//   - the frame is written back with the sum of its answers (without its wheel codes when
//     every one was deleted), its other records untouched;
//   - posts the engine made while it was asked follow what they answer, each a frame of its
//     own: they are encoded only then, as the encoder must take the deltas in the order they
//     are written, or the clicks of a frame and of a post would count against each other's
//     hi-res units.
// Nearly every frame is a detent or more of the vertical wheel with nothing held: it takes
// feedWholeDetents(), without the general bookkeeping. A transport of the one-frame layout can
// take such a frame of one event the short way, plainFrame(), asking its handler directly
// instead of through WheelAnswers and writing the answer in place.

#include <sys/time.h>

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "platform/linux/input/input_filter.hpp"
#include "platform/linux/input/wheel_acceleration.hpp"
#include "platform/linux/input/wheel_frames.hpp"

namespace coastwheel::linux_platform {

/// The engine, as a pipeline asks it: the deltas of one scroll event in, its answer's deltas
/// out, or nullopt when it deleted the event. Where the event happened is the transport's to
/// say, so it is not asked here.
class WheelAnswers {
public:
    virtual std::optional<ScrollDeltas> ask(ScrollDeltas deltas) = 0;

protected:
    ~WheelAnswers() = default;
};

/// How a frame is laid out on the way out.
enum class FrameLayout : std::uint8_t {
    /// One frame, as the device sent it (--filter: motion and scroll of one instant stay
    /// together): events of held units first, each a frame of its own, then the frame's other
    /// records with the wheel codes of its answer and its SYN_REPORT; deleted, the frame without
    /// its wheel codes, or nothing when it held only those. An event whose deltas encode to no
    /// wheel code is a bare SYN_REPORT.
    oneFrame,
    /// The frame's other records first, as a frame of their own, so that motion and buttons
    /// reach applications whatever becomes of the scrolling (a grabbed device's mirror); then
    /// each event as a frame of wheel codes alone. A frame with nothing to write is left out.
    otherRecordsFirst,
};

/// What the caller does with the device's hold timer once a call has returned.
enum class HoldTimer : std::uint8_t {
    leave,  ///< as it is
    start,  ///< start it: flushHeld() is due kHoldSeconds from now
    stop,   ///< stop it: nothing is held any more
};

class WheelPipeline {
public:
    /// How long units are held at most before flushHeld() must give them.
    static constexpr double kHoldSeconds = static_cast<double>(kLongestHoldMicroseconds) / 1e6;

    /// `answers` must outlive the pipeline.
    WheelPipeline(FrameLayout layout, WheelAnswers& answers) : layout_(layout), answers_(answers) {}
    WheelPipeline(const WheelPipeline&) = delete;
    WheelPipeline& operator=(const WheelPipeline&) = delete;

    /// A whole frame that has scroll codes (its last record its SYN_REPORT), with the units they
    /// sum to and the settings stored for it: what it becomes is appended to `out`.
    HoldTimer frame(std::span<const InputRecord> frame, WheelUnits units, const WheelSettings& settings,
                    RecordBatch& out);
    /// A frame that goes to applications exactly as the device sent it (the engine leaves
    /// scrolling at its place alone): what is held goes first, as an event of its own; the engine
    /// is asked about the frame's own pixels, unaccelerated, and the frame is written as it came,
    /// whatever the answer.
    HoldTimer untouchedFrame(std::span<const InputRecord> frame, WheelUnits units, const WheelSettings& settings,
                             RecordBatch& out);
    /// Whether plainFrame() takes a frame of these units: one-frame layout, a detent or more of
    /// the vertical wheel alone, nothing held, given as one event.
    bool takesPlainFrame(WheelUnits units, const WheelSettings& settings) const {
        return layout_ == FrameLayout::oneFrame && accelerator_.takesWholeDetents(units) &&
               eventsOfFrame(units.vertical, settings.acceleration) == 1;
    }
    /// frame() of such a frame, with `answer` (double pixels -> std::optional<ScrollDeltas>)
    /// asked in place of the WheelAnswers: nearly every frame of a stream comes this way, so the
    /// conversion, the answer and the writing are worked out in one inlined call.
    /// `onlyWheelCodes`: the caller knows that every record but the report is a wheel code.
    template <class Answer>
    HoldTimer plainFrame(std::span<const InputRecord> frame, WheelUnits units, const WheelSettings& settings,
                         Answer&& answer, bool onlyWheelCodes, RecordBatch& out) {
        const WholeDetents whole =
            accelerator_.feedWholeDetents(units.vertical, toRecordedEvent(frame.back()).timeMicroseconds, settings);
        asking_ = true;
        const std::optional<ScrollDeltas> answered = answer(whole.pixels);
        asking_ = false;
        writePlainAnswered(onlyWheelCodes ? frame.last(1) : frame, answered, settings.pixelsPerDetent, out);
        writePostsWhileAsked(settings.pixelsPerDetent, out);
        return followHold();
    }
    /// The input ended (or the transport stops): everything held is given as an event of its
    /// own, stamped `time`.
    HoldTimer flushHeld(const WheelSettings& settings, timeval time, RecordBatch& out);
    /// The hold timer fired (it is spent): flushHeld().
    void holdTimerFired(const WheelSettings& settings, timeval time, RecordBatch& out) {
        timerRunning_ = false;
        flushHeld(settings, time, out);
    }
    /// Held units whose deadline is at or before `timeMicroseconds` are given as an event of
    /// their own, stamped `time`: for a transport that keeps its own clock (a replay) instead
    /// of the hold timer.
    HoldTimer flushDue(std::int64_t timeMicroseconds, const WheelSettings& settings, timeval time, RecordBatch& out);
    /// When held units must be given at the latest, or nullopt when nothing is held.
    std::optional<std::int64_t> deadline() const { return accelerator_.deadline(); }
    /// Events were lost (SYN_DROPPED): what is held is still the user's scrolling and is given,
    /// and the frames after the gap start a motion afresh.
    HoldTimer restart(const WheelSettings& settings, timeval time, RecordBatch& out);
    /// An event the engine posts through this device. While it is being asked, the post follows
    /// the event it answers; otherwise it is appended to `out` now.
    void post(ScrollDeltas deltas, float pixelsPerDetent, timeval time, RecordBatch& out);
    /// Whether the engine is being asked now.
    bool asking() const { return asking_; }

private:
    /// Asks about `events` events that share `total` (partOfFrame()): the sum of the answers,
    /// or nullopt when every one was deleted. Inline: nearly every frame is one event.
    std::optional<ScrollDeltas> ask(ScrollDeltas total, std::uint32_t events) {
        asking_ = true;
        std::optional<ScrollDeltas> answered =
            events == 1 ? answers_.ask(total) : sumOfAnswers(total, events, [this](ScrollDeltas part) { return answers_.ask(part); });
        asking_ = false;
        return answered;
    }
    /// An event that is not part of a frame (held units): asked, written as a frame of its own,
    /// followed by the posts it caused.
    void giveOnItsOwn(const std::optional<ScrollDeltas>& deltas, float pixelsPerDetent, timeval time, RecordBatch& out);
    /// The frame written back with its answer, as the layout has it.
    void writeAnswered(std::span<const InputRecord> frame, const std::optional<ScrollDeltas>& answered,
                       float pixelsPerDetent, RecordBatch& out);
    /// appendAnsweredFrame() in place, inline for plainFrame(): the frame's records but its wheel
    /// codes, the answer's wheel codes stamped with the frame's time, its SYN_REPORT; deleted,
    /// the frame without its wheel codes, or nothing when it held only those.
    void writePlainAnswered(std::span<const InputRecord> frame, const std::optional<ScrollDeltas>& answered,
                            float pixelsPerDetent, RecordBatch& out) {
        const InputRecord& report = frame.back();
        InputRecord* const start = out.makeRoom(frame.size() + WheelEncoder::kMostEncodedRecords);
        InputRecord* end = start;
        for (const InputRecord& record : frame.first(frame.size() - 1))
            if (!isScrollCode(record.type, record.code)) *end++ = record;
        if (answered) {
            timeval time{};
            time.tv_sec = report.input_event_sec;
            time.tv_usec = report.input_event_usec;
            end = encoder_.encode(answered->axis1, answered->axis2, pixelsPerDetent, time, end);
        } else if (end == start) {
            return;
        }
        *end++ = report;
        out.commit(end);
    }
    /// An event's deltas as a frame of its own.
    void writeEvent(ScrollDeltas deltas, float pixelsPerDetent, timeval time, RecordBatch& out);
    /// The frame's records but its wheel codes, as a frame of their own, when there are any.
    static void writeOtherRecords(std::span<const InputRecord> frame, RecordBatch& out);
    void writePostsWhileAsked(float pixelsPerDetent, RecordBatch& out) {
        if (!postsWhileAsked_.empty()) writeHeldPosts(pixelsPerDetent, out);
    }
    void writeHeldPosts(float pixelsPerDetent, RecordBatch& out);
    /// The timer request for what is held now.
    HoldTimer followHold() {
        if (accelerator_.holding() == timerRunning_) return HoldTimer::leave;
        timerRunning_ = !timerRunning_;
        return timerRunning_ ? HoldTimer::start : HoldTimer::stop;
    }

    struct HeldPost {
        ScrollDeltas deltas;
        timeval time;
    };

    const FrameLayout layout_;
    WheelAnswers& answers_;
    bool asking_ = false;
    /// Whether the caller was told to start the hold timer and it has not fired or stopped since.
    bool timerRunning_ = false;
    WheelEncoder encoder_;
    /// Empty but while a frame's answers are being written.
    std::vector<HeldPost> postsWhileAsked_;
    WheelAccelerator accelerator_;
};

}  // namespace coastwheel::linux_platform
