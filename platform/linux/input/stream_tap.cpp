#include "platform/linux/input/stream_tap.hpp"

#include <poll.h>
#include <time.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <system_error>

#include "platform/linux/input/button_press.hpp"
#include "platform/linux/loop/plain_system_calls.hpp"

namespace coastwheel::linux_platform {

namespace {

/// Keeps nothing: reading is the tap's, and ends with the input rather than with the loop.
class StreamSource final : public platform::RunLoopSource {
public:
    bool keepsLoopRunning() const override { return false; }
};

timeval realTimeNow() {
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    timeval time{};
    time.tv_sec = now.tv_sec;
    time.tv_usec = static_cast<suseconds_t>(now.tv_nsec / 1000);
    return time;
}

std::string errorText(int error) { return std::error_code(error, std::generic_category()).message(); }

}  // namespace

StreamEventTap::StreamEventTap(int input, int output, std::function<WheelSettings()> wheelSettings,
                               std::function<std::optional<platform::Point>()> pointer)
    : input_(input), output_(output), wheelSettings_(std::move(wheelSettings)), location_(std::move(pointer)) {}

StreamEventTap::StreamEventTap(int input, int output, const platform::DefaultsSnapshot& values,
                               std::function<std::optional<platform::Point>()> pointer)
    : input_(input), output_(output), storedSettings_(std::in_place, values), location_(std::move(pointer)) {}

std::shared_ptr<platform::RunLoopSource> StreamEventTap::tap(platform::TapHandler& handler) {
    if (handler_ != nullptr) return nullptr;
    handler_ = &handler;
    loop_ = &currentEpollRunLoop();
    try {
        watch_ = loop_->watchReadable(input_, [this] { serveInput(); });
    } catch (const std::system_error& error) {
        if (error.code() != std::errc::operation_not_permitted) {
            fail(std::string("cannot watch standard input: ") + error.code().message());
            inputEnded_ = true;
            return nullptr;
        }
        // A regular file is always readable: read a chunk per round, between timers and posted calls.
        readByPosting_ = true;
        loop_->post([this] { serveInput(); });
    }
    return std::make_shared<StreamSource>();
}

void StreamEventTap::post(platform::TapProxy device, const platform::ScrollDeltas& deltas, platform::Point) {
    if (device != kStreamProxy || outputFailed_) return;
    const bool asked = pipeline_.asking();
    pipeline_.post(ScrollDeltas{deltas.vertical, deltas.horizontal}, settings().pixelsPerDetent, realTimeNow(), batch_);
    // A post from a timer goes out at once; one made while a read is served, with that read's frames.
    if (!asked && !batching_) flush();
}

bool StreamEventTap::tapping() const { return handler_ != nullptr && enabled_; }

void StreamEventTap::serveInput() {
    if (inputEnded_) return;
    struct Batch {
        explicit Batch(bool& on) : on_(on) { on_ = true; }
        ~Batch() { on_ = false; }
        bool& on_;
    };
    {
        Batch batch(batching_);
        readInput();
    }
    flush();
}

void StreamEventTap::readInput() {
    const std::span<std::byte> space = reader_.space();
    const ssize_t got = plainRead(input_, space.data(), space.size());
    if (got < 0) {
        if (errno == EINTR || errno == EAGAIN) {
            if (readByPosting_) loop_->post([this] { serveInput(); });
            return;
        }
        fail("cannot read standard input: " + errorText(errno));
        endInput();
        return;
    }
    if (got == 0) {
        endInput();
        return;
    }
    std::span<const InputRecord> records = reader_.commit(static_cast<std::size_t>(got));
    const auto onGroup = [this](const RawFrameView& frame) {
        handle(frame);
        return !outputFailed_;
    };
    while (!records.empty()) {
        // Whole frames go the short way while nothing is left over from an earlier read or a drop.
        if (splitter_.idle() && tapping()) records = records.subspan(serveWholeFrames(records));
        if (outputFailed_) return;
        if (records.empty()) break;
        // The splitter takes the rest up to the end of its next group: the end of a frame an
        // earlier read began, the groups around a SYN_DROPPED, or an unfinished last frame.
        const std::size_t upTo = RawFrameSplitter::afterFirstEnd(records);
        if (!splitter_.split(records.first(upTo), onGroup)) return;
        records = records.subspan(upTo);
    }
    if (readByPosting_ && !inputEnded_) loop_->post([this] { serveInput(); });
}

void StreamEventTap::endInput() {
    if (inputEnded_) return;
    inputEnded_ = true;
    if (watch_) loop_->unwatch(*watch_);
    watch_.reset();
    // An unfinished last frame never became an event: its other records still pass.
    if (auto rest = splitter_.finish()) handle(RawFrameView{rest->records, rest->incomplete, rest->dropped, rest->overlong});
    // No frame can end a held detent now: it goes at once rather than after its wait.
    if (tapping()) follow(pipeline_.flushHeld(settings(), realTimeNow(), batch_));
    if (const std::size_t left = reader_.pendingBytes(); left > 0 && !failure_) {
        fail("standard input ended " + std::to_string(left) + " byte" + (left == 1 ? "" : "s") +
             " into an input_event record (each is " + std::to_string(sizeof(InputRecord)) +
             " bytes); the incomplete record was dropped. Feed whole records, as `intercept -g` writes them.");
    }
}

std::size_t StreamEventTap::serveWholeFrames(std::span<const InputRecord> records) {
    // One pass, as handle() would take them frame by frame: the motion integrated and the scroll
    // codes summed record by record, each frame without scroll codes left where it lies and
    // queued with its neighbours in one copy. It stops before a SYN_DROPPED (the splitter takes
    // the group around it) and leaves the last frame's records after its SYN_REPORT to the splitter.
    const std::size_t count = records.size();
    const auto between = [&records](std::size_t from, std::size_t to) {
        return std::span<const InputRecord>(records.data() + from, to - from);
    };
    std::size_t untouchedFrom = 0;
    std::size_t frameStart = 0;
    while (frameStart < count) {
        // A detent and nothing else: no motion to add, its units those of its hi-res code.
        if (const std::optional<std::int64_t> plain = plainWheelFrameUnits(records.data() + frameStart, count - frameStart)) {
            pass(between(untouchedFrom, frameStart));
            follow(answerFrame(between(frameStart, frameStart + 3), WheelUnits{*plain, 0}, settings(), true));
            if (outputFailed_) return count;
            frameStart += 3;
            untouchedFrom = frameStart;
            continue;
        }
        // One frame: little is kept from one to the next, so that answering a frame costs no
        // more than the call.
        platform::Point position = motion_.position();
        ScrollSums sums;
        std::size_t end = frameStart;
        for (; end < count; ++end) {
            const InputRecord& record = records[end];
            if (record.type == EV_REL) {
                if (!sums.add(record.code, record.value)) addMotion(position, record.code, record.value);
            } else if (record.type == EV_SYN && (record.code == SYN_REPORT || record.code == SYN_DROPPED)) {
                break;
            } else if (isButtonPress(record.type, record.code, record.value) && tapping()) {
                // Its frame is written after this: the click comes once the momentum has ended.
                handler_->onButtonPress();
            }
        }
        if (end == count || records[end].code == SYN_DROPPED) break;
        motion_.moveTo(position);
        if (sums.any() && tapping()) {
            pass(between(untouchedFrom, frameStart));
            // The settings as they are for this frame: they may change between two frames of a read.
            follow(answerFrame(between(frameStart, end + 1), sums.units(kFilterWheelCapabilities), settings()));
            if (outputFailed_) return count;
            untouchedFrom = end + 1;
        }
        frameStart = end + 1;
    }
    pass(between(untouchedFrom, frameStart));
    return frameStart;
}

void StreamEventTap::handle(const RawFrameView& frame) {
    if (frame.overlong) {
        // No frame a device sends: passed on as it came, scroll codes included.
        motion_.update(frame.records);
        pass(frame.records);
        return;
    }
    if (frame.dropped || frame.incomplete || !tapping()) {
        motion_.update(frame.records);
        if (frame.dropped) handleDrop(frame);
        else if (!tapping()) pass(frame.records);
        else appendIncompleteFrame(frame.records, batch_);
        return;
    }
    if (pressesButton(frame.records)) handler_->onButtonPress();
    // The motion and the scroll codes of a whole frame are read in one pass.
    const std::optional<WheelUnits> units = motion_.updateAndSum(frame.records, kFilterWheelCapabilities);
    if (!units) {
        pass(frame.records);
        return;
    }
    follow(answerFrame(frame.records, *units, settings()));
}

HoldTimer StreamEventTap::answerFrame(std::span<const InputRecord> frame, WheelUnits units, const WheelSettings& wheel,
                                      bool onlyWheelCodes) {
    // As it came where the handler leaves scrolling at the pointer alone.
    if (handler_->leavesSomeScrollsAlone() && handler_->leavesScrollAlone(location_.ofWheelFrame(motion_.position())))
        return pipeline_.untouchedFrame(frame, units, wheel, batch_);
    if (!pipeline_.takesPlainFrame(units, wheel)) return pipeline_.frame(frame, units, wheel, batch_);
    // The handler answers a wheel's delta alone without a Scroll where it can; where it cannot,
    // it is asked as ask() asks, at the location worked out once.
    const auto answer = [this](double pixels) -> std::optional<ScrollDeltas> {
        const platform::Point location = location_.ofWheelFrame(motion_.position());
        double vertical = pixels;
        if (handler_->answerWheel(kStreamProxy, location, vertical)) return ScrollDeltas{vertical, 0.0};
        return askAt(ScrollDeltas{pixels, 0.0}, location);
    };
    return pipeline_.plainFrame(frame, units, wheel, answer, onlyWheelCodes, batch_);
}

std::optional<ScrollDeltas> StreamEventTap::askAt(ScrollDeltas deltas, platform::Point location) {
    const platform::Scroll scroll{kStreamProxy, {deltas.axis1, deltas.axis2, 0.0}, location};
    const std::optional<platform::ScrollDeltas> received = handler_->onScroll(scroll).received(scroll.deltas);
    if (!received) return std::nullopt;
    return ScrollDeltas{received->vertical, received->horizontal};
}

void StreamEventTap::startOrStopHoldTimer(HoldTimer request) {
    if (request == HoldTimer::stop) {
        if (holdTimer_) holdTimer_->invalidate();
        holdTimer_.reset();
        return;
    }
    if (loop_ == nullptr) return;
    holdTimer_ = loop_->scheduledTimer(WheelPipeline::kHoldSeconds, false, [this](platform::Timer&) { onHoldElapsed(); });
}

void StreamEventTap::onHoldElapsed() {
    holdTimer_.reset();
    if (!tapping() || outputFailed_) return;
    pipeline_.holdTimerFired(settings(), realTimeNow(), batch_);
    flush();
}

void StreamEventTap::handleDrop(const RawFrameView& group) {
    if (tapping()) {
        // What was held is still the user's scrolling; what comes after the gap starts afresh.
        follow(pipeline_.restart(settings(), realTimeNow(), batch_));
        // The reader fell behind: the tap stops and the handler is told, as for a slow handler.
        enabled_ = handler_->onTapStopped(platform::TapStop::fellBehind);
    }
    if (tapping()) appendIncompleteFrame(group.records, batch_);
    else pass(group.records);
}

void StreamEventTap::flush() {
    writeNow(batch_.records());
    batch_.clear();
}

void StreamEventTap::writeNow(std::span<const InputRecord> records) {
    if (outputFailed_ || records.empty()) return;
    const auto* bytes = reinterpret_cast<const char*>(records.data());
    std::size_t left = records.size_bytes();
    while (left > 0) {
        const ssize_t written = plainWrite(output_, bytes, left);
        if (written < 0) {
            if (errno == EINTR) continue;
            if (errno == EAGAIN) {
                // An output left non-blocking by whoever shares it: wait until the reader catches up.
                pollfd writable{output_, POLLOUT, 0};
                if (::poll(&writable, 1, -1) >= 0 || errno == EINTR) continue;
            }
            outputFailed_ = true;
            fail("cannot write to standard output (" + errorText(errno) + "); stopping.");
            // Nothing more can reach applications: end the input and the loop now.
            inputEnded_ = true;
            if (watch_) loop_->unwatch(*watch_);
            watch_.reset();
            if (loop_ != nullptr) loop_->stop();
            return;
        }
        bytes += written;
        left -= static_cast<std::size_t>(written);
    }
}

void StreamEventTap::fail(std::string message) {
    if (!failure_) failure_ = std::move(message);
}

}  // namespace coastwheel::linux_platform
