#include "app/replay/recording_script.hpp"

#include <algorithm>
#include <limits>

#include "platform/linux/input/evemu_recording.hpp"
#include "platform/linux/input/wheel_frames.hpp"

namespace coastwheel::replay {

using linux_platform::DeviceKind;

namespace {

struct FramedEvent {
    std::int64_t timeMicroseconds;
    std::size_t device;
    std::size_t order;
    platform::Event event;
    std::vector<linux_platform::RecordedEvent> touchFrame;
    bool touchStateLost = false;
};

void appendFrames(const linux_platform::EvemuRecording& recording, std::size_t device, float pixelsPerDetent,
                  std::vector<FramedEvent>& out) {
    const DeviceKind kind = linux_platform::classifyDevice(recording.device);
    if (kind == DeviceKind::other)
        throw linux_platform::RecordingError(recording.path.string() + ": device \"" + recording.device.name +
                                             "\" has neither a scroll wheel nor a touchpad; nothing to replay");
    const auto wheel = linux_platform::WheelCapabilities::of(recording.device);
    linux_platform::FrameAssembler assembler;
    linux_platform::MotionIntegrator motion;
    for (const auto& input : recording.events) {
        auto frame = assembler.feed(input);
        if (!frame) continue;
        const auto at = input.timeMicroseconds;
        const std::size_t order = out.size();
        if (kind == DeviceKind::touchpad) {
            FramedEvent touch{at, device, order, platform::Event::gesture(0), {}, frame->dropped};
            if (!frame->dropped) touch.touchFrame = std::move(frame->events);
            out.push_back(std::move(touch));
            continue;
        }
        if (frame->dropped) continue;
        const platform::Point location = motion.update(frame->events);
        const auto deltas = linux_platform::decodeScroll(frame->events, wheel, pixelsPerDetent);
        if (!deltas) continue;
        out.push_back({at, device, order, platform::Event::scroll(deltas->axis1, deltas->axis2, 0.0, location), {}, false});
    }
}

}  // namespace

RecordingScript loadRecordingScript(const std::vector<std::filesystem::path>& paths, float pixelsPerDetent) {
    RecordingScript script;
    std::vector<FramedEvent> framed;
    std::int64_t firstInput = std::numeric_limits<std::int64_t>::max();
    for (std::size_t device = 0; device < paths.size(); ++device) {
        const auto recording = linux_platform::loadEvemuRecording(paths[device]);
        if (!recording.events.empty()) firstInput = std::min(firstInput, recording.events.front().timeMicroseconds);
        appendFrames(recording, device, pixelsPerDetent, framed);
        script.devices.push_back(paths[device]);
        if (linux_platform::classifyDevice(recording.device) == DeviceKind::touchpad) script.touchpads.push_back(recording.device);
        else script.touchpads.push_back(std::nullopt);
    }
    std::stable_sort(framed.begin(), framed.end(), [](const FramedEvent& a, const FramedEvent& b) {
        if (a.timeMicroseconds != b.timeMicroseconds) return a.timeMicroseconds < b.timeMicroseconds;
        return a.device != b.device ? a.device < b.device : a.order < b.order;
    });
    for (auto& item : framed) {
        const auto since = std::max<std::int64_t>(0, item.timeMicroseconds - firstInput);
        script.events.push_back({std::chrono::microseconds(since), item.device, std::move(item.event),
                                 std::move(item.touchFrame), item.touchStateLost});
    }
    return script;
}

}  // namespace coastwheel::replay
