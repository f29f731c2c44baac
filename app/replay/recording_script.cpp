#include "app/replay/recording_script.hpp"

#include <algorithm>
#include <limits>

#include "platform/linux/input/evemu_recording.hpp"
#include "platform/linux/input/wheel_acceleration.hpp"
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

void appendFrames(const linux_platform::EvemuRecording& recording, std::size_t device,
                  const linux_platform::WheelSettings& settings, std::vector<FramedEvent>& out) {
    const DeviceKind kind = linux_platform::classifyDevice(recording.device);
    if (kind == DeviceKind::other)
        throw linux_platform::RecordingError(recording.path.string() + ": device \"" + recording.device.name +
                                             "\" has neither a scroll wheel nor a touchpad; nothing to replay");
    const auto wheel = linux_platform::WheelCapabilities::of(recording.device);
    linux_platform::FrameAssembler assembler;
    linux_platform::MotionIntegrator motion;
    linux_platform::WheelAccelerator accelerator;
    const auto give = [&](std::int64_t at, const std::optional<linux_platform::ScrollDeltas>& deltas) {
        if (!deltas) return;
        out.push_back({at, device, out.size(), platform::Event::scroll(deltas->axis1, deltas->axis2, 0.0, motion.position()),
                       {}, false});
    };
    // Held units go when they have waited their longest, as the taps' hold timer gives them.
    const auto giveDueBefore = [&](std::int64_t at) {
        while (const auto deadline = accelerator.deadline()) {
            if (*deadline >= at) return;
            give(*deadline, accelerator.flushDue(*deadline, settings));
        }
    };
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
        if (frame->dropped) {
            // What was held is still the user's scrolling; the frames after the gap start afresh.
            give(at, accelerator.flushAll(settings));
            accelerator.reset();
            continue;
        }
        giveDueBefore(at);
        const auto units = motion.updateAndSum(frame->events, wheel);
        if (!units) continue;
        const linux_platform::WheelOutput output = accelerator.feed(*units, at, settings);
        give(at, output.earlier);
        give(at, output.now);
    }
    if (const auto deadline = accelerator.deadline()) give(*deadline, accelerator.flushAll(settings));
}

}  // namespace

RecordingScript loadRecordingScript(const std::vector<std::filesystem::path>& paths,
                                    const linux_platform::WheelSettings& settings) {
    RecordingScript script;
    std::vector<FramedEvent> framed;
    std::int64_t firstInput = std::numeric_limits<std::int64_t>::max();
    for (std::size_t device = 0; device < paths.size(); ++device) {
        const auto recording = linux_platform::loadEvemuRecording(paths[device]);
        if (!recording.events.empty()) firstInput = std::min(firstInput, recording.events.front().timeMicroseconds);
        appendFrames(recording, device, settings, framed);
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
