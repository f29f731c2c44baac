#include "programs/replay/recording_script.hpp"

#include <algorithm>
#include <deque>
#include <filesystem>
#include <string>
#include <system_error>
#include <limits>

#include "platform/linux/input/button_press.hpp"
#include "platform/linux/input/evemu_recording.hpp"
#include "platform/linux/input/wheel_acceleration.hpp"
#include "platform/linux/input/wheel_frames.hpp"
#include "platform/linux/input/wheel_pipeline.hpp"

namespace coastwheel::replay {

using linux_platform::DeviceKind;

namespace {

struct FramedEvent {
    std::int64_t timeMicroseconds;
    std::size_t order;
    platform::Event event;
    std::vector<linux_platform::RecordedEvent> touchFrame;
    bool touchStateLost = false;
    bool buttonPress = false;
};

/// One recording's frames turned into events, in file order, one frame at a time. The file has
/// been read through and checked by RecordingStream's first pass. A wheel device's frames go
/// through the taps' wheel pipeline: a frame may give nothing (its units are held), and held
/// units are given at their deadline, before the first frame that comes later. The engine is
/// asked later, at each event's time: here every event is taken as it comes, and what the
/// pipeline would write is not kept.
class FrameReader final : linux_platform::WheelAnswers {
public:
    /// Reads the recording from its start again.
    FrameReader(std::unique_ptr<linux_platform::EvemuReader> reader, const linux_platform::WheelSettings& settings)
        : reader_((reader->restart(), std::move(reader))),
          kind_(linux_platform::classifyDevice(reader_->device())),
          wheel_(linux_platform::WheelCapabilities::of(reader_->device())),
          settings_(settings) {}

    /// Reads on until a frame gives an event, and appends what it gives; false at the end of the
    /// file, once whatever was held has been given.
    bool next(std::deque<FramedEvent>& out) {
        out_ = &out;
        const std::size_t before = out.size();
        while (const auto input = reader_->next()) {
            auto frame = assembler_.feed(*input);
            if (!frame) continue;
            const auto at = input->timeMicroseconds;
            if (kind_ == DeviceKind::touchpad) {
                FramedEvent touch{at, order_++, platform::Event::gesture(0), {}, frame->dropped};
                if (!frame->dropped) touch.touchFrame = std::move(frame->events);
                out.push_back(std::move(touch));
                return true;
            }
            if (frame->dropped) {
                // What was held is still the user's scrolling; the frames after the gap start afresh.
                at_ = at;
                pipeline_.restart(settings_, {}, written_);
                written_.clear();
                if (out.size() > before) return true;
                continue;
            }
            giveDueBefore(at);
            if (linux_platform::pressesButton(frame->events))
                out.push_back({at, order_++, platform::Event::scroll(0.0, 0.0, 0.0, motion_.position()), {}, false, true});
            const auto units = motion_.updateAndSum(frame->events, wheel_);
            if (units) {
                at_ = at;
                records_.clear();
                for (const linux_platform::RecordedEvent& event : frame->events) records_.push_back(record(event));
                pipeline_.frame(records_, *units, settings_, written_);
                written_.clear();
            }
            if (out.size() > before) return true;
        }
        if (const auto deadline = pipeline_.deadline()) {
            at_ = *deadline;
            pipeline_.flushHeld(settings_, {}, written_);
            written_.clear();
        }
        return out.size() > before;
    }

private:
    /// Each event the pipeline gives, at the time of what gave it, where the motion has taken
    /// the pointer by then; it passes as it is here.
    std::optional<linux_platform::ScrollDeltas> ask(linux_platform::ScrollDeltas deltas) override {
        out_->push_back({at_, order_++, platform::Event::scroll(deltas.axis1, deltas.axis2, 0.0, motion_.position()), {},
                         false});
        return deltas;
    }
    /// Held units go when they have waited their longest, as the taps' hold timer gives them.
    void giveDueBefore(std::int64_t at) {
        while (const auto deadline = pipeline_.deadline()) {
            if (*deadline >= at) return;
            at_ = *deadline;
            pipeline_.flushDue(*deadline, settings_, {}, written_);
            written_.clear();
        }
    }
    static linux_platform::InputRecord record(const linux_platform::RecordedEvent& event) {
        timeval time{};
        time.tv_sec = static_cast<time_t>(event.timeMicroseconds / 1'000'000);
        time.tv_usec = static_cast<suseconds_t>(event.timeMicroseconds % 1'000'000);
        return linux_platform::makeRecord(time, event.type, event.code, event.value);
    }

    std::unique_ptr<linux_platform::EvemuReader> reader_;
    DeviceKind kind_;
    linux_platform::WheelCapabilities wheel_;
    linux_platform::WheelSettings settings_;
    linux_platform::FrameAssembler assembler_;
    linux_platform::MotionIntegrator motion_;
    linux_platform::WheelPipeline pipeline_{linux_platform::FrameLayout::oneFrame, *this};
    std::vector<linux_platform::InputRecord> records_;
    linux_platform::RecordBatch written_;
    std::deque<FramedEvent>* out_ = nullptr;
    std::int64_t at_ = 0;
    std::size_t order_ = 0;
};

}  // namespace

/// One recording as the merge sees it: its next event at hand. A file whose events go back in
/// time is held whole and sorted by time (file order among equal times), so that the merge
/// gives what sorting all events would; any other file is read as it goes.
class RecordingStream::Device {
public:
    Device(std::unique_ptr<linux_platform::EvemuReader> reader, const linux_platform::WheelSettings& settings,
           bool sortWhole)
        : frames_(std::move(reader), settings), sortWhole_(sortWhole) {
        if (!sortWhole_) return;
        while (frames_.next(pending_)) {
        }
        std::stable_sort(pending_.begin(), pending_.end(), [](const FramedEvent& a, const FramedEvent& b) {
            return a.timeMicroseconds < b.timeMicroseconds;
        });
    }

    /// The next event of this recording, or none left.
    FramedEvent* peek() {
        if (pending_.empty() && !sortWhole_) frames_.next(pending_);
        return pending_.empty() ? nullptr : &pending_.front();
    }
    FramedEvent take() {
        FramedEvent event = std::move(pending_.front());
        pending_.pop_front();
        return event;
    }

private:
    FrameReader frames_;
    bool sortWhole_;
    std::deque<FramedEvent> pending_;
};

RecordingStream::RecordingStream(const std::vector<std::filesystem::path>& paths,
                                 const linux_platform::WheelSettings& settings, std::uintmax_t heldBound) {
    std::int64_t firstInput = std::numeric_limits<std::int64_t>::max();
    std::vector<bool> inTimeOrder;
    // The first pass: every error now, in the order reading each file whole would give them
    // (its lines, then its device), and what the second pass needs to know of each file.
    std::vector<std::unique_ptr<linux_platform::EvemuReader>> readers;
    for (const auto& path : paths) {
        readers.push_back(std::make_unique<linux_platform::EvemuReader>(path, heldBound));
        linux_platform::EvemuReader& check = *readers.back();
        std::optional<std::int64_t> first;
        std::int64_t last = std::numeric_limits<std::int64_t>::min();
        bool ordered = true;
        while (const auto input = check.next()) {
            if (!first) first = input->timeMicroseconds;
            ordered = ordered && input->timeMicroseconds >= last;
            last = input->timeMicroseconds;
        }
        const DeviceKind kind = linux_platform::classifyDevice(check.device());
        if (kind == DeviceKind::other)
            throw linux_platform::RecordingError(path.string() + ": device \"" + check.device().name +
                                                 "\" has neither a scroll wheel nor a touchpad; nothing to replay");
        // Sorting holds all of a file's events; a pipe's bytes are within the bound already.
        std::error_code noSize;
        if (!ordered && std::filesystem::is_regular_file(path, noSize) &&
            std::filesystem::file_size(path, noSize) > heldBound && !noSize)
            throw linux_platform::RecordingError(
                path.string() + ": its events go back in time, so it is sorted in memory to be replayed, and it is larger than " +
                std::to_string(heldBound >> 20) + " MiB; give its events in time order, or each part whose times start again as a file of its own");
        if (first) firstInput = std::min(firstInput, *first);
        inTimeOrder.push_back(ordered);
        devices_.push_back(path);
        if (kind == DeviceKind::touchpad) touchpads_.push_back(check.device());
        else touchpads_.push_back(std::nullopt);
    }
    firstInput_ = firstInput;
    for (std::size_t device = 0; device < paths.size(); ++device)
        sources_.push_back(std::make_unique<Device>(std::move(readers[device]), settings, !inTimeOrder[device]));
}

RecordingStream::~RecordingStream() = default;

std::optional<ScriptedEvent> RecordingStream::next() {
    // The earliest head; among equal times the earlier file, then the earlier frame.
    std::size_t chosen = sources_.size();
    std::int64_t earliest = 0;
    for (std::size_t device = 0; device < sources_.size(); ++device) {
        const FramedEvent* head = sources_[device]->peek();
        if (head == nullptr || (chosen < sources_.size() && head->timeMicroseconds >= earliest)) continue;
        chosen = device;
        earliest = head->timeMicroseconds;
    }
    if (chosen == sources_.size()) return std::nullopt;
    FramedEvent item = sources_[chosen]->take();
    const auto since = std::max<std::int64_t>(0, item.timeMicroseconds - firstInput_);
    return ScriptedEvent{std::chrono::microseconds(since), chosen, std::move(item.event), std::move(item.touchFrame),
                         item.touchStateLost, item.buttonPress};
}

RecordingScript loadRecordingScript(const std::vector<std::filesystem::path>& paths,
                                    const linux_platform::WheelSettings& settings) {
    RecordingStream stream(paths, settings);
    RecordingScript script{stream.devices(), stream.touchpads(), {}};
    while (auto event = stream.next()) script.events.push_back(std::move(*event));
    return script;
}

}  // namespace coastwheel::replay
