/*
 * Passes input records from one descriptor to another and lets a callback change the scrolling
 * among them. The tap must be created before it gets a run loop source or can be enabled. From
 * then on serveInput reads a chunk, handle decides frame by frame whether records pass unchanged,
 * are filtered or go through the callback, and write collects the results in batch_ for a single
 * writeNow. Errors of either descriptor end up in failure_, and a failed output also ends the
 * input and stops the loop.
 */
#include "platform/linux/stream_tap.hpp"

#include <poll.h>
#include <time.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <system_error>

namespace coastwheel::linux_platform {

namespace {

constexpr platform::EventTapRef kStreamTap{1};

/// Keeps nothing: reading is the tap's, and ends with the input rather than with the loop.
class StreamSource final : public platform::RunLoopSource {};

timeval realTimeNow() {
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    timeval time{};
    time.tv_sec = now.tv_sec;
    // Division truncates, so 1999 ns become 1 µs and the result stays below one million, as
    // timeval requires.
    time.tv_usec = static_cast<suseconds_t>(now.tv_nsec / 1000);
    return time;
}

std::string errorText(int error) { return std::error_code(error, std::generic_category()).message(); }

}  // namespace

StreamEventTap::StreamEventTap(int input, int output, std::function<float()> pixelsPerDetent)
    : input_(input), output_(output), pixelsPerDetent_(std::move(pixelsPerDetent)) {}

platform::EventTapRef StreamEventTap::createTap(std::uint32_t, std::uint32_t, std::uint32_t, std::uint64_t,
                                                platform::CGEventTapCallBack callback, void* userInfo) {
    // There is one stream and so one tap: a second request gets an empty reference and leaves the
    // first callback in place.
    if (installed_ || callback == nullptr) return {};
    installed_ = true;
    callback_ = callback;
    userInfo_ = userInfo;
    return kStreamTap;
}

std::shared_ptr<platform::RunLoopSource> StreamEventTap::createRunLoopSource(platform::EventTapRef tap) {
    // Needs a tap from createTap, and works once: loop_ stays set even when watching fails, so a
    // further call gives null.
    if (!installed_ || tap != kStreamTap || loop_ != nullptr) return nullptr;
    loop_ = &currentEpollRunLoop();
    try {
        watch_ = loop_->watchReadable(input_, [this] { serveInput(); });
    } catch (const std::system_error& error) {
        // epoll refuses regular files with this error, which selects reading by posted calls. Any
        // other error is final: the input counts as ended and the caller gets no source.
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

void StreamEventTap::enableTap(platform::EventTapRef tap, bool enable) {
    if (tap == kStreamTap && installed_) enabled_ = enable;
}

void StreamEventTap::releaseTap(platform::EventTapRef) {
    // The stream lives as long as the program; the tap goes with it.
}

platform::EventRef StreamEventTap::createScrollWheelEvent(platform::ScrollEventUnit, std::uint32_t,
                                                          std::int32_t wheel1) {
    // The unit and wheel count are ignored; wheel1 becomes the delta of the first axis, and the
    // second stays 0.
    return std::make_unique<platform::Event>(platform::Event::scrollWheel(wheel1, 0.0, 0.0, {}));
}

void StreamEventTap::postEvent(platform::TapProxy proxy, const platform::Event& event) {
    if (proxy != kStreamProxy || outputFailed_) return;
    const ScrollDeltas deltas{event.getDoubleValueField(platform::kCGScrollWheelEventPointDeltaAxis1),
                              event.getDoubleValueField(platform::kCGScrollWheelEventPointDeltaAxis2)};
    auto frame = postedFrame(deltas, encoder_, detent(), realTimeNow());
    // Set only while handle runs the callback. Posts made then are held back so that they follow
    // the answered frame; posts made at other times, such as from a timer, go straight to write.
    if (postsDuringCallback_) {
        postsDuringCallback_->insert(postsDuringCallback_->end(), frame.begin(), frame.end());
        return;
    }
    write(frame);
}

bool StreamEventTap::tapping() const { return installed_ && enabled_; }

void StreamEventTap::serveInput() {
    if (inputEnded_) return;
    struct Batch {
        // The destructor clears the flag even if reading throws. Were it left on, later posts from
        // outside the input path would sit in batch_ until the next read.
        explicit Batch(bool& on) : on_(on) { on_ = true; }
        ~Batch() { on_ = false; }
        bool& on_;
    };
    {
        Batch batch(batching_);
        readInput();
    }
    writeNow(batch_);
    batch_.clear();
}

void StreamEventTap::readInput() {
    // What a pipe holds at most in one read; less when less is there.
    std::array<std::byte, 1024 * sizeof(InputRecord)> buffer;
    const ssize_t got = ::read(input_, buffer.data(), buffer.size());
    if (got < 0) {
        if (errno == EINTR || errno == EAGAIN) {
            // Nothing was read, but a posted call runs only once, so this mode has to queue the
            // next attempt itself. A watched descriptor calls again on its own.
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
    for (const InputRecord& record : reader_.feed(std::span(buffer.data(), static_cast<std::size_t>(got)))) {
        // A read may end inside a record or a frame. The reader keeps the odd bytes and the
        // splitter the unfinished frame until later input completes them.
        if (auto frame = splitter_.feed(record)) handle(*frame);
        if (outputFailed_) return;
    }
    if (readByPosting_ && !inputEnded_) loop_->post([this] { serveInput(); });
}

void StreamEventTap::endInput() {
    if (inputEnded_) return;
    inputEnded_ = true;
    // At its end a descriptor stays readable and read keeps giving 0, so a watch left in place
    // would call back without end.
    if (watch_) loop_->unwatch(*watch_);
    watch_.reset();
    // An unfinished last frame never became an event: its other records still pass.
    if (auto rest = splitter_.finish()) handle(*rest);
    if (const std::size_t left = reader_.pendingBytes(); left > 0 && !failure_) {
        fail("standard input ended " + std::to_string(left) + " byte" + (left == 1 ? "" : "s") +
             " into an input_event record (each is " + std::to_string(sizeof(InputRecord)) +
             " bytes); the incomplete record was dropped. Feed whole records, as `intercept -g` writes them.");
    }
}

void StreamEventTap::handle(RawFrame& frame) {
    std::vector<RecordedEvent> events;
    events.reserve(frame.records.size());
    for (const InputRecord& record : frame.records) events.push_back(toRecordedEvent(record));
    // Done before any early return, so the location also takes in motion from frames that the
    // callback never sees.
    const platform::Point location = motion_.update(events);

    if (frame.dropped) {
        handleDrop(frame);
        return;
    }
    // Checked after the drop case and before the incomplete one: without an active tap even an
    // incomplete frame passes as it came.
    if (!tapping()) {
        write(frame.records);
        return;
    }
    if (frame.incomplete) {
        write(incompleteFrame(frame.records));
        return;
    }
    // Read once, so that decoding the frame and encoding its answer use the same scale even if the
    // callback changes the setting.
    const float pixels = detent();
    const std::optional<ScrollDeltas> decoded = decodeScroll(events, kFilterWheelCapabilities, pixels);
    if (!decoded) {
        write(frame.records);
        return;
    }
    platform::Event event = platform::Event::scrollWheel(decoded->axis1, decoded->axis2, 0.0, location);
    postsDuringCallback_.emplace();
    platform::Event* answer = callback_(kStreamProxy, platform::kCGEventScrollWheel, &event, userInfo_);
    std::vector<InputRecord> posts = std::move(*postsDuringCallback_);
    postsDuringCallback_.reset();
    std::optional<ScrollDeltas> passed;
    // A null answer leaves passed empty, which tells answeredFrame that no scroll deltas came
    // back.
    if (answer != nullptr) {
        passed = ScrollDeltas{answer->getDoubleValueField(platform::kCGScrollWheelEventPointDeltaAxis1),
                              answer->getDoubleValueField(platform::kCGScrollWheelEventPointDeltaAxis2)};
    }
    write(answeredFrame(frame.records, passed, encoder_, pixels));
    write(posts);
}

void StreamEventTap::handleDrop(RawFrame& group) {
    if (tapping()) {
        // The reader fell behind: the tap is disabled and the callback told, as for a slow callback.
        enabled_ = false;
        platform::Event notification(platform::kCGEventTapDisabledByTimeout);
        callback_({}, platform::kCGEventTapDisabledByTimeout, &notification, userInfo_);
    }
    write(tapping() ? incompleteFrame(group.records) : group.records);
}

void StreamEventTap::write(std::span<const InputRecord> records) {
    if (batching_) {
        batch_.insert(batch_.end(), records.begin(), records.end());
        return;
    }
    writeNow(records);
}

void StreamEventTap::writeNow(std::span<const InputRecord> records) {
    if (outputFailed_ || records.empty()) return;
    const auto* bytes = reinterpret_cast<const char*>(records.data());
    std::size_t left = records.size_bytes();
    while (left > 0) {
        // May take only part: of 240 bytes with 100 written, the loop goes on with the remaining
        // 140.
        const ssize_t written = ::write(output_, bytes, left);
        if (written < 0) {
            if (errno == EINTR) continue;
            if (errno == EAGAIN) {
                // An output left non-blocking by whoever shares it: wait until the reader catches up.
                pollfd writable{output_, POLLOUT, 0};
                // Waits without a time limit. If poll itself fails for another reason than a
                // signal, control falls through and errno names that failure.
                if (::poll(&writable, 1, -1) >= 0 || errno == EINTR) continue;
            }
            outputFailed_ = true;
            fail("cannot write to standard output (" + errorText(errno) + "); stopping.");
            // Nothing more can reach applications: end the input and the loop now.
            inputEnded_ = true;
            if (watch_) loop_->unwatch(*watch_);
            watch_.reset();
            // A post can be written before createRunLoopSource has set the loop.
            if (loop_ != nullptr) loop_->stop();
            return;
        }
        bytes += written;
        left -= static_cast<std::size_t>(written);
    }
}

void StreamEventTap::fail(std::string message) {
    // Keeps the first failure, since later ones are often only its consequences.
    if (!failure_) failure_ = std::move(message);
}

}  // namespace coastwheel::linux_platform
