// Recordings merged into one script, and the JSON lines printed for a record.

#include <gtest/gtest.h>

#include <sstream>

#include "app/replay/recording_script.hpp"
#include "app/replay/replay_output.hpp"

namespace coastwheel::replay {
namespace {

std::string fixture(const std::string& name) { return std::string(COASTWHEEL_REPLAY_FIXTURES) + "/" + name; }

TEST(RecordingScriptTest, RecordingsAreMergedByTimeFromTheFirstInput) {
    const auto script = loadRecordingScript({fixture("one-detent-up.evemu"), fixture("late-wheel.evemu")},
                                            linux_platform::WheelSettings{10.0f, 0.0f});
    ASSERT_EQ(script.devices.size(), 2u);
    std::vector<std::pair<std::int64_t, std::size_t>> order;
    for (const auto& event : script.events)
        order.emplace_back(std::chrono::duration_cast<std::chrono::milliseconds>(event.at).count(), event.device);
    EXPECT_EQ(order, (std::vector<std::pair<std::int64_t, std::size_t>>{{0, 0}, {0, 1}, {20, 1}}))
        << "the later file's times count from the earliest first event of all";
    EXPECT_EQ(script.events[2].event.location(), (platform::Point{5, -3})) << "relative motion sets the location";
    EXPECT_EQ(script.events[2].event.delta(platform::Axis::horizontal), -10.0);
}

TEST(ReplayOutputTest, JsonLinesKeepTheSignOfZeroAndSkipNotifications) {
    std::vector<sim::Record> records;
    records.push_back({std::chrono::nanoseconds(325'000'003), sim::RecordKind::pass,
                       platform::Event::scroll(-0.0, 2.5, 0.0, {}), {1}, true});
    records.push_back({std::chrono::milliseconds(1), sim::RecordKind::tapEnabled, platform::Event(platform::EventType::scroll)});
    records.push_back({std::chrono::milliseconds(2), sim::RecordKind::pass, platform::Event::gesture(3), {1}, true});
    std::ostringstream out;
    printJsonLines(out, records, std::nullopt);
    EXPECT_EQ(out.str(), R"({"t":325.0,"kind":"pass","axis1":-0.0,"axis2":2.5,"axis3":0.0}
{"t":2.0,"kind":"gesture","touches":3}
{"kind":"summary"}
)");
}

}  // namespace
}  // namespace coastwheel::replay
