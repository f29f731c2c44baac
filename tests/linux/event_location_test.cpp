// Where the tap locates scroll and gesture events: the X pointer when it answers, else the
// device's own motion.

#include "platform/linux/input/event_location.hpp"

#include <gtest/gtest.h>

namespace coastwheel::linux_platform {
namespace {

using platform::Point;

// Each row pairs one pointer answer with one wheel frame. ofGesture is checked twice, before and
// after that frame, and integrated is the motion handed to ofWheelFrame, which shows in the result
// only when pointer is empty.
struct LocationCase {
    const char* what;
    bool hasPointerSource;
    std::optional<Point> pointer;
    Point integrated;
    Point wheelAt;
    Point gestureAt;
};

TEST(EventLocationTest, PointerWhereItAnswersElseTheDevicesMotion) {
    const LocationCase cases[] = {
        {"X answers", true, Point{640, 360}, {12, -7}, {640, 360}, {640, 360}},
        {"X does not answer", true, std::nullopt, {12, -7}, {12, -7}, {12, -7}},
        {"no display at all", false, std::nullopt, {-3, 4}, {-3, 4}, {-3, 4}},
    };
    for (const LocationCase& c : cases) {
        std::optional<Point> pointer = c.pointer;
        // An empty std::function means there is no source to ask, which differs from a source that
        // returns nullopt; the rows cover both.
        EventLocation location(c.hasPointerSource ? std::function<std::optional<Point>()>([&] { return pointer; })
                                                  : std::function<std::optional<Point>()>());
        // With no pointer and no wheel frame yet there is no motion to fall back on, so the
        // default Point is expected.
        EXPECT_EQ(location.ofGesture(), c.pointer.value_or(Point{})) << c.what << ": before any wheel frame";
        EXPECT_EQ(location.ofWheelFrame(c.integrated), c.wheelAt) << c.what;
        EXPECT_EQ(location.ofGesture(), c.gestureAt) << c.what;
    }
}

TEST(EventLocationTest, APointerThatStopsAnsweringFallsBackFrameByFrame) {
    std::optional<Point> pointer = Point{100, 200};
    EventLocation location([&] { return pointer; });
    EXPECT_EQ(location.ofWheelFrame({1, 1}), (Point{100, 200}));
    pointer.reset();
    EXPECT_EQ(location.ofWheelFrame({2, 3}), (Point{2, 3}));
    // The gesture follows the last frame's fallback, not the older pointer answer of 100, 200.
    EXPECT_EQ(location.ofGesture(), (Point{2, 3}));
    pointer = Point{5, 6};
    EXPECT_EQ(location.ofWheelFrame({4, 4}), (Point{5, 6}));
}

}  // namespace
}  // namespace coastwheel::linux_platform
