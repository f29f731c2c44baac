#pragma once
// The simulated hold popup, its views and the main screen. Window operations are recorded in
// order, on the popup and in the platform's user-interface log; a fade runs on the virtual
// clock, so its alpha can be read at any virtual time in between.

#include <atomic>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/popup.hpp"
#include "platform/sim/sim_run_loop.hpp"

namespace coastwheel::sim {

/// A view with a frame; every change is kept.
class SimView final : public platform::View {
public:
    SimView(std::vector<std::string>& log, std::string name, platform::Rect frame)
        : log_(log), name_(std::move(name)), frame_(frame) {}
    platform::Rect frame() const override { return frame_; }
    void setFrame(platform::Rect frame) override;
    void setFrameSize(double width, double height) override;

    /// The frame after each change, oldest first.
    std::vector<platform::Rect> changes;

private:
    std::vector<std::string>& log_;
    std::string name_;
    platform::Rect frame_;
};

/// One change of the popup's opacity.
struct AlphaChange {
    SimTime at{};
    double alpha = 0.0;
    bool animated = false;
    friend bool operator==(const AlphaChange&, const AlphaChange&) = default;
};

class SimPopupWindow final : public platform::PopupWindow {
public:
    SimPopupWindow(const SimRunLoop& clock, std::vector<std::string>& log, const platform::PopupSettings& settings,
                   SimTime fadeDuration);

    /// Linear between the fade's start and its end, one fade duration later.
    double opacity() const override;
    platform::Rect frame() const override;
    void setFrameOrigin(platform::Point origin) override;
    void bringToFront() override;
    void setOpacity(double alpha) override;
    void fadeTo(double alpha) override;

    /// What the popup was built with.
    const platform::PopupSettings settings;
    std::vector<AlphaChange> alphaChanges;
    /// Window operations, oldest first, as they also appear in the platform's log.
    std::vector<std::string> operations;
    bool inFront = false;
    /// The radius of the blur asked for behind the popup, if any.
    std::optional<float> blurRadius;

private:
    friend class SimPopups;
    void log(const std::string& operation);

    const SimRunLoop& clock_;
    std::vector<std::string>& log_;
    const SimTime fadeDuration_;
    platform::Point origin_{};
    /// The content view's frame when the popup was built.
    const platform::Rect content_;
    // Read by the tap thread while the main thread fades. A new window is opaque, as on the platform.
    std::atomic<double> fadeFrom_{1.0};
    std::atomic<double> fadeTo_{1.0};
    std::atomic<SimTime::rep> fadeStart_{0};
};

/// Builds popups and has the main screen.
class SimPopups final : public platform::PopupServices {
public:
    SimPopups(const SimRunLoop& clock, std::vector<std::string>& log);

    platform::PopupWindow* createPopup(const platform::PopupSettings& settings) override;
    platform::Rect activeScreenFrame() const override { return mainScreen; }
    void blurBehind(platform::PopupWindow& window, float radius) override;

    /// How many popups were built.
    std::size_t built() const { return popups_.size(); }
    /// The popup built last; null before the first.
    SimPopupWindow* last() const { return popups_.empty() ? nullptr : popups_.back().get(); }

    platform::Rect mainScreen{0, 0, 1440, 900};
    /// The platform's default animation duration.
    SimTime fadeDuration = std::chrono::milliseconds(250);
    /// Number of the next creations that fail.
    int failingCreations = 0;

    /// The views of the interface description: the popup's content view and its two masks.
    SimView holdView;
    SimView upMask;
    SimView downMask;

private:
    const SimRunLoop& clock_;
    std::vector<std::string>& log_;
    std::vector<std::unique_ptr<SimPopupWindow>> popups_;
};

}  // namespace coastwheel::sim
