#include "platform/linux/session/xcb_window_finder.hpp"

#include <poll.h>
#include <xcb/xcb.h>
#include <xcb/xcbext.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <cstdlib>
#include <deque>
#include <limits>
#include <set>
#include <memory>
#include <utility>

namespace coastwheel::linux_platform {
namespace {

using Clock = std::chrono::steady_clock;

// A frame of a window manager nests its client a level or two down; deeper is no client.
constexpr int kMaximumDepth = 8;

struct FreeDeleter {
    void operator()(void* memory) const { std::free(memory); }
};
template <class T>
using Reply = std::unique_ptr<T, FreeDeleter>;

std::int16_t rootCoordinate(double value) {
    // Saturating: a point far off the screen is still outside every window.
    if (std::isnan(value)) return 0;
    const double clamped = std::clamp(std::trunc(value), static_cast<double>(std::numeric_limits<std::int16_t>::min()),
                                      static_cast<double>(std::numeric_limits<std::int16_t>::max()));
    return static_cast<std::int16_t>(clamped);
}

}  // namespace

XcbWindowFinder::XcbWindowFinder(const std::string& displayName, std::chrono::milliseconds replyTimeout,
                                 platform::Diagnostics* diagnostics)
    : displayName_(displayName), replyTimeout_(replyTimeout), diagnostics_(diagnostics) {
    connect();
}

XcbWindowFinder::~XcbWindowFinder() {
    if (connection_ != nullptr) xcb_disconnect(connection_);
}

bool XcbWindowFinder::connected() const { return connection_ != nullptr && xcb_connection_has_error(connection_) == 0; }

bool XcbWindowFinder::stillConnected() {
    if (connected()) return true;
    if (connection_ == nullptr || lossReported_ || diagnostics_ == nullptr) return false;
    lossReported_ = true;
    diagnostics_->report("The connection to the X server was lost: the window under the pointer is not known any more, "
                         "so a change of window no longer stops momentum and events are located from the mouse's own "
                         "motion. Scrolling goes on; restart Coastwheel in the new session to have both again.");
    return false;
}

void XcbWindowFinder::connect() {
    const char* name = displayName_.empty() ? std::getenv("DISPLAY") : displayName_.c_str();
    if (name == nullptr || *name == '\0') return;
    int screenNumber = 0;
    xcb_connection_t* connection = xcb_connect(name, &screenNumber);
    if (xcb_connection_has_error(connection) != 0) {
        xcb_disconnect(connection);
        return;
    }
    auto screens = xcb_setup_roots_iterator(xcb_get_setup(connection));
    for (int i = 0; i < screenNumber && screens.rem > 0; ++i) xcb_screen_next(&screens);
    if (screens.rem == 0) {
        xcb_disconnect(connection);
        return;
    }
    connection_ = connection;
    root_ = screens.data->root;
    const auto deadline = Clock::now() + replyTimeout_;
    const auto intern = [&](const char* atomName) -> std::uint32_t {
        const auto cookie =
            xcb_intern_atom(connection_, 1, static_cast<std::uint16_t>(std::strlen(atomName)), atomName);
        Reply<xcb_intern_atom_reply_t> atom(static_cast<xcb_intern_atom_reply_t*>(waitForReply(cookie.sequence, deadline)));
        return atom ? atom->atom : 0;
    };
    wmStateAtom_ = intern("WM_STATE");
    netWmNameAtom_ = intern("_NET_WM_NAME");
    utf8StringAtom_ = intern("UTF8_STRING");
}

void* XcbWindowFinder::waitForReply(unsigned int sequence, Clock::time_point deadline) {
    if (!connected()) return nullptr;
    xcb_flush(connection_);
    const int fd = xcb_get_file_descriptor(connection_);
    for (;;) {
        void* reply = nullptr;
        xcb_generic_error_t* error = nullptr;
        if (xcb_poll_for_reply(connection_, sequence, &reply, &error) != 0) {
            std::free(error);
            return reply;
        }
        if (xcb_connection_has_error(connection_) != 0) return nullptr;
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0) {
            // Too slow: the late reply is thrown away when it comes.
            xcb_discard_reply(connection_, sequence);
            return nullptr;
        }
        pollfd readable{fd, POLLIN, 0};
        if (poll(&readable, 1, static_cast<int>(left.count())) < 0 && errno != EINTR) return nullptr;
        // Reads what arrived; this connection selects no events, so any that come are dropped.
        while (xcb_generic_event_t* event = xcb_poll_for_event(connection_)) std::free(event);
    }
}

std::optional<bool> XcbWindowFinder::hasWmState(std::uint32_t window) {
    if (wmStateAtom_ == 0) return false;
    const auto cookie = xcb_get_property(connection_, 0, window, wmStateAtom_, XCB_GET_PROPERTY_TYPE_ANY, 0, 0);
    Reply<xcb_get_property_reply_t> reply(
        static_cast<xcb_get_property_reply_t*>(waitForReply(cookie.sequence, deadline_)));
    if (!reply) return std::nullopt;
    return reply->type != XCB_ATOM_NONE;
}

std::optional<std::uint32_t> XcbWindowFinder::clientOf(std::uint32_t topLevel, std::int16_t x, std::int16_t y) {
    // Down the windows under the point first: that is where the pointer's client is.
    std::uint32_t window = topLevel;
    for (int depth = 0; depth < kMaximumDepth; ++depth) {
        const auto state = hasWmState(window);
        if (!state) return std::nullopt;
        if (*state) return window;
        const auto cookie = xcb_translate_coordinates(connection_, root_, window, x, y);
        Reply<xcb_translate_coordinates_reply_t> reply(static_cast<xcb_translate_coordinates_reply_t*>(
            waitForReply(cookie.sequence, deadline_)));
        if (!reply) return std::nullopt;
        if (reply->child == XCB_WINDOW_NONE) break;
        window = reply->child;
    }
    // Over a frame's decoration: its client is elsewhere in the frame, found breadth first.
    std::deque<std::pair<std::uint32_t, int>> queue{{topLevel, 0}};
    while (!queue.empty()) {
        const auto [parent, depth] = queue.front();
        queue.pop_front();
        if (depth >= kMaximumDepth) continue;
        const auto cookie = xcb_query_tree(connection_, parent);
        Reply<xcb_query_tree_reply_t> tree(
            static_cast<xcb_query_tree_reply_t*>(waitForReply(cookie.sequence, deadline_)));
        if (!tree) return std::nullopt;
        const xcb_window_t* children = xcb_query_tree_children(tree.get());
        const int count = xcb_query_tree_children_length(tree.get());
        for (int i = 0; i < count; ++i) {
            const auto state = hasWmState(children[i]);
            if (!state) return std::nullopt;
            if (*state) return children[i];
            queue.emplace_back(children[i], depth + 1);
        }
    }
    return topLevel;
}

std::optional<std::uint32_t> XcbWindowFinder::windowAt(std::int16_t x, std::int16_t y) {
    const auto cookie = xcb_translate_coordinates(connection_, root_, root_, x, y);
    Reply<xcb_translate_coordinates_reply_t> reply(
        static_cast<xcb_translate_coordinates_reply_t*>(waitForReply(cookie.sequence, deadline_)));
    if (!reply) return std::nullopt;
    if (reply->child == XCB_WINDOW_NONE) return 0u;
    return clientOf(reply->child, x, y);
}

void XcbWindowFinder::windowAtPoint(platform::Point point, platform::WindowNumber& windowNumber) {
    windowNumber = 0;
    if (!stillConnected()) return;
    // One bound for the whole walk: the tap thread waits on it.
    deadline_ = Clock::now() + replyTimeout_;
    const auto window = windowAt(rootCoordinate(point.x), rootCoordinate(point.y));
    if (!stillConnected()) return;
    // X resource ids use 29 bits, so every one is a positive window number.
    if (window) windowNumber = static_cast<platform::WindowNumber>(*window);
}

std::optional<std::string> XcbWindowFinder::textProperty(platform::WindowNumber window, std::uint32_t property,
                                                         std::uint32_t type) {
    if (property == 0) return std::nullopt;
    // 1024 four-byte units: a text longer than 4 KiB is cut there.
    const auto cookie = xcb_get_property(connection_, 0, static_cast<xcb_window_t>(window), property, type, 0, 1024);
    Reply<xcb_get_property_reply_t> reply(
        static_cast<xcb_get_property_reply_t*>(waitForReply(cookie.sequence, deadline_)));
    if (!reply || reply->type == XCB_ATOM_NONE || reply->format != 8) return std::nullopt;
    return std::string(static_cast<const char*>(xcb_get_property_value(reply.get())),
                       static_cast<std::size_t>(xcb_get_property_value_length(reply.get())));
}

std::string XcbWindowFinder::windowTitle(platform::WindowNumber window) {
    if (window <= 0 || !stillConnected()) return {};
    deadline_ = Clock::now() + replyTimeout_;
    if (auto title = textProperty(window, netWmNameAtom_, utf8StringAtom_)) return *title;
    return textProperty(window, XCB_ATOM_WM_NAME, XCB_GET_PROPERTY_TYPE_ANY).value_or("");
}

std::string XcbWindowFinder::windowApplication(platform::WindowNumber window) {
    if (window <= 0 || !stillConnected()) return {};
    deadline_ = Clock::now() + replyTimeout_;
    return classOf(window);
}

std::string XcbWindowFinder::classOf(platform::WindowNumber window) {
    const auto both = textProperty(window, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING);
    if (!both) return {};
    const auto end = both->find('\0');
    if (end == std::string::npos) return {};
    const std::string rest = both->substr(end + 1);
    return rest.substr(0, rest.find('\0'));
}

std::optional<std::vector<std::string>> XcbWindowFinder::shownApplications() {
    if (!stillConnected()) return std::nullopt;
    deadline_ = Clock::now() + replyTimeout_;
    const auto children = [this](std::uint32_t parent) -> std::optional<std::vector<std::uint32_t>> {
        const auto cookie = xcb_query_tree(connection_, parent);
        Reply<xcb_query_tree_reply_t> tree(static_cast<xcb_query_tree_reply_t*>(waitForReply(cookie.sequence, deadline_)));
        if (!tree) return std::nullopt;
        const xcb_window_t* first = xcb_query_tree_children(tree.get());
        return std::vector<std::uint32_t>(first, first + xcb_query_tree_children_length(tree.get()));
    };
    const auto shown = [this](std::uint32_t window) {
        const auto cookie = xcb_get_window_attributes(connection_, window);
        Reply<xcb_get_window_attributes_reply_t> attributes(
            static_cast<xcb_get_window_attributes_reply_t*>(waitForReply(cookie.sequence, deadline_)));
        return attributes && attributes->map_state == XCB_MAP_STATE_VIEWABLE;
    };
    // X window ids have their top three bits clear, so they fit the window numbers.
    const auto applicationOf = [this](std::uint32_t window) { return classOf(static_cast<platform::WindowNumber>(window)); };
    const auto topLevels = children(root_);
    if (!topLevels) return std::nullopt;
    std::set<std::string> found;
    for (const std::uint32_t topLevel : *topLevels) {
        if (!shown(topLevel)) continue;
        std::string application = applicationOf(topLevel);
        // A window manager's frame: the class is its client's, one level down.
        if (application.empty())
            if (const auto inner = children(topLevel))
                for (const std::uint32_t client : *inner)
                    if (application.empty()) application = applicationOf(client);
        if (!application.empty()) found.insert(std::move(application));
    }
    if (!stillConnected()) return std::nullopt;
    return std::vector<std::string>(found.begin(), found.end());
}

std::optional<platform::Point> XcbWindowFinder::pointerPosition() {
    if (!stillConnected()) return std::nullopt;
    deadline_ = Clock::now() + replyTimeout_;
    const auto cookie = xcb_query_pointer(connection_, root_);
    Reply<xcb_query_pointer_reply_t> reply(
        static_cast<xcb_query_pointer_reply_t*>(waitForReply(cookie.sequence, deadline_)));
    if (!stillConnected() || !reply || !reply->same_screen) return std::nullopt;
    return platform::Point{static_cast<double>(reply->root_x), static_cast<double>(reply->root_y)};
}

}  // namespace coastwheel::linux_platform
