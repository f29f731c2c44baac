// What --record writes replays as the device it recorded: the same input gives the same output.

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "builds/features.hpp"
#include "platform/linux/input/device_recorder.hpp"
#include "programs/replay/replay_run.hpp"
#include "support/temporary_folder.hpp"
#include "support/wheel_flicks.hpp"

namespace coastwheel::replay {
namespace {

using linux_platform::EvemuRecording;
using linux_platform::RecordedEvent;

std::string replayed(const std::filesystem::path& file) {
    std::ostringstream out;
    replayAndPrint(builds::full, {{file}, {}, true, std::nullopt}, out, {});
    return out.str();
}

/// Records `source` as the tap would hear it: taken, then frame by frame on a kernel's clock.
void record(const EvemuRecording& source, const std::filesystem::path& path) {
    linux_platform::TakenDeviceRecorder recorder(path, linux_platform::createRecordFile(path, false), false, {});
    recorder.taken(1, "event5", source.device);
    std::vector<::input_event> frame;
    for (const RecordedEvent& event : source.events) {
        ::input_event raw{};
        const std::int64_t at = 86'400'000'000 + event.timeMicroseconds;
        raw.input_event_sec = static_cast<decltype(raw.input_event_sec)>(at / 1'000'000);
        raw.input_event_usec = static_cast<decltype(raw.input_event_usec)>(at % 1'000'000);
        raw.type = event.type;
        raw.code = event.code;
        raw.value = event.value;
        frame.push_back(raw);
        if (event.type != EV_SYN || event.code != SYN_REPORT) continue;
        recorder.frame(1, frame);
        frame.clear();
    }
    recorder.released(1);
}

TEST(RecordRoundTripTest, ARecordedWheelAndTouchpadReplayAsTheirSources) {
    coastwheel::testing::TemporaryFolder folder("round-trip");
    std::vector<std::filesystem::path> sources;
    // A hi-res wheel's flick at a speed whose frames are merged, and a real touchpad's scroll.
    sources.push_back(folder.path() / "flick.evemu");
    coastwheel::testing::writeFlickRecording(sources.back(), {50.0, 15, 15});
    sources.emplace_back(std::filesystem::path(COASTWHEEL_RECORDINGS) / "synaptics-clickpad-ps2-two-finger-scroll-down.evemu");
    for (const auto& source : sources) {
        const auto recorded = folder.path() / ("recorded-" + source.filename().string());
        record(linux_platform::loadEvemuRecording(source), recorded);
        const std::string expected = replayed(source);
        ASSERT_GT(std::count(expected.begin(), expected.end(), '\n'), 2) << source;
        EXPECT_EQ(replayed(recorded), expected) << source;
    }
}

}  // namespace
}  // namespace coastwheel::replay
