#include "app/replay/recording_script.hpp"

#include <algorithm>
#include <deque>
#include <limits>

#include "platform/linux/input/evemu_recording.hpp"
#include "platform/linux/input/wheel_frames.hpp"

namespace coastwheel::replay {

using linux_platform::DeviceKind;

namespace {

struct FramedEvent {
    std::int64_t timeMicroseconds;
    std::size_t order;
    platform::Event event;
    std::vector<linux_platform::RecordedEvent> touchFrame;
    bool touchStateLost = false;
};

/// One recording's frames turned into events, in file order, one frame at a time. The file has
/// been read through and checked by RecordingStream's first pass.
class FrameReader {
public:
    /// Reads the recording from its start again.
    FrameReader(std::unique_ptr<linux_platform::EvemuReader> reader, float pixelsPerDetent)
        : reader_((reader->restart(), std::move(reader))),
          kind_(linux_platform::classifyDevice(reader_->device())),
          wheel_(linux_platform::WheelCapabilities::of(reader_->device())),
          pixelsPerDetent_(pixelsPerDetent) {}


    /// Reads on until a frame gives an event, and appends it; false at the end of the file.
    bool next(std::deque<FramedEvent>& out) {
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
            if (frame->dropped) continue;
            const platform::Point location = motion_.update(frame->events);
            const auto deltas = linux_platform::decodeScroll(frame->events, wheel_, pixelsPerDetent_);
            if (!deltas) continue;
            out.push_back({at, order_++, platform::Event::scroll(deltas->axis1, deltas->axis2, 0.0, location), {}, false});
            return true;
        }
        return false;
    }

private:
    std::unique_ptr<linux_platform::EvemuReader> reader_;
    DeviceKind kind_;
    linux_platform::WheelCapabilities wheel_;
    float pixelsPerDetent_;
    linux_platform::FrameAssembler assembler_;
    linux_platform::MotionIntegrator motion_;
    std::size_t order_ = 0;
};

}  // namespace

/// One recording as the merge sees it: its next event at hand. A file whose events go back in
/// time is held whole and sorted by time (file order among equal times), so that the merge
/// gives what sorting all events would; any other file is read as it goes.
class RecordingStream::Device {
public:
    Device(std::unique_ptr<linux_platform::EvemuReader> reader, float pixelsPerDetent, bool sortWhole)
        : frames_(std::move(reader), pixelsPerDetent), sortWhole_(sortWhole) {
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

RecordingStream::RecordingStream(const std::vector<std::filesystem::path>& paths, float pixelsPerDetent) {
    std::int64_t firstInput = std::numeric_limits<std::int64_t>::max();
    std::vector<bool> inTimeOrder;
    // The first pass: every error now, in the order reading each file whole would give them
    // (its lines, then its device), and what the second pass needs to know of each file.
    std::vector<std::unique_ptr<linux_platform::EvemuReader>> readers;
    for (const auto& path : paths) {
        readers.push_back(std::make_unique<linux_platform::EvemuReader>(path));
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
        if (first) firstInput = std::min(firstInput, *first);
        inTimeOrder.push_back(ordered);
        devices_.push_back(path);
        if (kind == DeviceKind::touchpad) touchpads_.push_back(check.device());
        else touchpads_.push_back(std::nullopt);
    }
    firstInput_ = firstInput;
    for (std::size_t device = 0; device < paths.size(); ++device)
        sources_.push_back(std::make_unique<Device>(std::move(readers[device]), pixelsPerDetent, !inTimeOrder[device]));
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
                         item.touchStateLost};
}

RecordingScript loadRecordingScript(const std::vector<std::filesystem::path>& paths, float pixelsPerDetent) {
    RecordingStream stream(paths, pixelsPerDetent);
    RecordingScript script{stream.devices(), stream.touchpads(), {}};
    while (auto event = stream.next()) script.events.push_back(std::move(*event));
    return script;
}

}  // namespace coastwheel::replay
