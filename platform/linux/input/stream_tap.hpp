#pragma once
// The event tap of --filter: the raw input_event records of one device come in on one file
// descriptor (stdin) and what applications receive goes out on another (stdout), in real time,
// served by the EpollRunLoop of the thread that makes the tap's run-loop source.
//
// - Frames without scroll codes are copied through byte-identical, at once.
// - A frame with scroll codes goes through the stream's WheelPipeline (wheel_pipeline.hpp, in
//   its one-frame layout): a scroll event for the tap's handler, its deltas accelerated
//   (wheel_acceleration.hpp, by the records' own times). The frame comes out as one frame: its
//   other records untouched, then the wheel codes of the event's deltas as the handler left them
//   (one WheelEncoder for the stream, so low-res clicks follow the hi-res sum), then its
//   SYN_REPORT. Deleted: the frame without its scroll codes (nothing when it held only those).
//   Keeping one frame keeps motion and scroll of one instant together, as the device sent them.
//   A detent alone (REL_WHEEL, REL_WHEEL_HI_RES, SYN_REPORT) is known by its shape, and a frame
//   of one vertical event with nothing held is answered through the handler's answerWheel()
//   where it takes it; the output is the same either way.
// - A hi-res frame held for merging comes out without its scroll codes; the merged event comes
//   with the frame that ends its detent. What is held longest is given, as a frame of its own,
//   25 ms after it was read (or before a scroll frame whose time is later than that, at a
//   SYN_DROPPED, or at the end of input; frames without scroll codes pass without looking at
//   it); held units of the other direction go as a frame of their own before the frame.
// - Events posted through the stream's proxy (momentum ticks) are frames of their own, stamped
//   with CLOCK_REALTIME (evdev's default clock); posts made inside the handler follow the frame.
// - SYN_DROPPED: the records around it are passed on without their scroll codes, and the
//   handler is told that the tap fell behind. Unless it takes the events up again, everything
//   from then on is copied through untouched, as from a device that is not grabbed.
// - At the end of input the input is no longer watched: the loop runs on while the engine's
//   timers run (a momentum finishes) and returns when none is left.

#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "platform/event_tap.hpp"
#include "platform/linux/loop/epoll_run_loop.hpp"
#include "platform/linux/input/event_location.hpp"
#include "platform/linux/input/input_filter.hpp"
#include "platform/linux/input/wheel_acceleration.hpp"
#include "platform/linux/input/wheel_pipeline.hpp"
#include "platform/linux/input/wheel_settings.hpp"

namespace coastwheel::linux_platform {

class StreamEventTap final : public platform::EventTapServices {
public:
    /// The proxy of the stream's one device.
    static constexpr platform::TapProxy kStreamProxy{1};

    /// Neither descriptor is owned. `wheelSettings` is asked for each scroll frame, each post and
    /// each event of held units, so that every event sees the values stored at that moment (they
    /// may change between two frames of one read). `pointer` (optional) gives the
    /// desktop's pointer position for each scroll event; where it gives none, or is empty, events
    /// are located from the stream's own motion.
    StreamEventTap(int input, int output, std::function<WheelSettings()> wheelSettings,
                   std::function<std::optional<platform::Point>()> pointer = {});
    /// The same with the settings read from the domain's values (which must outlive the tap)
    /// through their version counter: a frame then costs a load and a comparison, not a call.
    StreamEventTap(int input, int output, const platform::DefaultsSnapshot& values,
                   std::function<std::optional<platform::Point>()> pointer = {});
    StreamEventTap(const StreamEventTap&) = delete;
    StreamEventTap& operator=(const StreamEventTap&) = delete;

    /// One tap per stream; starts reading the input on the calling thread's EpollRunLoop (by
    /// posting to itself when the input is a regular file, which epoll cannot watch). Null when
    /// a tap is installed already or the input can be watched neither way (the failure is kept,
    /// see failure()).
    std::shared_ptr<platform::RunLoopSource> tap(platform::TapHandler& handler) override;
    /// Writes the deltas as a frame (the location has no place in it); nothing for another
    /// device or once the output failed.
    void post(platform::TapProxy device, const platform::ScrollDeltas& deltas, platform::Point location) override;

    /// Whether the input has ended (or failed) and is no longer read.
    bool inputEnded() const { return inputEnded_; }
    /// What went wrong, for the user: a read or write error, or an incomplete record at the end.
    /// Read it once the tap's loop has returned.
    const std::optional<std::string>& failure() const { return failure_; }

private:
    void serveInput();
    void readInput();
    void endInput();
    /// Serves the whole frames at the start of `records` in one pass; returns how many records it
    /// took (the rest, from a SYN_DROPPED group or an unfinished last frame on, are the splitter's).
    std::size_t serveWholeFrames(std::span<const InputRecord> records);
    void handle(const RawFrameView& frame);
    /// What the pipeline asks: the handler's answer to one scroll.
    struct Answers final : WheelAnswers {
        explicit Answers(StreamEventTap& owner) : tap(owner) {}
        std::optional<ScrollDeltas> ask(ScrollDeltas deltas) override { return tap.ask(deltas); }
        StreamEventTap& tap;
    };
    /// Gives the handler one scroll; what applications receive of it, or nullopt when it dropped it.
    std::optional<ScrollDeltas> ask(ScrollDeltas deltas) {
        return askAt(deltas, location_.ofWheelFrame(motion_.position()));
    }
    std::optional<ScrollDeltas> askAt(ScrollDeltas deltas, platform::Point location);
    /// The frame's answer and writing: as it came where the handler leaves scrolling at the
    /// pointer alone, else accelerated and answered, the plain frame's short way where it takes it.
    /// `onlyWheelCodes`: every record of the frame but its report is a wheel code.
    HoldTimer answerFrame(std::span<const InputRecord> frame, WheelUnits units, const WheelSettings& wheel,
                          bool onlyWheelCodes = false);
    /// Starts or stops the hold timer as the pipeline asks. Inline: after most frames nothing is
    /// held and no timer runs.
    void follow(HoldTimer request) {
        if (request != HoldTimer::leave) startOrStopHoldTimer(request);
    }
    void startOrStopHoldTimer(HoldTimer request);
    void onHoldElapsed();
    void handleDrop(const RawFrameView& group);
    /// Queues records for the next flush(): what one read's frames become goes out in one write.
    void pass(std::span<const InputRecord> records) {
        if (!records.empty()) batch_.append(records);
    }
    void flush();
    void writeNow(std::span<const InputRecord> records);
    void fail(std::string message);
    bool tapping() const;
    /// The values stored now.
    WheelSettings settings() { return storedSettings_ ? storedSettings_->now() : wheelSettings_(); }

    const int input_;
    const int output_;
    /// One of the two is set.
    std::function<WheelSettings()> wheelSettings_;
    std::optional<CachedWheelSettings> storedSettings_;

    platform::TapHandler* handler_ = nullptr;
    bool enabled_ = true;

    EpollRunLoop* loop_ = nullptr;
    std::optional<EpollRunLoop::WatchId> watch_;
    bool readByPosting_ = false;
    bool inputEnded_ = false;
    bool outputFailed_ = false;
    std::optional<std::string> failure_;

    // What every frame reads and writes lies together, ahead of the larger parts: the
    // accelerator's recent frames and the reader's records.
    RawFrameSplitter splitter_;
    MotionIntegrator motion_;
    platform::TimerRef holdTimer_;
    EventLocation location_;
    /// What the frames of the read being served became, written before the loop waits again (a
    /// timer's post is flushed at once). The buffers keep their capacity from read to read.
    bool batching_ = false;
    RecordBatch batch_;

    Answers answers_{*this};
    WheelPipeline pipeline_{FrameLayout::oneFrame, answers_};
    RecordReader reader_;
};

}  // namespace coastwheel::linux_platform
