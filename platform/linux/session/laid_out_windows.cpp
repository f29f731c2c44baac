/*
 * Turns two JSON texts, a KWin script report and a sway tree, into lists of windows ordered
 * topmost first, and answers questions about such lists. Both parsers share small readers that
 * never fail loudly: a missing or mistyped key comes back as nullopt, an empty string or false.
 * Bad ids or geometry reject the whole text, while missing names just stay blank. For sway, a walk
 * sorts visible views into three layers, which are then joined. The lookup under a point relies on
 * that order, since it takes the first hit.
 */
#include "platform/linux/session/laid_out_windows.hpp"

#include <cmath>
#include <cstdint>
#include <limits>
#include <set>

#include <nlohmann/json.hpp>

namespace coastwheel::linux_platform {
namespace {

using Json = nlohmann::json;

// Trees nest a container per split; real layouts stay far below this.
constexpr int kMaximumTreeDepth = 64;

// Zero is refused because it stands for "no window" in an answer. An unsigned value beyond the
// signed 64-bit range turns negative in the conversion and is refused too: 18446744073709551615
// reads as -1. A float such as 5.0 is no integer here.
std::optional<platform::WindowNumber> windowNumber(const Json& value) {
    if (!value.is_number_integer()) return std::nullopt;
    const auto number = value.get<std::int64_t>();
    if (number <= 0 || number > std::numeric_limits<platform::WindowNumber>::max()) return std::nullopt;
    return static_cast<platform::WindowNumber>(number);
}

// Integers and floats both pass. If `object` is not a JSON object, find() gives end(), so callers
// need not check its type first.
std::optional<double> finite(const Json& object, const char* key) {
    const auto found = object.find(key);
    if (found == object.end() || !found->is_number()) return std::nullopt;
    const double value = found->get<double>();
    if (!std::isfinite(value)) return std::nullopt;
    return value;
}

// A negative position is valid, as on a monitor left of the origin, and so is a zero size; only a
// negative width or height is refused.
std::optional<platform::Rect> area(const Json& object, const char* x, const char* y, const char* width,
                                   const char* height) {
    const auto left = finite(object, x), top = finite(object, y), wide = finite(object, width),
               high = finite(object, height);
    if (!left || !top || !wide || !high || *wide < 0 || *high < 0) return std::nullopt;
    return platform::Rect{*left, *top, *wide, *high};
}

std::string text(const Json& object, const char* key) {
    const auto found = object.find(key);
    return found != object.end() && found->is_string() ? found->get<std::string>() : std::string();
}

bool flag(const Json& object, const char* key) {
    const auto found = object.find(key);
    return found != object.end() && found->is_boolean() && found->get<bool>();
}

const Json* children(const Json& node, const char* key) {
    const auto found = node.find(key);
    return found != node.end() && found->is_array() ? &*found : nullptr;
}

// An `app_id` that is null, absent or empty falls through to the X11 class; with neither, the
// application stays empty and the window is still kept.
std::string application(const Json& view) {
    std::string id = text(view, "app_id");
    if (!id.empty()) return id;
    const auto properties = view.find("window_properties");
    return properties != view.end() && properties->is_object() ? text(*properties, "class") : std::string();
}

bool isView(const Json& node) {
    // Containers of a split carry no pid or shell; a view (native or XWayland) carries both.
    return node.contains("pid") || node.contains("shell");
}

struct TreeWalk {
    std::vector<LaidOutWindow> fullscreen;
    std::vector<LaidOutWindow> floating;
    std::vector<LaidOutWindow> tiled;
    bool broken = false;

    // The root is depth 0, so a node at depth 64 is still read and one at 65 marks the tree
    // broken. A view ends the descent. `underFloating` is passed down unchanged through `nodes`,
    // so splits inside a floating container stay in the floating layer.
    void visit(const Json& node, bool underFloating, int depth) {
        if (depth > kMaximumTreeDepth || !node.is_object()) {
            broken = true;
            return;
        }
        if (text(node, "type") == "output" && text(node, "name") == "__i3") return;  // the scratchpad
        if (isView(node)) {
            addView(node, underFloating);
            return;
        }
        // Later floating containers are drawn above earlier ones: walk them topmost first.
        if (const Json* floatingNodes = children(node, "floating_nodes")) {
            // With floating_nodes [A, B], B is added before A, so a point where they overlap finds
            // B.
            for (auto child = floatingNodes->rbegin(); child != floatingNodes->rend(); ++child)
                visit(*child, true, depth + 1);
        }
        if (const Json* nodes = children(node, "nodes")) {
            for (const Json& child : *nodes) visit(child, underFloating, depth + 1);
        }
    }

    // The id and rect are checked before visibility, so even a hidden view with a bad rect makes
    // the whole tree unusable.
    void addView(const Json& node, bool underFloating) {
        const auto rect = node.find("rect");
        const auto number = node.find("id");
        if (rect == node.end() || number == node.end()) {
            broken = true;
            return;
        }
        const auto id = windowNumber(*number);
        const auto place = area(*rect, "x", "y", "width", "height");
        if (!id || !place) {
            broken = true;
            return;
        }
        if (!flag(node, "visible")) return;
        LaidOutWindow window{*id, text(node, "name"), application(node), *place, flag(node, "focused")};
        // A missing or non-integer mode counts as not fullscreen. A nonzero mode outranks
        // floating, so a floating window made fullscreen goes in the top layer.
        const auto mode = node.find("fullscreen_mode");
        const bool full = mode != node.end() && mode->is_number_integer() && mode->get<std::int64_t>() != 0;
        (full ? fullscreen : underFloating ? floating : tiled).push_back(std::move(window));
    }
};

}  // namespace

// Only the order decides between overlapping windows, so callers must pass the list topmost first.
WindowAnswer windowUnder(const std::vector<LaidOutWindow>& topmostFirst, platform::Point point) {
    for (const auto& window : topmostFirst) {
        if (window.area.contains(point)) return {window.number, window.title, window.application};
    }
    return {};
}

// The set both sorts and removes duplicates: "b", "a", "", "b" gives "a", "b".
std::vector<std::string> applicationsOf(const std::vector<LaidOutWindow>& windows) {
    std::set<std::string> found;
    for (const LaidOutWindow& window : windows)
        if (!window.application.empty()) found.insert(window.application);
    return {found.begin(), found.end()};
}

// The pointer refers into the caller's vector and is valid only as long as that element stays in
// place.
const LaidOutWindow* focusedWindow(const std::vector<LaidOutWindow>& windows) {
    for (const auto& window : windows) {
        if (window.focused) return &window;
    }
    return nullptr;
}

// With exceptions turned off, malformed text yields a discarded value instead of a throw. One bad
// entry refuses the whole report, so a partial layout is never returned.
std::optional<ReportedLayout> parseLayoutReport(std::string_view json) {
    const Json report = Json::parse(json, nullptr, false);
    if (report.is_discarded() || !report.is_object()) return std::nullopt;
    const Json* windows = children(report, "windows");
    if (windows == nullptr) return std::nullopt;
    ReportedLayout layout;
    for (const Json& entry : *windows) {
        // The key must be known to exist before entry["id"], because operator[] on a const object
        // may not be used with a missing key.
        if (!entry.is_object() || !entry.contains("id")) return std::nullopt;
        const auto id = windowNumber(entry["id"]);
        const auto place = area(entry, "x", "y", "w", "h");
        if (!id || !place) return std::nullopt;
        layout.windows.push_back({*id, std::nullopt, text(entry, "app"), *place, flag(entry, "focused")});
    }
    // A pointer that is absent or not an array leaves the position unset and keeps the windows; an
    // array of the wrong shape, such as [10], refuses the report.
    if (const Json* pointer = children(report, "pointer")) {
        if (pointer->size() != 2 || !(*pointer)[0].is_number() || !(*pointer)[1].is_number()) return std::nullopt;
        const double x = (*pointer)[0].get<double>(), y = (*pointer)[1].get<double>();
        if (!std::isfinite(x) || !std::isfinite(y)) return std::nullopt;
        layout.pointer = platform::Point{x, y};
    }
    return layout;
}

std::optional<std::vector<LaidOutWindow>> parseSwayTree(std::string_view json) {
    const Json tree = Json::parse(json, nullptr, false);
    if (tree.is_discarded() || !tree.is_object()) return std::nullopt;
    TreeWalk walk;
    walk.visit(tree, false, 0);
    if (walk.broken) return std::nullopt;
    // Fullscreen F, floating A and B (B later) and tiled T come out as F, B, A, T. A tree without
    // visible views gives an empty list, not nullopt.
    std::vector<LaidOutWindow> windows = std::move(walk.fullscreen);
    for (auto* layer : {&walk.floating, &walk.tiled})
        windows.insert(windows.end(), std::make_move_iterator(layer->begin()), std::make_move_iterator(layer->end()));
    return windows;
}

}  // namespace coastwheel::linux_platform
