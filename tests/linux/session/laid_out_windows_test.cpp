// Windows as compositors report them: sway's layout tree, the KWin script's reports, and the
// window under a point.

#include "platform/linux/session/laid_out_windows.hpp"

#include <gtest/gtest.h>

#include <string>

namespace coastwheel::linux_platform {
namespace {

// A sway tree cut down to what the lookup reads: the scratchpad's hidden view, a visible
// workspace with a tiled view and two floating ones (the later one drawn on top), and a
// workspace on another output that is not shown.
constexpr const char* kSwayTree = R"json({
  "id": 1, "type": "root", "name": "root", "rect": {"x": 0, "y": 0, "width": 2560, "height": 800},
  "nodes": [
    {"id": 2147483647, "type": "output", "name": "__i3", "rect": {"x": 0, "y": 0, "width": 1280, "height": 800},
     "nodes": [{"id": 2147483646, "type": "workspace", "name": "__i3_scratch", "rect": {"x": 0, "y": 0, "width": 1280, "height": 800},
       "nodes": [], "floating_nodes": [
         {"id": 40, "type": "floating_con", "name": "Scratch", "pid": 7, "visible": false, "focused": false,
          "rect": {"x": 0, "y": 0, "width": 1280, "height": 800}}]}]},
    {"id": 3, "type": "output", "name": "HEADLESS-1", "rect": {"x": 0, "y": 0, "width": 1280, "height": 800},
     "nodes": [{"id": 4, "type": "workspace", "name": "1", "rect": {"x": 0, "y": 0, "width": 1280, "height": 800},
       "nodes": [{"id": 5, "type": "con", "name": null, "rect": {"x": 0, "y": 0, "width": 1280, "height": 800},
         "nodes": [{"id": 10, "type": "con", "name": "Tiled", "pid": 11, "shell": "xdg_shell", "visible": true,
                    "app_id": "org.example.Tiled",
                    "focused": false, "rect": {"x": 0, "y": 0, "width": 1280, "height": 800}, "nodes": []}]}],
       "floating_nodes": [
         {"id": 20, "type": "floating_con", "name": "Lower", "pid": 21, "visible": true, "focused": false,
          "rect": {"x": 100, "y": 100, "width": 400, "height": 300}, "nodes": []},
         {"id": 30, "type": "floating_con", "name": "Upper \"quoted\"", "shell": "xwayland", "visible": true,
          "app_id": null, "window_properties": {"class": "XTerm", "instance": "xterm", "title": "Upper"},
          "focused": true, "rect": {"x": 300, "y": 200, "width": 400, "height": 300}, "nodes": []}]}]},
    {"id": 6, "type": "output", "name": "HEADLESS-2", "rect": {"x": 1280, "y": 0, "width": 1280, "height": 800},
     "nodes": [{"id": 7, "type": "workspace", "name": "2", "rect": {"x": 1280, "y": 0, "width": 1280, "height": 800},
       "nodes": [{"id": 50, "type": "con", "name": "Elsewhere", "pid": 51, "visible": false, "focused": false,
                  "rect": {"x": 1280, "y": 0, "width": 1280, "height": 800}, "nodes": []}],
       "floating_nodes": []}]}
  ]})json";

// Five views carry an id in the tree, and three come back: 40 and 50 have "visible": false and
// drop out. The order is floating before tiled, and among floating siblings the later one first,
// which gives 30, 20, 10. Containers such as id 5, which only group views, are not listed either.
TEST(SwayTree, WindowsComeTopmostFirstWithoutHiddenOnes) {
    const auto windows = parseSwayTree(kSwayTree);
    ASSERT_TRUE(windows);
    // An ASSERT, because the lines below index the first three elements.
    ASSERT_EQ(windows->size(), 3u);
    // Node 30 has no pid and a null app_id, and still counts as a window.
    EXPECT_EQ((*windows)[0].number, 30);
    EXPECT_EQ((*windows)[0].title, "Upper \"quoted\"");
    EXPECT_EQ((*windows)[0].application, "XTerm") << "an XWayland view is named by its X11 class";
    EXPECT_TRUE((*windows)[0].focused);
    EXPECT_EQ((*windows)[1].number, 20);
    EXPECT_EQ((*windows)[1].application, "") << "a view that names no application";
    EXPECT_EQ((*windows)[2].number, 10);
    EXPECT_EQ((*windows)[2].application, "org.example.Tiled") << "a native view is named by its app_id";
    // The parentheses keep the preprocessor from splitting the braced Rect at its commas into
    // extra macro arguments.
    EXPECT_EQ((*windows)[2].area, (platform::Rect{0, 0, 1280, 800}));
}

// The tree yields "XTerm", "" and "org.example.Tiled"; the pushed window repeats "XTerm". The
// result drops the empty name and the repeat, and sorts 'X' (0x58) before 'o' (0x6F), so capitals
// come ahead of small letters.
TEST(SwayTree, TheApplicationsAreThoseTheViewsNameOnceEach) {
    auto windows = parseSwayTree(kSwayTree);
    ASSERT_TRUE(windows);
    windows->push_back({40, std::nullopt, "XTerm", {0, 0, 10, 10}, false});
    EXPECT_EQ(applicationsOf(*windows), (std::vector<std::string>{"XTerm", "org.example.Tiled"}))
        << "in byte order, without the view that names none";
}

// A number of 0 means that no window lies under the point.
struct PointCase {
    platform::Point point;
    platform::WindowNumber number;
};

TEST(SwayTree, ThePointFindsTheWindowDrawnThere) {
    const auto windows = parseSwayTree(kSwayTree);
    ASSERT_TRUE(windows);
    // The edges are half-open. Window 20 covers x 100 to 499 and y 100 to 399; window 30 covers x
    // 300 to 699 and y 200 to 499. So (299, 399) is still on the last row of 20, and x = 700,
    // which is 300 + 400, is already outside 30.
    const PointCase cases[] = {
        {{350, 250}, 30},   // where the two floating windows overlap: the upper one
        {{150, 150}, 20},   // the lower floating window alone
        {{299, 399}, 20},   // just left of the upper one
        {{699, 499}, 30},   // the upper one's last pixel
        {{700, 250}, 10},   // right of both: the tiled window behind
        {{1500, 300}, 0},   // the other output's workspace is not shown: nothing there
        {{-1, 10}, 0},      // left of the layout
    };
    for (const auto& [point, number] : cases)
        EXPECT_EQ(windowUnder(*windows, point).number, number) << point.x << "," << point.y;
    EXPECT_EQ(focusedWindow(*windows)->number, 30);
}

// The point (50, 50) lies in both rectangles, as the note covers 10 to 109 each way. In the tree
// above a floating view beats a tiled one; here fullscreen_mode turns that order round. The root
// and the workspace have no rect and the views no type, and the tree is accepted all the same.
TEST(SwayTree, AFullscreenViewIsAboveTheFloatingOnes) {
    const auto windows = parseSwayTree(R"({"type": "root", "nodes": [{"type": "workspace", "nodes": [
        {"id": 8, "name": "Video", "pid": 1, "visible": true, "fullscreen_mode": 1,
         "rect": {"x": 0, "y": 0, "width": 1280, "height": 800}}],
      "floating_nodes": [{"id": 9, "name": "Note", "pid": 2, "visible": true,
         "rect": {"x": 10, "y": 10, "width": 100, "height": 100}}]}]})");
    ASSERT_TRUE(windows);
    EXPECT_EQ(windowUnder(*windows, {50, 50}).number, 8);
}

// One bad view refuses the whole tree; it is not skipped. An id of 0 would read as "no window" in
// a lookup's answer, 3000000000 is past the signed 32-bit limit of 2147483647, a width may not be
// negative, and a visible view must have a rect.
TEST(SwayTree, WhatIsNoTreeIsRefused) {
    // Balanced brackets, so this is well-formed JSON that is refused for its depth or its shape.
    // The string has to outlive the array below, which keeps a pointer into it.
    const std::string deep = std::string(200, '[') + std::string(200, ']');
    const char* broken[] = {
        "",
        "not json",
        "[]",
        R"({"type": "root", "nodes": [{"id": 0, "pid": 1, "visible": true, "rect": {"x": 0, "y": 0, "width": 1, "height": 1}}]})",
        R"({"type": "root", "nodes": [{"id": 3000000000, "pid": 1, "visible": true, "rect": {"x": 0, "y": 0, "width": 1, "height": 1}}]})",
        R"({"type": "root", "nodes": [{"id": 5, "pid": 1, "visible": true, "rect": {"x": 0, "y": 0, "width": -4, "height": 1}}]})",
        R"({"type": "root", "nodes": [{"id": 5, "pid": 1, "visible": true}]})",
        deep.c_str(),
    };
    for (const char* text : broken) EXPECT_FALSE(parseSwayTree(text)) << text;
}

// The view at the bottom has a valid id and rect and the brackets balance, so the text does not
// fail as broken JSON or for a bad view.
TEST(SwayTree, ADeeplyNestedTreeIsRefusedNotFollowed) {
    std::string tree;
    // Each round opens an object and an array, so the view ends up 200 levels deep in the JSON
    // though only 100 nodes deep in the tree.
    for (int i = 0; i < 100; ++i) tree += R"({"type": "con", "nodes": [)";
    tree += R"({"id": 5, "pid": 1, "visible": true, "rect": {"x": 0, "y": 0, "width": 10, "height": 10}})";
    for (int i = 0; i < 100; ++i) tree += "]}";
    EXPECT_FALSE(parseSwayTree(tree));
}

TEST(LayoutReport, ATitleInAReportIsNotKept) {
    const auto layout = parseLayoutReport(
        R"({"windows": [{"id": 2, "title": "Bank — statement", "app": "firefox", "x": 0, "y": 0, "w": 9, "h": 9}]})");
    ASSERT_TRUE(layout);
    ASSERT_EQ(layout->windows.size(), 1u);
    // No value, rather than an empty string: the title in the report is passed over, not blanked,
    // and the report is still accepted.
    EXPECT_EQ(layout->windows[0].title, std::nullopt);
    EXPECT_EQ(layout->windows[0].application, "firefox");
}

// Windows are listed topmost first. Window 2 covers x 10 to 309 and y 20 to 219 over the
// full-screen window 1, so (15, 25) is in both and goes to 2, while (500, 25) is only in 1.
TEST(LayoutReport, IsReadAsTheScriptWritesIt) {
    const auto layout = parseLayoutReport(
        R"({"windows": [{"id": 2, "app": "org.kde.konsole", "x": 10, "y": 20, "w": 300, "h": 200, "focused": true},
                        {"id": 1, "app": "", "x": 0, "y": 0, "w": 1280, "h": 800, "focused": false}],
            "pointer": [640.5, 400]})");
    ASSERT_TRUE(layout);
    ASSERT_EQ(layout->windows.size(), 2u);
    const auto top = windowUnder(layout->windows, {15, 25});
    EXPECT_EQ(top.number, 2);
    EXPECT_EQ(top.application, "org.kde.konsole");
    EXPECT_EQ(top.title, std::nullopt) << "the script tells no titles";
    EXPECT_EQ(windowUnder(layout->windows, {500, 25}).number, 1);
    // The pointer may lie between pixels and is not rounded. 640.5 has an exact binary form, so
    // comparing for equality holds.
    EXPECT_EQ(layout->pointer, (platform::Point{640.5, 400}));
    // An empty list is a valid report of a bare desktop, unlike a refused one, and the pointer may
    // be left out. A lookup in it answers with number 0.
    const auto empty = parseLayoutReport(R"({"windows": []})");
    ASSERT_TRUE(empty);
    EXPECT_EQ(empty->pointer, std::nullopt);
    EXPECT_EQ(windowUnder(empty->windows, {1, 1}).number, 0);
}

// The list must be an array of objects, an id a positive number and not a string, and x, y, w and
// h must all be there. The last three cases have an empty list, which is accepted by itself, so it
// is the pointer that is refused: it needs two finite numbers, and 1e400 is beyond what a double
// can hold.
TEST(LayoutReport, AnythingElseIsRefused) {
    const char* broken[] = {
        "",
        "{}",
        R"({"windows": {}})",
        R"({"windows": [1]})",
        R"({"windows": [{"title": "no id", "x": 0, "y": 0, "w": 1, "h": 1}]})",
        R"({"windows": [{"id": -3, "x": 0, "y": 0, "w": 1, "h": 1}]})",
        R"({"windows": [{"id": "7", "x": 0, "y": 0, "w": 1, "h": 1}]})",
        R"({"windows": [{"id": 7, "x": 0, "y": 0, "w": 1}]})",
        R"({"windows": [], "pointer": [1]})",
        R"({"windows": [], "pointer": ["a", 2]})",
        R"({"windows": [], "pointer": [1e400, 2]})",
    };
    for (const char* text : broken) EXPECT_FALSE(parseLayoutReport(text)) << text;
}

}  // namespace
}  // namespace coastwheel::linux_platform
