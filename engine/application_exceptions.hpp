#pragma once
// The applications left alone: over a window of a listed application a scroll reaches the
// application exactly as the device sent it, and no coast goes on there. The list is read from
// the settings ("excludedapplications") when they change; the window's application is asked of
// the window finder only when the place asked about moved or a burst ended, so a burst over one
// window costs one lookup.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/defaults_values.hpp"
#include "platform/window_finder.hpp"

namespace coastwheel {

class ApplicationExceptions {
public:
    explicit ApplicationExceptions(platform::WindowFinder& windows) : windows_(windows) {}
    ApplicationExceptions(const ApplicationExceptions&) = delete;
    ApplicationExceptions& operator=(const ApplicationExceptions&) = delete;

    /// Reads the list from these values from now on; until then (a deliverable without the list)
    /// nothing is left alone. Set on the main thread before the tap thread starts.
    void follow(const platform::DefaultsSnapshot* values) { values_ = values; }

    /// Whether any application is listed now. While the settings stay as they were it costs one
    /// load and a comparison; the tap thread asks it for every scroll.
    bool active() {
        if (values_ == nullptr) return false;
        const std::uint64_t version = values_->version();
        if (version != version_ || !read_) reload(version);
        return !applications_.empty();
    }
    /// Whether the window at the point is one of a listed application's. A lookup that cannot
    /// answer leaves nothing alone. Only while active().
    bool leftAlone(platform::Point point);
    /// Whether a coast whose posts go to `coastLocation` now reaches a listed application's
    /// window: the pointer's place where the finder tells it (the posts land under the pointer).
    bool coastReachesLeftAlone(platform::Point coastLocation) {
        return leftAlone(windows_.pointerPosition().value_or(coastLocation));
    }
    /// The next question asks the finder again: a burst ended, and by the next one the window
    /// under a pointer that stayed put may be another.
    void forget() { answered_ = false; }

    /// Whether the application id is in the list; ASCII case is ignored, as X11 names an
    /// application "Firefox" where Wayland names it "firefox".
    static bool listed(const std::vector<std::string>& list, std::string_view application);
    /// The list as last read (for tests and the tap thread only).
    const std::vector<std::string>& applications() const { return applications_; }

private:
    void reload(std::uint64_t version);

    platform::WindowFinder& windows_;
    const platform::DefaultsSnapshot* values_ = nullptr;
    bool read_ = false;
    std::uint64_t version_ = 0;
    std::vector<std::string> applications_;
    /// The last lookup: where, and whether that window was left alone.
    bool answered_ = false;
    platform::Point lastPoint_{};
    bool lastLeftAlone_ = false;
    std::string found_;
};

}  // namespace coastwheel
